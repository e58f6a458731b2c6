#include "platform/wayland/WaylandDesktopBackend.h"

#include <memory>
#include <string>

#include "log/Log.h"
#include "platform/dummy/DummyDesktopBackend.h"
#include "platform/sway/SwayGlobalKeyboard.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeySynthesizer.h"
#include "platform/wayland/WaylandOverlaySurface.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/x11/X11RecorderKeys.h"
#include "portal/DesktopDoors.h"

namespace murmel {
namespace {

// Where Murmel cannot bind keys itself, the command line is the way in
// (`murmel --toggle` bound in the compositor's own configuration): the
// shortcut's door stays closed, and the user is told how to bind it.
class CommandLineKeyboard final : public GlobalKeyboard {
public:
    explicit CommandLineKeyboard(DesktopDoors& doors) : doors_(doors) {}
    bool startMonitoring(KeyHandler, KeyHandler) override { return false; }
    HotKeyStatus registerHotKey(std::uint16_t, std::uint32_t, std::function<void()>,
                                std::function<void()>) override {
        doors_.closed(DesktopDoors::Door::shortcut,
                      "this compositor lets Murmel bind no shortcut: bind murmel --toggle (or "
                      "--press and --release) in its configuration");
        return {};
    }
    void unregisterHotKey() override {}

private:
    DesktopDoors& doors_;
};

std::string whyWaylandIsUnavailable() {
    std::string whyNot;
    auto connection = WaylandConnection::open(&whyNot);
    if (!connection) {
        return whyNot;
    }
    const auto& globals = connection->globals();
    if (globals.layerShell == nullptr) {
        return "the compositor offers no layer-shell surfaces (zwlr_layer_shell_v1)";
    }
    if (globals.virtualKeyboard == nullptr) {
        return "the compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)";
    }
    return {};
}

DesktopBackend makeWaylandBackend(PreferencesStore& preferences) {
    DesktopBackend backend;
    std::string whyNot;
    // One connection for every service; it was there a moment ago.
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(&whyNot);
    if (!connection) {
        Log::error("Wayland: " + whyNot);
        return dummyDesktopBackend().make(preferences);  // nothing that needs the compositor
    }
    connection->startReading();
    addCompositorServices(backend, connection);
    // On sway, bindings of our own; elsewhere the user binds the command line.
    if (auto sway = SwayGlobalKeyboard::fromEnvironment()) {
        backend.keyboard = std::move(sway);
    } else {
        // Escape cannot be bound either: the menu and `murmel --cancel` cancel.
        backend.doors = std::make_unique<DesktopDoors>(/*escapeCancels=*/false);
        backend.keyboard = std::make_unique<CommandLineKeyboard>(*backend.doors);
    }
    backend.keys = std::make_unique<WaylandKeySynthesizer>(connection);
    // Qt's scan codes on Wayland are XKB key codes, as on an X server with
    // the evdev keyboard driver.
    backend.recorderKeyMap = &X11RecorderKeys::keyCode;
    return backend;
}

}  // namespace

void addCompositorServices(DesktopBackend& backend,
                           const std::shared_ptr<WaylandConnection>& connection) {
    if (connection->globals().layerShell != nullptr) {
        backend.makeOverlaySurface = [connection](const std::string& name) {
            return std::make_unique<WaylandOverlaySurface>(connection, name);
        };
    }
    // Without data control, Qt's clipboard is what is left.
    if (WaylandPasteboard::isAvailable(*connection)) {
        backend.pasteboard = std::make_unique<WaylandPasteboard>(connection);
        // Terminals paste the primary selection too, where it is offered.
        if (WaylandPasteboard::isAvailable(*connection, WaylandSelection::primary)) {
            backend.primaryPasteboard =
                std::make_unique<WaylandPasteboard>(connection, WaylandSelection::primary);
        }
    } else {
        Log::warning(
            "Wayland: the compositor offers no clipboard control; the clipboard goes "
            "through Qt");
    }
}

bool addCompositorServices(DesktopBackend& backend) {
    std::string whyNot;
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(&whyNot);
    if (!connection) {
        Log::error("Wayland: " + whyNot);
        return false;
    }
    connection->startReading();
    addCompositorServices(backend, connection);
    return true;
}

DesktopBackendEntry waylandDesktopBackend() {
    return {"wayland", &whyWaylandIsUnavailable, "wayland", &makeWaylandBackend};
}

}  // namespace murmel
