#pragma once

#include <optional>

struct _XDisplay;

namespace murmel {

// Finds keys by what they type in the keyboard's current XKB keymap, so that
// synthesised keystrokes mean the same whatever layout the user has chosen.
class X11KeyLookup {
public:
    // The X keycode of the key that types `keysym` when pressed without
    // modifiers: a key of the active layout (keyboard group) first, else a key
    // of any other layout of the keyboard, else none. Reads the keymap from
    // the server, so a layout switched a moment ago counts.
    static std::optional<unsigned> keycodeTyping(_XDisplay* display, unsigned long keysym);
};

}  // namespace murmel
