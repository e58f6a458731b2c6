/*
 * Maps each motion style to its names and animation constants through one constant table indexed
 * by the enum value. Parsing goes through the shared templates of StoredOption.h. The profile
 * values are positional, so reordering the fields of Motion::Profile would silently change their
 * meaning here.
 */
#include "settings/Motion.h"

#include <array>

#include "settings/StoredOption.h"

namespace murmel {

namespace {

struct Row {
    std::string_view rawValue;
    std::string_view title;
    Motion::Profile profile;
};

// Indexed by Motion::Case. Profile fields: attack, release, wake, spin,
// flowFocus, flowVoice, swell, wobbleFocus, wobbleVoice, glow.
constexpr std::array<Row, 3> kRows{{
    {"calm", "Calm", {0.15, 0.04, 0.12, 0.35, 0.7, 1.4, 0.04, 0.04, 0.14, 4.0}},
    {"balanced", "Balanced", {0.25, 0.07, 0.16, 0.55, 1.2, 2.8, 0.06, 0.05, 0.22, 6.0}},
    {"lively", "Lively", {0.40, 0.10, 0.20, 0.80, 1.8, 4.2, 0.07, 0.06, 0.30, 7.0}},
}};

// Gives the order of allCases(); a new style needs an entry here and a row in kRows at its enum
// value.
constexpr std::array<Motion, 3> kCases{Motion::calm, Motion::balanced, Motion::lively};

}  // namespace

std::span<const Motion> Motion::allCases() {
    return kCases;
}

std::optional<Motion> Motion::fromRawValue(std::string_view raw) {
    return optionFromRawValue<Motion>(raw);
}

std::optional<Motion> Motion::fromStored(const std::optional<std::string>& stored) {
    return optionFromStored<Motion>(stored);
}

std::string_view Motion::rawValue() const {
    return kRows[value_].rawValue;
}

std::string_view Motion::title() const {
    return kRows[value_].title;
}

const Motion::Profile& Motion::profile() const {
    return kRows[value_].profile;
}

}  // namespace murmel
