#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace murmel {

// The X keysyms that type a text, one per character: printable Latin-1
// characters are their own keysym, every other character U+0100 and above
// is the Unicode keysym 0x01000000 + its code point, a line feed is Return
// and a tab is Tab; a carriage return before a line feed goes with it. Left
// out (counted in `skipped`): the other control characters (C0, DEL, C1) and
// bytes that are no valid UTF-8.
struct TypedKeysyms {
    std::vector<std::uint32_t> keysyms;
    std::size_t skipped = 0;

    static TypedKeysyms of(std::string_view utf8);
};

}  // namespace murmel
