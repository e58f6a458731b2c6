/*
 * Runs a real MenuBarController against fake platform services and checks the menu it hands to the
 * status item. Opening the menu or choosing an item makes the controller build it again from the
 * settings and from the query callbacks. Tests therefore use opened() or submenu() after changing
 * state from outside, and read the status item directly to see the menu as last built. Choosing an
 * item runs its handler, whose effects are read from the settings, the fakes and the callback
 * counters. Some tests also destroy the controller or the update checker first and check that
 * leftover handlers do nothing.
 */
#include "menubar/MenuBarController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BuildInfo.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeAppDialogs.h"
#include "platform/fake/FakeHttpClient.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeNotifications.h"
#include "platform/fake/FakeSpeechRecognition.h"
#include "platform/fake/FakeStatusItem.h"
#include "platform/fake/FakeUrlOpener.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/fake/VirtualRunLoop.h"
#include "support/LogCapture.h"
#include "updates/UpdateChecker.h"

namespace murmel {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using Path = std::vector<std::string>;

const std::string kHeaderDefault = "Tap Right Super to dictate \u00B7 hold to push-to-talk";
// U+FE0E asks for the plain text form of the sign instead of an emoji, and U+2026 is one
// character, not three dots. Both are part of the compared title.
const std::string kWarning = "\u26A0\uFE0E Allow Accessibility to type text\u2026";
// Not among the presets, so storing it adds an entry to the shortcut list.
const Trigger kCombo(49, 0x40000 | 0x80000, false, "Ctrl+Alt+Space");

// Separators appear as "---", so one comparison covers the titles, their order and their grouping.
std::vector<std::string> titles(const std::vector<MenuItem>& items) {
    std::vector<std::string> result;
    for (const MenuItem& item : items) {
        result.push_back(item.kind == MenuItem::Kind::separator ? "---" : item.title);
    }
    return result;
}

// Returns every marked title of this level, so comparing with a list of one also shows that
// nothing else is marked. Submenus are not searched.
std::vector<std::string> marked(const std::vector<MenuItem>& items) {
    std::vector<std::string> result;
    for (const MenuItem& item : items) {
        if (item.marked) {
            result.push_back(item.title);
        }
    }
    return result;
}

// Goes into the submenus as well, so a key equivalent at any depth is found. The pairs come out in
// menu order.
void collectKeys(const std::vector<MenuItem>& items,
                 std::vector<std::pair<std::string, std::string>>& keys) {
    for (const MenuItem& item : items) {
        if (!item.keyEquivalent.empty()) {
            keys.emplace_back(item.title, item.keyEquivalent);
        }
        collectKeys(item.items, keys);
    }
}

class MenuBarControllerTest : public testing::Test {
protected:
    MenuBarControllerTest() {
        // The languages are installed before makeMenu() because the constructor builds a menu at
        // once. They are not in the order of the fixed language list, so the language test can
        // tell the two orders apart.
        speech_.install("de-DE");
        speech_.install("en-US");
        speech_.install("ja-JP");
        makeMenu();
    }

    // The callbacks are assigned after construction, so the first menu is built without them. The
    // permission is read through a lambda, so a test changes trusted_ and opens the menu again to
    // see the effect.
    void makeMenu() {
        menu_ = std::make_unique<MenuBarController>(
            settings_, MenuBarPlatform{statusItem_, login_, dialogs_, alerts_, speech_,
                                       [this] { return trusted_; }});
        menu_->onLanguageChange = [this](const std::string& id) { languages_.push_back(id); };
        menu_->onLayoutChange = [this] { ++layoutChanges_; };
        menu_->onAppearanceChange = [this] { ++appearanceChanges_; };
        menu_->onShortcutChange = [this] { ++shortcutChanges_; };
        menu_->onRecordShortcut = [this] { ++recordRequests_; };
        // This callback and the query below share orbVisible_, which stands in for the orb: the
        // toggle changes it and the next build reads it back.
        menu_->onToggleOrb = [this] { orbVisible_ = !orbVisible_; };
        menu_->isOrbVisible = [this] { return orbVisible_; };
    }

