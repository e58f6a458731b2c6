#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what lands there: the
# program, the desktop entry, the icon in every size and the AppStream
# metainfo, each accepted by the desktop's own validators, and nothing else.
# Usage: check-install.sh BUILD_DIR VERSION
set -euo pipefail

build=$1
version=$2
prefix=$(mktemp -d /tmp/murmel-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() {
    echo "check-install: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

sizes=(16 22 24 32 48 64 128 256 512)
expected=(
    bin/murmel
    share/applications/org.murmel.Murmel.desktop
    share/metainfo/org.murmel.Murmel.metainfo.xml
    share/icons/hicolor/scalable/apps/org.murmel.Murmel.svg
    share/murmel/training/en-US.txt
)
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/org.murmel.Murmel.png")
done
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ "$actual" == "$wanted" ]] || fail "installed files differ:"$'\n'"$(diff <(echo "$wanted") <(echo "$actual"))"

[[ -x "$prefix/bin/murmel" ]] || fail "bin/murmel is not executable"
desktop-file-validate "$prefix/share/applications/org.murmel.Murmel.desktop" ||
    fail "desktop entry refused"
appstreamcli validate --no-net "$prefix/share/metainfo/org.murmel.Murmel.metainfo.xml" >/dev/null ||
    fail "metainfo refused: $(appstreamcli validate --no-net "$prefix/share/metainfo/org.murmel.Murmel.metainfo.xml")"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/org.murmel.Murmel.metainfo.xml" ||
    fail "metainfo does not name release $version"
grep -qx 'Icon=org.murmel.Murmel' "$prefix/share/applications/org.murmel.Murmel.desktop" ||
    fail "desktop entry names another icon"

# Each PNG is a PNG of its folder's size (width and height from its header).
for size in "${sizes[@]}"; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/org.murmel.Murmel.png"
    header=$(od -An -tx1 -j0 -N24 "$png" | tr -d ' \n')
    [[ ${header:0:16} == 89504e470d0a1a0a ]] || fail "$png is no PNG"
    width=$((16#${header:32:8}))
    height=$((16#${header:40:8}))
    [[ $width == "$size" && $height == "$size" ]] || fail "$png is ${width}x${height}"
done

# The installed program runs from there without a display for what needs none.
[[ "$("$prefix/bin/murmel" --version)" == "Murmel $version" ]] || fail "wrong --version"
echo "check-install: $prefix holds a complete install"
