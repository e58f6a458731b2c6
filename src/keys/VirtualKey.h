#pragma once

#include <cstdint>

namespace murmel {

// Virtual key codes: the numbers the settings file stores and the key tables
// hold. Logic names a key by these constants, never by its number.
namespace VirtualKey {
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t rightSuper = 54;
inline constexpr std::uint16_t leftSuper = 55;
inline constexpr std::uint16_t leftShift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t leftAlt = 58;
inline constexpr std::uint16_t leftCtrl = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightAlt = 61;
inline constexpr std::uint16_t rightCtrl = 62;
inline constexpr std::uint16_t fn = 63;
}  // namespace VirtualKey

}  // namespace murmel
