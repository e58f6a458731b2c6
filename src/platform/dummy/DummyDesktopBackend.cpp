/*
 * Supplies a desktop backend whose keyboard and key objects refuse or ignore each request. The
 * entry at the end pairs an availability check, which looks only at environment variables, with
 * the factory that builds these objects.
 */
#include "platform/dummy/DummyDesktopBackend.h"

#include <cstdlib>
#include <string>

namespace murmel {
namespace {

class DummyKeyboard final : public GlobalKeyboard {
public:
    // Both handlers are dropped, so neither is ever called.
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
    void postPaste(PasteChord) override {}
    std::string focusedApplication() const override { return {}; }
    HeldModifiers heldModifiers() const override { return {}; }
    bool isOwnWindowFocused() const override { return false; }
};

// A variable set to an empty string counts as unset: with only DISPLAY= in the environment, the
// reason below is still returned.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Gives an empty string as soon as one of the three variables has a value.
std::string whyDummyIsUnavailable() {
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) {
        return {};
    }
    return "no display for its windows (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)";
}

DesktopBackend makeDummyBackend(PreferencesStore& /*preferences*/) {
    DesktopBackend backend;
    backend.keyboard = std::make_unique<DummyKeyboard>();
    backend.keys = std::make_unique<DummyKeys>();
    // Maps each key code to an empty optional, so no code is translated.
    backend.recorderKeyMap = [](std::uint32_t) { return std::optional<std::uint16_t>(); };
    return backend;
}

}  // namespace

DesktopBackendEntry dummyDesktopBackend() {
    return {"dummy", &whyDummyIsUnavailable, "", &makeDummyBackend};
}

}  // namespace murmel
