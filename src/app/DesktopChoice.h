#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

// The kind of desktop session Murmel was started in.
enum class SessionKind { x11, wayland, unknown };

// From XDG_SESSION_TYPE, and WAYLAND_DISPLAY where the session type is not
// told (empty strings stand for unset variables).
SessionKind sessionKindOf(std::string_view xdgSessionType, std::string_view waylandDisplay);

// A desktop backend as the choice sees it: its name and why it cannot run
// here (empty when it can).
struct BackendProbe {
    std::string name;
    std::function<std::string()> whyUnavailable;
};

// The backend Murmel runs with, and why.
struct DesktopChoice {
    std::string name;    // empty: none can run
    std::string reason;  // why this one, for the log
    // "name: why not" for every backend tried and found unable to run.
    std::vector<std::string> refusals;
    // The X11 backend in a Wayland session: the shortcut and the paste only
    // reach applications that run through XWayland.
    bool reachesX11WindowsOnly = false;

    // "desktop backend x11 (X11 session)"
    std::string logLine() const;
    // "no desktop backend can run here: x11: …; dummy: …"
    std::string failure() const;
};

// The backend made for the desktop family named in XDG_CURRENT_DESKTOP (a
// colon-separated list, "ubuntu:GNOME"): "kde" for KDE Plasma, "gnome" for
// GNOME; empty for any other desktop.
std::string desktopFamilyOf(std::string_view xdgCurrentDesktop);

// `requested` (MURMEL_BACKEND, empty when unset) wins when it names a backend
// that can run. Otherwise the session's own kind: a Wayland session takes the
// backend of its desktop family (`currentDesktop`, XDG_CURRENT_DESKTOP) when
// one can run, else the wayland backend, else x11; any other session x11
// first. The dummy comes last. `backends` in any order; each is asked at most
// once.
DesktopChoice chooseDesktop(const std::vector<BackendProbe>& backends, std::string_view requested,
                            SessionKind session, std::string_view currentDesktop = {});

}  // namespace murmel
