#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace murmel {

// A shortcut in the notation of the desktop portals' shortcuts: the
// modifiers CTRL, ALT, SHIFT, LOGO (in that order) joined by "+" with the
// key's X keysym name: "CTRL+ALT+space", "LOGO+F8", "CTRL+d". A lone modifier
// key is its own keysym: "Super_R". `hotKeyModifiers` are the hot-key bits of
// a trigger (Trigger::carbonModifiers). None for a key the notation has no
// name for.
std::optional<std::string> portalShortcutText(std::uint16_t keyCode, std::uint32_t hotKeyModifiers);

}  // namespace murmel
