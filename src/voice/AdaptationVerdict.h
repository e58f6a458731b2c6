#pragma once

#include <string>

namespace murmel {

// Whether an adapted model is kept: only when it makes fewer word errors on
// the held-back sentences than the standard model, so that training can never
// make recognition worse.
struct AdaptationVerdict {
    int standardErrors = 0;
    int adaptedErrors = 0;
    int words = 0;  // in the held-back sentences

    bool keepsAdapted() const { return adaptedErrors < standardErrors; }
    // The result in plain words, for the user.
    std::string message() const;
    // The counts, for the command line.
    std::string counts() const;
};

}  // namespace murmel
