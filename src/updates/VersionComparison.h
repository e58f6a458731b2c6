#pragma once

#include <compare>
#include <string_view>

namespace murmel {

// Orders two version texts the way people read them: from the left, runs of
// decimal digits at the same place compare by their numeric value (so 1.10
// follows 1.9 and 007 equals 7), every other character compares as itself,
// and when one text agrees with the other up to its end, the shorter comes
// first (1.2 before 1.2.0). Nothing is trimmed or treated specially.
std::strong_ordering compareVersions(std::string_view a, std::string_view b);

}  // namespace murmel
