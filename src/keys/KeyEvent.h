#pragma once

#include <cstdint>
#include <string>

namespace murmel {

// One key event as the shortcut code sees it, whatever the windowing system:
// the virtual key code, the modifier-flag set (device-independent bits plus the
// left/right bits of ModifierKey) and the text the key types without modifiers
// (UTF-8; empty when the key types nothing).
struct KeyEvent {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    std::string charactersIgnoringModifiers;
};

}  // namespace murmel
