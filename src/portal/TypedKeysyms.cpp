/*
 * Decodes UTF-8 by hand and maps the code points to the keysyms that type them. The decoder moves
 * the shared position on by at least one byte per call, so the loop also ends on malformed input,
 * which is counted and does not stop the text.
 */
#include "portal/TypedKeysyms.h"

#include <optional>

namespace murmel {
namespace {

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kUnicodeBase = 0x01000000;

// The code point starting at `at` (advanced past it); none for a byte that
// starts no valid sequence (then advanced by one byte).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2, value = lead & 0x1f, minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, value = lead & 0x0f, minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++at;
        return std::nullopt;
    }
    // Must come before the loop below, which would otherwise read past the end when the text stops
    // in mid-sequence.
    if (at + length > text.size()) {
        ++at;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        // E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC, and ends up as keysym 0x010020AC.
        value = (value << 6) | (byte(at + i) & 0x3f);
    }
    // `minimum` rejects overlong forms: C0 80 decodes to 0, below 0x80. Only one byte is passed
    // over, so 80 is then tried as a lead, fails too, and `skipped` grows by 2.
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return value;
}

}  // namespace

TypedKeysyms TypedKeysyms::of(std::string_view utf8) {
    TypedKeysyms typed;
    std::size_t at = 0;
    while (at < utf8.size()) {
        // `at` is already past this character, so the carriage return case finds the next byte at
        // utf8[at].
        const auto codePoint = nextCodePoint(utf8, at);
        if (!codePoint) {
            ++typed.skipped;
        } else if (*codePoint == U'\n') {
            typed.keysyms.push_back(kReturn);
        } else if (*codePoint == U'\t') {
            typed.keysyms.push_back(kTab);
        } else if (*codePoint == U'\r' && at < utf8.size() && utf8[at] == '\n') {
            // The line feed that follows types the line break.
        } else if (*codePoint < 0x20 || (*codePoint >= 0x7f && *codePoint < 0xa0)) {
            ++typed.skipped;
        } else if (*codePoint < 0x100) {
            typed.keysyms.push_back(*codePoint);
        } else {
            typed.keysyms.push_back(kUnicodeBase + *codePoint);
        }
    }
    return typed;
}

}  // namespace murmel
