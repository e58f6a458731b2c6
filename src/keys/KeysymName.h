#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace murmel {

// The xkb keysym name of a virtual key code, as xkb's US layout (evdev rules)
// gives it (the lower-case letter of a letter key, "Super_R" for the right
// Super key, "F5", "KP_Enter", …): the name a compositor's key bindings take.
// None for a key without a keysym of its own (Fn, F19, the Japanese keys).
std::optional<std::string_view> keysymName(std::uint16_t keyCode);

}  // namespace murmel
