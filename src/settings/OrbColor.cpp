/*
 * Looks up the names and colour of each tint in a constant table indexed by the enum value, and
 * leaves parsing to the shared templates of StoredOption.h. The user's own colour is not known
 * here; Settings::orbColor puts it in place of the custom row's colour.
 */
#include "settings/OrbColor.h"

#include <array>

#include "settings/StoredOption.h"

namespace murmel {

namespace {

struct Row {
    std::string_view rawValue;
    std::string_view title;
    Color color;
};

// Shared by the pink and custom rows, so that custom has a usable colour of its own to return.
constexpr Color kPink{1.00, 0.55, 0.78, 1.0};

// Indexed by OrbColor::Case.
constexpr std::array<Row, 8> kRows{{
    {"pink", "Pink", kPink},
    {"violet", "Violet", {0.72, 0.58, 1.00, 1.0}},
    {"blue", "Blue", {0.45, 0.70, 1.00, 1.0}},
    {"teal", "Teal", {0.35, 0.90, 0.85, 1.0}},
    {"green", "Green", {0.55, 0.92, 0.55, 1.0}},
    {"amber", "Amber", {1.00, 0.75, 0.40, 1.0}},
    {"white", "White", {0.92, 0.92, 0.95, 1.0}},
    {"custom", "Custom\u2026", kPink},
}};

// custom has to stay last, because presets() finds the presets by cutting off the final entry:
// eight entries give seven presets.
constexpr std::array<OrbColor, 8> kCases{OrbColor::pink,  OrbColor::violet, OrbColor::blue,
                                         OrbColor::teal,  OrbColor::green,  OrbColor::amber,
                                         OrbColor::white, OrbColor::custom};

}  // namespace

std::span<const OrbColor> OrbColor::allCases() {
    return kCases;
}

std::span<const OrbColor> OrbColor::presets() {
    return std::span<const OrbColor>(kCases).first(kCases.size() - 1);
}

std::optional<OrbColor> OrbColor::fromRawValue(std::string_view raw) {
    return optionFromRawValue<OrbColor>(raw);
}

std::optional<OrbColor> OrbColor::fromStored(const std::optional<std::string>& stored) {
    return optionFromStored<OrbColor>(stored);
}

std::string_view OrbColor::rawValue() const {
    return kRows[value_].rawValue;
}

std::string_view OrbColor::title() const {
    return kRows[value_].title;
}

Color OrbColor::color() const {
    return kRows[value_].color;
}

}  // namespace murmel
