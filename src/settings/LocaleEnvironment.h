#pragma once

#include <string>
#include <vector>

namespace murmel {

// The locale variables of the process that name the user's languages. An empty
// field stands for an unset (or empty) variable.
struct LocaleEnvironment {
    std::string language;    // LANGUAGE: a colon-separated list, such as "de_DE:de:en"
    std::string lcAll;       // LC_ALL
    std::string lcMessages;  // LC_MESSAGES
    std::string lang;        // LANG

    // Reads the four variables of this process.
    static LocaleEnvironment fromProcess();

    // The user's preferred languages, most preferred first, as identifiers such
    // as "de-DE" or "de". Follows gettext: the message locale is the first set
    // variable of LC_ALL, LC_MESSAGES and LANG; when it is missing, "C" or
    // "POSIX", the user asked for no language at all and the list is empty
    // (LANGUAGE included). Otherwise the usable entries of LANGUAGE come first,
    // then the message locale; duplicates are dropped.
    std::vector<std::string> preferredLanguages() const;

    // "de_DE.UTF-8@euro" -> "de-DE", "de" -> "de"; "" for "C", "POSIX" and
    // names without a language.
    static std::string identifierFromLocaleName(const std::string& localeName);

    bool operator==(const LocaleEnvironment&) const = default;
};

}  // namespace murmel
