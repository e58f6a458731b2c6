#pragma once

#include <algorithm>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmel {

// An option kept in the preferences by its raw value: a closed list of cases in
// menu order, each with a raw value (the stored text) and a title (the menu
// text). Corner, OrbSize, OrbColor and Motion are such options.
template <typename T>
concept StoredOption = requires(const T option) {
    { T::allCases() } -> std::same_as<std::span<const T>>;
    { option.rawValue() } -> std::same_as<std::string_view>;
    { option.title() } -> std::same_as<std::string_view>;
};

// Whether two texts are equal when the case of ASCII letters is ignored. The
// titles are ASCII apart from the ellipsis of "Custom…", which has no case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The case whose raw value is exactly the text (case-sensitive), or none.
template <StoredOption T>
std::optional<T> optionFromRawValue(std::string_view raw) {
    for (const T& option : T::allCases()) {
        if (option.rawValue() == raw) {
            return option;
        }
    }
    return std::nullopt;
}

// Reads stored text: the first case, in case order, whose raw value equals the
// text exactly or whose title equals it ignoring case. None when there is no
// text or no case matches.
template <StoredOption T>
std::optional<T> optionFromStored(const std::optional<std::string>& stored) {
    if (!stored) {
        return std::nullopt;
    }
    for (const T& option : T::allCases()) {
        if (option.rawValue() == *stored || equalsIgnoringCase(option.title(), *stored)) {
            return option;
        }
    }
    return std::nullopt;
}

}  // namespace murmel
