/*
 * Answers from one constant table which keys are modifiers and which flag bits each of them sets
 * while held. isModifierKey relies on heldModifierFlags, so a row added to the table changes both
 * answers.
 */
#include "keys/ModifierKeys.h"

#include <array>

namespace murmel {
namespace {

struct PhysicalModifier {
    std::uint16_t keyCode;
    std::uint64_t flags;  // the key's own bit and its device-independent bit
};

// The fn key has no side; it sets the device-independent function flag alone.
constexpr std::array<PhysicalModifier, 9> kModifiers{{
    {VirtualKey::rightSuper, ModifierFlag::rightSuperKey | ModifierFlag::command},
    {VirtualKey::leftSuper, ModifierFlag::leftSuperKey | ModifierFlag::command},
    {VirtualKey::rightAlt, ModifierFlag::rightAltKey | ModifierFlag::option},
    {VirtualKey::leftAlt, ModifierFlag::leftAltKey | ModifierFlag::option},
    {VirtualKey::rightCtrl, ModifierFlag::rightCtrlKey | ModifierFlag::control},
    {VirtualKey::leftCtrl, ModifierFlag::leftCtrlKey | ModifierFlag::control},
    {VirtualKey::rightShift, ModifierFlag::rightShiftKey | ModifierFlag::shift},
    {VirtualKey::leftShift, ModifierFlag::leftShiftKey | ModifierFlag::shift},
    {VirtualKey::fn, ModifierFlag::function},
}};

}  // namespace

bool isModifierKey(std::uint16_t keyCode) {
    // Caps lock has no row and yields 0 flags, so without its own test it would pass for an
    // ordinary key.
    return keyCode == VirtualKey::capsLock || heldModifierFlags(keyCode) != 0;
}

std::uint64_t heldModifierFlags(std::uint16_t keyCode) {
    for (const auto& modifier : kModifiers) {
        if (modifier.keyCode == keyCode) {
            // For the right Super key this is 0x10 | 0x100000 = 0x100010.
            return modifier.flags;
        }
    }
    return 0;
}

}  // namespace murmel
