#!/usr/bin/env bash
# Installs the Debian packages Murmel needs to build, run and test, when missing.
# Usage: scripts/deps.sh [run|test|bench|package]
set -euo pipefail

build_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev nlohmann-json3-dev
    libx11-dev libxext-dev libxi-dev libxtst-dev libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev
    libpulse-dev pulseaudio-utils
    libpocketsphinx-dev pocketsphinx-en-us
    librsvg2-bin
    libwayland-dev wayland-protocols librust-wayland-protocols-dev libxkbcommon-dev
)
# Training the recogniser to a voice runs the adaptation tools.
run_packages=(qt6-qpa-plugins qt6-wayland sphinxtrain sphinxbase-utils)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev libxkbcommon-dev xkb-data
    xvfb xauth x11-utils x11-xkb-utils dbus dbus-x11 pulseaudio flite pocketsphinx-testdata
    sox  # a simulated cheap microphone for the voice-training tests
    fonts-dejavu-core imagemagick
    xcompmgr  # the orb and caption under a compositing manager
    xterm stterm  # terminals that paste PRIMARY and CLIPBOARD (terminal paste test)
    clang-14 libclang-rt-14-dev  # the fuzz targets (scripts/fuzz)
    desktop-file-utils appstream dpkg-dev file
    # The Wayland tests: headless sway as an unprivileged user (scripts/with-compositor sway).
    sway foot wtype wl-clipboard grim jq passwd util-linux acl
    xdg-desktop-portal  # the real portal front end, with a test back end behind it
    # The GNOME tests: headless mutter with XWayland, its screen casts on
    # PipeWire (scripts/with-compositor mutter); gdbus awaits its services.
    mutter xwayland pipewire-bin libglib2.0-bin
    # KDE Plasma's compositor, headless on its virtual backend (scripts/with-compositor kwin).
    kwin-wayland wayland-utils
)

# Building the Debian package: CPack's DEB generator and its dependency scan.
package_packages=(dpkg-dev file)

# Benchmarks also measure the orb under a compositing manager (xcompmgr, with
# the test packages), and the recogniser beside pocketsphinx_continuous.
bench_packages=(pocketsphinx time sox)

packages=("${build_packages[@]}" "${run_packages[@]}")
case "${1:-run}" in
    test) packages+=("${test_packages[@]}") ;;
    bench) packages+=("${test_packages[@]}" "${bench_packages[@]}") ;;
    package) packages+=("${package_packages[@]}") ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >&2
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
