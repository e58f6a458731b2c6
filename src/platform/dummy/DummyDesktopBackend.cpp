// A backend for desktops we cannot reach: Murmel runs, but no shortcut is
// seen and no keystroke is posted (text stays on the clipboard).
#include "platform/DesktopBackend.h"

namespace murmel {
namespace {

class DummyKeyboard final : public GlobalKeyboard {
public:
    bool startMonitoring(KeyHandler, KeyHandler) override { return false; }
    HotKeyStatus registerHotKey(std::uint16_t, std::uint32_t, std::function<void()>,
                                std::function<void()>) override {
        return {HotKeyStatus::Result::failed, -1};
    }
    void unregisterHotKey() override {}
};

class DummyKeys final : public KeySynthesizer {
public:
    bool canPostKeystrokes() const override { return false; }
    void postPaste() override {}
    HeldModifiers heldModifiers() const override { return {}; }
    bool isOwnWindowFocused() const override { return false; }
};

}  // namespace

void prepareDesktopBackend() {}

DesktopBackend makeDesktopBackend() {
    DesktopBackend backend;
    backend.keyboard = std::make_unique<DummyKeyboard>();
    backend.keys = std::make_unique<DummyKeys>();
    backend.recorderKeyMap = [](std::uint32_t) { return std::optional<std::uint16_t>(); };
    return backend;
}

}  // namespace murmel
