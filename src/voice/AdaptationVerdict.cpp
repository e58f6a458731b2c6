#include "voice/AdaptationVerdict.h"

namespace murmel {

std::string AdaptationVerdict::message() const {
    if (!keepsAdapted()) {
        return "Your voice is already recognised well; the standard model was kept";
    }
    const int fewer = standardErrors - adaptedErrors;
    return "Murmel now makes " + std::to_string(fewer) +
           (fewer == 1 ? " fewer mistake" : " fewer mistakes") + " on your test sentences";
}

std::string AdaptationVerdict::counts() const {
    return "word errors on " + std::to_string(words) + " held-back words: standard model " +
           std::to_string(standardErrors) + ", adapted model " + std::to_string(adaptedErrors);
}

}  // namespace murmel
