// The shortcut through the GlobalShortcuts portal: when it is bound (each bind
// may show the desktop's dialog), what is remembered, and how presses,
// releases and a closed door come through.
#include "portal/PortalGlobalKeyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakeGlobalShortcutsPortal.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using Bound = GlobalShortcutsPortal::Bound;

// Together with kControlOption this key has to come out as CTRL+ALT+space in the portal's
// notation.
constexpr std::uint16_t kSpace = 49;

// Puts the log into one string, so that a test can search all messages at once and print them on
// failure.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}
constexpr std::uint16_t kD = 2;
constexpr std::uint32_t kControlOption = 0x1000 | 0x800;

class PortalGlobalKeyboardTest : public testing::Test {
protected:
    PortalGlobalKeyboardTest() {
        // Keeps just the identifier, so the tests do not depend on the wording of a notice.
        doors.onNotice = [this](const std::string& identifier, const std::string&,
                                const std::string&) { notices.push_back(identifier); };
    }

    // Returns before the portal has answered anything. The two callbacks record their calls in
    // order, so a test can compare the whole sequence.
    HotKeyStatus registerCtrlAlt(std::uint16_t key) {
        return keyboard.registerHotKey(
            key, kControlOption, [this] { events.push_back("press"); },
            [this] { events.push_back("release"); });
    }

    std::string stored() const {
        auto value = store.value(PortalGlobalKeyboard::kBoundKey);
        // A missing value reads as "(none)", which tells it apart from a stored empty string.
        return value ? std::get<std::string>(*value) : std::string("(none)");
    }

    // The keyboard is given the three objects above it, so it is declared after them and destroyed
    // before them.
    FakeGlobalShortcutsPortal portal;
    MemoryPreferencesStore store;
    DesktopDoors doors{false};
    PortalGlobalKeyboard keyboard{portal, store, &doors};
    std::vector<std::string> events;
    std::vector<std::string> notices;
};

TEST_F(PortalGlobalKeyboardTest, FirstStartBindsThePreferredTriggerAndRemembersIt) {
    // The status is ok although no answer has come yet; a refusal by the desktop is reported
    // later, through the doors.
    EXPECT_TRUE(registerCtrlAlt(kSpace).ok());
    portal.answerSession(PortalResponse::success, "/s/1");
    portal.answerShortcuts(PortalResponse::success, {{"dictate", "Ctrl+Alt+Space"}});

    // With nothing remembered, the bind follows the session directly, without asking for a list
    // first.
    EXPECT_EQ(portal.requests, (std::vector<std::string>{
                                   "CreateSession", "BindShortcuts /s/1 dictate=CTRL+ALT+space"}));
    EXPECT_EQ(stored(), "CTRL+ALT+space");
    EXPECT_TRUE(doors.isOpen(DesktopDoors::Door::shortcut));
    EXPECT_TRUE(notices.empty());
}

