#pragma once

#include "platform/qt/DesktopBackend.h"

namespace murmel {

// The backend for wlroots compositors (sway, Hyprland, river, labwc, …):
// Murmel's own Wayland connection for the overlay (layer-shell), the clipboard
// (data control) and the paste keystroke (virtual keyboard); on sway, the
// shortcut through the compositor's own bindings. Runs where the compositor
// offers layer-shell surfaces and a virtual keyboard; Qt uses its Wayland
// platform for the windows it still shows (the recorder, dialogs).
DesktopBackendEntry waylandDesktopBackend();

}  // namespace murmel
