/*
 * Chooses the backend by asking candidates in order of preference why they cannot run and taking
 * the first that gives no reason. An explicit request skips that order and has no fallback. The
 * session kind and desktop family come from strings the caller passes in, so nothing here reads
 * the environment. Refusals collected on the way end up in the reason of the backend taken, or in
 * the failure text when no name was set.
 */
#include "app/DesktopChoice.h"

#include <algorithm>
#include <array>
#include <string>

namespace murmel {
namespace {

constexpr std::string_view kWayland = "wayland";
constexpr std::string_view kX11 = "x11";
constexpr std::string_view kDummy = "dummy";

// The result points into `backends`, so it holds only while that vector is alive and unchanged.
// With duplicate names the first entry wins.
const BackendProbe* find(const std::vector<BackendProbe>& backends, std::string_view name) {
    auto it = std::find_if(backends.begin(), backends.end(),
                           [&](const BackendProbe& backend) { return backend.name == name; });
    return it == backends.end() ? nullptr : &*it;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

// Why a backend of the session's own kind (or, without a session type, the
// first that can run) was taken.
std::string ownKindReason(SessionKind session, std::string_view name) {
    if (session == SessionKind::x11) {
        return "X11 session";
    }
    if (session == SessionKind::wayland) {
        return "Wayland session";
    }
    return "no session type; " + std::string(name) + " can run";
}

}  // namespace

// Entries are matched whole and case-sensitively, and the first known one decides. For
// "ubuntu:GNOME", "ubuntu" matches nothing, the rest becomes "GNOME", and the result is "gnome".
std::string desktopFamilyOf(std::string_view xdgCurrentDesktop) {
    std::string_view rest = xdgCurrentDesktop;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view name = rest.substr(0, colon);
        if (name == "KDE") {
            return "kde";
        }
        if (name == "GNOME") {
            return "gnome";
        }
        // Without a colon this was the last entry, and an empty rest ends the loop. After a
        // trailing colon, as in "KDE:", colon + 1 equals the size, which substr still accepts.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return {};
}

SessionKind sessionKindOf(std::string_view xdgSessionType, std::string_view waylandDisplay) {
    if (xdgSessionType == "wayland") {
        return SessionKind::wayland;
    }
    if (xdgSessionType == "x11") {
        return SessionKind::x11;
    }
    // A session type other than the two above, such as "tty", is treated like an unset one: a
    // Wayland display name then decides. An explicit "x11" wins even when that name is set.
    return waylandDisplay.empty() ? SessionKind::unknown : SessionKind::wayland;
}

std::string DesktopChoice::logLine() const {
    return "desktop backend " + name + " (" + reason + ")";
}

std::string DesktopChoice::failure() const {
    return "no desktop backend can run here: " + joined(refusals, "; ");
}

DesktopChoice chooseDesktop(const std::vector<BackendProbe>& backends, std::string_view requested,
                            SessionKind session, std::string_view currentDesktop) {
    DesktopChoice choice;
    // Asks one backend and records its refusal as a side effect, so call it once per backend or
    // the reason is listed twice. A backend without a whyUnavailable function counts as able to
    // run.
    const auto refused = [&](const BackendProbe& backend) {
        std::string why = backend.whyUnavailable ? backend.whyUnavailable() : std::string();
        if (why.empty()) {
            return false;
        }
        choice.refusals.push_back(backend.name + ": " + why);
        return true;
    };

    // A request is final: if the backend is unknown or refuses, the name stays empty and the
    // caller gets a failure instead of another backend.
    if (!requested.empty()) {
        const BackendProbe* backend = find(backends, requested);
        if (backend == nullptr) {
            std::vector<std::string> names;
            for (const auto& known : backends) {
                names.push_back(known.name);
            }
            choice.refusals.push_back(std::string(requested) +
                                      ": not built into this program (it has " +
                                      joined(names, ", ") + ")");
            return choice;
        }
        if (refused(*backend)) {
            return choice;
        }
        choice.name = backend->name;
        choice.reason = "MURMEL_BACKEND=" + backend->name;
        choice.reachesX11WindowsOnly = session == SessionKind::wayland && backend->name == kX11;
        return choice;
    }

    // The family matters only under Wayland. KDE in an X11 session gives an empty family and the
    // order x11, wayland, dummy; under Wayland it gives kde, wayland, x11, dummy.
    const std::string family =
        session == SessionKind::wayland ? desktopFamilyOf(currentDesktop) : std::string();
    // These views point into `family` and the constants, so `family` has to outlive the list.
    std::vector<std::string_view> order;
    if (!family.empty()) {
        order.push_back(family);
    }
    if (session == SessionKind::wayland) {
        order.insert(order.end(), {kWayland, kX11, kDummy});
    } else {
        order.insert(order.end(), {kX11, kWayland, kDummy});
    }
    for (std::string_view name : order) {
        const BackendProbe* backend = find(backends, name);
        // A backend that is not in the list is passed over without a refusal, so the refusals name
        // only those that were really asked.
        if (backend == nullptr || refused(*backend)) {
            continue;
        }
        choice.name = backend->name;
        if (name == kDummy) {
            // No refusals at this point means that none of the preferred backends was in the list,
            // which differs from having them and being turned down.
            choice.reason = choice.refusals.empty()
                                ? "no other backend in this program"
                                : "no other backend can run: " + joined(choice.refusals, "; ");
        } else if (name == family) {
            choice.reason = "Wayland session on " + std::string(currentDesktop) +
                            ": shortcut and keys through the desktop portals";
        } else if (session == SessionKind::wayland && name == kX11) {
            choice.reason = "Wayland session without a Wayland backend: X11 through XWayland";
            choice.reachesX11WindowsOnly = true;
        } else {
            choice.reason = ownKindReason(session, name);
            // Earlier refusals explain why a preferred backend was passed over, for example "no
            // session type; wayland can run; x11: no display".
            if (!choice.refusals.empty()) {
                choice.reason += "; " + joined(choice.refusals, "; ");
            }
        }
        return choice;
    }
    // Every candidate was absent or refused. The empty name tells the caller so, and failure()
    // turns the refusals into text.
    return choice;
}

}  // namespace murmel