    // The update checker the application would own, with a found release.
    std::shared_ptr<UpdateChecker> checkerWithRelease(const std::string& version) {
        // The checker believes it is version 1.0, so whether the given version counts as a release
        // to offer depends on that comparison. The request is answered before the checker is
        // returned, so none is left open. The caller must keep the returned pointer: the menu does
        // not keep the checker alive.
        auto checker = std::make_shared<UpdateChecker>(
            settings_, UpdatePlatform{loop_, loop_, http_, notifications_, alerts_, urls_},
            "https://updates.example", "1.0");
        checker->checkNow();
        http_.respondWithBody(R"({"version":")" + version +
                              R"(","url":"https://example.org/m.tar"})");
        return checker;
    }

    // Opening makes the controller rebuild the menu. The reference shows the current menu of the
    // fake, so use it before the next rebuild or copy it.
    const std::vector<MenuItem>& opened() {
        statusItem_.open();
        return statusItem_.menu();
    }
    // Returns a copy, which survives later rebuilds. An unknown title gives an empty list, so the
    // comparison in the test fails instead of a null pointer being read.
    std::vector<MenuItem> submenu(const std::string& title) {
        const MenuItem* item = findMenuItem(opened(), {title});
        return item != nullptr ? item->items : std::vector<MenuItem>{};
    }

    MemoryPreferencesStore store_;
    // A fixed locale makes English the default language, whatever the machine running the tests is
    // set to. The store is declared first because the settings refer to it.
    Settings settings_{store_, LocaleEnvironment{"", "", "", "en_US.UTF-8"}};
    FakeSpeechRecognition speech_;
    FakeStatusItem statusItem_;
    FakeLoginItems login_;
    FakeAppDialogs dialogs_;
    FakeAlerts alerts_;
    VirtualRunLoop loop_;
    FakeHttpClient http_;
    FakeNotifications notifications_;
    FakeUrlOpener urls_;
    bool trusted_ = true;
    bool orbVisible_ = true;
    std::vector<std::string> languages_;
    int layoutChanges_ = 0;
    int appearanceChanges_ = 0;
    int shortcutChanges_ = 0;
    int recordRequests_ = 0;
    // Declared last so that it is destroyed first, while the settings and the fakes it refers to
    // still exist.
    std::unique_ptr<MenuBarController> menu_;
};

TEST_F(MenuBarControllerTest, ConstructionShowsTheIconAndACompleteMenu) {
    EXPECT_EQ(statusItem_.listening(), false);
    // The constructor sets the menu exactly once; the finished menu is there without anybody
    // opening it.
    EXPECT_EQ(statusItem_.menusSet(), 1);
    EXPECT_THAT(
        titles(statusItem_.menu()),
        ElementsAre(kHeaderDefault, "---", "Shortcut", "Language", "Microphone", "Size", "Position",
                    "Motion", "Color", "---", "Automatic Punctuation", "Play Sounds",
                    "Launch at Login", "Check for Updates Automatically", "---", "Hide Murmel",
                    "Check for Updates\u2026", "About Murmel", "Quit Murmel"));

    // The header is only text: it is disabled and has no handler, so choosing it must report
    // false.
    const MenuItem& header = statusItem_.menu().front();
    EXPECT_FALSE(header.enabled);
    EXPECT_FALSE(header.handler);
    EXPECT_FALSE(statusItem_.choose({kHeaderDefault}));
    EXPECT_EQ(statusItem_.find({"Quit Murmel"})->kind, MenuItem::Kind::quit);
    for (const char* title :
         {"Shortcut", "Language", "Microphone", "Size", "Position", "Motion", "Color"}) {
        EXPECT_EQ(statusItem_.find({title})->kind, MenuItem::Kind::submenu) << title;
    }

    menu_->setListening(true);
    EXPECT_EQ(statusItem_.listening(), true);
    menu_->setListening(false);
    EXPECT_EQ(statusItem_.listening(), false);
}

TEST_F(MenuBarControllerTest, AProblemTakesTheHeaderLineAndOffersItsRemedy) {
    std::optional<Problem> problem =
        Problem::shortcutRefused("Ctrl+Alt+Space", HotKeyStatus{HotKeyStatus::Result::taken, 10});
    // The query refers to the local variable, so changing that and opening the menu again is
    // enough to show another problem.
    menu_->problem = [&] { return problem; };
    EXPECT_THAT(
        titles(opened()),
        testing::IsSupersetOf({"\u26A0\uFE0E Ctrl+Alt+Space is taken by another application",
                               "Change Shortcut\u2026"}));
    // The remedy stands directly under the header. Choosing it asks for a recording through the
    // same callback as the entry in the shortcut list.
    EXPECT_EQ(opened()[1].title, "Change Shortcut\u2026");
    ASSERT_TRUE(statusItem_.choose({"Change Shortcut\u2026"}));
    EXPECT_EQ(recordRequests_, 1);

    // A problem without a remedy in the menu: the header line alone.
    problem = Problem::noMicrophone();
    EXPECT_EQ(opened()[0].title, "\u26A0\uFE0E No microphone found: plug one in");
    // A separator follows at once, so no empty or disabled remedy is left behind.
    EXPECT_EQ(opened()[1].kind, MenuItem::Kind::separator);

    problem.reset();
    EXPECT_EQ(opened()[0].title, kHeaderDefault);
    // This warning goes to the status item itself; it is separate from the problem shown in the
    // header line.
    menu_->setWarning("No microphone");
    EXPECT_EQ(statusItem_.warning(), "No microphone");
}

