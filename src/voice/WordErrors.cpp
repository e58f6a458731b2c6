/*
 * Counts word errors as an edit distance over whole words, keeping two rows of the table instead
 * of all of it.
 */
#include "voice/WordErrors.h"

#include <algorithm>

namespace murmel {

int wordErrors(const std::vector<std::string>& read, const std::vector<std::string>& heard) {
    // One row of the edit-distance table at a time.
    std::vector<int> previous(heard.size() + 1);
    std::vector<int> current(heard.size() + 1);
    for (std::size_t j = 0; j <= heard.size(); ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= read.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= heard.size(); ++j) {
            const int substitution = previous[j - 1] + (read[i - 1] == heard[j - 1] ? 0 : 1);
            current[j] = std::min({substitution, previous[j] + 1, current[j - 1] + 1});
        }
        std::swap(previous, current);
    }
    // The last swap left the finished row in `previous`. If nothing was read, it is still the
    // starting row, and every heard word counts as an error.
    return previous[heard.size()];
}

}  // namespace murmel
