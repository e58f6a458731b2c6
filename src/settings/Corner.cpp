/*
 * Answers questions about a corner from one constant table in which the enum value is the row
 * index, so each accessor is a plain lookup. Text is turned back into a corner by the shared
 * templates of StoredOption.h. The index is not range-checked, so kRows needs one row for each
 * case, in enum order.
 */
#include "settings/Corner.h"

#include <array>

#include "settings/StoredOption.h"

namespace murmel {

namespace {

struct Row {
    std::string_view rawValue;
    std::string_view title;
    bool isRight;
    bool isTop;
};

// Indexed by Corner::Case.
constexpr std::array<Row, 4> kRows{{
    {"bottomRight", "Bottom Right", true, false},
    {"topRight", "Top Right", true, true},
    {"bottomLeft", "Bottom Left", false, false},
    {"topLeft", "Top Left", false, true},
}};

// allCases() hands out a span over this array, which lives as long as the program. A new case
// needs an entry here as well as its row.
constexpr std::array<Corner, 4> kCases{Corner::bottomRight, Corner::topRight, Corner::bottomLeft,
                                       Corner::topLeft};

}  // namespace

std::span<const Corner> Corner::allCases() {
    return kCases;
}

std::optional<Corner> Corner::fromRawValue(std::string_view raw) {
    return optionFromRawValue<Corner>(raw);
}

std::optional<Corner> Corner::fromStored(const std::optional<std::string>& stored) {
    return optionFromStored<Corner>(stored);
}

std::string_view Corner::rawValue() const {
    return kRows[value_].rawValue;
}

std::string_view Corner::title() const {
    return kRows[value_].title;
}

bool Corner::isRight() const {
    return kRows[value_].isRight;
}

bool Corner::isTop() const {
    return kRows[value_].isTop;
}

}  // namespace murmel
