/*
 * Checks how a dictation language is chosen. Locale variables become a list of preferred
 * languages, that list is matched against a fixed table of languages or the part of it a
 * recogniser has installed, and English is the usual fallback. Most tests walk rows of input and
 * expected identifiers and touch nothing outside themselves. The last one changes the variables of
 * the running process and has to put them back.
 */
#include "settings/Language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"

namespace murmel {
namespace {

// A recogniser that only reports which languages are installed.
class InstalledLanguages final : public SpeechRecognition {
public:
    explicit InstalledLanguages(std::vector<std::string> identifiers)
        : identifiers_(std::move(identifiers)) {}

    // Only the list of languages matters to these tests, so no recogniser is made, and an
    // authorization request below is dropped without an answer.
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string&) override {
        return nullptr;
    }
    // The identifiers go out exactly as given, so a row can hold underscores, repeats and
    // languages the table does not know.
    std::vector<std::string> installedLanguages() const override {
        ++calls;
        return identifiers_;
    }
    void requestAuthorization(std::function<void(int)>) override {}

    // Mutable because installedLanguages() is const; the count shows whether an answer was cached.
    mutable int calls = 0;

private:
    std::vector<std::string> identifiers_;
};

// Drops the display names so that rows can be compared by identifier and order alone.
std::vector<std::string> idsOf(const std::vector<Language>& languages) {
    std::vector<std::string> ids;
    for (const Language& language : languages) {
        ids.push_back(language.id);
    }
    return ids;
}

TEST(LanguageTest, FixedListInMenuOrder) {
    EXPECT_EQ(
        idsOf(Language::all()),
        (std::vector<std::string>{"en-US", "en-GB", "tr-TR", "de-DE", "fr-FR", "es-ES", "it-IT",
                                  "pt-BR", "nl-NL", "ru-RU", "ar-SA", "ja-JP", "ko-KR", "zh-CN"}));
    // Names are written in the language itself, with a region where the list needs one. The rows
    // picked here are mostly those with letters outside ASCII.
    const auto& all = Language::all();
    EXPECT_EQ(all[0], (Language{"en-US", "English (US)"}));
    EXPECT_EQ(all[2], (Language{"tr-TR", "T\u00fcrk\u00e7e"}));
    EXPECT_EQ(all[7], (Language{"pt-BR", "Portugu\u00eas (Brasil)"}));
    EXPECT_EQ(all[10], (Language{"ar-SA", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629"}));
    EXPECT_EQ(all[13], (Language{"zh-CN", "\u4e2d\u6587 (\u7b80\u4f53)"}));
    // Equal addresses show that both calls return the same list, so a reference to it stays
    // usable.
    EXPECT_EQ(&Language::all(), &all);  // built once
}

TEST(LanguageTest, SupportedKeepsInstalledLanguagesOfTheListInListOrder) {
    struct Row {
        std::vector<std::string> installed;
        std::vector<std::string> expected;
    };
    // An underscore counts as a hyphen, so en_US finds en-US. After that the whole identifier must
    // match, case included: "de" and "de_DE_x" both fail against de-DE. The result follows the
    // fixed list, not the order in which the recogniser reports.
    for (const Row& row : {
             Row{{"en_US", "fr_FR"}, {"en-US", "fr-FR"}},
             Row{{"fr_FR", "sv_SE", "en_US"}, {"en-US", "fr-FR"}},  // list order, nothing extra
             Row{{"en_US", "en-US", "en_US"}, {"en-US"}},           // no duplicates
             Row{{"en-us", "EN_US", "de", "de_DE_x"}, {}},          // exact identifiers only
             Row{{"zh_CN", "ar-SA", "ja_JP"}, {"ar-SA", "ja-JP", "zh-CN"}},
             Row{{}, {}},
         }) {
        const InstalledLanguages recognition(row.installed);
        EXPECT_EQ(idsOf(Language::supported(recognition)), row.expected)
            << testing::PrintToString(row.installed);
    }
}

TEST(LanguageTest, SupportedUsesTheFixedNamesAndAsksAfreshEachTime) {
    const InstalledLanguages recognition({"fr_FR", "en_US"});
    // The recogniser supplies identifiers only, so the display names have to come from the fixed
    // list.
    EXPECT_EQ(Language::supported(recognition),
              (std::vector<Language>{{"en-US", "English (US)"}, {"fr-FR", "Fran\u00e7ais"}}));
    // The result is dropped on purpose: this second call only raises the count. A cached answer
    // would leave it at 1.
    Language::supported(recognition);
    EXPECT_EQ(recognition.calls, 2);
}

TEST(LanguageTest, SystemDefaultFromTheFirstPreferredLanguage) {
    struct Row {
        std::vector<std::string> preferred;
        std::string expected;
    };
    // An exact match wins, so en-GB stays en-GB. Otherwise the first non-empty piece plus a hyphen
    // is used as a prefix, and the first entry of the fixed list that begins with it is taken:
    // en-AU gives "en-", which meets en-US before en-GB. Without a match the answer is en-US.
    for (const Row& row : {
             Row{{"de-DE"}, "de-DE"}, Row{{"de-AT"}, "de-DE"}, Row{{"en-AU"}, "en-US"},
             Row{{"en-GB"}, "en-GB"}, Row{{"pt-PT"}, "pt-BR"}, Row{{"zh-Hans-CN"}, "zh-CN"},
             Row{{"de"}, "de-DE"}, Row{{"sv-SE"}, "en-US"}, Row{{}, "en-US"},
             Row{{"en-us"}, "en-US"},  // not exact; found through the prefix "en-"
             Row{{"ja-jp"}, "ja-JP"},
             Row{{"sv-SE", "de-DE"}, "en-US"},                          // only the first one counts
             Row{{"fr-CA", "de-DE"}, "fr-FR"}, Row{{"-ko-"}, "ko-KR"},  // empty pieces dropped
             Row{{""}, "en-US"}, Row{{"--"}, "en-US"},
             Row{{"e"}, "en-US"},  // "e-" begins no identifier
         }) {
        EXPECT_EQ(Language::systemDefault(row.preferred), row.expected)
            << testing::PrintToString(row.preferred);
    }
}

TEST(LanguageTest, SystemDefaultAmongTheInstalledLanguagesOnly) {
    struct Row {
        std::vector<std::string> preferred;
        std::vector<std::string> installed;
        std::string expected;
    };
    // With a list of offered languages, later preferences count too: de-DE is not offered in the
    // fourth row, so fr-CA is tried and finds fr-FR. If no preference fits, en-US is taken when
    // offered, as in the second row. An empty offer falls back to the choice made without one.
    for (const Row& row : {
             Row{{"de-DE"}, {"en-US", "de-DE"}, "de-DE"},
             Row{{"de-DE"}, {"en-US"}, "en-US"},                    // no German model
             Row{{"de-DE"}, {"fr-FR", "ja-JP"}, "fr-FR"},           // nor English: the first
             Row{{"de-DE", "fr-CA"}, {"en-US", "fr-FR"}, "fr-FR"},  // the next preferred fits
             Row{{"en-AU"}, {"en-GB", "en-US"}, "en-US"},           // list order of all()
             Row{{}, {"ja-JP", "en-GB"}, "en-GB"},
             Row{{"de-DE"}, {}, "de-DE"},  // nothing installed: the plain choice
         }) {
        // supported() also puts the languages in list order. That is why en-GB before en-US in a
        // row still gives en-US for en-AU.
        InstalledLanguages installed(row.installed);
        EXPECT_EQ(Language::systemDefault(row.preferred, Language::supported(installed)),
                  row.expected)
            << testing::PrintToString(row.preferred) << " among "
            << testing::PrintToString(row.installed);
    }
    // An identifier outside the list is returned as its own name, so a caller has something to
    // show.
    EXPECT_EQ(Language::nameOf("de-DE"), "Deutsch");
    EXPECT_EQ(Language::nameOf("tlh-001"), "tlh-001");
}

struct EnvironmentCase {
    // Becomes the end of the generated test name, so it must be unique in the suite and hold only
    // letters, digits or underscores.
    const char* label;
    LocaleEnvironment environment;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    std::vector<std::string> preferred;
    std::string systemDefault;
};

class EnvironmentTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentTest, PreferredLanguagesAndSystemDefault) {
    const EnvironmentCase& c = GetParam();
    // Checking the parsed list before the final choice shows which of the two steps broke.
    EXPECT_EQ(c.environment.preferredLanguages(), c.preferred);
    EXPECT_EQ(Language::systemDefault(c.environment), c.systemDefault);
}

// The first non-empty value of LC_ALL, LC_MESSAGES and LANG is the locale; C or POSIX there means
// no preference at all. Otherwise the entries of LANGUAGE come first and the locale last, cut at
// "." or "@", with hyphens for underscores. Empty entries, C and repeats are dropped, so
// ":de_DE::de_DE:C:" with de_DE.UTF-8 leaves just de-DE. The default then looks at the first entry
// only: sv_SE:de_DE gives en-US.
INSTANTIATE_TEST_SUITE_P(
    Environments, EnvironmentTest,
    testing::Values(
        EnvironmentCase{"Nothing", {}, {}, "en-US"},
        EnvironmentCase{"Lang", {"", "", "", "de_DE.UTF-8"}, {"de-DE"}, "de-DE"},
        EnvironmentCase{"LangOtherRegion", {"", "", "", "de_AT.UTF-8"}, {"de-AT"}, "de-DE"},
        EnvironmentCase{"LangAustralia", {"", "", "", "en_AU.UTF-8"}, {"en-AU"}, "en-US"},
        EnvironmentCase{"LangPortugal", {"", "", "", "pt_PT"}, {"pt-PT"}, "pt-BR"},
        EnvironmentCase{"LangSweden", {"", "", "", "sv_SE.UTF-8"}, {"sv-SE"}, "en-US"},
        EnvironmentCase{"LangOnlyLanguage", {"", "", "", "ja"}, {"ja"}, "ja-JP"},
        EnvironmentCase{"LangModifier", {"", "", "", "de_DE.ISO-8859-15@euro"}, {"de-DE"}, "de-DE"},
        EnvironmentCase{"LangModifierNoCodeset", {"", "", "", "nl_NL@euro"}, {"nl-NL"}, "nl-NL"},
        EnvironmentCase{"LangLowerCase", {"", "", "", "en_us.utf8"}, {"en-us"}, "en-US"},
        EnvironmentCase{"LangC", {"", "", "", "C"}, {}, "en-US"},
        EnvironmentCase{"LangCUtf8", {"", "", "", "C.UTF-8"}, {}, "en-US"},
        EnvironmentCase{"LangPosix", {"", "", "", "POSIX"}, {}, "en-US"},
        EnvironmentCase{
            "LcMessagesBeatsLang", {"", "", "fr_FR.UTF-8", "de_DE.UTF-8"}, {"fr-FR"}, "fr-FR"},
        EnvironmentCase{"LcAllBeatsEverything",
                        {"", "ko_KR.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8"},
                        {"ko-KR"},
                        "ko-KR"},
        EnvironmentCase{"LcAllCMeansNone", {"", "C", "", "de_DE.UTF-8"}, {}, "en-US"},
        EnvironmentCase{"LanguageListFirst",
                        {"tr_TR:de:en", "", "", "de_DE.UTF-8"},
                        {"tr-TR", "de", "en", "de-DE"},
                        "tr-TR"},
        EnvironmentCase{"LanguageEntryWithoutRegion",
                        {"es:en", "", "", "en_US.UTF-8"},
                        {"es", "en", "en-US"},
                        "es-ES"},
        EnvironmentCase{"LanguageEmptyEntriesAndRepeats",
                        {":de_DE::de_DE:C:", "", "", "de_DE.UTF-8"},
                        {"de-DE"},
                        "de-DE"},
        EnvironmentCase{"LanguageUnknownFirst",
                        {"sv_SE:de_DE", "", "", "de_DE.UTF-8"},
                        {"sv-SE", "de-DE"},
                        "en-US"},
        // As with gettext, LANGUAGE only counts when a language locale is set.
        EnvironmentCase{"LanguageIgnoredWithoutLocale", {"fr_FR", "", "", ""}, {}, "en-US"},
        EnvironmentCase{"LanguageIgnoredInCLocale", {"fr_FR", "", "", "C.UTF-8"}, {}, "en-US"}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) { return info.param.label; });

TEST(LanguageTest, LocaleEnvironmentReadsTheProcessVariables) {
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // An unset variable is kept as nullopt, apart from one set to an empty text, so that each can
    // be restored to the state it had.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }

    setenv("LANGUAGE", "it:en", 1);
    // LC_ALL is set but empty and LC_MESSAGES is unset; both must read as an empty string.
    setenv("LC_ALL", "", 1);
    unsetenv("LC_MESSAGES");
    setenv("LANG", "it_IT.UTF-8", 1);
    const LocaleEnvironment environment = LocaleEnvironment::fromProcess();

    // The variables go back before the checks, so the environment read above must hold its own
    // copies of the values.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) {
            setenv(names[i], saved[i]->c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
    EXPECT_EQ(environment, (LocaleEnvironment{"it:en", "", "", "it_IT.UTF-8"}));
    // LANGUAGE comes before LANG, so the choice starts from "it" and reaches it-IT through the
    // prefix "it-".
    EXPECT_EQ(Language::systemDefault(environment), "it-IT");
}

}  // namespace
}  // namespace murmel
