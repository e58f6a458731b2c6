#pragma once

#include <string>
#include <vector>

namespace murmel {

// One adapted model judged on the held-back sentences: how it was made and
// the word errors it made.
struct AdaptationCandidate {
    std::string method;  // "MAP", "MLLR+MAP"
    int errors = 0;
};

// Whether an adapted model is kept: only when it makes fewer word errors on
// the held-back sentences than the standard model, so that training can never
// make recognition worse.
struct AdaptationVerdict {
    int standardErrors = 0;
    int adaptedErrors = 0;
    int words = 0;  // in the held-back sentences
    // Every adapted model that was judged, in the order they were made; the
    // one compared above is the first with the fewest errors.
    std::vector<AdaptationCandidate> candidates = {};

    bool keepsAdapted() const { return adaptedErrors < standardErrors; }
    // The result in plain words, for the user.
    std::string message() const;
    // The counts, for the command line.
    std::string counts() const;
    // The method of the adapted model compared; empty without candidates.
    std::string method() const;

    // The verdict on `candidates` (at least one): the first with the fewest
    // errors is compared with the standard model, so that a more elaborate
    // adaptation is chosen only when it measures better than a simpler one
    // listed before it.
    static AdaptationVerdict of(int standardErrors, int words,
                                std::vector<AdaptationCandidate> candidates);
};

}  // namespace murmel
