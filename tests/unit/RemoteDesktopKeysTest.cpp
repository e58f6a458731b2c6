// Keys through the RemoteDesktop portal: when the session is asked for, how
// the consent and its restore token are kept, and which keys go out.
#include "portal/RemoteDesktopKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/FakeRemoteDesktopPortal.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using State = RemoteDesktopKeys::State;

// Each test builds its own RemoteDesktopKeys over these members, so it can put a token in the
// store first, and the keys object is destroyed before the portal, store and doors it was given.
class RemoteDesktopKeysTest : public testing::Test {
protected:
    RemoteDesktopKeysTest() {
        doors.onNotice = [this](const std::string& identifier, const std::string&,
                                const std::string&) { notices.push_back(identifier); };
    }

    // Reads the store and not the keys object, so it shows what a later start would find. "(none)"
    // tells a missing entry from a stored empty token.
    std::string token() const {
        auto value = store.value(RemoteDesktopKeys::kTokenKey);
        return value ? std::get<std::string>(*value) : std::string("(none)");
    }

    FakeRemoteDesktopPortal portal;
    MemoryPreferencesStore store;
    DesktopDoors doors{false};
    std::vector<std::string> notices;
    test::LogCapture log;
};

TEST_F(RemoteDesktopKeysTest, NothingIsAskedUntilATextWantsTheKeys) {
    RemoteDesktopKeys keys(portal, store, &doors);
    keys.startIfRemembered();  // no token kept
    EXPECT_FALSE(keys.canPostKeystrokes());
    EXPECT_TRUE(portal.requests.empty());

    // The keys object was given these doors when it was built, so this call reaches it and asks
    // for a session.
    doors.keysWanted();
    EXPECT_EQ(keys.state(), State::connecting);
    EXPECT_FALSE(keys.canPostKeystrokes());
    portal.grant("/rd/1", "token-1");

    // SelectKeyboard needs the handle from CreateSession's answer, so the steps cannot all be sent
    // at once. Its token is empty because none was kept.
    EXPECT_EQ(portal.requests, (std::vector<std::string>{
                                   "CreateSession", "SelectKeyboard /rd/1 token=", "Start /rd/1"}));
    EXPECT_TRUE(keys.canPostKeystrokes());
    EXPECT_EQ(token(), "token-1");
    EXPECT_TRUE(notices.empty());
}

TEST_F(RemoteDesktopKeysTest, AKeptTokenStartsTheSessionAtOnceAndIsReplacedByTheNewOne) {
    store.setValue(RemoteDesktopKeys::kTokenKey, std::string("token-1"));
    RemoteDesktopKeys keys(portal, store, &doors);
    keys.startIfRemembered();
    portal.grant("/rd/1", "token-2");

    EXPECT_EQ(portal.requests[1], "SelectKeyboard /rd/1 token=token-1");
    EXPECT_TRUE(keys.canPostKeystrokes());
    // The token from the answer overwrites the one used, so the next startIfRemembered() finds
    // token-2.
    EXPECT_EQ(token(), "token-2");
}

