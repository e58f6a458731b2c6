#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "keys/ModifierKeys.h"

namespace murmel {

// What registering a system hot key came to.
struct HotKeyStatus {
    enum class Result {
        registered,      // the combo now reports its presses and releases
        taken,           // another application holds the combo
        unsupportedKey,  // the key code has no key on this keyboard
        failed,          // any other refusal of the system
    };

    Result result = Result::registered;
    // The system's status number: 0 when registered, otherwise the error the
    // system gave (on X11 the protocol error code, BadAccess = 10 for a combo
    // that another client has grabbed).
    int code = 0;

    bool ok() const { return result == Result::registered; }
    // The status as it goes into the log: the signed decimal number.
    std::string text() const { return std::to_string(code); }
};

// The keyboard as seen system-wide, while other applications are in front:
// two global monitors (modifier changes and key-downs) and one system hot key.
// Key codes are virtual key codes (KeyCode) and modifier flags use the layout
// of ModifierFlag (device-independent bits plus the left/right bit of every
// physical modifier key that is down, see heldModifierFlags). Every callback runs on the
// main thread, from the main event loop.
class GlobalKeyboard {
public:
    using KeyHandler = std::function<void(std::uint16_t keyCode, std::uint64_t modifierFlags)>;

    virtual ~GlobalKeyboard() = default;

    // Starts both global monitors, once. `onModifiersChanged` is called when a
    // modifier key (isModifierKey) goes down or up, with that key's code and the
    // flags after the change; `onKeyDown` for every other key that goes down
    // (auto-repeats included), with the flags at that moment. Returns false when
    // the system offers no such monitoring; nothing is then ever reported.
    virtual bool startMonitoring(KeyHandler onModifiersChanged, KeyHandler onKeyDown) = 0;

    // Registers the one system hot key: the key with the modifiers given as
    // hot-key modifier bits (those of a shortcut's trigger). While registered, its
    // presses call `onPressed` (a held key may report further presses but no
    // release before it really comes up) and its releases `onReleased`. A
    // registration replaces any earlier one. On failure nothing is registered.
    virtual HotKeyStatus registerHotKey(std::uint16_t keyCode, std::uint32_t hotKeyModifiers,
                                        std::function<void()> onPressed,
                                        std::function<void()> onReleased) = 0;

    // Removes the hot key; its callbacks are not called again. Does nothing
    // when none is registered.
    virtual void unregisterHotKey() = 0;

    // Escape where the key-down monitor is missing: while `onEscape` is set,
    // Escape pressed alone calls it. Such a binding may keep the key from the
    // application in front, so it is set only for as long as it is needed; an
    // empty function removes it. Keyboards whose key-down monitor reports
    // Escape (and those that cannot bind it) ignore this.
    virtual void setEscapeHandler(std::function<void()> onEscape) { (void)onEscape; }

    // Whether the modifier monitor can see the modifier key `keyCode` go down
    // and up on this desktop (some keys, such as Fn, never reach it).
    virtual bool canSeeModifier(std::uint16_t /*keyCode*/) const { return true; }
};

}  // namespace murmel
