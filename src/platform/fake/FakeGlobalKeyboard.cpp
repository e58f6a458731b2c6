/*
 * Simulates a keyboard from key-down and key-up calls. The set of held modifier keys is the source
 * for both the flags sent to the monitors and the bits compared with the hot key. hotKeyActive_
 * links a press to its release: keyDown() sets it and keyUp() sends a release only while it is
 * set. Handlers run synchronously on the caller's thread.
 */
#include "platform/fake/FakeGlobalKeyboard.h"

#include "keys/VirtualKey.h"

namespace murmel {

bool FakeGlobalKeyboard::startMonitoring(KeyHandler onModifiersChanged, KeyHandler onKeyDown) {
    ++startCount_;
    // The attempt is already counted, and handlers from an earlier successful start stay
    // installed.
    if (!monitoringAvailable_) {
        return false;
    }
    onModifiersChanged_ = std::move(onModifiersChanged);
    onKeyDown_ = std::move(onKeyDown);
    return true;
}

HotKeyStatus FakeGlobalKeyboard::registerHotKey(std::uint16_t keyCode,
                                                std::uint32_t hotKeyModifiers,
                                                std::function<void()> onPressed,
                                                std::function<void()> onReleased) {
    ++registrationCount_;
    // Comes before the status check, so a refused registration also removes the previous hot key.
    unregisterHotKey();
    if (!registrationStatus_.ok()) {
        return registrationStatus_;
    }
    hotKey_ = HotKey{keyCode, hotKeyModifiers};
    onHotKeyPressed_ = std::move(onPressed);
    onHotKeyReleased_ = std::move(onReleased);
    return registrationStatus_;
}

void FakeGlobalKeyboard::unregisterHotKey() {
    hotKey_.reset();
    onHotKeyPressed_ = nullptr;
    onHotKeyReleased_ = nullptr;
    // Must be cleared along with hotKey_, because keyDown() dereferences hotKey_ without a check
    // while this is set.
    hotKeyActive_ = false;
}

void FakeGlobalKeyboard::setEscapeHandler(std::function<void()> onEscape) {
    onEscape_ = std::move(onEscape);
}

std::uint64_t FakeGlobalKeyboard::modifierFlags() const {
    std::uint64_t flags = 0;
    for (std::uint16_t key : heldModifiers_) {
        flags |= heldModifierFlags(key);
    }
    return flags;
}

// Translates the flags to the bits used by registerHotKey: command and shift together give 0x100 |
// 0x200 = 0x300. Flags other than these four are left out, so they don't affect the match.
std::uint32_t FakeGlobalKeyboard::heldHotKeyModifiers() const {
    std::uint64_t flags = modifierFlags();
    std::uint32_t bits = 0;
    if (flags & ModifierFlag::command) {
        bits |= 0x100;
    }
    if (flags & ModifierFlag::shift) {
        bits |= 0x200;
    }
    if (flags & ModifierFlag::option) {
        bits |= 0x800;
    }
    if (flags & ModifierFlag::control) {
        bits |= 0x1000;
    }
    return bits;
}

void FakeGlobalKeyboard::keyDown(std::uint16_t keyCode) {
    if (isModifierKey(keyCode)) {
        // A modifier key as the hot key matches the modifiers held before it.
        std::uint32_t before = heldHotKeyModifiers();
        // A repeated down of a held modifier inserts nothing and sends nothing.
        if (heldModifiers_.insert(keyCode).second) {
            sendModifiersChanged(keyCode, modifierFlags());
            if (hotKey_ && hotKey_->keyCode == keyCode && hotKey_->hotKeyModifiers == before) {
                // Set before the handler runs, so that a handler which unregisters the hot key
                // leaves it cleared.
                hotKeyActive_ = true;
                sendHotKeyPressed();
            }
        }
        return;
    }
    sendKeyDown(keyCode, modifierFlags());
    // A modifier key as the hot key that serves as a modifier reports no release.
    if (hotKeyActive_ && isModifierKey(hotKey_->keyCode)) {
        // With the flag cleared, modifier down, other key down, modifier up gives a press and no
        // release.
        hotKeyActive_ = false;
    }
    if (keyCode == VirtualKey::escape && heldModifiers_.empty()) {
        if (auto handler = onEscape_) {
            handler();
        }
    }
    if (hotKey_ && hotKey_->keyCode == keyCode &&
        (hotKeyActive_ || hotKey_->hotKeyModifiers == heldHotKeyModifiers())) {
        // An active hot key gets here without the modifier check, so repeated downs send further
        // presses even after its modifiers were let go.
        hotKeyActive_ = true;
        sendHotKeyPressed();
    }
}

void FakeGlobalKeyboard::keyUp(std::uint16_t keyCode) {
    if (isModifierKey(keyCode)) {
        // Erased first, so the flags sent no longer count this key.
        if (heldModifiers_.erase(keyCode) > 0) {
            sendModifiersChanged(keyCode, modifierFlags());
        }
    }
    // Modifiers are not compared here: letting go of the modifier before the key still ends in a
    // release.
    if (hotKey_ && hotKeyActive_ && hotKey_->keyCode == keyCode) {
        hotKeyActive_ = false;
        sendHotKeyReleased();
    }
}

void FakeGlobalKeyboard::sendModifiersChanged(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    if (auto handler = onModifiersChanged_) {
        handler(keyCode, modifierFlags);
    }
}

void FakeGlobalKeyboard::sendKeyDown(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    if (auto handler = onKeyDown_) {
        handler(keyCode, modifierFlags);
    }
}

void FakeGlobalKeyboard::sendHotKeyPressed() {
    // Calls a copy, because the handler may unregister or replace the hot key and so destroy the
    // stored function while it runs.
    if (auto handler = onHotKeyPressed_) {
        handler();
    }
}

void FakeGlobalKeyboard::sendHotKeyReleased() {
    if (auto handler = onHotKeyReleased_) {
        handler();
    }
}

}  // namespace murmel
