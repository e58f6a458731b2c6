/*
 * Picks the best adapted model, sets its errors against the standard model's and words the result
 * for the user and for the command line.
 */
#include "voice/AdaptationVerdict.h"

#include <algorithm>

namespace murmel {

std::string AdaptationVerdict::message() const {
    if (!keepsAdapted()) {
        return "Your voice is already recognised well; the standard model was kept";
    }
    // At least 1 here, since keepsAdapted held: 9 standard against 8 adapted errors gives "1 fewer
    // mistake".
    const int fewer = standardErrors - adaptedErrors;
    return "Murmel now makes " + std::to_string(fewer) +
           (fewer == 1 ? " fewer mistake" : " fewer mistakes") + " on your test sentences";
}

std::string AdaptationVerdict::counts() const {
    std::string line = "word errors on " + std::to_string(words) +
                       " held-back words: standard model " + std::to_string(standardErrors) +
                       ", adapted model " + std::to_string(adaptedErrors);
    // With a single candidate the breakdown would only repeat the adapted count.
    if (candidates.size() > 1) {
        std::string each;
        for (const auto& candidate : candidates) {
            each += (each.empty() ? "" : ", ") + candidate.method + " " +
                    std::to_string(candidate.errors);
        }
        line += " (" + each + ")";
    }
    return line;
}

// Has to select exactly as `of` does, or the name would not belong to adaptedErrors.
std::string AdaptationVerdict::method() const {
    const auto best =
        std::min_element(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.errors < b.errors; });
    return best != candidates.end() ? best->method : std::string();
}

AdaptationVerdict AdaptationVerdict::of(int standardErrors, int words,
                                        std::vector<AdaptationCandidate> candidates) {
    // The adapted count starts equal to the standard one, so without candidates keepsAdapted is
    // false. The search below uses verdict.candidates because the parameter has been moved from.
    AdaptationVerdict verdict{standardErrors, standardErrors, words, std::move(candidates)};
    // min_element returns the first of equals: with "MAP" 12 and "MLLR+MAP" 12, "MAP" wins.
    const auto best =
        std::min_element(verdict.candidates.begin(), verdict.candidates.end(),
                         [](const auto& a, const auto& b) { return a.errors < b.errors; });
    if (best != verdict.candidates.end()) {
        verdict.adaptedErrors = best->errors;
    }
    return verdict;
}

}  // namespace murmel
