#pragma once

#include <cstdint>
#include <string>

#include "platform/GlobalKeyboard.h"

namespace murmel {

// Something that keeps dictation from working, in the words the user reads:
// beside the orb when they just pressed the shortcut, in a notification, and
// in the menu's header line. No status number of the system ever reaches
// these texts.
struct Problem {
    // One problem of each kind at a time; a newer one of a kind replaces the
    // older one.
    enum class Kind : std::uint8_t { shortcut, microphone, speechModel };
    // What the menu offers right below its header line.
    enum class Remedy : std::uint8_t { none, changeShortcut };

    Kind kind = Kind::shortcut;
    std::string title;     // short, a notification's title
    std::string message;   // what is wrong and what to do
    std::string menuLine;  // the menu's header line, with the warning sign
    Remedy remedy = Remedy::none;

    bool operator==(const Problem&) const = default;

    // The shortcut named `shortcutName` cannot fire, for the reason `status`
    // gives.
    static Problem shortcutRefused(const std::string& shortcutName, const HotKeyStatus& status);
    // No input device to record from.
    static Problem noMicrophone();
    // The language named `languageName` has no usable speech model, and no
    // other language is installed to fall back on (`languageName` empty: no
    // language at all is installed).
    static Problem noSpeechModel(const std::string& languageName);
};

}  // namespace murmel
