#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

// Device-independent bits of an event's modifier-flag set.
namespace ModifierFlag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;    // Alt
inline constexpr std::uint64_t command = 0x100000;  // Super
inline constexpr std::uint64_t function = 0x800000;
// The modifiers a combo keeps: shift, control, option and command.
inline constexpr std::uint64_t comboMask = shift | control | option | command;
// The modifiers that make a plain key a shortcut: control, option and command.
inline constexpr std::uint64_t shortcutMask = control | option | command;
}  // namespace ModifierFlag

// The physical modifier keys a shortcut can consist of, with the bit that is set
// in an event's modifier flags while that very key (left or right) is held.
class ModifierKey {
public:
    struct Row {
        std::uint16_t keyCode;
        std::string name;
        std::uint64_t bit;
    };

    // The nine modifier keys; caps lock is not among them.
    static const std::vector<Row>& keys();

    // The key's display name ("Right Super"), none for a key that is no modifier key.
    static std::optional<std::string> name(std::uint16_t keyCode);

    // Whether that physical key is down according to the flags; none for a key
    // that is no modifier key.
    static std::optional<bool> isDown(std::uint16_t keyCode, std::uint64_t modifierFlags);
};

}  // namespace murmel
