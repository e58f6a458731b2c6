#pragma once

#include <cstdint>

#include "keys/ModifierFlag.h"
#include "keys/VirtualKey.h"

namespace murmel {

// Whether a key's changes go to the modifier monitor rather than the key-down
// monitor: the physical modifier keys (Super, Alt, Ctrl and Shift on either
// side, Fn) and caps lock.
bool isModifierKey(std::uint16_t keyCode);

// The bits a backend sets in the modifier flags while the physical modifier key
// `keyCode` is down: its left/right bit and its device-independent bit. 0 for
// other keys, caps lock included (its flag follows the lock, not the key).
std::uint64_t heldModifierFlags(std::uint16_t keyCode);

}  // namespace murmel