TEST_F(MenuBarControllerTest, TheHeaderNamesTheShortcutAsTheDesktopWordsIt) {
    std::string described;
    menu_->shortcutName = [&] { return described; };
    // An empty description falls back to the name of the stored trigger, here the default Right
    // Super.
    EXPECT_EQ(opened()[0].title, kHeaderDefault);
    described = "Ctrl+Alt+M";
    EXPECT_EQ(opened()[0].title, "Tap Ctrl+Alt+M to dictate \u00B7 hold to push-to-talk");
}

TEST_F(MenuBarControllerTest, ExclusiveChoicesAreRadioItemsAndSwitchesAreNot) {
    for (const char* list :
         {"Shortcut", "Language", "Microphone", "Size", "Position", "Motion", "Color"}) {
        for (const MenuItem& item : submenu(list)) {
            // Separators and entries such as the one for recording are not choices, so only
            // checkable actions have to be exclusive.
            if (item.kind == MenuItem::Kind::action && item.checkable) {
                EXPECT_TRUE(item.exclusive) << list << ": " << item.title;
            }
        }
    }
    for (const char* toggle : {"Play Sounds", "Launch at Login"}) {
        EXPECT_FALSE(statusItem_.find({toggle})->exclusive) << toggle;
    }
}

TEST_F(MenuBarControllerTest, PresetsThatCannotFireAreLeftOutUnlessCurrent) {
    // Fn is refused by name. It disappears from the list as long as another shortcut is the
    // current one.
    menu_->canFire = [](const Trigger& trigger) { return trigger.name != "Fn"; };
    EXPECT_THAT(titles(submenu("Shortcut")),
                ElementsAre("Right Super", "Right Alt", "Right Ctrl", "Right Shift", "---",
                            "Record Shortcut\u2026"));
    // Code 63 is Fn, which canFire still refuses. It is listed again because the current shortcut
    // has to be visible in order to be marked.
    settings_.setTrigger(*Trigger::modifier(63));
    EXPECT_THAT(titles(submenu("Shortcut")),
                ElementsAre("Right Super", "Right Alt", "Right Ctrl", "Right Shift", "Fn", "---",
                            "Record Shortcut\u2026"));
}

TEST_F(MenuBarControllerTest, MicrophoneListOffersTheSystemDefaultFirstAndStoresTheChosenName) {
    // Each source has an identifier and a readable name. The menu shows the readable one, while
    // the settings and the callback get the identifier.
    std::vector<AudioSource> sources{{"alsa_input.usb", "USB Headset"},
                                     {"alsa_input.pci", "Built-in Audio"}};
    menu_->microphones = [&] { return sources; };
    std::vector<std::string> chosen;
    menu_->onMicrophoneChange = [&](const std::string& name) { chosen.push_back(name); };
    EXPECT_THAT(titles(submenu("Microphone")),
                ElementsAre("System Default", "---", "USB Headset", "Built-in Audio"));
    EXPECT_THAT(marked(submenu("Microphone")), ElementsAre("System Default"));

    ASSERT_TRUE(statusItem_.choose({"Microphone", "Built-in Audio"}));
    EXPECT_EQ(settings_.microphone(), "alsa_input.pci");
    EXPECT_EQ(store_.value("microphone"), PreferenceValue(std::string("alsa_input.pci")));
    EXPECT_THAT(marked(submenu("Microphone")), ElementsAre("Built-in Audio"));

    // Gone: the default serves, and is marked, but the choice stays stored.
    sources.pop_back();
    EXPECT_THAT(marked(submenu("Microphone")), ElementsAre("System Default"));
    EXPECT_EQ(settings_.microphone(), "alsa_input.pci");

    ASSERT_TRUE(statusItem_.choose({"Microphone", "System Default"}));
    // Choosing the default removes the stored value instead of saving an empty one, while the
    // callback is told with an empty name.
    EXPECT_FALSE(store_.contains("microphone"));
    EXPECT_THAT(chosen, ElementsAre("alsa_input.pci", ""));

    // Without a list, the default alone.
    menu_->microphones = nullptr;
    EXPECT_THAT(titles(submenu("Microphone")), ElementsAre("System Default"));
}

TEST_F(MenuBarControllerTest, ABuildWithoutUpdateFeedHasNoUpdateItems) {
    auto checker = std::make_shared<UpdateChecker>(
        settings_, UpdatePlatform{loop_, loop_, http_, notifications_, alerts_, urls_}, "", "1.0");
    menu_->updates = checker;
    // Without any checker both items are present, as the construction test shows, so it is this
    // checker that makes them disappear.
    auto items = titles(opened());
    EXPECT_EQ(std::count(items.begin(), items.end(), "Check for Updates\u2026"), 0);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Check for Updates Automatically"), 0);
}

