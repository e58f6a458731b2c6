#include "platform/portal/PortalDesktopBackends.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QObject>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/kwin/KWinActiveWindow.h"
#include "platform/portal/QtGlobalShortcutsPortal.h"
#include "platform/portal/QtRemoteDesktopPortal.h"
#include "platform/wayland/WaylandDesktopBackend.h"
#include "platform/x11/X11FramePresenter.h"
#include "platform/x11/X11NativeClipboard.h"
#include "platform/x11/X11OverlayHints.h"
#include "platform/x11/X11RecorderKeys.h"
#include "portal/PortalGlobalKeyboard.h"
#include "portal/RemoteDesktopKeys.h"

namespace murmel {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Without a session bus there are no portals.
std::string whyNoBus() {
    if (!isSet("DBUS_SESSION_BUS_ADDRESS") && !isSet("XDG_RUNTIME_DIR")) {
        return "no session bus for the desktop portals";
    }
    return {};
}

std::string whyKdeIsUnavailable() {
    if (!isSet("WAYLAND_DISPLAY") && !isSet("DISPLAY")) {
        return "no display for its windows (WAYLAND_DISPLAY and DISPLAY are unset)";
    }
    return whyNoBus();
}

std::string whyGnomeIsUnavailable() {
    if (!isSet("DISPLAY")) {
        return "DISPLAY is not set (its windows need XWayland)";
    }
    return whyNoBus();
}

// The portal services on the session bus; they outlive what is built on them.
struct Portals {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QtGlobalShortcutsPortal shortcuts{bus};
    QtRemoteDesktopPortal remoteDesktop{bus};
    // KWin's word on the active window (KDE only; none: unknown).
    std::unique_ptr<KWinActiveWindow> activeWindow;
};

// The parts both desktops share: doors, shortcut and keys through the portals.
DesktopBackend makePortalBackend(PreferencesStore& preferences,
                                 const std::shared_ptr<Portals>& portals) {
    DesktopBackend backend;
    backend.doors = std::make_unique<DesktopDoors>(/*escapeCancels=*/false);
    backend.keyboard = std::make_unique<PortalGlobalKeyboard>(portals->shortcuts, preferences,
                                                              backend.doors.get());
    auto keys = std::make_unique<RemoteDesktopKeys>(portals->remoteDesktop, preferences,
                                                    backend.doors.get());
    keys->ownWindowFocused = [] { return QGuiApplication::focusWindow() != nullptr; };
    if (portals->activeWindow) {
        keys->focusedWindowApplication = [activeWindow = portals->activeWindow.get()] {
            return activeWindow->activeApplication();
        };
    }
    keys->startIfRemembered();
    backend.keys = std::move(keys);
    backend.support = portals;
    // Qt's scan codes are X keycodes under both Qt platforms (xcb, wayland).
    backend.recorderKeyMap = &X11RecorderKeys::keyCode;
    return backend;
}

DesktopBackend makeKdeBackend(PreferencesStore& preferences) {
    // The portals do not say which application is in front; KWin does, to a
    // script of ours. Terminals then get their paste chord.
    auto portals = std::make_shared<Portals>();
    portals->activeWindow = std::make_unique<KWinActiveWindow>(portals->bus);
    portals->activeWindow->start();
    DesktopBackend backend = makePortalBackend(preferences, portals);
    if (QGuiApplication::platformName() == "xcb") {
        // Qt's windows and clipboard are X11 ones here (XWayland, or an X
        // server): they take the X11 overlay hints, frames and clipboard
        // reader.
        backend.overlayHints = std::make_unique<X11OverlayHints>();
        backend.framePresenter = std::make_unique<X11FramePresenter>();
        backend.clipboard = std::make_unique<X11NativeClipboard>(
            "CLIPBOARD", X11NativeClipboard::underWaylandCompositor());
    } else if (QGuiApplication::platformName() == "wayland") {
        // KWin offers layer-shell and data control, as wlroots does.
        addCompositorServices(backend);
    }
    return backend;
}

DesktopBackend makeGnomeBackend(PreferencesStore& preferences) {
    DesktopBackend backend = makePortalBackend(preferences, std::make_shared<Portals>());
    backend.typer = static_cast<RemoteDesktopKeys*>(backend.keys.get());
    // mutter forgets an XWayland window's input shape at its next picture
    // unless told it again: the overlays would take the clicks meant for the
    // window below.
    backend.overlayHints = std::make_unique<X11OverlayHints>(/*restateInputShape=*/true);
    backend.framePresenter = std::make_unique<X11FramePresenter>();
    return backend;
}

}  // namespace

DesktopBackendEntry kdeDesktopBackend() {
    return {"kde", &whyKdeIsUnavailable, "", &makeKdeBackend};
}

DesktopBackendEntry gnomeDesktopBackend() {
    return {"gnome", &whyGnomeIsUnavailable, "xcb", &makeGnomeBackend};
}

}  // namespace murmel
