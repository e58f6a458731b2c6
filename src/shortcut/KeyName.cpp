/*
 * Turns key codes and modifier flags into the text shown for a shortcut. A key is looked up in a
 * fixed table first; only a key without an entry is named by the characters of its event, which
 * are decoded from UTF-8, upper-cased one code point at a time and encoded again. The modifier
 * prefix is built separately, and Trigger::combo joins the two parts. The table, the function-key
 * set derived from it and the locale are local statics, built on first use and unchanged
 * afterwards.
 */
#include "shortcut/KeyName.h"

#include <algorithm>
#include <locale>
#include <stdexcept>

#include "shortcut/ModifierKey.h"

namespace murmel {
namespace {

struct Symbol {
    std::uint64_t flag;
    const char* text;
};

// Always shown in this order, whatever order the keys went down in.
constexpr Symbol symbolRows[] = {
    {ModifierFlag::control, "Ctrl+"},
    {ModifierFlag::option, "Alt+"},
    {ModifierFlag::shift, "Shift+"},
    {ModifierFlag::command, "Super+"},
};

// Decodes UTF-8 into code points; false on a malformed sequence.
bool decodeUtf8(const std::string& text, std::u32string& out) {
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte in lead position matches no row and yields 0, which is rejected below
        // together with a sequence cut off by the end of the text.
        int length = byte < 0x80           ? 1
                     : (byte >> 5) == 0x6  ? 2
                     : (byte >> 4) == 0xE  ? 3
                     : (byte >> 3) == 0x1E ? 4
                                           : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        // The mask strips the length marker: for two bytes 0x7F >> 2 is 0x1F, so 0xC3 leaves 3. A
        // following 0xA9 adds its low six bits, and (3 << 6) | 0x29 gives 0xE9, "é".
        char32_t point = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                // Points decoded so far stay in `out`, so a caller must not use it after false.
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        out.push_back(point);
        i += length;
    }
    return true;
}

// The inverse of the decoding: 0xE9 is below 0x800 and becomes 0xC0 | 3 and 0x80 | 0x29, the bytes
// 0xC3 0xA9.
void encodeUtf8(char32_t point, std::string& out) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// Upper-cases UTF-8 text by the Unicode simple case mapping of the C.UTF-8
// locale (ASCII only where that locale is missing); malformed text is returned
// unchanged.
std::string upperCased(const std::string& text) {
    static const std::locale unicode = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    std::u32string points;
    if (!decodeUtf8(text, points)) {
        return text;
    }
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(unicode);
    std::string result;
    result.reserve(text.size());
    for (char32_t point : points) {
        // The facet maps one character to one character, so "ß" can't grow into "SS".
        encodeUtf8(static_cast<char32_t>(ctype.toupper(static_cast<wchar_t>(point))), result);
    }
    return result;
}

}  // namespace

const std::vector<KeyName::Row>& KeyName::names() {
    static const std::vector<Row> rows{
        {49, "Space"},  {36, "Return"}, {48, "Tab"},  {51, "Backspace"}, {123, "Left"},
        {124, "Right"}, {125, "Down"},  {126, "Up"},  {122, "F1"},       {120, "F2"},
        {99, "F3"},     {118, "F4"},    {96, "F5"},   {97, "F6"},        {98, "F7"},
        {100, "F8"},    {101, "F9"},    {109, "F10"}, {103, "F11"},      {111, "F12"},
        {105, "F13"},   {107, "F14"},   {113, "F15"}, {106, "F16"},      {64, "F17"},
        {79, "F18"},    {80, "F19"},    {90, "F20"},
    };
    return rows;
}

std::optional<std::string> KeyName::tableName(std::uint16_t keyCode) {
    const auto& rows = names();
    auto it = std::find_if(rows.begin(), rows.end(),
                           [keyCode](const Row& row) { return row.keyCode == keyCode; });
    if (it == rows.end()) {
        return std::nullopt;
    }
    return it->name;
}

const std::set<std::uint16_t>& KeyName::functionKeys() {
    static const std::set<std::uint16_t> codes = [] {
        std::set<std::uint16_t> result;
        for (const Row& row : names()) {
            // Relies on no other name in the table starting with "F". A new row that did would
            // count as a function key, and Trigger::combo would then accept it without a modifier.
            if (row.name.starts_with("F")) {
                result.insert(row.keyCode);
            }
        }
        return result;
    }();
    return codes;
}

std::string KeyName::symbols(std::uint64_t modifierFlags) {
    std::string result;
    for (const Symbol& symbol : symbolRows) {
        // Flags for control and shift together give "Ctrl+Shift+"; bits that belong to no row are
        // ignored.
        if ((modifierFlags & symbol.flag) == symbol.flag) {
            result += symbol.text;
        }
    }
    return result;
}

std::string KeyName::name(const KeyEvent& event) {
    // The table has to come first: the space bar does have a character, but a blank would be
    // unreadable as a name. Code 49 is therefore "Space" whatever the event carries.
    if (auto fixed = tableName(event.keyCode)) {
        return *fixed;
    }
    if (event.charactersIgnoringModifiers.empty()) {
        return "?";
    }
    return upperCased(event.charactersIgnoringModifiers);
}

}  // namespace murmel