TEST_F(MenuBarControllerTest, OnlyTheOrbAndQuitItemsCarryKeyEquivalents) {
    // The stored combination and the missing permission each add an item, so the check also shows
    // that these carry no key equivalent, although one of them is titled like a key combination.
    settings_.setTrigger(kCombo);
    trusted_ = false;
    std::vector<std::pair<std::string, std::string>> keys;
    collectKeys(opened(), keys);
    EXPECT_THAT(keys, ElementsAre(std::pair<std::string, std::string>{"Hide Murmel", "Ctrl+H"},
                                  std::pair<std::string, std::string>{"Quit Murmel", "Ctrl+Q"}));
}

TEST_F(MenuBarControllerTest, EveryItemKeepsItsIdAcrossBuilds) {
    auto ids = [](const std::vector<MenuItem>& items) {
        std::vector<std::string> result;
        for (const MenuItem& item : items) {
            result.push_back(item.id);
        }
        return result;
    };
    std::vector<std::string> before = ids(opened());
    std::vector<std::string> colorsBefore = ids(submenu("Color"));
    // These changes move marks but add or remove no item, so the identifiers must be the same
    // before and after.
    settings_.setColor(OrbColor::custom);
    settings_.setPlaysSounds(true);
    EXPECT_EQ(ids(opened()), before);
    EXPECT_EQ(ids(submenu("Color")), colorsBefore);
    std::vector<std::string> unique = before;
    // std::unique only removes neighbours that are equal, so the copy is sorted first. If it then
    // removes nothing, no two items of the top level share an identifier, separators included.
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
}

TEST_F(MenuBarControllerTest, ShortcutListShowsPresetsAndAStoredComboLast) {
    struct Case {
        std::optional<Trigger> stored;
        std::vector<std::string> titles;
        std::string marked;
        std::string header;
    };
    // The cases run one after another on the same settings. The one without a stored trigger must
    // stay first, because a later position would find the trigger of the case before it.
    const std::vector<Case> cases{
        {std::nullopt,
         {"Right Super", "Right Alt", "Right Ctrl", "Right Shift", "Fn", "---",
          "Record Shortcut\u2026"},
         "Right Super",
         kHeaderDefault},
        {Trigger::presets()[2],
         {"Right Super", "Right Alt", "Right Ctrl", "Right Shift", "Fn", "---",
          "Record Shortcut\u2026"},
         "Right Ctrl",
         "Tap Right Ctrl to dictate \u00B7 hold to push-to-talk"},
        {kCombo,
         {"Right Super", "Right Alt", "Right Ctrl", "Right Shift", "Fn", "Ctrl+Alt+Space", "---",
          "Record Shortcut\u2026"},
         "Ctrl+Alt+Space",
         "Tap Ctrl+Alt+Space to dictate \u00B7 hold to push-to-talk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        if (c.stored) {
            settings_.setTrigger(*c.stored);
        }
        std::vector<MenuItem> items = submenu("Shortcut");
        EXPECT_THAT(titles(items), ElementsAreArray(c.titles));
        EXPECT_THAT(marked(items), ElementsAre(c.marked));
        // submenu() has just opened the menu, so the header can be read without another rebuild.
        EXPECT_EQ(statusItem_.menu().front().title, c.header);
    }
}

TEST_F(MenuBarControllerTest, ChoosingAShortcutStoresItAndRecordingOnlyAsks) {
    settings_.setTrigger(kCombo);
    ASSERT_TRUE(statusItem_.choose({"Shortcut", "Right Alt"}));
    EXPECT_EQ(settings_.trigger(), Trigger::presets()[1]);
    // Counts the one choice made in the menu. Setting the trigger directly on the settings before
    // did not reach the callback.
    EXPECT_EQ(shortcutChanges_, 1);
    // The stored combo is no longer offered once another shortcut is chosen.
    EXPECT_EQ(statusItem_.find({"Shortcut", "Ctrl+Alt+Space"}), nullptr);
    EXPECT_THAT(marked(submenu("Shortcut")), ElementsAre("Right Alt"));

    // Recording is only requested: the stored shortcut and the change count stay as they were
    // until something else saves a new one.
    ASSERT_TRUE(statusItem_.choose({"Shortcut", "Record Shortcut\u2026"}));
    EXPECT_EQ(recordRequests_, 1);
    EXPECT_EQ(shortcutChanges_, 1);
    EXPECT_EQ(settings_.trigger(), Trigger::presets()[1]);
    EXPECT_FALSE(statusItem_.find({"Shortcut", "Record Shortcut\u2026"})->checkable);
}