TEST_F(PortalGlobalKeyboardTest, LaterStartsOnlyCheckThatTheDesktopStillHoldsIt) {
    struct Case {
        const char* name;
        std::vector<Bound> listed;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"still held", {{"dictate", "Ctrl+Alt+Space"}}, {"CreateSession", "ListShortcuts /s/1"}},
        {"forgotten",
         {},
         {"CreateSession", "ListShortcuts /s/1", "BindShortcuts /s/1 dictate=CTRL+ALT+space"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGlobalShortcutsPortal portal;
        MemoryPreferencesStore store;
        // Stands for an earlier run that bound this same trigger.
        store.setValue(PortalGlobalKeyboard::kBoundKey, std::string("CTRL+ALT+space"));
        PortalGlobalKeyboard keyboard(portal, store, nullptr);
        keyboard.registerHotKey(
            kSpace, kControlOption, [] {}, [] {});
        portal.answerSession(PortalResponse::success, "/s/1");
        // Answers the ListShortcuts request, not a bind.
        portal.answerShortcuts(PortalResponse::success, c.listed);
        EXPECT_EQ(portal.requests, c.requests);
        // An empty list leads to a new bind, which is still waiting for its answer here. When the
        // shortcut is listed, nothing waits and the user sees no dialog.
        EXPECT_EQ(portal.waiting(), c.listed.empty() ? 1u : 0u);
    }
}

TEST_F(PortalGlobalKeyboardTest,
       AnotherShortcutIsBoundInTheSameSessionOnceThePreviousBindIsAnswered) {
    registerCtrlAlt(kSpace);
    portal.answerSession(PortalResponse::success, "/s/1");
    // The user picks another shortcut while the desktop's dialog is open.
    keyboard.unregisterHotKey();
    registerCtrlAlt(kD);
    // Only the first bind is waiting. The one for D is held back until that is answered, so two
    // dialogs do not overlap.
    EXPECT_EQ(portal.waiting(), 1u);
    // This answer belongs to a shortcut no longer wanted. It must still be taken, because it lets
    // the bind for D go out, and the value stored in the end must be the one for D.
    portal.answerShortcuts(PortalResponse::success, {{"dictate", "Ctrl+Alt+Space"}});
    portal.answerShortcuts(PortalResponse::success, {{"dictate", "Ctrl+Alt+D"}});

    EXPECT_EQ(portal.requests, (std::vector<std::string>{
                                   "CreateSession", "BindShortcuts /s/1 dictate=CTRL+ALT+space",
                                   "BindShortcuts /s/1 dictate=CTRL+ALT+d"}));
    EXPECT_EQ(stored(), "CTRL+ALT+d");
    // The same shortcut again asks nothing.
    registerCtrlAlt(kD);
    EXPECT_EQ(portal.requests.size(), 3u);
}

TEST_F(PortalGlobalKeyboardTest, ActivatedIsThePressAndDeactivatedTheRelease) {
    registerCtrlAlt(kSpace);
    portal.answerSession(PortalResponse::success, "/s/1");
    // An empty trigger text still counts as bound, since the identifier is what matters.
    portal.answerShortcuts(PortalResponse::success, {{"dictate", ""}});

    // Another identifier must not cause a press. The exact comparison at the end would show it,
    // just as it would show a second release.
    portal.onActivated("other");
    portal.onActivated("dictate");
    portal.onDeactivated("dictate");
    portal.onDeactivated("dictate");  // no second release
    keyboard.unregisterHotKey();
    portal.onActivated("dictate");  // not registered: nothing

    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
}

TEST_F(PortalGlobalKeyboardTest, ClosedDoorsAreToldOnce) {
    struct Case {
        const char* name;
        // When the session fails no bind is sent, so the bind value of that row is not used.
        PortalResponse session;
        PortalResponse bind;
        const char* logged;
        // A failed session says nothing about the shortcut, so the kept value stays. A cancelled
        // or failed bind removes it, and the next start does not take it for bound.
        bool forgotten;  // the shortcut kept as bound is forgotten
    };
    const Case cases[] = {
        {"no portal", PortalResponse::failed, PortalResponse::success, "no global shortcuts",
         false},
        {"dialog cancelled", PortalResponse::success, PortalResponse::cancelled, "not accepted",
         true},
        {"bind failed", PortalResponse::success, PortalResponse::failed, "did not bind", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGlobalShortcutsPortal portal;
        MemoryPreferencesStore store;
        // The kept trigger is for D, while Space is asked for below, so the rows also show what
        // happens to a value from an earlier run.
        store.setValue(PortalGlobalKeyboard::kBoundKey, std::string("CTRL+ALT+d"));
        DesktopDoors doors(false);
        std::vector<std::string> notices;
        doors.onNotice = [&](const std::string& identifier, const std::string&,
                             const std::string&) { notices.push_back(identifier); };
        PortalGlobalKeyboard keyboard(portal, store, &doors);
        test::LogCapture log;

        keyboard.registerHotKey(
            kSpace, kControlOption, [] {}, [] {});
        portal.answerSession(c.session, "/s/1");
        if (c.session == PortalResponse::success) {
            portal.answerShortcuts(c.bind);
        }
        // Asking for the same shortcut again shows no second dialog.
        keyboard.registerHotKey(
            kSpace, kControlOption, [] {}, [] {});

        EXPECT_FALSE(doors.isOpen(DesktopDoors::Door::shortcut));
        // Exactly one notice, although the shortcut was asked for twice.
        EXPECT_EQ(notices, std::vector<std::string>{DesktopDoors::kShortcutNotice});
        EXPECT_NE(joined(log.messages()).find(c.logged), std::string::npos)
            << joined(log.messages());
        EXPECT_EQ(store.value(PortalGlobalKeyboard::kBoundKey).has_value(), !c.forgotten);
        // The second request for the same shortcut has left nothing open at the portal.
        EXPECT_EQ(portal.waiting(), 0u);
    }
}

TEST_F(PortalGlobalKeyboardTest, TheDesktopsWordingOfTheTriggerIsWhatTheDoorsShow) {
    registerCtrlAlt(kSpace);
    portal.answerSession(PortalResponse::success, "/s/1");
    // Before the bind is answered there is no wording, not even the trigger Murmel asked for.
    EXPECT_EQ(doors.shortcutDescription(), "");
    portal.answerShortcuts(PortalResponse::success, {{"dictate", "Ctrl+Alt+Space"}});
    EXPECT_EQ(doors.shortcutDescription(), "Ctrl+Alt+Space");
    // The desktop ends the session: the wording no longer holds.
    portal.onSessionClosed();
    EXPECT_EQ(doors.shortcutDescription(), "");
}

// The user changes Murmel's shortcut in the desktop's own settings: the
// menu follows the desktop's wording, and what the user chose there is never
// bound over, in this run or the next.
TEST_F(PortalGlobalKeyboardTest, ShortcutsChangedInTheDesktopsSettingsAreTheUsersChoice) {
    struct Case {
        const char* name;
        PortalResponse bind;  // the answer to the first start's bind
        std::vector<Bound> changed;
        const char* description;
        // This is the trigger Murmel asked for, not the one chosen in the settings. After a change
        // to M it still reads CTRL+ALT+space, so the next start finds its own trigger remembered
        // and only checks the list instead of binding over the user's choice.
        const char* stored;
        // After a removal in the settings the door stays open if the bind had succeeded. After a
        // refusal it opens only when the settings supply the shortcut.
        bool open;
    };
    const Case cases[] = {
        {"another key",
         PortalResponse::success,
         {{"dictate", "Ctrl+Alt+M"}},
         "Ctrl+Alt+M",
         "CTRL+ALT+space",
         true},
        // Turned down in the dialog, then given in the settings: kept as
        // bound, so that the next start asks no dialog over it.
        {"given after a refusal",
         PortalResponse::cancelled,
         {{"dictate", "Ctrl+Alt+M"}},
         "Ctrl+Alt+M",
         "CTRL+ALT+space",
         true},
        {"removed", PortalResponse::success, {{"other", "F9"}}, "", "CTRL+ALT+space", true},
        {"removed after a refusal", PortalResponse::cancelled, {}, "", "(none)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGlobalShortcutsPortal portal;
        MemoryPreferencesStore store;
        DesktopDoors doors(false);
        int changes = 0;
        doors.onChange = [&] { ++changes; };
        PortalGlobalKeyboard keyboard(portal, store, &doors);
        keyboard.registerHotKey(
            kSpace, kControlOption, [] {}, [] {});
        portal.answerSession(PortalResponse::success, "/s/1");
        portal.answerShortcuts(c.bind, {{"dictate", "Ctrl+Alt+Space"}});
        // The bind above may have reported changes too; from here on only those caused by the
        // settings are counted.
        changes = 0;

        portal.changeShortcuts(c.changed);
        // The same shortcut asked for again binds nothing.
        keyboard.registerHotKey(
            kSpace, kControlOption, [] {}, [] {});

        EXPECT_EQ(doors.shortcutDescription(), c.description);
        // The rows that end with a new wording must report it at least once, or whoever shows the
        // description would keep the old text.
        EXPECT_GE(changes, std::string(c.description) == "Ctrl+Alt+M" ? 1 : 0);
        auto value = store.value(PortalGlobalKeyboard::kBoundKey);
        EXPECT_EQ(value ? std::get<std::string>(*value) : std::string("(none)"), c.stored);
        EXPECT_EQ(doors.isOpen(DesktopDoors::Door::shortcut), c.open);
        // The session and the first bind. A third request would mean that the user's choice was
        // bound over.
        EXPECT_EQ(portal.requests.size(), 2u);
        EXPECT_EQ(portal.waiting(), 0u);
    }
}

TEST_F(PortalGlobalKeyboardTest, KeysWithoutANameInThePortalsNotationAreUnsupported) {
    constexpr std::uint16_t kNoSuchKey = 200;
    // The key is turned down before the portal is involved, so not even a session is created for
    // it.
    EXPECT_EQ(registerCtrlAlt(kNoSuchKey).result, HotKeyStatus::Result::unsupportedKey);
    EXPECT_TRUE(portal.requests.empty());
}

TEST_F(PortalGlobalKeyboardTest, AHeldShortcutIsReleasedWhenTheDesktopEndsTheSession) {
    registerCtrlAlt(kSpace);
    portal.answerSession(PortalResponse::success, "/s/1");
    portal.answerShortcuts(PortalResponse::success, {{"dictate", ""}});
    portal.onActivated("dictate");
    // Once the session is gone no Deactivated can be expected for the held key. The keyboard has
    // to deliver the release itself, or the caller would be left with a press that does not end.
    portal.onSessionClosed();
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
    EXPECT_FALSE(doors.isOpen(DesktopDoors::Door::shortcut));
}

}  // namespace
}  // namespace murmel
