#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/Color.h"

namespace murmel {

// The orb's tint: seven preset colours and the user's own colour.
class OrbColor {
public:
    enum Case : std::uint8_t { pink, violet, blue, teal, green, amber, white, custom };

    constexpr OrbColor(Case value) noexcept : value_(value) {}
    constexpr operator Case() const noexcept { return value_; }

    // Every entry, in menu order; custom comes last.
    static std::span<const OrbColor> allCases();
    // Every entry except custom, in menu order.
    static std::span<const OrbColor> presets();
    // Exact (case-sensitive) raw value, or none.
    static std::optional<OrbColor> fromRawValue(std::string_view raw);
    // Raw value, or title ignoring case; none for anything else or no text.
    static std::optional<OrbColor> fromStored(const std::optional<std::string>& stored);

    std::string_view rawValue() const;  // "pink", "custom"
    std::string_view title() const;     // "Pink", "Custom…"
    // The preset colour. Custom has none of its own and gives pink; the
    // colour in effect for it is the stored custom colour.
    Color color() const;

private:
    Case value_;
};

}  // namespace murmel

template <>
struct std::hash<murmel::OrbColor> {
    std::size_t operator()(murmel::OrbColor color) const noexcept {
        return std::hash<murmel::OrbColor::Case>{}(color);
    }
};