TEST_F(MenuBarControllerTest, LanguageListShowsInstalledLanguagesAndMarksTheStoredOne) {
    // The fixture installed German first, yet English leads: the menu follows the fixed list.
    EXPECT_THAT(titles(submenu("Language")), ElementsAre("English (US)", "Deutsch", "日本語"));
    EXPECT_THAT(marked(submenu("Language")), ElementsAre("English (US)"));

    // Unlike a stored key combination, a language that is not offered gets no entry of its own.
    // Nothing is marked, and the menu keeps the 19 items it had after construction.
    settings_.setLanguage("sv-SE");  // not offered
    EXPECT_THAT(marked(submenu("Language")), ElementsAre());
    EXPECT_EQ(statusItem_.menu().front().title, kHeaderDefault);
    EXPECT_EQ(statusItem_.menu().size(), 19u);

    ASSERT_TRUE(statusItem_.choose({"Language", "Deutsch"}));
    EXPECT_EQ(settings_.language(), "de-DE");
    EXPECT_THAT(languages_, ElementsAre("de-DE"));
    EXPECT_THAT(marked(submenu("Language")), ElementsAre("Deutsch"));
}

TEST_F(MenuBarControllerTest, SizePositionAndMotionWriteTheirSettingAndTellTheirCallback) {
    struct Case {
        std::string submenu;
        std::vector<std::string> titles;
        std::string markedByDefault;
        std::string choice;
        std::function<bool(const Settings&)> stored;
        // Expected number of layout and appearance calls after one choice. Size and position
        // affect the layout, motion only the appearance, and a call to the wrong callback fails
        // the row too.
        int layout;
        int appearance;
    };
    const std::vector<Case> cases{
        {"Size",
         {"Small", "Medium", "Large"},
         "Medium",
         "Large",
         [](const Settings& s) { return s.size() == OrbSize::large; },
         1,
         0},
        {"Position",
         {"Bottom Right", "Top Right", "Bottom Left", "Top Left"},
         "Bottom Right",
         "Top Left",
         [](const Settings& s) { return s.corner() == Corner::topLeft; },
         1,
         0},
        {"Motion",
         {"Calm", "Balanced", "Lively"},
         "Balanced",
         "Calm",
         [](const Settings& s) { return s.motion() == Motion::calm; },
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submenu);
        // The rows share one fixture, so the counters start again from zero for each of them.
        layoutChanges_ = 0;
        appearanceChanges_ = 0;
        EXPECT_THAT(titles(submenu(c.submenu)), ElementsAreArray(c.titles));
        EXPECT_THAT(marked(submenu(c.submenu)), ElementsAre(c.markedByDefault));
        ASSERT_TRUE(statusItem_.choose({c.submenu, c.choice}));
        EXPECT_TRUE(c.stored(settings_));
        EXPECT_EQ(layoutChanges_, c.layout);
        EXPECT_EQ(appearanceChanges_, c.appearance);
        EXPECT_THAT(marked(submenu(c.submenu)), ElementsAre(c.choice));
    }
}

TEST_F(MenuBarControllerTest, ColorListMarksThePresetOrTheCustomColorWithSwatches) {
    const Color stored{0.2, 0.4, 0.6, 1.0};
    // Storing a custom color does not select it, so Pink, the default, is still the marked entry
    // below.
    settings_.setCustomColor(stored);
    std::vector<MenuItem> items = submenu("Color");
    EXPECT_THAT(titles(items), ElementsAre("Pink", "Violet", "Blue", "Teal", "Green", "Amber",
                                           "White", "---", "Custom\u2026"));
    EXPECT_THAT(marked(items), ElementsAre("Pink"));
    for (std::size_t i = 0; i < OrbColor::presets().size(); ++i) {
        EXPECT_EQ(items[i].swatch, OrbColor::presets()[i].color()) << items[i].title;
    }
    // The expected color goes through its hex form, which holds eight bits for each channel: 0.2,
    // 0.4 and 0.6 become 33, 66 and 99. Comparing with the unrounded values could fail on the last
    // digits.
    EXPECT_EQ(items.back().swatch, Color::fromHex(stored.hexString()));

    settings_.setColor(OrbColor::custom);
    EXPECT_THAT(marked(submenu("Color")), ElementsAre("Custom\u2026"));

    ASSERT_TRUE(statusItem_.choose({"Color", "Teal"}));
    EXPECT_EQ(settings_.color(), OrbColor::teal);
    EXPECT_EQ(appearanceChanges_, 1);
    // A preset is complete in itself, so the color panel stays closed.
    EXPECT_EQ(dialogs_.colorPanelShown(), 0);
}

