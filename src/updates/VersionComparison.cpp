#include "updates/VersionComparison.h"

namespace murmel {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digit run starting at `at`, without its leading zeros; `at` moves past it.
std::string_view digitRun(std::string_view text, std::size_t& at) {
    std::size_t start = at;
    while (at < text.size() && isDigit(text[at])) {
        ++at;
    }
    std::size_t significant = start;
    while (significant < at && text[significant] == '0') {
        ++significant;
    }
    return text.substr(significant, at - significant);
}

}  // namespace

std::strong_ordering compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Numeric values of any length: more significant digits is larger,
            // equally many compare digit by digit.
            std::string_view x = digitRun(a, i);
            std::string_view y = digitRun(b, j);
            if (x.size() != y.size()) {
                return x.size() <=> y.size();
            }
            if (auto order = x.compare(y); order != 0) {
                return order <=> 0;
            }
            continue;
        }
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[j]);
        if (x != y) {
            return x <=> y;
        }
        ++i;
        ++j;
    }
    // Agreement up to the end of one: the shorter rest comes first.
    return (a.size() - i) <=> (b.size() - j);
}

}  // namespace murmel
