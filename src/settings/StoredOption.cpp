/*
 * Compares texts for the option lookup by folding A to Z only; bytes outside that range must match
 * exactly.
 */
#include "settings/StoredOption.h"

namespace murmel {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace murmel