TEST_F(MenuBarControllerTest, CustomColorSelectsAtOnceAndFollowsThePanelWhileDragging) {
    const Color stored = *Color::fromHex("#336699");
    settings_.setCustomColor(stored);
    // Choosing the entry already selects the stored custom color and counts as one change, before
    // anything is picked in the panel.
    ASSERT_TRUE(statusItem_.choose({"Color", "Custom\u2026"}));
    EXPECT_EQ(settings_.color(), OrbColor::custom);
    EXPECT_EQ(appearanceChanges_, 1);
    EXPECT_EQ(dialogs_.colorPanelShown(), 1);
    EXPECT_EQ(dialogs_.colorPanelColor(), stored);

    const std::vector<std::string> drag{"#3A6699", "#4A7090", "#5A8088"};
    // Written straight to the settings, so no callback runs. The next report from the panel must
    // select the custom color again.
    settings_.setColor(OrbColor::blue);  // changed elsewhere meanwhile
    for (const std::string& hex : drag) {
        dialogs_.pickColor(*Color::fromHex(hex));
        EXPECT_EQ(settings_.customColor().hexString(), hex);
        EXPECT_EQ(settings_.color(), OrbColor::custom);
    }
    // One change came from choosing the entry and three from the drag, which makes 4. The direct
    // change to blue in between is not counted.
    EXPECT_EQ(appearanceChanges_, 1 + static_cast<int>(drag.size()));
    // The menu already shows the last colour, without being opened again.
    EXPECT_EQ(findMenuItem(statusItem_.menu(), {"Color", "Custom\u2026"})->swatch,
              Color::fromHex(drag.back()));
}

TEST_F(MenuBarControllerTest, SwitchesFlipTheirSettingWithoutCallbacks) {
    EXPECT_FALSE(statusItem_.find({"Play Sounds"})->marked);
    EXPECT_TRUE(statusItem_.find({"Check for Updates Automatically"})->marked);
    EXPECT_TRUE(statusItem_.find({"Automatic Punctuation"})->marked);
    // Each choice rebuilds the menu, so the marks below can be read without opening it.
    ASSERT_TRUE(statusItem_.choose({"Play Sounds"}));
    ASSERT_TRUE(statusItem_.choose({"Check for Updates Automatically"}));
    ASSERT_TRUE(statusItem_.choose({"Automatic Punctuation"}));
    EXPECT_TRUE(settings_.playsSounds());
    EXPECT_FALSE(settings_.checksForUpdates());
    EXPECT_FALSE(settings_.automaticPunctuation());
    EXPECT_TRUE(statusItem_.find({"Play Sounds"})->marked);
    EXPECT_FALSE(statusItem_.find({"Check for Updates Automatically"})->marked);
    EXPECT_FALSE(statusItem_.find({"Automatic Punctuation"})->marked);

    auto checker = checkerWithRelease("0.5");
    menu_->updates = checker;
    // The switch was turned off above, so this turns it on again, now with a checker present. The
    // only request so far was answered in checkerWithRelease(), so an open one would come from the
    // switch.
    ASSERT_TRUE(statusItem_.choose({"Check for Updates Automatically"}));
    EXPECT_TRUE(settings_.checksForUpdates());
    EXPECT_EQ(http_.unansweredCount(), 0u);  // turning checks on starts none
    // The sum covers four counters at once: a switch writes its setting and tells none of these
    // callbacks.
    EXPECT_EQ(layoutChanges_ + appearanceChanges_ + shortcutChanges_ + recordRequests_, 0);
    EXPECT_TRUE(languages_.empty());
}

