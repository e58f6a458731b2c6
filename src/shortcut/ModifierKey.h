#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keys/ModifierFlag.h"
#include "keys/VirtualKey.h"

namespace murmel {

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
