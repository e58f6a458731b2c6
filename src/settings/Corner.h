#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmel {

// The screen corner the orb window sits in.
class Corner {
public:
    enum Case : std::uint8_t { bottomRight, topRight, bottomLeft, topLeft };

    constexpr Corner(Case value) noexcept : value_(value) {}
    constexpr operator Case() const noexcept { return value_; }

    // Every corner, in menu order.
    static std::span<const Corner> allCases();
    // Exact (case-sensitive) raw value, or none.
    static std::optional<Corner> fromRawValue(std::string_view raw);
    // Raw value, or title ignoring case; none for anything else or no text.
    static std::optional<Corner> fromStored(const std::optional<std::string>& stored);

    std::string_view rawValue() const;  // "bottomRight"
    std::string_view title() const;     // "Bottom Right"
    bool isRight() const;               // against the right edge of the screen
    bool isTop() const;                 // against the top edge of the screen

private:
    Case value_;
};

}  // namespace murmel

template <>
struct std::hash<murmel::Corner> {
    std::size_t operator()(murmel::Corner corner) const noexcept {
        return std::hash<murmel::Corner::Case>{}(corner);
    }
};
