#pragma once

#include "platform/qt/DesktopBackend.h"

namespace murmel {

// KDE Plasma on Wayland: the shortcut through the GlobalShortcuts portal and
// the paste keystroke through the RemoteDesktop portal; the windows and the
// clipboard are Qt's own (with the X11 overlay hints and clipboard reader
// where Qt runs on X11).
DesktopBackendEntry kdeDesktopBackend();

// GNOME on Wayland: the shortcut and keys through the portals as on KDE; no
// clipboard is offered to Murmel, so texts are typed as keys. The windows are
// X11 windows through XWayland (GNOME has no overlay layer for clients), which
// never take the focus and let clicks through.
DesktopBackendEntry gnomeDesktopBackend();

}  // namespace murmel
