#pragma once

#include <string>

namespace murmel {

// Which paste keystroke the application in front takes: terminals read
// Ctrl+V as a control character and paste with Ctrl+Shift+V.
enum class PasteChord { controlV, controlShiftV };

// The modifier keys that are physically down at one moment.
struct HeldModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
    bool other = false;  // any other modifier key (AltGr, Hyper, …)

    bool any() const { return shift || control || alt || super || other; }
    bool operator==(const HeldModifiers&) const = default;
};

// Posts keystrokes to whatever window has the keyboard focus, as if they were
// typed on the keyboard. Main thread only.
class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;

    // True when this process may post keystrokes to other applications (on
    // X11: the server offers XTest).
    virtual bool canPostKeystrokes() const = 0;

    // The paste keystroke `chord`, down and up: Control (and Shift for
    // controlShiftV) with the key that types `v` in the active keyboard layout
    // (Dvorak, Bépo, … included), else with a key that types `v` in another
    // layout of the keyboard, else with the key in the position of the letter
    // V. Carries no other modifier of its own; keys the user holds still
    // apply, see heldModifiers. The global keyboard does not report these keys
    // as the user's. Does nothing when the keystroke cannot be posted.
    virtual void postPaste(PasteChord chord) = 0;

    // The application whose window has the keyboard focus: the X11 WM_CLASS class name (or the
    // Wayland app id); empty when unknown.
    virtual std::string focusedApplication() const = 0;

    // The modifier keys the user holds down right now.
    virtual HeldModifiers heldModifiers() const = 0;

    // True when the window with the keyboard focus belongs to this process.
    virtual bool isOwnWindowFocused() const = 0;
};

}  // namespace murmel
