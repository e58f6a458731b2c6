#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/KeyEvent.h"

namespace murmel {

// The keyboard shortcut that starts and stops dictation: either a lone modifier
// key (modifierOnly, modifiers 0) or a combo, a key held with modifiers (only
// the bits of ModifierFlag::comboMask) or a function key alone.
struct Trigger {
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    bool modifierOnly;
    std::string name;

    Trigger(std::uint16_t keyCode, std::uint64_t modifiers, bool modifierOnly, std::string name);

    bool operator==(const Trigger&) const = default;

    // The default shortcut: the right Super key alone.
    static const Trigger& rightCommand();

    // The shortcut choices of the menu: Right Super, Right Alt, Right Ctrl,
    // Right Shift, Fn.
    static const std::vector<Trigger>& presets();

    // The lone-modifier trigger of a modifier key, none for any other key.
    static std::optional<Trigger> modifier(std::uint16_t keyCode);

    // The combo of a key-down event, none when the event cannot be a shortcut
    // (a plain key or one with Shift alone, unless it is a function key).
    static std::optional<Trigger> combo(const KeyEvent& event);

    // The modifiers as hot-key modifier bits: Super 0x100, Shift 0x200,
    // Alt 0x800, Ctrl 0x1000.
    std::uint32_t carbonModifiers() const;

    // The stored form: a compact JSON object with the members "keyCode",
    // "modifiers", "modifierOnly" and "name". None when the name cannot be
    // encoded (it is not valid UTF-8).
    std::optional<std::string> toJson() const;

    // Reads the stored form back. All four members are required with their exact
    // JSON types and ranges (no fractions, no negative numbers, key code at most
    // 65535); other members are ignored. None on any failure.
    static std::optional<Trigger> fromJson(std::string_view json);
};

}  // namespace murmel
