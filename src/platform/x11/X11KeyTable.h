#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace murmel {

// The keys of a standard PC keyboard (pc105 with the evdev keycodes: the X
// keycode is the kernel's key code + 8) and their virtual key codes. One
// table, read both ways: by the global keyboard for events and grabs, and by
// the shortcut recorder for Qt key events (whose nativeScanCode is the X
// keycode). Every X keycode and every virtual key code appears at most once.
// Keys without a virtual key code (Print, Scroll Lock, Pause, …) are absent.
class X11KeyTable {
public:
    struct Row {
        std::uint8_t xKeycode;
        std::uint16_t keyCode;  // virtual key code
    };

    static std::span<const Row> rows();

    // The virtual key code of an X keycode; none for a key not in the table.
    static std::optional<std::uint16_t> keyCode(unsigned xKeycode);

    // The X keycode of a virtual key code; none for a key not in the table.
    static std::optional<std::uint8_t> xKeycode(std::uint16_t keyCode);
};

}  // namespace murmel
