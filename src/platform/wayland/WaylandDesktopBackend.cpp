#include "platform/wayland/WaylandDesktopBackend.h"

#include <memory>
#include <string>

#include "log/Log.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandOverlaySurface.h"

namespace murmel {
namespace {

// Placeholders until the Wayland services exist: nothing is bound, nothing
// is posted.
class CommandLineKeyboard final : public GlobalKeyboard {
public:
    bool startMonitoring(KeyHandler, KeyHandler) override { return false; }
    HotKeyStatus registerHotKey(std::uint16_t, std::uint32_t, std::function<void()>,
                                std::function<void()>) override {
        return {HotKeyStatus::Result::failed, -1};
    }
    void unregisterHotKey() override {}
};

class NoKeys final : public KeySynthesizer {
public:
    bool canPostKeystrokes() const override { return false; }
    void postPaste() override {}
    HeldModifiers heldModifiers() const override { return {}; }
    bool isOwnWindowFocused() const override { return false; }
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

DesktopBackend makeWaylandBackend() {
    DesktopBackend backend;
    std::string whyNot;
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(&whyNot);
    if (connection) {
        connection->startReading();
        backend.makeOverlaySurface = [connection](const std::string& name) {
            return std::make_unique<WaylandOverlaySurface>(connection, name);
        };
    } else {
        Log::error("Wayland: " + whyNot);
    }
    backend.keyboard = std::make_unique<CommandLineKeyboard>();
    backend.keys = std::make_unique<NoKeys>();
    backend.recorderKeyMap = [](std::uint32_t) { return std::optional<std::uint16_t>(); };
    return backend;
}

}  // namespace

DesktopBackendEntry waylandDesktopBackend() {
    return {"wayland", &whyWaylandIsUnavailable, "wayland", &makeWaylandBackend};
}

}  // namespace murmel
