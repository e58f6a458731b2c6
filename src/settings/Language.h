#pragma once

#include <string>
#include <vector>

#include "settings/LocaleEnvironment.h"

namespace murmel {

class SpeechRecognition;

// A speech-recognition language the user can choose in the menu.
struct Language {
    std::string id;    // locale identifier such as "en-US"; what the settings store keeps
    std::string name;  // the language's own name for itself, shown in the menu

    bool operator==(const Language&) const = default;

    // The fourteen languages offered, in menu order. Built once, never changes.
    static const std::vector<Language>& all();

    // The entries of all() that the recogniser has installed, in the order of
    // all(). Asks the recogniser afresh at every call.
    static std::vector<Language> supported(const SpeechRecognition& recognition);

    // The identifier of the entry of all() that best fits the first preferred
    // language; "en-US" when nothing fits. Not checked against supported().
    static std::string systemDefault(const std::vector<std::string>& preferredLanguages);
    static std::string systemDefault(const LocaleEnvironment& environment);

    // The same choice made among `available` only (entries of all()): the
    // first preferred language that one of them fits; else "en-US" when it is
    // available, else the first of them. A language without a model is no
    // default. With nothing available, systemDefault(preferredLanguages).
    static std::string systemDefault(const std::vector<std::string>& preferredLanguages,
                                     const std::vector<Language>& available);

    // The name of the entry of all() with identifier `id`; `id` itself when
    // there is none.
    static std::string nameOf(const std::string& id);
};

}  // namespace murmel
