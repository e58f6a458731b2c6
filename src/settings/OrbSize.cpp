/*
 * Maps each orb size to its names and side length through a constant table indexed by the enum
 * value, with parsing left to the shared templates of StoredOption.h. Rows must follow the enum
 * order, since the lookups do not check the index.
 */
#include "settings/OrbSize.h"

#include <array>

#include "settings/StoredOption.h"

namespace murmel {

namespace {

struct Row {
    std::string_view rawValue;
    std::string_view title;
    double side;
};

// Indexed by OrbSize::Case.
constexpr std::array<Row, 3> kRows{{
    {"small", "Small", 130},
    {"medium", "Medium", 170},
    {"large", "Large", 240},
}};

// A size missing here would be absent from allCases() even with a row in kRows.
constexpr std::array<OrbSize, 3> kCases{OrbSize::small, OrbSize::medium, OrbSize::large};

}  // namespace

std::span<const OrbSize> OrbSize::allCases() {
    return kCases;
}

std::optional<OrbSize> OrbSize::fromRawValue(std::string_view raw) {
    return optionFromRawValue<OrbSize>(raw);
}

std::optional<OrbSize> OrbSize::fromStored(const std::optional<std::string>& stored) {
    return optionFromStored<OrbSize>(stored);
}

std::string_view OrbSize::rawValue() const {
    return kRows[value_].rawValue;
}

std::string_view OrbSize::title() const {
    return kRows[value_].title;
}

double OrbSize::side() const {
    return kRows[value_].side;
}

}  // namespace murmel
