#pragma once

#include "platform/qt/DesktopBackend.h"

namespace murmel {

// The X11 backend: XInput2 and key grabs for the shortcut, XTest for the
// paste, window hints and shared-memory frames for the overlay. Runs where
// the display can be opened; Qt must use xcb there, so that its windows and
// clipboard live on the same server (XWayland on a Wayland session).
DesktopBackendEntry x11DesktopBackend();

}  // namespace murmel
