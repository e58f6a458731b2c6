#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "keys/KeyEvent.h"

namespace murmel {

// What happened to a key typed into the recorder window.
enum class RecorderKeyKind {
    keyDown,       // a key that is no modifier went down (auto-repeats included)
    keyUp,         // a key that is no modifier came up
    flagsChanged,  // a modifier key (ModifierKey table or caps lock) went down or up
};

// The small window in which the user types a new shortcut: a window title, a
// large line (the title text) and a smaller wrapping line below it (the detail
// text), both centred. It is made hidden and reused for every recording.
//
// While it is shown it is an ordinary, activated window in front of the others
// that holds the keyboard focus, and every key typed goes to `onKey` and
// nowhere else: no key reaches another window or any other part of the
// application. Key codes are virtual key codes; the modifier flags use the
// layout of ModifierFlag and ModifierKey (device-independent bits plus the
// left/right bit of every physical modifier key down), rebuilt from the
// modifier keys held since the window was shown. For a flagsChanged event they
// are the flags after the change. A key without a virtual key code is reported
// with kUnknownKeyCode. Main thread only; callbacks are skipped when empty.
class RecorderWindow {
public:
    static constexpr std::uint16_t kUnknownKeyCode = 0xFFFF;

    virtual ~RecorderWindow() = default;

    // Texts in UTF-8; the detail text may hold line feeds.
    virtual void setWindowTitle(const std::string& text) = 0;
    virtual void setTitleText(const std::string& text) = 0;
    virtual void setDetailText(const std::string& text) = 0;

    // Centres the window on the screen, brings it to the front, activates the
    // application and gives the window the keyboard focus. Keys typed from now
    // on are reported through `onKey`.
    virtual void show() = 0;
    // Removes the window from the screen without closing it (`onClose` is not
    // called); no more keys are reported.
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;

    // A key typed while the window is shown.
    std::function<void(RecorderKeyKind kind, const KeyEvent& event)> onKey;
    // The user closed the window (its close button or the window manager's
    // close command). The window is already off the screen.
    std::function<void()> onClose;
};

}  // namespace murmel
