/*
 * Turns the locale variables of the process into an ordered list of language identifiers.
 * fromProcess takes a snapshot, and preferredLanguages works from those fields alone, so later
 * changes to the environment do not show in an existing object.
 */
#include "settings/LocaleEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace murmel {

namespace {

// getenv gives null for an unset variable, and a std::string must not be built from null.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

LocaleEnvironment LocaleEnvironment::fromProcess() {
    return {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")};
}

std::string LocaleEnvironment::identifierFromLocaleName(const std::string& localeName) {
    // language[_territory][.codeset][@modifier]
    std::string name = localeName.substr(0, localeName.find('@'));
    name = name.substr(0, name.find('.'));
    if (name.empty() || name == "C" || name == "POSIX") {
        return {};
    }
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::vector<std::string> LocaleEnvironment::preferredLanguages() const {
    const std::string& messageLocale =
        !lcAll.empty() ? lcAll : (!lcMessages.empty() ? lcMessages : lang);
    const std::string messageLanguage = identifierFromLocaleName(messageLocale);
    if (messageLanguage.empty()) {
        return {};
    }

    std::vector<std::string> result;
    // Skips entries that name no language, such as "C" or the gap in "de::en".
    auto add = [&result](std::string identifier) {
        if (!identifier.empty() &&
            std::find(result.begin(), result.end(), identifier) == result.end()) {
            result.push_back(std::move(identifier));
        }
    };
    // With LANGUAGE "de_DE:de:en" and LANG "de_DE.UTF-8" the result is "de-DE", "de", "en"; the
    // message locale adds nothing new at the end.
    std::string_view rest = language;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        add(identifierFromLocaleName(std::string(rest.substr(0, colon))));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    add(messageLanguage);
    return result;
}

}  // namespace murmel
