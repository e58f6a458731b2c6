/*
 * Holds the fixed table of recognition languages and chooses a default from it by the user's
 * preferences. supported() narrows the table to what the recogniser reports, and that list can
 * then be given to systemDefault as the available languages. Both ways of choosing try the exact
 * identifier before the language code, but the one with a list goes through all preferences while
 * the other looks at the first alone.
 */
#include "settings/Language.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "platform/SpeechRecognition.h"

namespace murmel {

namespace {

// Must stay the identifier of an entry of all(), because the one-list systemDefault returns it
// without looking it up.
constexpr std::string_view kFallback = "en-US";

}  // namespace

const std::vector<Language>& Language::all() {
    // The order matters beyond the menu: a search by language code takes the first match, so a
    // plain "en" gives "en-US" and not "en-GB".
    static const std::vector<Language> languages{
        {"en-US", "English (US)"}, {"en-GB", "English (UK)"},
        {"tr-TR", "Türkçe"},       {"de-DE", "Deutsch"},
        {"fr-FR", "Français"},     {"es-ES", "Español"},
        {"it-IT", "Italiano"},     {"pt-BR", "Português (Brasil)"},
        {"nl-NL", "Nederlands"},   {"ru-RU", "Русский"},
        {"ar-SA", "العربية"},      {"ja-JP", "日本語"},
        {"ko-KR", "한국어"},       {"zh-CN", "中文 (简体)"},
    };
    return languages;
}

std::vector<Language> Language::supported(const SpeechRecognition& recognition) {
    std::set<std::string> installed;
    for (std::string identifier : recognition.installedLanguages()) {
        // The table writes its identifiers with "-", so "de_DE" has to become "de-DE" to be found
        // below.
        std::replace(identifier.begin(), identifier.end(), '_', '-');
        installed.insert(std::move(identifier));
    }
    std::vector<Language> result;
    // Walking the table instead of the set keeps the menu order and drops installed languages that
    // the table lacks.
    for (const Language& language : all()) {
        if (installed.count(language.id) > 0) {
            result.push_back(language);
        }
    }
    return result;
}

namespace {

// The entry of `languages` that fits `preferred` (such as "de-DE" or "de"):
// the same identifier, else the first of the same language code.
std::optional<std::string> bestFit(const std::string& preferred,
                                   const std::vector<Language>& languages) {
    if (std::any_of(languages.begin(), languages.end(),
                    [&](const Language& language) { return language.id == preferred; })) {
        return preferred;
    }
    // The first non-empty piece before a "-" is the language code.
    const std::size_t start = preferred.find_first_not_of('-');
    if (start == std::string::npos) {
        return std::nullopt;
    }
    // The closing "-" makes the whole code match: "de-AT" becomes "de-" and fits "de-DE", while
    // "d" becomes "d-" and fits nothing. Without a further "-", substr simply takes the rest of
    // the text.
    const std::string prefix = preferred.substr(start, preferred.find('-', start) - start) + "-";
    for (const Language& language : languages) {
        if (language.id.starts_with(prefix)) {
            return language.id;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string Language::systemDefault(const std::vector<std::string>& preferredLanguages,
                                    const std::vector<Language>& available) {
    if (available.empty()) {
        return systemDefault(preferredLanguages);
    }
    // The user's order outranks the table's: with "pl-PL", "de-AT" preferred and "en-US", "de-DE"
    // available, the first fits nothing and the second gives "de-DE".
    for (const std::string& preferred : preferredLanguages) {
        if (auto fit = bestFit(preferred, available)) {
            return *fit;
        }
    }
    // bestFit may settle for "en-GB" when "en-US" is not available. The comparison rejects that,
    // and also an empty result, so the first available entry is used instead.
    if (auto fallback = bestFit(std::string(kFallback), available); fallback == kFallback) {
        return *fallback;
    }
    return available.front().id;
}

std::string Language::nameOf(const std::string& id) {
    for (const Language& language : all()) {
        if (language.id == id) {
            return language.name;
        }
    }
    return id;
}

std::string Language::systemDefault(const std::vector<std::string>& preferredLanguages) {
    const std::string preferred =
        preferredLanguages.empty() ? std::string(kFallback) : preferredLanguages.front();
    const auto& languages = all();
    if (std::any_of(languages.begin(), languages.end(),
                    [&](const Language& language) { return language.id == preferred; })) {
        return preferred;
    }

    // The first non-empty piece before a "-" is the language code.
    const std::size_t start = preferred.find_first_not_of('-');
    // Text that is empty or only hyphens has no code and is treated as English.
    const std::string code = start == std::string::npos
                                 ? "en"
                                 : preferred.substr(start, preferred.find('-', start) - start);
    const std::string prefix = code + "-";
    for (const Language& language : languages) {
        if (language.id.starts_with(prefix)) {
            return language.id;
        }
    }
    return std::string(kFallback);
}

std::string Language::systemDefault(const LocaleEnvironment& environment) {
    return systemDefault(environment.preferredLanguages());
}

}  // namespace murmel