TEST_F(MenuBarControllerTest, LaunchAtLoginFollowsTheServiceAndReportsFailures) {
    // The mark follows what the login service reports, and the same item enables or disables
    // depending on that state.
    ASSERT_TRUE(statusItem_.choose({"Launch at Login"}));
    EXPECT_EQ(login_.enableCalls(), 1);
    EXPECT_TRUE(statusItem_.find({"Launch at Login"})->marked);
    ASSERT_TRUE(statusItem_.choose({"Launch at Login"}));
    EXPECT_EQ(login_.disableCalls(), 1);
    EXPECT_FALSE(statusItem_.find({"Launch at Login"})->marked);
    EXPECT_TRUE(alerts_.shown().empty());

    test::LogCapture log;
    // The two texts go to different places: the first to the alert the user sees, the second, with
    // the technical detail, to the log.
    login_.setFailure(LoginItemError{"Murmel could not write its autostart entry.",
                                     "writing /x/murmel.desktop: Permission denied"});
    ASSERT_TRUE(statusItem_.choose({"Launch at Login"}));
    EXPECT_THAT(log.messages(),
                ElementsAre("launch at login: writing /x/murmel.desktop: Permission denied"));
    ASSERT_EQ(alerts_.shown().size(), 1u);
    EXPECT_EQ(alerts_.shown()[0].alert.message, "Couldn't change Launch at Login");
    EXPECT_EQ(alerts_.shown()[0].alert.informativeText,
              "Murmel could not write its autostart entry.");
    EXPECT_TRUE(alerts_.shown()[0].alert.buttons.empty());
    // The failed attempt left the service disabled, so the mark must not suggest otherwise.
    EXPECT_FALSE(statusItem_.find({"Launch at Login"})->marked);

    // Enabled outside Murmel: the mark follows, and choosing disables.
    login_.setFailure(std::nullopt);
    login_.setEnabled(true);
    // The service was changed behind the controller's back, so the menu has to be opened to notice
    // it.
    EXPECT_TRUE(findMenuItem(opened(), {"Launch at Login"})->marked);
    ASSERT_TRUE(statusItem_.choose({"Launch at Login"}));
    // The failed attempt counts as a call too: enabling was tried at the first and the third
    // choice, disabling ran at the second and the last.
    EXPECT_EQ(login_.enableCalls(), 2);
    EXPECT_EQ(login_.disableCalls(), 2);
    EXPECT_FALSE(login_.isEnabled());
}

TEST_F(MenuBarControllerTest, AccessibilityWarningFollowsThePermission) {
    EXPECT_EQ(statusItem_.find({kWarning}), nullptr);
    trusted_ = false;
    // The warning takes the place right below the header, and only after the menu has been opened
    // again with the new permission.
    EXPECT_EQ(opened()[1].title, kWarning);
    ASSERT_TRUE(statusItem_.choose({kWarning}));
    EXPECT_EQ(dialogs_.keystrokePermissionHelpShown(), 1);
    // It opens a help dialog and stands for no setting, so it must not look like a switch.
    EXPECT_FALSE(statusItem_.find({kWarning})->checkable);
    trusted_ = true;
    EXPECT_EQ(findMenuItem(opened(), {kWarning}), nullptr);
}