TEST_F(RemoteDesktopKeysTest, ARejectedTokenIsForgottenAndTheUserAskedAfresh) {
    struct Case {
        const char* name;
        PortalResponse response;
        RemoteDesktopPortal::Started started;
    };
    // A kept token can fail in two ways: Start itself fails, or it succeeds but grants no
    // keyboard. Both must take the same path, since a session without a keyboard cannot post keys.
    const Case cases[] = {
        {"start refused", PortalResponse::failed, {}},
        {"no keyboard granted", PortalResponse::success, {false, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These locals hide the fixture's members, so no request or token carries over between
        // cases.
        FakeRemoteDesktopPortal portal;
        MemoryPreferencesStore store;
        store.setValue(RemoteDesktopKeys::kTokenKey, std::string("stale"));
        RemoteDesktopKeys keys(portal, store, nullptr);
        keys.startIfRemembered();
        portal.answerSession(PortalResponse::success, "/rd/1");
        portal.answerSelect(PortalResponse::success);
        portal.answerStart(c.response, c.started);

        // The stale token is erased and a second session requested as part of handling the answer
        // to Start; the test makes no further call for it.
        EXPECT_FALSE(store.value(RemoteDesktopKeys::kTokenKey).has_value());
        EXPECT_EQ(keys.state(), State::connecting);
        portal.grant("/rd/2", "fresh");
        // The failed session is closed before the next is created, and the second SelectKeyboard
        // carries an empty token, so the retry does not lean on the old consent.
        EXPECT_EQ(portal.requests,
                  (std::vector<std::string>{"CreateSession", "SelectKeyboard /rd/1 token=stale",
                                            "Start /rd/1", "Close /rd/1", "CreateSession",
                                            "SelectKeyboard /rd/2 token=", "Start /rd/2"}));
        EXPECT_TRUE(keys.canPostKeystrokes());
        // Only the session that started is tapped.
        EXPECT_EQ(portal.keys,
                  (std::vector<std::string>{"/rd/2 code 29 down", "/rd/2 code 29 up"}));
        auto stored = store.value(RemoteDesktopKeys::kTokenKey);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(std::get<std::string>(*stored), "fresh");
    }
}

// With no token kept, a failed or cancelled step is final, unlike a stale token, which leads to a
// fresh attempt.
TEST_F(RemoteDesktopKeysTest, ARefusalClosesTheDoorForTheRunAndIsToldOnce) {
    struct Case {
        const char* name;
        int failingStep;  // 0 session, 1 select, 2 start
        PortalResponse response;
    };
    const Case cases[] = {
        {"no portal", 0, PortalResponse::failed},
        {"devices refused", 1, PortalResponse::cancelled},
        {"user said no", 2, PortalResponse::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRemoteDesktopPortal portal;
        MemoryPreferencesStore store;
        DesktopDoors doors(false);
        std::vector<std::string> notices;
        doors.onNotice = [&](const std::string& identifier, const std::string&,
                             const std::string&) { notices.push_back(identifier); };
        RemoteDesktopKeys keys(portal, store, &doors);
        doors.keysWanted();
        // Answers go in step order and stop at the failing one. With failingStep 1 the session
        // succeeds, the select is cancelled and Start gets no answer.
        portal.answerSession(c.failingStep == 0 ? c.response : PortalResponse::success, "/rd/1");
        if (c.failingStep >= 1) {
            portal.answerSelect(c.failingStep == 1 ? c.response : PortalResponse::success);
        }
        if (c.failingStep == 2) {
            portal.answerStart(c.response);
        }
        doors.keysWanted();  // a later paste does not ask again

        EXPECT_EQ(keys.state(), State::refused);
        EXPECT_FALSE(keys.canPostKeystrokes());
        EXPECT_FALSE(doors.isOpen(DesktopDoors::Door::keys));
        EXPECT_EQ(notices, std::vector<std::string>{DesktopDoors::kKeysNotice});
        EXPECT_EQ(portal.waiting(), 0u);
        EXPECT_TRUE(portal.keys.empty());
        EXPECT_EQ(std::count(portal.requests.begin(), portal.requests.end(), "CreateSession"), 1);
    }
}

// Codes 29 and 47 are the evdev codes of left Ctrl and V. Both lists name session /rd/1, so a test
// with another handle must spell out its own.
const std::vector<std::string> kCtrlTap = {"/rd/1 code 29 down", "/rd/1 code 29 up"};
const std::vector<std::string> kCtrlV = {"/rd/1 code 29 down", "/rd/1 code 47 down",
                                         "/rd/1 code 47 up", "/rd/1 code 29 up"};

TEST_F(RemoteDesktopKeysTest, PasteChordsAreEvdevCodesDownThenUpInReverse) {
    RemoteDesktopKeys keys(portal, store, nullptr);
    keys.postPaste(PasteChord::controlV);  // no session yet: nothing
    EXPECT_TRUE(portal.keys.empty());
    doors.keysWanted();  // not wired to these keys: nothing
    keys.want();
    portal.grant("/rd/1", "");
    portal.keys.clear();  // the session's Ctrl tap

    keys.postPaste(PasteChord::controlV);
    EXPECT_EQ(portal.keys, kCtrlV);
    portal.keys.clear();
    keys.postPaste(PasteChord::controlShiftV);
    // Code 42 is left Shift. V goes up while both modifiers are still held, and each modifier is
    // released, so none stays down after the paste.
    EXPECT_EQ(portal.keys, (std::vector<std::string>{"/rd/1 code 29 down", "/rd/1 code 42 down",
                                                     "/rd/1 code 47 down", "/rd/1 code 47 up",
                                                     "/rd/1 code 42 up", "/rd/1 code 29 up"}));
    EXPECT_EQ(token(), "(none)");  // the desktop gave no token: none kept
}

TEST_F(RemoteDesktopKeysTest, TextIsTypedAsKeysymsDownAndUp) {
    RemoteDesktopKeys keys(portal, store, nullptr);
    EXPECT_FALSE(keys.canTypeText());
    keys.want();
    portal.grant("/rd/1", "t");
    ASSERT_TRUE(keys.canTypeText());
    portal.keys.clear();  // the session's Ctrl tap

    // "a" is 97, the two bytes c3 a9 are one character, 233, and 0x01 sends nothing. Keysyms name
    // the character and not a key position.
    keys.typeText("a\xc3\xa9\x01");
    EXPECT_EQ(portal.keys, (std::vector<std::string>{"/rd/1 sym 97 down", "/rd/1 sym 97 up",
                                                     "/rd/1 sym 233 down", "/rd/1 sym 233 up"}));
    // The capture has run since the fixture was built, so this also shows that a granted session
    // adds no line of its own.
    EXPECT_EQ(log.messages().size(), 1u);  // the control character left out
}

// A new session's keyboard may join the desktop's seat only with its first
// key, which then reaches no window: each session starts with a lone Ctrl
// tap, before the first paste or text and never again.
TEST_F(RemoteDesktopKeysTest, EachNewSessionStartsWithOneCtrlTapBeforeTheFirstRealKey) {
    RemoteDesktopKeys keys(portal, store, &doors);
    keys.want();
    portal.answerSession(PortalResponse::success, "/rd/1");
    portal.answerSelect(PortalResponse::success);
    EXPECT_TRUE(portal.keys.empty());  // nothing before the session runs
    portal.answerStart(PortalResponse::success, {true, ""});
    EXPECT_EQ(portal.keys, kCtrlTap);

    keys.postPaste(PasteChord::controlV);
    // The tap is still in the list, so equality shows that the first paste adds its chord and no
    // second tap.
    std::vector<std::string> expected = kCtrlTap;
    expected.insert(expected.end(), kCtrlV.begin(), kCtrlV.end());
    EXPECT_EQ(portal.keys, expected);
    portal.keys.clear();
    keys.postPaste(PasteChord::controlV);  // later pastes: the chord alone
    keys.typeText("a");
    EXPECT_EQ(portal.keys, (std::vector<std::string>{kCtrlV[0], kCtrlV[1], kCtrlV[2], kCtrlV[3],
                                                     "/rd/1 sym 97 down", "/rd/1 sym 97 up"}));

    // A session the desktop ended is replaced by a new one, tapped again.
    portal.onSessionClosed();
    portal.keys.clear();
    doors.keysWanted();
    portal.grant("/rd/2", "");
    keys.typeText("a");
    EXPECT_EQ(portal.keys, (std::vector<std::string>{"/rd/2 code 29 down", "/rd/2 code 29 up",
                                                     "/rd/2 sym 97 down", "/rd/2 sym 97 up"}));
}

TEST_F(RemoteDesktopKeysTest, ASessionEndedByTheDesktopIsAskedForAgainAtTheNextPaste) {
    RemoteDesktopKeys keys(portal, store, &doors);
    keys.want();
    portal.grant("/rd/1", "t1");
    portal.onSessionClosed();
    // Losing the session is not a refusal: keys stop at once, but the next keysWanted() may ask
    // again.
    EXPECT_FALSE(keys.canPostKeystrokes());
    doors.keysWanted();
    portal.grant("/rd/2", "t2");
    // Requests 0 to 2 belong to the first session and 3 is the new CreateSession, so 4 is the
    // second select. It carries t1, saved from the first grant; no Close is sent for the session
    // already gone.
    EXPECT_EQ(portal.requests[4], "SelectKeyboard /rd/2 token=t1");
    EXPECT_TRUE(keys.canPostKeystrokes());
}

TEST_F(RemoteDesktopKeysTest, LateAnswersOfAnEndedAttemptAreIgnored) {
    RemoteDesktopKeys keys(portal, store, &doors);
    keys.want();
    portal.onSessionClosed();  // gone while the session was being made
    // Asks for a second session while the first CreateSession is still unanswered, so two answers
    // are now due.
    doors.keysWanted();
    portal.answerSession(PortalResponse::success, "/rd/old");
    // The late handle belongs to the abandoned attempt. It is closed rather than used, or a
    // session nobody holds would stay open, and the current attempt goes on waiting for its own
    // answer.
    EXPECT_EQ(portal.requests.back(), "Close /rd/old");
    portal.grant("/rd/2", "t");
    EXPECT_TRUE(keys.canPostKeystrokes());
}

}  // namespace
}  // namespace murmel
