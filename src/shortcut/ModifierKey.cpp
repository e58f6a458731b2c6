#include "shortcut/ModifierKey.h"

#include <algorithm>

namespace murmel {
namespace {

const ModifierKey::Row* find(std::uint16_t keyCode) {
    const auto& keys = ModifierKey::keys();
    auto it = std::find_if(keys.begin(), keys.end(), [keyCode](const ModifierKey::Row& row) {
        return row.keyCode == keyCode;
    });
    return it == keys.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<ModifierKey::Row>& ModifierKey::keys() {
    static const std::vector<Row> rows{
        {54, "Right Super", 0x10},
        {55, "Left Super", 0x8},
        {61, "Right Alt", 0x40},
        {58, "Left Alt", 0x20},
        {62, "Right Ctrl", 0x2000},
        {59, "Left Ctrl", 0x1},
        {60, "Right Shift", 0x4},
        {56, "Left Shift", 0x2},
        // The fn key has no side; it sets the device-independent function flag.
        {63, "Fn", ModifierFlag::function},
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
    return (modifierFlags & row->bit) != 0;
}

}  // namespace murmel
