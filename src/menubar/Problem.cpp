/*
 * Turns the reason dictation cannot work into finished user texts. Each factory fills a fresh
 * Problem with a kind, a short title, a longer message and a menu line that starts with the
 * warning sign. The values keep no link to the status or name they were built from, so they can be
 * stored and compared by their contents.
 */
#include "menubar/Problem.h"

namespace murmel {
namespace {

// U+26A0 with the text-presentation selector U+FE0E.
const std::string kWarningSign = "\u26A0\uFE0E ";

}  // namespace

// Only `status.result` is read, so the texts depend on nothing but it and the name. The remedy and
// the closing advice go together: both point the user to changing the shortcut, whatever the
// reason.
Problem Problem::shortcutRefused(const std::string& shortcutName, const HotKeyStatus& status) {
    Problem problem;
    problem.kind = Kind::shortcut;
    problem.remedy = Remedy::changeShortcut;
    const std::string advice = " Choose Change Shortcut\u2026 in the Murmel menu.";
    switch (status.result) {
        case HotKeyStatus::Result::taken:
            problem.title = "Shortcut " + shortcutName + " is taken";
            problem.message = "Another application uses " + shortcutName + "." + advice;
            problem.menuLine = kWarningSign + shortcutName + " is taken by another application";
            break;
        case HotKeyStatus::Result::unsupportedKey:
            problem.title = "Shortcut " + shortcutName + " cannot be used";
            problem.message =
                "The key of " + shortcutName + " does not reach Murmel on this desktop." + advice;
            problem.menuLine = kWarningSign + shortcutName + " does not work on this desktop";
            break;
        // A status of `registered` shares the general refusal wording, so the texts are filled for
        // it too. There is no default branch: a result without a case would leave all three texts
        // empty.
        case HotKeyStatus::Result::registered:
        case HotKeyStatus::Result::failed:
            problem.title = "Shortcut " + shortcutName + " cannot be used";
            problem.message = "The desktop refused " + shortcutName + " as a shortcut." + advice;
            problem.menuLine = kWarningSign + shortcutName + " could not be set up as a shortcut";
            break;
    }
    return problem;
}

// The remedy keeps its default, none, so the message itself has to say what to do.
Problem Problem::noMicrophone() {
    Problem problem;
    problem.kind = Kind::microphone;
    problem.title = "No microphone";
    problem.message =
        "Murmel found no microphone to listen to. Plug one in, or choose one under Microphone "
        "in the Murmel menu.";
    problem.menuLine = kWarningSign + "No microphone found: plug one in";
    return problem;
}

Problem Problem::noSpeechModel(const std::string& languageName) {
    Problem problem;
    problem.kind = Kind::speechModel;
    // Without a name the sentences below would have a gap where the language belongs, so this case
    // has its own wording and returns early.
    if (languageName.empty()) {
        problem.title = "No speech model installed";
        problem.message =
            "Murmel needs a speech model to recognise words, and none is installed. Install the "
            "package pocketsphinx-en-us.";
        problem.menuLine = kWarningSign + "No speech model installed";
        return problem;
    }
    problem.title = "No speech model for " + languageName;
    problem.message = "Dictation in " + languageName +
                      " needs its speech model, which is missing or broken. Choose another "
                      "language in the Murmel menu, or install the model.";
    problem.menuLine = kWarningSign + "No speech model for " + languageName + ": choose a language";
    return problem;
}

}  // namespace murmel