TEST_F(MenuBarControllerTest, UpdateOfferFollowsTheCheckerAndDisappearsWithIt) {
    // No checker: no offer, and the manual check does nothing.
    EXPECT_TRUE(statusItem_.choose({"Check for Updates\u2026"}));
    EXPECT_TRUE(http_.requests().empty());

    // The version 1.10-beta counts as newer than 1.0, and the title shows it exactly as the feed
    // spelled it.
    auto checker = checkerWithRelease("1.10-beta");
    menu_->updates = checker;
    trusted_ = false;
    const std::string offer = "\u2B06\uFE0E Download Murmel 1.10-beta\u2026";
    // The matcher ignores order, so the positions are checked separately below: header, warning,
    // offer, separator.
    EXPECT_THAT(titles(opened()),
                testing::IsSupersetOf({kHeaderDefault, kWarning, offer, std::string("---")}));
    EXPECT_EQ(statusItem_.menu()[2].title, offer);
    EXPECT_EQ(statusItem_.menu()[3].kind, MenuItem::Kind::separator);
    ASSERT_TRUE(statusItem_.choose({offer}));
    EXPECT_THAT(urls_.opened(), ElementsAre("https://example.org/m.tar"));

    // A later check finds nothing newer: the offer is gone.
    ASSERT_TRUE(statusItem_.choose({"Check for Updates\u2026"}));
    ASSERT_EQ(http_.unansweredCount(), 1u);
    // The same version as the running one is not newer, so the answer withdraws the earlier offer.
    http_.respondWithBody(R"({"version":"1.0","url":"https://example.org/m.tar"})");
    EXPECT_EQ(findMenuItem(opened(), {offer}), nullptr);

    // Found again, then the checker goes away.
    checker->checkNow();
    http_.respondWithBody(R"({"version":"2.0","url":"https://example.org/m.tar"})");
    const std::string offer2 = "\u2B06\uFE0E Download Murmel 2.0\u2026";
    ASSERT_NE(findMenuItem(opened(), {offer2}), nullptr);
    // The handler is copied out before the only shared pointer is released. It must notice that
    // the checker is gone and open nothing, so the count of opened addresses stays at 1.
    auto handler = statusItem_.find({offer2})->handler;
    checker.reset();
    handler();  // the menu was not rebuilt in between
    EXPECT_EQ(urls_.opened().size(), 1u);
    EXPECT_EQ(findMenuItem(opened(), {offer2}), nullptr);
    EXPECT_TRUE(statusItem_.choose({"Check for Updates\u2026"}));
    EXPECT_EQ(http_.unansweredCount(), 0u);
}

TEST_F(MenuBarControllerTest, OrbItemFollowsTheQueryAndTogglesTheOrb) {
    EXPECT_NE(statusItem_.find({"Hide Murmel"}), nullptr);
    // The item only calls onToggleOrb; its next title comes from asking isOrbVisible again after
    // the handler has run.
    ASSERT_TRUE(statusItem_.choose({"Hide Murmel"}));
    EXPECT_FALSE(orbVisible_);
    // Rebuilt right after the item ran.
    EXPECT_NE(statusItem_.find({"Show Murmel"}), nullptr);
    ASSERT_TRUE(statusItem_.choose({"Show Murmel"}));
    EXPECT_TRUE(orbVisible_);

    // Without callbacks the default query answers "visible" and settings are
    // still written.
    menu_.reset();
    MenuBarController bare(
        settings_, MenuBarPlatform{statusItem_, login_, dialogs_, alerts_, speech_, nullptr});
    EXPECT_NE(statusItem_.find({"Hide Murmel"}), nullptr);
    EXPECT_TRUE(statusItem_.choose({"Hide Murmel"}));
    EXPECT_TRUE(statusItem_.choose({"Size", "Small"}));
    EXPECT_TRUE(statusItem_.choose({"Color", "Custom\u2026"}));
    EXPECT_EQ(settings_.size(), OrbSize::small);
    EXPECT_EQ(settings_.color(), OrbColor::custom);
}

TEST_F(MenuBarControllerTest, CopyLastDictationShowsOnlyWhileOneIsHeld) {
    bool held = false;
    int copies = 0;
    menu_->hasLastDictation = [&] { return held; };
    menu_->onCopyLastDictation = [&] { ++copies; };
    // This still looks at the menu built at construction, before the query was assigned; opening
    // it once something is held brings the item in.
    EXPECT_EQ(statusItem_.find({"Copy Last Dictation"}), nullptr);

    held = true;
    // The item stands directly under the header, before the separator. The complete list shows
    // that nothing else in the menu moved.
    EXPECT_THAT(titles(opened()),
                ElementsAre(kHeaderDefault, "Copy Last Dictation", "---", "Shortcut", "Language",
                            "Microphone", "Size", "Position", "Motion", "Color", "---",
                            "Automatic Punctuation", "Play Sounds", "Launch at Login",
                            "Check for Updates Automatically", "---", "Hide Murmel",
                            "Check for Updates\u2026", "About Murmel", "Quit Murmel"));
    ASSERT_TRUE(statusItem_.choose({"Copy Last Dictation"}));
    EXPECT_EQ(copies, 1);
}

TEST_F(MenuBarControllerTest, AboutShowsNameVersionAndCredits) {
    ASSERT_TRUE(statusItem_.choose({"About Murmel"}));
    // The version is taken from the build information, so a new release does not require changing
    // this test.
    EXPECT_THAT(dialogs_.abouts(),
                ElementsAre(AboutInfo{"Murmel", build::version,
                                      "A tiny dictation app with a floating wireframe orb.\n"}));
    // Quitting goes through the status item, not through a callback of the controller.
    ASSERT_TRUE(statusItem_.choose({"Quit Murmel"}));
    EXPECT_TRUE(statusItem_.quitRequested());
}

TEST_F(MenuBarControllerTest, HandlersAndPanelReportsOutlivingTheControllerDoNothing) {
    // Opens the color panel, so that the panel has somebody to report to when the controller is
    // destroyed later.
    ASSERT_TRUE(statusItem_.choose({"Color", "Custom\u2026"}));
    // A copy, because handlers may still be held elsewhere after the controller has gone.
    MenuModel kept = statusItem_.menu();
    // Set to a preset again so that a late report from the panel would show, since it would select
    // the custom color.
    settings_.setColor(OrbColor::pink);
    int menus = statusItem_.menusSet();
    menu_.reset();

    findMenuItem(kept, {"Size", "Large"})->handler();
    findMenuItem(kept, {"Play Sounds"})->handler();
    // Neither the panel nor the opened menu may reach the destroyed controller. The settings live
    // on, so a late write would be seen in the checks below.
    dialogs_.pickColor(*Color::fromHex("#112233"));
    statusItem_.open();
    EXPECT_EQ(settings_.size(), OrbSize::medium);
    EXPECT_FALSE(settings_.playsSounds());
    EXPECT_EQ(settings_.color(), OrbColor::pink);
    EXPECT_EQ(statusItem_.menusSet(), menus);
    // The one change is from choosing the custom color at the start of the test.
    EXPECT_EQ(appearanceChanges_, 1);
}

}  // namespace
}  // namespace murmel
