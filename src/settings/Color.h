#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmel {

// A colour in the sRGB colour space, each component in 0…1.
struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    bool operator==(const Color&) const = default;

    // Reads hex colour text "#RRGGBB": an optional leading "#", then exactly six
    // characters read as one base-16 number (either letter case; a leading "+",
    // or a "-" before zeros only, counts as one of the six). Alpha is 1. None
    // for any other text.
    static std::optional<Color> fromHex(std::string_view hex);

    // "#RRGGBB" in upper case, each component clamped to 0…1 and rounded to
    // the nearest 1/255 step, so that fromHex always reads it back.
    std::string hexString() const;
};

}  // namespace murmel
