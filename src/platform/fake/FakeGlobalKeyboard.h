#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "platform/GlobalKeyboard.h"

namespace murmel {

// A keyboard for tests: the test presses and releases keys by virtual key
// code, and the fake reports them as the platform would, with the modifier
// flags rebuilt from the modifier keys it holds down and the registered hot key
// firing when its key goes down with exactly its modifiers.
class FakeGlobalKeyboard final : public GlobalKeyboard {
public:
    struct HotKey {
        std::uint16_t keyCode = 0;
        std::uint32_t hotKeyModifiers = 0;
    };

    bool startMonitoring(KeyHandler onModifiersChanged, KeyHandler onKeyDown) override;
    HotKeyStatus registerHotKey(std::uint16_t keyCode, std::uint32_t hotKeyModifiers,
                                std::function<void()> onPressed,
                                std::function<void()> onReleased) override;
    void unregisterHotKey() override;
    void setEscapeHandler(std::function<void()> onEscape) override;
    bool canSeeModifier(std::uint16_t keyCode) const override {
        return !unseenModifiers_.contains(keyCode);
    }

    // Test control.
    // Whether startMonitoring succeeds (it does by default).
    void setMonitoringAvailable(bool available) { monitoringAvailable_ = available; }
    // Every registration from now on answers `status` (a successful one by default).
    void setRegistrationStatus(HotKeyStatus status) { registrationStatus_ = status; }
    // The modifier monitor never sees `keyCode` (as Fn on X11).
    void hideModifier(std::uint16_t keyCode) { unseenModifiers_.insert(keyCode); }

    // A physical key goes down or up. Modifier keys change the held set and go
    // to the modifier monitor; other keys go to the key-down monitor when they
    // go down (again for every call: an auto-repeat). The hot key fires on the
    // down of its key with exactly its modifiers held, and on that key's up
    // while it is active.
    void keyDown(std::uint16_t keyCode);
    void keyUp(std::uint16_t keyCode);

    // Raw deliveries, bypassing the held-key bookkeeping.
    void sendModifiersChanged(std::uint16_t keyCode, std::uint64_t modifierFlags);
    void sendKeyDown(std::uint16_t keyCode, std::uint64_t modifierFlags);
    void sendHotKeyPressed();
    void sendHotKeyReleased();

    std::uint64_t modifierFlags() const;
    int startCount() const { return startCount_; }
    bool isMonitoring() const { return static_cast<bool>(onModifiersChanged_); }
    const std::optional<HotKey>& hotKey() const { return hotKey_; }
    int registrationCount() const { return registrationCount_; }
    bool escapeBound() const { return static_cast<bool>(onEscape_); }

private:
    std::uint32_t heldHotKeyModifiers() const;

    bool monitoringAvailable_ = true;
    HotKeyStatus registrationStatus_;
    int startCount_ = 0;
    int registrationCount_ = 0;
    KeyHandler onModifiersChanged_;
    KeyHandler onKeyDown_;
    std::optional<HotKey> hotKey_;
    std::function<void()> onHotKeyPressed_;
    std::function<void()> onHotKeyReleased_;
    std::function<void()> onEscape_;
    bool hotKeyActive_ = false;
    std::set<std::uint16_t> heldModifiers_;
    std::set<std::uint16_t> unseenModifiers_;
};

}  // namespace murmel
