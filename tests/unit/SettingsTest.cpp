/*
 * Checks that typed settings survive a trip through a key-value preferences store, and that
 * missing or unusable entries read as defaults. Most tests put a raw value into an in-memory
 * store, read it back through Settings, or write through Settings and look at the raw entry. Store
 * and settings are shared within a test and built anew for the next one. The type of a stored
 * value matters as much as its content: text, data, booleans and times are not converted into one
 * another.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "platform/fake/MemoryPreferencesStore.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

const Color kPink{1.0, 0.55, 0.78, 1.0};

// Makes the data alternative of PreferenceValue from text, so a test can store the right
// characters under the wrong type.
Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class SettingsTest : public testing::Test {
protected:
    // Must stay declared before settings_: members are built in this order, and settings_ is
    // constructed with the store.
    MemoryPreferencesStore store_;
    Settings settings_{store_, LocaleEnvironment{"", "", "", "de_AT.UTF-8"}};
};

// Reading must have no side effect: after all the getters have run, the closing size check still
// finds no key, so defaults are computed and not written back.
TEST_F(SettingsTest, EmptyStoreReadsEveryDefaultAndStaysEmpty) {
    // The fixture's locale is de_AT, yet the language is de-DE: the language part decides, and the
    // region gives way to the one on offer.
    EXPECT_EQ(settings_.language(), "de-DE");
    EXPECT_EQ(settings_.corner(), Corner::bottomRight);
    EXPECT_EQ(settings_.size(), OrbSize::medium);
    EXPECT_EQ(settings_.motion(), Motion::balanced);
    EXPECT_EQ(settings_.color(), OrbColor::pink);
    EXPECT_EQ(settings_.customColor(), kPink);
    EXPECT_EQ(settings_.orbColor(), OrbColor(OrbColor::pink).color());
    EXPECT_TRUE(settings_.checksForUpdates());
    EXPECT_EQ(settings_.lastUpdateCheck(), std::nullopt);
    EXPECT_EQ(settings_.lastNotifiedVersion(), std::nullopt);
    EXPECT_FALSE(settings_.playsSounds());
    EXPECT_TRUE(settings_.automaticPunctuation());
    EXPECT_TRUE(settings_.terminalApplications().empty());
    EXPECT_EQ(settings_.trigger(), Trigger::rightCommand());
    EXPECT_EQ(store_.size(), 0u);
}

// The locale matters only while the store holds no text for the language. An empty locale gives
// en-US and pt_PT gives pt-BR, while stored text wins over both and is not matched against the
// offered languages.
TEST(SettingsLanguageTest, DefaultComesFromTheLocaleAndStoredTextIsReturnedUnchanged) {
    MemoryPreferencesStore store;
    EXPECT_EQ(Settings(store, LocaleEnvironment{}).language(), "en-US");
    EXPECT_EQ(Settings(store, LocaleEnvironment{"pt_PT", "", "", "pt_PT.UTF-8"}).language(),
              "pt-BR");

    Settings settings(store, LocaleEnvironment{});
    settings.setLanguage("sv-SE");  // not offered, still kept as it is
    EXPECT_EQ(store.value("language"), PreferenceValue(std::string("sv-SE")));
    EXPECT_EQ(settings.language(), "sv-SE");

    store.setValue("language", true);  // no text: the default
    EXPECT_EQ(settings.language(), "en-US");
}

// One row of the option table: what lies in the store under which key, and what the matching
// getter should make of it.
struct StoredOptionCase {
    std::string key;
    PreferenceValue stored;
    std::string_view expectedRaw;  // raw value of the option read back
};

// Picks the getter that belongs to the key. Whatever is not corner, size or motion falls through
// to the colour, so a new key in the table needs its own branch here.
std::string_view readOption(const Settings& settings, const std::string& key) {
    if (key == "corner") {
        return settings.corner().rawValue();
    }
    if (key == "size") {
        return settings.size().rawValue();
    }
    if (key == "motion") {
        return settings.motion().rawValue();
    }
    return settings.color().rawValue();
}

TEST_F(SettingsTest, StoredOptionsReadRawValuesAndTitles) {
    // Raw values must match exactly, while titles match regardless of case. So "tOP lEFT" is found
    // through the title "Top Left", but "TOPLEFT" fails twice: its case differs from the raw value
    // topLeft and it lacks the title's space. It then reads as the default, bottomRight. "LARGE"
    // works only because that title differs from the raw value in nothing but case.
    const StoredOptionCase cases[] = {
        {"corner", std::string("topLeft"), "topLeft"},
        {"corner", std::string("Top Left"), "topLeft"},
        {"corner", std::string("tOP lEFT"), "topLeft"},
        {"corner", std::string("TOPLEFT"), "bottomRight"},  // neither raw value nor title
        {"corner", std::string("topleft"), "bottomRight"},
        {"corner", std::string("garbage"), "bottomRight"},
        {"corner", std::string(""), "bottomRight"},
        {"corner", true, "bottomRight"},
        {"size", std::string("large"), "large"},
        {"size", std::string("LARGE"), "large"},  // the title, ignoring case
        {"size", std::string("huge"), "medium"},
        {"size", bytes("large"), "medium"},
        {"motion", std::string("Calm"), "calm"},
        {"motion", std::string("lively"), "lively"},
        {"motion", std::string("wild"), "balanced"},
        {"color", std::string("custom"), "custom"},
        {"color", std::string("Custom…"), "custom"},
        {"color", std::string("CUSTOM…"), "custom"},
        {"color", std::string("Custom..."), "pink"},  // three full stops are no ellipsis
        {"color", std::string("teal"), "teal"},
        {"color", std::string("WHITE"), "white"},
        {"color", std::string("#FF0000"), "pink"},
    };
    for (const auto& c : cases) {
        // Only text can be shown in the trace. The type is asked for first because std::get throws
        // when the variant holds something else.
        SCOPED_TRACE(c.key + " = " +
                     (std::holds_alternative<std::string>(c.stored)
                          ? std::get<std::string>(c.stored)
                          : std::string("(no text)")));
        store_.setValue(c.key, c.stored);
        EXPECT_EQ(readOption(settings_, c.key), c.expectedRaw);
    }
}

TEST_F(SettingsTest, OptionWritersStoreTheRawValueUnderTheirKey) {
    for (Corner corner : Corner::allCases()) {
        settings_.setCorner(corner);
        // Looks into the store itself before reading back. A writer and a reader that shared the
        // same wrong key or format would pass the read-back alone.
        EXPECT_EQ(store_.value("corner"), PreferenceValue(std::string(corner.rawValue())));
        EXPECT_EQ(settings_.corner(), corner);
    }
    for (OrbSize size : OrbSize::allCases()) {
        settings_.setSize(size);
        EXPECT_EQ(store_.value("size"), PreferenceValue(std::string(size.rawValue())));
        EXPECT_EQ(settings_.size(), size);
    }
    for (Motion motion : Motion::allCases()) {
        settings_.setMotion(motion);
        EXPECT_EQ(store_.value("motion"), PreferenceValue(std::string(motion.rawValue())));
        EXPECT_EQ(settings_.motion(), motion);
    }
    for (OrbColor color : OrbColor::allCases()) {
        settings_.setColor(color);
        EXPECT_EQ(store_.value("color"), PreferenceValue(std::string(color.rawValue())));
        EXPECT_EQ(settings_.color(), color);
    }
    // Repeated writes replace the entry under the same key, so four options leave four entries
    // however many values were tried.
    EXPECT_EQ(store_.size(), 4u);
}

TEST_F(SettingsTest, CustomColorIsStoredAsHexTextWithoutSelectingIt) {
    // Each channel is scaled by 255 and written as two hex digits: 0.2 gives 51 or 33, 0.4 gives
    // 102 or 66, and 1.0 gives FF. Alpha has no place in the text and reads back as 1.0.
    settings_.setCustomColor(Color{0.2, 0.4, 1.0, 1.0});
    EXPECT_EQ(store_.value("customColor"), PreferenceValue(std::string("#3366FF")));
    // Setting a custom colour leaves the chosen entry alone; it shows only once the entry custom
    // is selected.
    EXPECT_FALSE(store_.contains("color"));
    EXPECT_EQ(settings_.customColor(), (Color{0.2, 0.4, 1.0, 1.0}));

    // The leading # is optional and lower case is accepted: 8c is 140 and c7 is 199.
    store_.setValue("customColor", std::string("ff8cc7"));
    EXPECT_EQ(settings_.customColor(), (Color{1.0, 140 / 255.0, 199 / 255.0, 1.0}));
}

TEST_F(SettingsTest, UnreadableCustomColorReadsPink) {
    // Readable text is exactly six hex digits after at most one #. "#-12345" has the right length,
    // but its minus sign is no digit, even though a lenient number parser would take it. The data
    // row holds valid characters under the wrong type.
    const PreferenceValue stored[] = {
        std::string("#FFF"),   std::string("FF8CC7FF"), std::string("##FF8CC7"), std::string(""),
        std::string("GGGGGG"), std::string("#-12345"),  bytes("#3366FF"),        true,
    };
    for (const auto& value : stored) {
        store_.setValue("customColor", value);
        EXPECT_EQ(settings_.customColor(), kPink);
    }
}

// orbColor() combines two settings, the chosen entry and the custom colour. The steps build on
// each other, so their order matters: the first check needs a store without a custom colour.
TEST_F(SettingsTest, OrbColorFollowsTheChosenEntry) {
    const Color mine{0.2, 0.4, 1.0, 1.0};
    settings_.setColor(OrbColor::custom);
    EXPECT_EQ(settings_.orbColor(), kPink);  // no custom colour yet

    settings_.setCustomColor(mine);
    EXPECT_EQ(settings_.orbColor(), mine);

    store_.setValue("color", std::string("Custom…"));  // a stored title counts too
    EXPECT_EQ(settings_.orbColor(), mine);

    settings_.setColor(OrbColor::blue);
    EXPECT_EQ(settings_.orbColor(), OrbColor(OrbColor::blue).color());

    // An unknown entry falls back to pink as an entry, and the custom colour still in the store is
    // not used.
    store_.setValue("color", std::string("nonsense"));
    EXPECT_EQ(settings_.orbColor(), OrbColor(OrbColor::pink).color());
}

TEST_F(SettingsTest, ChecksForUpdatesAcceptsOnlyABoolean) {
    // The default here is true, so the rows expecting true from text, data or a time show the
    // fallback and not a conversion. Text "false" in particular does not switch the checks off.
    const std::pair<PreferenceValue, bool> cases[] = {
        {false, false},           {true, true},           {std::string("false"), true},
        {std::string("0"), true}, {bytes("false"), true}, {WallTime{}, true},
    };
    for (const auto& [stored, expected] : cases) {
        store_.setValue("checksForUpdates", stored);
        // The index tells which alternative of the variant was stored, which identifies the row's
        // type when a check fails.
        EXPECT_EQ(settings_.checksForUpdates(), expected) << stored.index();
    }
    settings_.setChecksForUpdates(false);
    EXPECT_EQ(store_.value("checksForUpdates"), PreferenceValue(false));
}

TEST_F(SettingsTest, AutomaticPunctuationAcceptsOnlyABoolean) {
    // Same rule as for the update checks: only a real boolean counts, and text or data leaves the
    // default of true in force.
    const std::pair<PreferenceValue, bool> cases[] = {
        {false, false}, {true, true}, {std::string("false"), true}, {bytes("0"), true}};
    for (const auto& [stored, expected] : cases) {
        store_.setValue("automaticPunctuation", stored);
        EXPECT_EQ(settings_.automaticPunctuation(), expected) << stored.index();
    }
    settings_.setAutomaticPunctuation(false);
    EXPECT_EQ(store_.value("automaticPunctuation"), PreferenceValue(false));
}

TEST_F(SettingsTest, TerminalApplicationsKeepOnlyWellFormedNames) {
    // Commas, spaces and tabs all separate names, and a run of them yields no empty name. A name
    // with a character outside the permitted set is dropped whole while its neighbours stay: "$(rm
    // -rf)" splits at the space into two pieces, each rejected for its bracket. A name of
    // kMaxApplicationName characters is kept, and one character more drops it instead of
    // shortening it.
    const std::pair<PreferenceValue, std::vector<std::string>> cases[] = {
        {std::string("myterm"), {"myterm"}},
        {std::string(" myterm,  org.example.Term\tcool_term-2 "),
         {"myterm", "org.example.Term", "cool_term-2"}},
        {std::string("good, bad/name, $(rm -rf), ok"), {"good", "ok"}},
        {std::string(Settings::kMaxApplicationName, 'a') + " " +
             std::string(Settings::kMaxApplicationName + 1, 'b'),
         {std::string(Settings::kMaxApplicationName, 'a')}},
        {std::string(""), {}},
        {std::string(" , ,"), {}},
        {true, {}},
        {bytes("myterm"), {}},
    };
    for (const auto& [stored, expected] : cases) {
        store_.setValue("terminalApplications", stored);
        EXPECT_EQ(settings_.terminalApplications(), expected) << stored.index();
    }
    settings_.setTerminalApplications({"one", "two"});
    // The writer joins with a comma and a space, which the reader splits again into the same list.
    EXPECT_EQ(store_.value("terminalApplications"), PreferenceValue(std::string("one, two")));
    EXPECT_EQ(settings_.terminalApplications(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(SettingsTest, PlaysSoundsIsStoredUnderSounds) {
    // The key differs from the method's name. Renaming it to match would make the getter miss
    // values already stored under "sounds".
    settings_.setPlaysSounds(true);
    EXPECT_EQ(store_.value("sounds"), PreferenceValue(true));
    EXPECT_FALSE(store_.contains("playsSounds"));
    EXPECT_EQ(store_.size(), 1u);
    EXPECT_TRUE(settings_.playsSounds());

    // The default is false, so text "true" must not turn the sounds on.
    store_.setValue("sounds", std::string("true"));  // text is no boolean
    EXPECT_FALSE(settings_.playsSounds());
}

TEST_F(SettingsTest, OptionalValuesAreRemovedWhenWrittenAsNone) {
    // The extra 250 ms show that the time is kept below whole seconds; a store format that rounded
    // to seconds would fail the comparison.
    const WallTime checked = std::chrono::system_clock::from_time_t(1741944413) + 250ms;
    settings_.setLastUpdateCheck(checked);
    settings_.setLastNotifiedVersion("1.4.2");
    EXPECT_EQ(store_.value("lastUpdateCheck"), PreferenceValue(checked));
    EXPECT_EQ(settings_.lastUpdateCheck(), checked);
    EXPECT_EQ(settings_.lastNotifiedVersion(), "1.4.2");

    // Writing nullopt removes the key instead of storing an empty value, so the store ends up with
    // no entries at all.
    settings_.setLastUpdateCheck(std::nullopt);
    settings_.setLastNotifiedVersion(std::nullopt);
    EXPECT_EQ(settings_.lastUpdateCheck(), std::nullopt);
    EXPECT_EQ(settings_.lastNotifiedVersion(), std::nullopt);
    EXPECT_EQ(store_.size(), 0u);
}

TEST_F(SettingsTest, LastUpdateCheckAcceptsOnlyADate) {
    // Even well-formed date text is not parsed; only a stored time counts.
    store_.setValue("lastUpdateCheck", std::string("2025-03-14T09:26:53Z"));
    EXPECT_EQ(settings_.lastUpdateCheck(), std::nullopt);
    store_.setValue("lastNotifiedVersion", true);
    EXPECT_EQ(settings_.lastNotifiedVersion(), std::nullopt);
}

TEST_F(SettingsTest, TriggerIsStoredAsItsJsonData) {
    const Trigger combo(49, 0xC0000, false, "Ctrl+Alt+Space");
    settings_.setTrigger(combo);
    auto stored = store_.value("trigger");
    // Has to be an ASSERT: the std::get below would throw if the entry were missing or of another
    // type.
    ASSERT_TRUE(stored && std::holds_alternative<Bytes>(*stored));
    const auto& data = std::get<Bytes>(*stored);
    // Both sides are parsed before they are compared, so key order and spacing in the stored data
    // are free to change. The modifiers 0xC0000 appear as decimal 786432.
    EXPECT_EQ(
        nlohmann::json::parse(std::string(data.begin(), data.end())),
        nlohmann::json::parse(
            R"({"keyCode":49,"modifiers":786432,"modifierOnly":false,"name":"Ctrl+Alt+Space"})"));
    EXPECT_EQ(settings_.trigger(), combo);
}

TEST_F(SettingsTest, UnreadableTriggerReadsRightCommand) {
    // The first four rows each lack one field, so each of the four is required. The fifth writes
    // the key code as 96.0, which JSON parses as a floating-point number and which is refused
    // although its value is whole.
    const PreferenceValue stored[] = {
        bytes(R"({"modifiers":0,"modifierOnly":false,"name":"F5"})"),
        bytes(R"({"keyCode":96,"modifierOnly":false,"name":"F5"})"),
        bytes(R"({"keyCode":96,"modifiers":0,"name":"F5"})"),
        bytes(R"({"keyCode":96,"modifiers":0,"modifierOnly":false})"),
        bytes(R"({"keyCode":96.0,"modifiers":0,"modifierOnly":false,"name":"F5"})"),
        bytes("not json"),
        bytes(""),
        // The right JSON, but as text instead of data.
        std::string(R"({"keyCode":96,"modifiers":0,"modifierOnly":false,"name":"F5"})"),
        true,
    };
    for (const auto& value : stored) {
        store_.setValue("trigger", value);
        EXPECT_EQ(settings_.trigger(), Trigger::rightCommand()) << value.index();
    }
    // The same JSON as data does decode.
    store_.setValue("trigger",
                    bytes(R"({"keyCode":96,"modifiers":0,"modifierOnly":false,"name":"F5"})"));
    EXPECT_EQ(settings_.trigger(), Trigger(96, 0, false, "F5"));
}

TEST_F(SettingsTest, TriggerThatCannotBeEncodedRemovesTheKey) {
    // A valid trigger goes in first, so the test can tell a removed key from one that was never
    // written.
    settings_.setTrigger(Trigger(96, 0, false, "F5"));
    // The byte 0xFF cannot occur in UTF-8, so the name has no JSON form. The old F5 entry is not
    // kept either: the key goes and the default applies again.
    settings_.setTrigger(Trigger(0, 0x40000, false, "Ctrl+\xff"));
    EXPECT_FALSE(store_.contains("trigger"));
    EXPECT_EQ(settings_.trigger(), Trigger::rightCommand());
}

}  // namespace
}  // namespace murmel
