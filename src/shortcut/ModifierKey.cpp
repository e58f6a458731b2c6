/*
 * Answers questions about single modifier keys from one fixed table that ties a key code to its
 * name and its own flag bit. Both lookups go through the same search, so they agree on which keys
 * count as modifiers.
 */
#include "shortcut/ModifierKey.h"

#include <algorithm>

namespace murmel {
namespace {

const ModifierKey::Row* find(std::uint16_t keyCode) {
    const auto& keys = ModifierKey::keys();
    auto it = std::find_if(keys.begin(), keys.end(), [keyCode](const ModifierKey::Row& row) {
        return row.keyCode == keyCode;
    });
    // The pointer stays valid after the return because the rows live in a static vector that is
    // never changed.
    return it == keys.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<ModifierKey::Row>& ModifierKey::keys() {
    static const std::vector<Row> rows{
        {VirtualKey::rightSuper, "Right Super", ModifierFlag::rightSuperKey},
        {VirtualKey::leftSuper, "Left Super", ModifierFlag::leftSuperKey},
        {VirtualKey::rightAlt, "Right Alt", ModifierFlag::rightAltKey},
        {VirtualKey::leftAlt, "Left Alt", ModifierFlag::leftAltKey},
        {VirtualKey::rightCtrl, "Right Ctrl", ModifierFlag::rightCtrlKey},
        {VirtualKey::leftCtrl, "Left Ctrl", ModifierFlag::leftCtrlKey},
        {VirtualKey::rightShift, "Right Shift", ModifierFlag::rightShiftKey},
        {VirtualKey::leftShift, "Left Shift", ModifierFlag::leftShiftKey},
        // The fn key has no side; it sets the device-independent function flag.
        {VirtualKey::fn, "Fn", ModifierFlag::function},
    };
    return rows;
}

std::optional<std::string> ModifierKey::name(std::uint16_t keyCode) {
    const Row* row = find(keyCode);
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->name;
}

std::optional<bool> ModifierKey::isDown(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    const Row* row = find(keyCode);
    if (row == nullptr) {
        return std::nullopt;
    }
    // Each side has its own bit, so with both Shift keys held, letting go of the left one reports
    // it as up although the right one is still down.
    return (modifierFlags & row->bit) != 0;
}

}  // namespace murmel
