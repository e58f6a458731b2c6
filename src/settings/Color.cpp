/*
 * Converts colors between hex text and components from 0 to 1. Reading checks the length before
 * parsing and sets the fourth component to 1.0; writing puts out red, green and blue only, so that
 * fourth value does not survive a round trip.
 */
#include "settings/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace murmel {

namespace {

constexpr std::size_t kDigits = 6;

std::optional<std::uint32_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint32_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint32_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

// An unsigned base-16 number with an optional sign; a negative sign is only
// accepted for zero.
std::optional<std::uint32_t> parseUnsignedHex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        const auto digit = hexDigit(c);
        if (!digit) {
            return std::nullopt;
        }
        // Has no overflow check of its own: it relies on fromHex passing six characters, which
        // fill at most 24 bits.
        value = value * 16 + *digit;
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return value;
}

int toByte(double component) {
    // NaN lands on 0 as well.
    const double clamped = component > 0.0 ? std::min(component, 1.0) : 0.0;
    return static_cast<int>(std::lround(clamped * 255.0));
}

}  // namespace

std::optional<Color> Color::fromHex(std::string_view hex) {
    if (hex.starts_with('#')) {
        hex.remove_prefix(1);
    }
    if (hex.size() != kDigits) {
        return std::nullopt;
    }
    const auto value = parseUnsignedHex(hex);
    if (!value) {
        return std::nullopt;
    }
    return Color{static_cast<double>((*value >> 16) & 0xFF) / 255.0,
                 static_cast<double>((*value >> 8) & 0xFF) / 255.0,
                 static_cast<double>(*value & 0xFF) / 255.0, 1.0};
}

std::string Color::hexString() const {
    // Holds "#", six digits and the terminating null; the clamping in toByte keeps each component
    // to two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", toByte(red), toByte(green), toByte(blue));
    return text;
}

}  // namespace murmel
