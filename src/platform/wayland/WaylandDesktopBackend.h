#pragma once

#include <memory>

#include "platform/qt/DesktopBackend.h"

namespace murmel {

// The backend for wlroots compositors (sway, Hyprland, river, labwc, …):
// Murmel's own Wayland connection for the overlay (layer-shell), the clipboard
// (data control) and the paste keystroke (virtual keyboard); on sway, the
// shortcut through the compositor's own bindings. Runs where the compositor
// offers layer-shell surfaces and a virtual keyboard; Qt uses its Wayland
// platform for the windows it still shows (the recorder, dialogs).
DesktopBackendEntry waylandDesktopBackend();

class WaylandConnection;

// Adds to `backend` what the compositor's own protocols give any desktop
// where they are offered: layer-shell surfaces for the overlay panels and the
// data-control clipboard.
void addCompositorServices(DesktopBackend& backend,
                           const std::shared_ptr<WaylandConnection>& connection);
// The same over a connection of their own; false (after saying why) when the
// compositor cannot be reached.
bool addCompositorServices(DesktopBackend& backend);

}  // namespace murmel
