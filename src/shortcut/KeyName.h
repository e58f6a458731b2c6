#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keys/KeyEvent.h"

namespace murmel {

// Display names of keys and modifiers: "Ctrl+Alt+Space", "Shift+F5", "Super+K".
class KeyName {
public:
    struct Row {
        std::uint16_t keyCode;
        std::string name;
    };

    // The keys whose typed character is no good name: Space, Return, Tab,
    // Backspace, the arrows and F1 to F20.
    static const std::vector<Row>& names();

    // The name-table entry of a key code, none for keys not in the table.
    static std::optional<std::string> tableName(std::uint16_t keyCode);

    // Key codes of F1 to F20.
    static const std::set<std::uint16_t>& functionKeys();

    // "Ctrl+", "Alt+", "Shift+", "Super+" for the modifiers in the flags, always
    // in that order; empty when none is set.
    static std::string symbols(std::uint64_t modifierFlags);

    // The event's key: its table name, else its characters upper-cased, else "?".
    static std::string name(const KeyEvent& event);
};

}  // namespace murmel
