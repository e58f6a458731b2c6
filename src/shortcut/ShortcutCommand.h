#pragma once

namespace murmel {

// What a program outside Murmel (the command line, a D-Bus caller, a
// compositor's key binding) can do with the shortcut: the same steps the key
// itself produces.
enum class ShortcutCommand {
    toggle,   // a tap: the key goes down and comes straight up again
    press,    // the key goes down
    release,  // the key comes up
    cancel,   // Escape
};

}  // namespace murmel
