#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmel {

// The size of the square orb window.
class OrbSize {
public:
    enum Case : std::uint8_t { small, medium, large };

    constexpr OrbSize(Case value) noexcept : value_(value) {}
    constexpr operator Case() const noexcept { return value_; }

    // Every size, in menu order.
    static std::span<const OrbSize> allCases();
    // Exact (case-sensitive) raw value, or none.
    static std::optional<OrbSize> fromRawValue(std::string_view raw);
    // Raw value, or title ignoring case; none for anything else or no text.
    static std::optional<OrbSize> fromStored(const std::optional<std::string>& stored);

    std::string_view rawValue() const;  // "medium"
    std::string_view title() const;     // "Medium"
    double side() const;                // side length of the window in points

private:
    Case value_;
};

}  // namespace murmel

template <>
struct std::hash<murmel::OrbSize> {
    std::size_t operator()(murmel::OrbSize size) const noexcept {
        return std::hash<murmel::OrbSize::Case>{}(size);
    }
};
