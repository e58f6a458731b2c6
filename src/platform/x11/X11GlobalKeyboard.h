#pragma once

#include <memory>
#include <string>

#include "platform/GlobalKeyboard.h"
#include "platform/x11/X11OwnKeystrokes.h"

namespace murmel {

// The global keyboard of an X11 desktop, on its own Xlib connection served from
// the Qt event loop of the thread that creates it (the main thread; a
// QCoreApplication must exist).
//
// - Monitors: XInput2 raw key events on the root window (they see the keys of
//   every application). X keycodes become virtual key codes through
//   X11KeyTable; the modifier flags are rebuilt from the physical modifier keys
//   that are down, left and right told apart.
// - Hot key: XGrabKey on the root window for the combo with every Caps Lock,
//   Num Lock and Scroll Lock variant, with detectable auto-repeat so that a held
//   key reports no release before it comes up. Super is Command, Alt is Option.
// - Our own keys: the monitors leave out the keys that this process posted
//   itself (the paste keystroke), as noted in the X11OwnKeystrokes shared with
//   the key synthesiser. Only events of the server's XTest devices can be
//   ours; a key typed on a real keyboard meanwhile is always reported.
class X11GlobalKeyboard final : public GlobalKeyboard {
public:
    // Status number of a registration without a display connection.
    static constexpr int kNoDisplay = -1;

    // Opens the display `displayName` (empty: $DISPLAY). `ownKeys`: the keys
    // this process posts (none: every key is reported).
    explicit X11GlobalKeyboard(const std::string& displayName = {},
                               std::shared_ptr<X11OwnKeystrokes> ownKeys = nullptr);
    ~X11GlobalKeyboard() override;
    X11GlobalKeyboard(const X11GlobalKeyboard&) = delete;
    X11GlobalKeyboard& operator=(const X11GlobalKeyboard&) = delete;

    // Whether the display could be opened.
    bool isConnected() const;

    bool startMonitoring(KeyHandler onModifiersChanged, KeyHandler onKeyDown) override;
    HotKeyStatus registerHotKey(std::uint16_t keyCode, std::uint32_t carbonModifiers,
                                std::function<void()> onPressed,
                                std::function<void()> onReleased) override;
    void unregisterHotKey() override;
    // Only keys of the key table: Fn is handled by the keyboard itself.
    bool canSeeModifier(std::uint16_t keyCode) const override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace murmel
