#pragma once

#include <cstdint>

namespace murmel {

// Bits of an event's modifier-flag set: the device-independent bits, and the
// bit of each physical modifier key (left or right) while that very key is
// held.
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

inline constexpr std::uint64_t leftCtrlKey = 0x1;
inline constexpr std::uint64_t leftShiftKey = 0x2;
inline constexpr std::uint64_t rightShiftKey = 0x4;
inline constexpr std::uint64_t leftSuperKey = 0x8;
inline constexpr std::uint64_t rightSuperKey = 0x10;
inline constexpr std::uint64_t leftAltKey = 0x20;
inline constexpr std::uint64_t rightAltKey = 0x40;
inline constexpr std::uint64_t rightCtrlKey = 0x2000;
}  // namespace ModifierFlag

}  // namespace murmel
