/*
 * Tests the application controller from launch to termination with fakes in place of the desktop.
 * A test prepares the store and the fakes, launches, then feeds in key events, recognition
 * results, changes of the inputs or menu choices. It runs the loop so that queued work is done,
 * and reads the outcome from the pasted texts, notifications, caption, menu and orb. Time is
 * virtual: it passes when a test advances the loop, so limits of several seconds are checked
 * without waiting. What a launch should find, such as stored settings or installed models, has to
 * be set up before it.
 */
#include "app/AppDelegate.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These are the program's own key codes and not X keycodes. 0 is the letter A, a real key, and
// must not be read as "no key".
constexpr std::uint16_t kRightCommand = 54;
constexpr std::uint16_t kEscape = 53;
constexpr std::uint16_t kLetterA = 0;
// A 1440 × 900 screen with a 25-point panel along its top.
const Screen kLaptop{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}};

// The controller over fakes: a virtual-time run loop, an in-memory store, and
// keyboard, microphone, recogniser, clipboard and sounds the test drives.
class AppDelegateTest : public ::testing::Test, protected FakePlatform {
protected:
    // The default locale en_US.UTF-8 leads to the language en-US. Without this model a press could
    // not start a dictation.
    AppDelegateTest() { speech.install("en-US"); }

    void construct(LocaleEnvironment locale = {"", "", "", "en_US.UTF-8"}) {
        // The new controller is built before the assignment destroys the old one. A test that
        // needs the old one gone first calls app.reset() before it launches again.
        app = std::make_unique<AppDelegate>(platform(locale));
    }
    // Runs the queued work too, so that notices and listings that belong to the launch are over
    // before the test goes on.
    void launch() {
        construct();
        app->applicationDidFinishLaunching();
        loop.runPending();
    }

    // The right Super key going down and up `held` seconds later.
    void pressShortcut() {
        keyboard.keyDown(kRightCommand);
        loop.runPending();
    }
    // The time passes while the key is still down. In these tests 0.1 s makes a tap, after which
    // the dictation goes on listening, and 1 s or more makes a hold, which ends with the release.
    // Time that a test has already let pass since the press comes on top.
    void releaseShortcut(Seconds after) {
        loop.advance(after);
        keyboard.keyUp(kRightCommand);
        loop.runPending();
    }

    // Gives the latest session of the en-US recogniser, so it has to be called after the press
    // that starts the session. Results emitted on it reach the controller once the loop has run.
    std::shared_ptr<FakeRecognition> recognition() {
        return speech.recognizer("en-US")->lastRecognition();
    }

    // An empty string means that nothing was pasted yet. Tests that must show that nothing was
    // pasted look at pastedTexts itself.
    std::string pasted() const { return pastedTexts.empty() ? "" : pastedTexts.back(); }

    // As a member of the derived class it is destroyed before the fakes in the FakePlatform base,
    // which it still uses while it goes away.
    std::unique_ptr<AppDelegate> app;
    std::vector<std::string> pastedTexts;

    void SetUp() override {
        // Reads the clipboard at the moment the paste keys are sent. Looking later would not do,
        // since the controller may have put the user's own text back by then.
        keys.onPaste = [this] { pastedTexts.push_back(pasteboard.text()); };
    }
};

TEST_F(AppDelegateTest, LaunchArmsTheStoredShortcutWritingOnlyThatTheUserWasWelcomed) {
    launch();
    EXPECT_TRUE(keyboard.isMonitoring());
    ASSERT_TRUE(app->shortcut().trigger().has_value());
    EXPECT_EQ(app->shortcut().trigger()->keyCode, kRightCommand);
    EXPECT_FALSE(app->dictation().isListening());
    // The one value is the welcome mark. The trigger armed above is a default and must not be
    // written to the store just because it was used.
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.value("welcomed"), PreferenceValue(true));
}

TEST_F(AppDelegateTest, TheFirstStartShowsWhichKeyToPressBesideTheOrbOnce) {
    launch();
    EXPECT_TRUE(captionSurface.panel().isVisible());
    // Where the caption breaks its lines does not matter here, so line breaks become spaces before
    // the comparison.
    std::string hint = captionSurface.text();
    std::replace(hint.begin(), hint.end(), '\n', ' ');
    EXPECT_EQ(hint,
              "Tap Right Super to dictate, and again to stop. Hold Right Super to talk while "
              "it is held.");
    EXPECT_THAT(notifications.posted(), IsEmpty());
    loop.advance(AppDelegate::kWelcomeDuration + 1s);
    EXPECT_FALSE(captionSurface.panel().isVisible());

    // A press meanwhile replaces the hint with the dictation's caption.
    app.reset();
    // Takes back the mark that the first launch wrote. With it still in the store, the second
    // launch would show no hint and there would be nothing for the press to replace.
    store.removeValue("welcomed");
    launch();
    pressShortcut();
    EXPECT_EQ(captionSurface.text(), "Listening\u2026");
    // By now the hint's time is over. Its end must not close the dictation's caption, which took
    // its place on the same surface.
    loop.advance(AppDelegate::kWelcomeDuration + 1s);
    EXPECT_TRUE(captionSurface.panel().isVisible()) << "the dictation's caption stays";

    // The next start says nothing.
    releaseShortcut(1s);
    loop.advance(1s);
    ASSERT_FALSE(captionSurface.panel().isVisible());
    app.reset();
    launch();
    loop.advance(1s);
    EXPECT_FALSE(captionSurface.panel().isVisible());
}

TEST_F(AppDelegateTest, HoldIsPushToTalk) {
    launch();
    pressShortcut();
    ASSERT_TRUE(app->dictation().isListening());
    recognition()->emitPartial("hello");
    loop.runPending();
    releaseShortcut(1.5s);
    EXPECT_FALSE(app->dictation().isListening());
    // The final result comes after the release and takes the place of the partial one: "hello" is
    // dropped, and "hello world" is pasted with a capital and a full stop.
    recognition()->emitFinal("hello world");
    loop.runPending();
    EXPECT_EQ(pasted(), "Hello world.");
}

// Automatic Punctuation and the user's terminals are read from the settings
// for every dictation.
TEST_F(AppDelegateTest, EachDictationFollowsTheSettingsOfItsTime) {
    launch();
    keys.setFocusedApplication("myterm");
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "defaults");
        if (changed) {
            app->settings().setAutomaticPunctuation(false);
            app->settings().setTerminalApplications({"myterm"});
            // Lets the window pass in which a text could count as the continuation of the one
            // before. The second round then starts afresh, so the switched-off punctuation is the
            // only reason for its text to differ.
            loop.advance(TextInserter::kContinuationWindow * 2);
        }
        pressShortcut();
        releaseShortcut(1.5s);
        recognition()->emitFinal("hello world");
        loop.runPending();
        EXPECT_EQ(pasted(), changed ? "Hello world" : "Hello world.");
        // "myterm" has the focus in both rounds but is a terminal only once the settings list it.
        // The chord therefore changes from Ctrl+V to Ctrl+Shift+V between two dictations of the
        // same controller, without a new launch.
        EXPECT_EQ(keys.chords().back(), changed ? PasteChord::controlShiftV : PasteChord::controlV);
        // Nothing reads the clipboard in this test, so the insertion stays open until this limit.
        // Waiting it out lets the next round start with no insertion pending.
        loop.advance(TextInserter::kReadLimit);
    }
}

TEST_F(AppDelegateTest, TapListensUntilQuietThenInserts) {
    launch();
    pressShortcut();
    releaseShortcut(0.1s);
    EXPECT_TRUE(app->dictation().isListening());
    recognition()->emitPartial("one two");
    loop.runPending();
    // The quiet time runs from the last new words and not from the press. The steps lie on both
    // sides of the 2 s limit: 1.9 s after "one two" the session still listens, and at 2.3 s it has
    // ended.
    loop.advance(1.9s);
    EXPECT_TRUE(app->dictation().isListening());
    loop.advance(0.4s);  // more than 2 s since the last new words
    EXPECT_FALSE(app->dictation().isListening());
    loop.advance(0.6s);  // no final result: the partial text after the grace
    EXPECT_EQ(pasted(), "One two.");
}

TEST_F(AppDelegateTest, SecondTapInsertsAndItsReleaseDoesNothing) {
    launch();
    pressShortcut();
    releaseShortcut(0.1s);
    // The final result arrives while the session still listens. The second tap can therefore paste
    // at once and has no grace period to wait for.
    recognition()->emitFinal("first words");
    loop.runPending();
    loop.advance(0.5s);
    pressShortcut();  // the second tap stops the dictation at once
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_EQ(pasted(), "First words.");
    // This release belongs to the press that stopped the dictation. Taken for the end of a new
    // tap, it would leave a session behind, which is why hasSession() is checked as well.
    releaseShortcut(0.1s);
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_FALSE(app->dictation().hasSession());
}

TEST_F(AppDelegateTest, UsingTheKeyAsAModifierCancels) {
    launch();
    pressShortcut();
    recognition()->emitPartial("select all");
    loop.runPending();
    keyboard.keyDown(kLetterA);  // Super+A: the user meant a keyboard shortcut
    loop.runPending();
    keyboard.keyUp(kLetterA);
    releaseShortcut(0.8s);
    // Long enough for the 2 s of quiet and the grace for a final result to pass. A session that
    // was only left running would have pasted "Select all." by now.
    loop.advance(5s);
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_THAT(pastedTexts, IsEmpty());
}

TEST_F(AppDelegateTest, EscapeCancelsAndIsHarmlessWhenIdle) {
    launch();
    keyboard.keyDown(kEscape);  // idle: nothing happens
    keyboard.keyUp(kEscape);
    loop.runPending();
    pressShortcut();
    releaseShortcut(0.1s);
    recognition()->emitPartial("never mind");
    loop.runPending();
    keyboard.keyDown(kEscape);
    loop.runPending();
    EXPECT_FALSE(app->dictation().isListening());
    // Ten seconds outlast both the quiet limit of 2 s and the limit of 8 s for silence, so a text
    // that was merely delayed would show up here.
    loop.advance(10s);
    EXPECT_THAT(pastedTexts, IsEmpty());
}

// A keyboard without monitors (sway): the default shortcut is the hot key, a
// tap listens until quiet, and Escape is bound only while listening.
TEST_F(AppDelegateTest, WithoutKeyboardMonitorsTheShortcutAndEscapeUseBindings) {
    // Has to come before the launch, because the launch arms the shortcut and with it settles on a
    // hot key.
    keyboard.setMonitoringAvailable(false);
    launch();
    ASSERT_TRUE(app->shortcut().hasHotKey());
    EXPECT_FALSE(keyboard.escapeBound());
    pressShortcut();
    releaseShortcut(0.1s);
    ASSERT_TRUE(app->dictation().isListening());
    EXPECT_TRUE(keyboard.escapeBound());
    keyboard.keyDown(kEscape);
    loop.runPending();
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_FALSE(keyboard.escapeBound());
    loop.advance(10s);
    EXPECT_THAT(pastedTexts, IsEmpty());

    // Used as a modifier, the key reports no release: the quiet ending ends the
    // session (inserting its words), and the next press starts a new one.
    pressShortcut();
    keyboard.keyDown(kLetterA);
    keyboard.keyUp(kLetterA);
    releaseShortcut(0.8s);
    recognition()->emitPartial("words");
    loop.runPending();
    // The 3 s pass the 2 s of quiet after the partial result. The further second below covers the
    // wait for a final result that does not come, after which the partial text is pasted.
    loop.advance(3s);
    EXPECT_FALSE(app->dictation().isListening());
    loop.advance(1s);
    EXPECT_EQ(pasted(), "Words.");
    // The release of the earlier press was not reported. If the controller still took the key to
    // be down, it would ignore this press and the shortcut would be dead from then on.
    pressShortcut();
    EXPECT_TRUE(app->dictation().isListening());
}

TEST_F(AppDelegateTest, TapWithSilenceEndsAfterEightSecondsWithoutInserting) {
    launch();
    pressShortcut();
    releaseShortcut(0.1s);
    // With no words heard, the limit is eight seconds and not the two seconds of quiet after
    // words. The session is 7.6 s old here and 8.6 s old after the next step.
    loop.advance(7.5s);
    EXPECT_TRUE(app->dictation().isListening());
    loop.advance(1s);
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_THAT(pastedTexts, IsEmpty());
}

TEST_F(AppDelegateTest, SoundsFollowListeningWhenEnabledReadAtEachChange) {
    launch();
    pressShortcut();
    releaseShortcut(1s);  // sounds off (the default): silence
    loop.advance(1s);
    EXPECT_THAT(sounds.played(), IsEmpty());

    pressShortcut();
    // The press came while sounds were off, so the start made none. The first sound is therefore
    // the "Pop" of the end, and "Tink" follows at the next start. A setting read only at launch
    // would leave both out.
    app->settings().setPlaysSounds(true);  // switched on during the dictation
    keyboard.keyDown(kEscape);             // a cancel is audible too
    loop.runPending();
    EXPECT_THAT(sounds.played(), ElementsAre("Pop"));
    keyboard.keyUp(kEscape);
    // The key is still down from the cancelled dictation and has to go up before the next press
    // can count as one.
    releaseShortcut(0.1s);
    pressShortcut();
    EXPECT_THAT(sounds.played(), ElementsAre("Pop", "Tink"));
}

TEST_F(AppDelegateTest, ALostMicrophoneEndsATapInsertsTheWordsAndTellsTheUser) {
    launch();
    app->settings().setPlaysSounds(true);
    pressShortcut();
    releaseShortcut(0.1s);  // a tap: the dictation ends by itself when quiet
    recognition()->emitPartial("words before");
    loop.runPending();
    const std::vector<float> loud(kCaptureBufferFrames, 1.0f);
    audio.pushFromThread(loud, 1);  // the user was speaking
    ASSERT_TRUE(audio.failFromThread({CaptureFailure::Kind::lost, "Connection terminated"}));
    loop.runPending();

    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_EQ(statusItem.listening(), false);
    // The start and the end are both heard, although it was the failed capture and not the user
    // that ended the dictation.
    EXPECT_THAT(sounds.played(), ElementsAre("Tink", "Pop"));
    ASSERT_EQ(notifications.posted().size(), 1u);
    const auto& told = notifications.posted()[0];
    EXPECT_EQ(told.identifier, "microphone");
    EXPECT_EQ(told.title, "Dictation stopped");
    EXPECT_EQ(told.body, "The microphone went away. Words heard before that are inserted.");
    EXPECT_EQ(told.url, "") << "nothing to open";
    // No final result comes, so the partial words are pasted once the grace has passed.
    loop.advance(1s);
    EXPECT_EQ(pasted(), "Words before.");
    // The read completes the insertion. An insertion that nobody reads could be reported as not
    // pasted, and the counts of notifications below would then be wrong.
    pasteboard.serve();  // the application in front reads it
    loop.advance(1s);

    // A microphone that is not there at the next press is named as such,
    // beside the orb and, once, in a notification.
    pressShortcut();
    ASSERT_TRUE(audio.failFromThread({CaptureFailure::Kind::noDevice, "Connection refused"}));
    loop.runPending();
    releaseShortcut(0.1s);
    EXPECT_FALSE(app->dictation().isListening());
    ASSERT_EQ(notifications.posted().size(), 2u);
    EXPECT_EQ(notifications.posted()[1].identifier, "murmel.problem.microphone");
    EXPECT_EQ(notifications.posted()[1].title, "No microphone");
    // One problem shows in places that last for different times. The caption goes after
    // kOrbMessageDuration, the notification is posted once, and the warning in the menu stays
    // until a microphone has been heard again.
    EXPECT_TRUE(captionSurface.panel().isVisible());
    EXPECT_EQ(captionSurface.text().find("found no microphone") != std::string::npos, true)
        << captionSurface.text();
    EXPECT_THAT(statusItem.warning(), ::testing::HasSubstr("no microphone"));
    EXPECT_EQ(statusItem.menu().front().title, "\u26A0\uFE0E No microphone found: plug one in");
    loop.advance(AppDelegate::kOrbMessageDuration + 1s);
    EXPECT_FALSE(captionSurface.panel().isVisible());

    // Still none at the next press: said beside the orb again, not notified.
    pressShortcut();
    ASSERT_TRUE(audio.failFromThread({CaptureFailure::Kind::noDevice, "Connection refused"}));
    loop.runPending();
    releaseShortcut(0.1s);
    EXPECT_TRUE(captionSurface.panel().isVisible());
    EXPECT_EQ(notifications.posted().size(), 2u);
    loop.advance(AppDelegate::kOrbMessageDuration + 1s);

    // And with a microphone back, the next dictation works.
    pressShortcut();
    EXPECT_TRUE(app->dictation().isListening());
    EXPECT_TRUE(audio.isCapturing());
    audio.pushFromThread(loud, 1);
    recognition()->emitFinal("working again");
    loop.runPending();
    releaseShortcut(1s);
    EXPECT_EQ(pasted(), "Working again.");
    // The microphone was heard: the warning is gone.
    EXPECT_EQ(statusItem.warning(), "");
    EXPECT_EQ(statusItem.menu().front().title,
              "Tap Right Super to dictate \u00B7 hold to push-to-talk");
}

TEST_F(AppDelegateTest, WithoutAccessibilityTheTextStaysOnTheClipboard) {
    keys.setCanPostKeystrokes(false);
    launch();
    // Without the permission the text stays on the clipboard.
    pressShortcut();
    recognition()->emitFinal("kept");
    loop.runPending();
    releaseShortcut(1s);
    EXPECT_THAT(pastedTexts, IsEmpty());
    EXPECT_EQ(pasteboard.text(), "Kept.");
}

// A desktop that hands out its services through doors (the portals): a closed
// door is told once and noted under the menu's header, Escape may not reach
// Murmel so the menu cancels, and a text left on the clipboard asks for keys.
TEST_F(AppDelegateTest, ClosedDoorsAreToldAndTheMenuCancels) {
    // With escapeCancels false, the menu has to offer the way to cancel, since an Escape key press
    // may not arrive.
    DesktopDoors doors(/*escapeCancels=*/false);
    int keysWanted = 0;
    doors.onKeysWanted = [&] { ++keysWanted; };
    Platform withDoors = platform();
    withDoors.doors = &doors;
    app = std::make_unique<AppDelegate>(withDoors);
    app->applicationDidFinishLaunching();
    loop.runPending();
    // The item is there only while a dictation runs: absent now, present after the press, and gone
    // again once it has been chosen.
    EXPECT_EQ(statusItem.find({"Cancel Dictation"}), nullptr);

    doors.closed(DesktopDoors::Door::shortcut, "no portal");
    ASSERT_EQ(notifications.posted().size(), 1u);
    EXPECT_EQ(notifications.posted()[0].identifier, DesktopDoors::kShortcutNotice);
    const MenuItem* note =
        statusItem.find({"No shortcut: bind \"murmel --toggle\" in keyboard settings"});
    EXPECT_NE(note, nullptr);

    pressShortcut();
    ASSERT_TRUE(statusItem.choose({"Cancel Dictation"}));
    loop.runPending();
    EXPECT_EQ(statusItem.find({"Cancel Dictation"}), nullptr);
    EXPECT_THAT(pastedTexts, IsEmpty());

    keys.setCanPostKeystrokes(false);
    // Lets go of the key held since the cancelled dictation, so that the press below starts a new
    // one. Sending keys was switched off just before, so its text has to stay on the clipboard.
    releaseShortcut(1s);
    pressShortcut();
    recognition()->emitFinal("kept");
    loop.runPending();
    releaseShortcut(1s);
    EXPECT_EQ(pasteboard.text(), "Kept.");
    // One text was left on the clipboard, so the keys are asked for once. The cancelled dictation
    // had no text to paste and does not count.
    EXPECT_EQ(keysWanted, 1);
}

// A dictation that did not reach its application is announced (without the
// words) and stays reachable from the menu, in memory only.
TEST_F(AppDelegateTest, DictationThatWasNotPastedIsAnnouncedAndOfferedInTheMenu) {
    struct Case {
        const char* name;
        bool modifierHeld;
        std::string body;
    };
    for (const auto& c :
         {Case{"nobody read it", false,
               "The application in front did not take the text. Choose Copy Last Dictation in "
               "the Murmel menu to copy it."},
          Case{"modifier held", true,
               "A modifier key was still held down. The text is on the clipboard: paste it "
               "with Ctrl+V."}}) {
        SCOPED_TRACE(c.name);
        notifications.clear();
        // Gives the clipboard something to lose. Whether this text is back at the end is what
        // tells the two cases apart.
        pasteboard.copy({{{"text/plain", "user text"}}});
        launch();
        EXPECT_EQ(statusItem.find({"Copy Last Dictation"}), nullptr);
        keys.setHeldModifiers({.alt = c.modifierHeld});

        pressShortcut();
        recognition()->emitFinal("lost words");
        loop.runPending();
        releaseShortcut(1s);
        // Nothing calls pasteboard.serve(), so after this time the text counts as not taken. The
        // modifier in the second case stays down for just as long.
        loop.advance(TextInserter::kReadLimit);
        keys.setHeldModifiers({});

        ASSERT_EQ(notifications.posted().size(), 1u);
        EXPECT_EQ(notifications.posted()[0].title, "Dictation not pasted");
        EXPECT_EQ(notifications.posted()[0].body, c.body);
        // When the paste keys were sent but nobody read the text, the user's clipboard comes back
        // and the words are offered in the menu. When a held modifier prevented the paste, the
        // words stay on the clipboard, because the notice tells the user to paste them from there.
        EXPECT_EQ(pasteboard.text(), c.modifierHeld ? "Lost words." : "user text");
        EXPECT_EQ(store.size(), 1u) << "the words must not be stored";

        // Overwrites the clipboard, so the words that the menu copies next can only come from the
        // controller's memory. That copy is marked as kept, since the user asked for it and it
        // must not be taken back.
        pasteboard.copy({{{"text/plain", "copied later"}}});
        ASSERT_TRUE(statusItem.choose({"Copy Last Dictation"}));
        EXPECT_EQ(pasteboard.text(), "Lost words.");
        EXPECT_EQ(pasteboard.textUse(), ClipboardText::kept);
    }
}

TEST_F(AppDelegateTest, TerminatingPutsTheUserClipboardBackAtOnce) {
    pasteboard.copy({{{"text/plain", "user text"}}});
    launch();
    pressShortcut();
    recognition()->emitFinal("not read yet");
    loop.runPending();
    releaseShortcut(1s);
    ASSERT_EQ(pasted(), "Not read yet.");
    EXPECT_EQ(pasteboard.text(), "Not read yet.");

    // The text was pasted but not read yet. No run loop follows that could wait for the read
    // limit, so the user's text has to be back when this call returns, and without a notice about
    // a dictation that was not pasted.
    app->applicationWillTerminate();
    EXPECT_EQ(pasteboard.text(), "user text");
    EXPECT_THAT(notifications.posted(), IsEmpty());
}

TEST_F(AppDelegateTest, LanguageStoredAtFirstUseIsTheSessionLanguage) {
    speech.install("de-DE");
    construct(LocaleEnvironment{});
    // Set between construction and launch. The en-US model is installed as well, so a session on
    // the de-DE recogniser shows that the setting decided.
    app->settings().setLanguage("de-DE");
    app->applicationDidFinishLaunching();
    pressShortcut();
    EXPECT_TRUE(app->dictation().isListening());
    EXPECT_NE(speech.recognizer("de-DE")->lastRecognition(), nullptr);
}

TEST_F(AppDelegateTest, LaunchPlacesShowsAndAnimatesTheOrb) {
    store.setValue("color", std::string("blue"));
    store.setValue("motion", std::string("calm"));
    launch();
    // Bottom right, medium (170 points), 12 points from both edges.
    EXPECT_EQ(orbPanel.frame(), (Rect{1258, 12, 170, 170}));
    EXPECT_TRUE(orbPanel.isVisible());
    EXPECT_TRUE(app->orb().isAnimating());
    EXPECT_EQ(app->orb().tint(), app->settings().orbColor());
    EXPECT_EQ(app->orb().motion(), app->settings().motion());
    loop.advance(1s);
    EXPECT_GT(orbCanvas.drawCount(), 0);
}

TEST_F(AppDelegateTest, ScreenChangesMoveTheOrbAndNoScreenLeavesItAlone) {
    store.setValue("corner", std::string("topLeft"));
    launch();
    // y is counted from the bottom, so the top corner is the free height less the margin and the
    // orb: 875 - 12 - 170 = 693. On the larger screen below it is 1050 - 12 - 170 = 868.
    EXPECT_EQ(orbPanel.frame(), (Rect{12, 693, 170, 170}));
    // A second screen to the left does not take the orb away from the first.
    screens.change({Screen{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1050}},
                    Screen{Rect{-1280, 0, 1280, 1024}, Rect{-1280, 0, 1280, 1024}}});
    EXPECT_EQ(orbPanel.frame(), (Rect{12, 868, 170, 170}));
    // With no screen there is nothing to compute a place from, so the last frame has to stay as it
    // was.
    screens.change({});
    EXPECT_EQ(orbPanel.frame(), (Rect{12, 868, 170, 170}));
}

TEST_F(AppDelegateTest, OrbAndCaptionFollowTheDictation) {
    launch();
    pressShortcut();
    EXPECT_TRUE(app->orb().isDictating());
    EXPECT_TRUE(captionSurface.panel().isVisible());
    EXPECT_EQ(captionSurface.text(), "Listening\u2026");
    recognition()->emitPartial("hello there");
    loop.runPending();
    // The caption shows the partial words with a capital already, but without the full stop that
    // the inserted text gets.
    EXPECT_EQ(captionSurface.text(), "Hello there");
    releaseShortcut(1s);
    EXPECT_FALSE(app->orb().isDictating());
    loop.advance(0.3s);  // after the fade
    EXPECT_FALSE(captionSurface.panel().isVisible());
}

TEST_F(AppDelegateTest, HiddenOrbRestsTheShortcutAndDiscardsTheDictation) {
    launch();
    pressShortcut();
    recognition()->emitPartial("half a thought");
    loop.runPending();
    app->hideOrb();
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_FALSE(app->orb().isAnimating());
    releaseShortcut(1s);
    pressShortcut();  // ignored while hidden
    releaseShortcut(0.1s);
    EXPECT_FALSE(app->dictation().isListening());
    // Longer than the quiet time and the grace together, so "half a thought" would have been
    // pasted by now if hiding had only paused the session.
    loop.advance(3s);
    EXPECT_THAT(pastedTexts, IsEmpty());

    app->showOrb();
    EXPECT_TRUE(app->orb().isAnimating());
    pressShortcut();
    EXPECT_TRUE(app->dictation().isListening());
}

TEST_F(AppDelegateTest, SleepCancelsAndWakeResumesOnlyAShownOrb) {
    launch();
    pressShortcut();
    // A final result is already there, ready to paste. The cancel on sleep is the one thing that
    // holds it back.
    recognition()->emitFinal("not for pasting");
    loop.runPending();
    systemEvents.screensSleep();
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_FALSE(app->orb().isAnimating());
    loop.advance(2s);
    EXPECT_THAT(pastedTexts, IsEmpty());
    systemEvents.screensWake();
    EXPECT_TRUE(app->orb().isAnimating());

    // Hiding and sleeping are two separate reasons for the orb to rest. Waking ends only the
    // second, so an orb that the user has hidden must stay hidden and still.
    app->hideOrb();
    systemEvents.screensSleep();
    systemEvents.screensWake();
    EXPECT_FALSE(app->orb().isAnimating());
    EXPECT_FALSE(orbPanel.isVisible());
}

TEST_F(AppDelegateTest, MenuChoicesTakeEffectAtOnce) {
    launch();
    ASSERT_TRUE(statusItem.choose({"Position", "Top Left"}));
    EXPECT_EQ(orbPanel.frame(), (Rect{12, 693, 170, 170}));
    ASSERT_TRUE(statusItem.choose({"Color", "Blue"}));
    EXPECT_EQ(app->orb().tint(), app->settings().orbColor());
    EXPECT_TRUE(app->orb().isAnimating());  // not restarted, just retinted

    ASSERT_TRUE(statusItem.choose({"Hide Murmel"}));
    EXPECT_FALSE(orbPanel.isVisible());
    // The entry changes its title with the state of the orb, so the way back is offered in the
    // menu as soon as the orb is gone.
    ASSERT_NE(statusItem.find({"Show Murmel"}), nullptr);
    ASSERT_TRUE(statusItem.choose({"Show Murmel"}));
    EXPECT_TRUE(orbPanel.isVisible());
    EXPECT_TRUE(app->orb().isAnimating());
}

TEST_F(AppDelegateTest, StatusItemShowsListening) {
    launch();
    pressShortcut();
    EXPECT_EQ(statusItem.listening(), true);
    releaseShortcut(1s);
    EXPECT_EQ(statusItem.listening(), false);
}

TEST_F(AppDelegateTest, LanguageChosenWhileDictatingReachesTheNextSession) {
    speech.install("de-DE");
    launch();
    pressShortcut();
    ASSERT_TRUE(statusItem.choose({"Language", "Deutsch"}));
    // The running session goes on in the old language. Had the choice restarted it, en-US would
    // not be left with exactly one recognition.
    EXPECT_EQ(speech.recognizer("en-US")->recognitions().size(), 1u);
    releaseShortcut(1s);
    loop.advance(1s);
    pressShortcut();
    EXPECT_EQ(speech.recognizer("de-DE")->recognitions().size(), 1u);
}

TEST_F(AppDelegateTest, RecordingAShortcutCancelsDictationAndArmsTheResult) {
    launch();
    pressShortcut();
    recognition()->emitPartial("discard me");
    loop.runPending();
    ASSERT_TRUE(statusItem.choose({"Shortcut", "Record Shortcut\u2026"}));
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_FALSE(app->shortcut().trigger().has_value());  // disarmed while recording
    // The key that was held for the dictation goes up while the recorder is open. It comes from
    // the global keyboard and not from the recorder window, so it must not end up as the recorded
    // shortcut.
    keyboard.keyUp(kRightCommand);
    loop.advance(5s);
    EXPECT_THAT(pastedTexts, IsEmpty());

    // Right Alt (61), pressed and released alone, becomes the shortcut.
    recorderWindow.keyDown(61);
    recorderWindow.keyUp(61);
    loop.runPending();
    EXPECT_FALSE(recorderWindow.isVisible());
    ASSERT_TRUE(app->shortcut().trigger().has_value());
    EXPECT_EQ(app->shortcut().trigger()->keyCode, 61);
    // The recorded key has to be both armed and stored. Checking only the armed one would miss a
    // shortcut that is lost at the next start.
    EXPECT_EQ(app->settings().trigger().keyCode, 61);
}

TEST_F(AppDelegateTest, AbandonedRecordingKeepsTheShortcut) {
    launch();
    ASSERT_TRUE(statusItem.choose({"Shortcut", "Record Shortcut\u2026"}));
    recorderWindow.keyDown(kEscape);
    loop.runPending();
    ASSERT_TRUE(app->shortcut().trigger().has_value());
    EXPECT_EQ(app->shortcut().trigger()->keyCode, kRightCommand);
    // Escape ends the recording without a result. The key armed again is the default, and giving
    // up must not write it to the store as if the user had chosen it.
    EXPECT_FALSE(store.contains("trigger"));
}

// Key code 49 is Space, and the two flag bits add the modifiers that the title names.
const Trigger kCtrlAltSpace(49, 0x40000 | 0x80000, false, "Ctrl+Alt+Space");

TEST_F(AppDelegateTest, ATakenShortcutIsNamedWithAWayToChangeItUntilItIsChanged) {
    // A stored trigger is kept as the bytes of its JSON text. It has to be in the store before the
    // launch reads and arms it.
    store.setValue("trigger", [] {
        std::string json = *kCtrlAltSpace.toJson();
        return Bytes(json.begin(), json.end());
    }());
    // The 10 serves as a mark to look for: it has to turn up in the log, and must be missing from
    // the texts that the user sees.
    keyboard.setRegistrationStatus({HotKeyStatus::Result::taken, 10});
    // A capture returns only what was logged after it was made, so it has to exist before the
    // launch that logs the failure.
    test::LogCapture log;
    launch();

    ASSERT_EQ(notifications.posted().size(), 1u);
    const auto& told = notifications.posted()[0];
    EXPECT_EQ(told.title, "Shortcut Ctrl+Alt+Space is taken");
    EXPECT_EQ(told.body,
              "Another application uses Ctrl+Alt+Space. Choose Change Shortcut\u2026 in the "
              "Murmel menu.");
    EXPECT_EQ(statusItem.warning(), told.body);
    EXPECT_EQ(statusItem.menu()[0].title,
              "\u26A0\uFE0E Ctrl+Alt+Space is taken by another application");
    EXPECT_FALSE(statusItem.menu()[0].enabled);
    // Status numbers stay in the log.
    for (const std::string& text : {told.title, told.body, statusItem.menu()[0].title}) {
        EXPECT_EQ(text.find("10"), std::string::npos) << text;
    }
    EXPECT_THAT(log.messages(),
                ::testing::Contains("could not register shortcut Ctrl+Alt+Space: 10"));

    // "Change Shortcut…" records a new one.
    ASSERT_TRUE(statusItem.choose({"Change Shortcut\u2026"}));
    EXPECT_TRUE(recorderWindow.isVisible());
    recorderWindow.keyDown(61);  // Right Alt alone
    recorderWindow.keyUp(61);
    loop.runPending();
    EXPECT_EQ(app->settings().trigger().keyCode, 61);
    EXPECT_EQ(statusItem.warning(), "");
    EXPECT_EQ(statusItem.menu()[0].title, "Tap Right Alt to dictate \u00B7 hold to push-to-talk");
    EXPECT_EQ(statusItem.find({"Change Shortcut\u2026"}), nullptr);

    // Taken again when chosen from the list: told again, since it came back.
    statusItem.choose({"Shortcut", "Ctrl+Alt+Space"});
    EXPECT_EQ(notifications.posted().size(), 1u) << "Ctrl+Alt+Space is no preset";
    // Goes past the menu, which lists presets only. Choosing a preset afterwards must leave no
    // warning about the taken shortcut.
    app->settings().setTrigger(kCtrlAltSpace);
    ASSERT_TRUE(statusItem.choose({"Shortcut", "Right Super"}));
    EXPECT_EQ(statusItem.warning(), "");
}

TEST_F(AppDelegateTest, KeysThisDesktopCannotSeeAreNotOfferedAndAStoredOneIsNamed) {
    keyboard.hideModifier(63);  // Fn, as on X11
    std::string fn = *Trigger::modifier(63)->toJson();
    store.setValue("trigger", Bytes(fn.begin(), fn.end()));
    launch();
    EXPECT_EQ(statusItem.menu()[0].title, "\u26A0\uFE0E Fn does not work on this desktop");
    ASSERT_NE(statusItem.find({"Change Shortcut\u2026"}), nullptr);
    ASSERT_EQ(notifications.posted().size(), 1u);
    // The current one stays listed, marked, so the user sees what is set.
    ASSERT_NE(statusItem.find({"Shortcut", "Fn"}), nullptr);
    EXPECT_TRUE(statusItem.find({"Shortcut", "Fn"})->marked);

    ASSERT_TRUE(statusItem.choose({"Shortcut", "Right Alt"}));
    EXPECT_EQ(statusItem.warning(), "");
    std::vector<std::string> offered;
    // Exclusive items are those of which one is ticked, so commands such as Record Shortcut… are
    // left out. Fn was listed above only because it was set. With Right Alt chosen it is gone.
    for (const MenuItem& item : statusItem.find({"Shortcut"})->items) {
        if (item.exclusive) {
            offered.push_back(item.title);
        }
    }
    EXPECT_THAT(offered, ElementsAre("Right Super", "Right Alt", "Right Ctrl", "Right Shift"));
}

TEST_F(AppDelegateTest, ADefaultLanguageWithoutAModelFallsBackToAnInstalledOne) {
    // Together with the fixture's en-US there are now two models, and neither is for the German
    // locale below. The expected fallback is en-US and not fr-FR.
    speech.install("fr-FR");
    test::LogCapture log;
    construct(LocaleEnvironment{"", "", "", "de_DE.UTF-8"});
    app->applicationDidFinishLaunching();
    loop.runPending();
    EXPECT_EQ(app->settings().language(), "en-US");
    // The fallback is used but not written down. Once stored, it could not be told from a language
    // that the user has chosen.
    EXPECT_FALSE(store.contains("language"));
    const MenuItem* english = statusItem.find({"Language", "English (US)"});
    ASSERT_NE(english, nullptr);
    EXPECT_TRUE(english->marked);
    EXPECT_TRUE(english->exclusive);
    pressShortcut();
    EXPECT_TRUE(app->dictation().isListening());
    EXPECT_EQ(statusItem.warning(), "");
    for (const std::string& line : log.messages()) {
        EXPECT_EQ(line.find('?'), std::string::npos) << line;
    }
}

TEST_F(AppDelegateTest, WithoutAnyModelThePressSaysSoBesideTheOrb) {
    FakeSpeechRecognition none;
    test::LogCapture log;
    Platform bare = platform();
    // Lists the fields again to put the recogniser without models in the place of the fixture's
    // own, which has en-US installed. The order has to follow Platform's fields here too.
    app = std::make_unique<AppDelegate>(Platform{bare.runLoop,
                                                 bare.clock,
                                                 bare.preferences,
                                                 bare.audioInput,
                                                 none,
                                                 bare.keyboard,
                                                 bare.pasteboard,
                                                 bare.keys,
                                                 bare.sounds,
                                                 bare.orbPanel,
                                                 bare.orbCanvas,
                                                 bare.captionSurface,
                                                 bare.screens,
                                                 bare.systemEvents,
                                                 bare.recorderWindow,
                                                 bare.statusItem,
                                                 bare.loginItems,
                                                 bare.dialogs,
                                                 bare.alerts,
                                                 bare.http,
                                                 bare.notifications,
                                                 bare.urlOpener,
                                                 bare.locale,
                                                 bare.updateFeed,
                                                 bare.version});
    app->applicationDidFinishLaunching();
    loop.runPending();
    ASSERT_EQ(notifications.posted().size(), 1u);
    EXPECT_EQ(notifications.posted()[0].title, "No speech model installed");
    EXPECT_EQ(statusItem.menu()[0].title, "\u26A0\uFE0E No speech model installed");

    pressShortcut();
    EXPECT_FALSE(app->dictation().isListening());
    // The press is refused before the microphone is opened, since no model is there to take the
    // sound.
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_TRUE(captionSurface.panel().isVisible());
    EXPECT_THAT(captionSurface.text(), ::testing::HasSubstr("pocketsphinx-en-us"));
    // The missing model was already announced at launch. The press explains it beside the orb and
    // must not post it a second time.
    EXPECT_EQ(notifications.posted().size(), 1u);
    EXPECT_THAT(log.messages(), ::testing::Contains("no speech model installed for en-US"));
}

TEST_F(AppDelegateTest, ABrokenModelChosenFromTheMenuIsNamedAndTheWorkingLanguageKept) {
    // Installed but not available: the language is offered in the menu, and the trouble shows only
    // when it is chosen.
    speech.install("de-DE", /*available=*/false);
    launch();
    ASSERT_TRUE(statusItem.choose({"Language", "Deutsch"}));
    loop.runPending();
    ASSERT_EQ(notifications.posted().size(), 1u);
    EXPECT_EQ(notifications.posted()[0].title, "Deutsch cannot be used");
    EXPECT_THAT(notifications.posted()[0].body, ::testing::HasSubstr("English (US)"));
    // The choice is undone as well as reported. If de-DE stayed in the settings, the next press
    // would run into the broken model.
    EXPECT_EQ(app->settings().language(), "en-US");
    statusItem.open();
    EXPECT_TRUE(statusItem.find({"Language", "English (US)"})->marked);
    EXPECT_FALSE(statusItem.find({"Language", "Deutsch"})->marked);
    EXPECT_EQ(statusItem.warning(), "") << "dictation still works";
    pressShortcut();
    EXPECT_TRUE(app->dictation().isListening());
    EXPECT_EQ(app->dictation().language(), "en-US");
}

TEST_F(AppDelegateTest, AStoredLanguageWhoseModelBrokeFallsBackAtLaunch) {
    speech.install("de-DE", /*available=*/false);
    store.setValue("language", std::string("de-DE"));
    launch();
    EXPECT_EQ(app->settings().language(), "en-US");
    ASSERT_EQ(notifications.posted().size(), 1u);
    EXPECT_EQ(notifications.posted()[0].title, "Deutsch cannot be used");
    // The notification tells of the fallback, but the menu carries no warning, because en-US can
    // still be dictated in.
    EXPECT_EQ(statusItem.warning(), "");
}

TEST_F(AppDelegateTest, TheChosenMicrophoneIsUsedWhileThereAndAGoneOneIsSaidOnce) {
    audio.setSources({{"usb", "USB Headset"}, {"pci", "Built-in Audio"}});
    store.setValue("microphone", std::string("usb"));
    launch();
    EXPECT_EQ(audio.usedSource(), "usb");
    // The menu asks for the inputs when it opens and the answer arrives through the loop, so the
    // loop has to run before the items are looked at.
    statusItem.open();
    loop.runPending();
    EXPECT_THAT(statusItem.find({"Microphone"})->items.size(), 4u);
    EXPECT_TRUE(statusItem.find({"Microphone", "USB Headset"})->marked);

    // Unplugged: the next press records from the default one and says so, once.
    audio.setSources({{"pci", "Built-in Audio"}});
    pressShortcut();
    releaseShortcut(1s);
    loop.advance(1s);
    // An empty name stands for the system default. The press itself found the headset gone,
    // without the menu being opened in between.
    EXPECT_EQ(audio.usedSource(), "");
    ASSERT_EQ(notifications.posted().size(), 1u);
    EXPECT_EQ(notifications.posted()[0].title, "Microphone not connected");
    EXPECT_EQ(notifications.posted()[0].body,
              "USB Headset is not connected. Murmel listens to the system default microphone "
              "until it is back.");
    statusItem.open();
    loop.runPending();
    EXPECT_TRUE(statusItem.find({"Microphone", "System Default"})->marked);
    pressShortcut();
    releaseShortcut(1s);
    loop.advance(1s);
    EXPECT_EQ(notifications.posted().size(), 1u);

    // Plugged in again, it is offered at the next opening and used again.
    audio.setSources({{"usb", "USB Headset"}, {"pci", "Built-in Audio"}});
    statusItem.open();
    loop.runPending();
    EXPECT_TRUE(statusItem.find({"Microphone", "USB Headset"})->marked);
    // The stored choice outlasted the time without the headset, which is why it is used again here
    // although nobody chose it anew.
    EXPECT_EQ(audio.usedSource(), "usb");

    ASSERT_TRUE(statusItem.choose({"Microphone", "Built-in Audio"}));
    EXPECT_EQ(audio.usedSource(), "pci");
    EXPECT_EQ(app->settings().microphone(), "pci");
}

TEST_F(AppDelegateTest, NoMicrophoneIsToldAtStartAndTakenBackWhenOneAppears) {
    audio.setSources({});
    launch();
    // Known before the first dictation: in the menu's header, once in a
    // notification.
    ASSERT_EQ(notifications.posted().size(), 1u);
    EXPECT_EQ(notifications.posted()[0].title, "No microphone");
    EXPECT_THAT(statusItem.warning(), ::testing::HasSubstr("no microphone"));
    EXPECT_EQ(statusItem.menu().front().title, "\u26A0\uFE0E No microphone found: plug one in");

    // Nobody looks again by the clock: the sound server tells of a change.
    const int listings = audio.listings();
    loop.advance(20s);
    EXPECT_EQ(audio.listings(), listings);

    // Plugged in: the warning goes at once.
    audio.changeSources({{"usb", "USB Headset"}});
    loop.runPending();
    EXPECT_EQ(statusItem.warning(), "");
    EXPECT_EQ(statusItem.menu().front().title,
              "Tap Right Super to dictate \u00B7 hold to push-to-talk");

    // Unplugged while idle: told again, once however often the server says so.
    audio.changeSources({});
    loop.runPending();
    // A second notice with nothing changed behind it. The state is the same as before, so it must
    // not bring another notification.
    audio.announceSourcesChange();
    loop.runPending();
    ASSERT_EQ(notifications.posted().size(), 2u);
    EXPECT_EQ(notifications.posted()[1].title, "No microphone");
    EXPECT_THAT(statusItem.warning(), ::testing::HasSubstr("no microphone"));
}

// What a change of the inputs, told by the sound server while Murmel is idle,
// comes to at once.
TEST_F(AppDelegateTest, InputsThatComeAndGoAreFollowedAsTheServerTellsOfThem) {
    const AudioSource usb{"usb", "USB Headset"};
    const AudioSource pci{"pci", "Built-in Audio"};
    const std::string kNoMicrophone = "\u26A0\uFE0E No microphone found: plug one in";
    const std::string kReady = "Tap Right Super to dictate \u00B7 hold to push-to-talk";
    struct Case {
        std::string name;
        std::vector<AudioSource> before;
        std::string chosen;
        std::vector<AudioSource> after;
        std::string used;               // what captures record from afterwards
        std::vector<std::string> told;  // the notifications the change brings
        std::string ticked;             // in the Microphone submenu afterwards
        std::string header;             // the menu's first line afterwards
    };
    // The case to watch is the chosen input going away as the last one. The menu ticks System
    // Default, but captures stay set to "usb", as there is no other input to turn to. Only "No
    // microphone" is told and not "Microphone not connected" as well, since the two would describe
    // one event twice.
    const std::vector<Case> cases = {
        {"the first one appears", {}, "", {usb}, "", {}, "System Default", kReady},
        {"the chosen one goes",
         {usb, pci},
         "usb",
         {pci},
         "",
         {"Microphone not connected"},
         "System Default",
         kReady},
        {"the chosen one comes back", {pci}, "usb", {usb, pci}, "usb", {}, "USB Headset", kReady},
        {"another one goes", {usb, pci}, "usb", {usb}, "usb", {}, "USB Headset", kReady},
        {"another one comes", {pci}, "", {usb, pci}, "", {}, "System Default", kReady},
        {"the last one goes",
         {pci},
         "",
         {},
         "",
         {"No microphone"},
         "System Default",
         kNoMicrophone},
        {"the chosen one goes, and with it the last",
         {usb},
         "usb",
         {},
         "usb",
         {"No microphone"},
         "System Default",
         kNoMicrophone},
        {"nothing offered changed (the default did)",
         {usb, pci},
         "",
         {usb, pci},
         "",
         {},
         "System Default",
         kReady},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes and a new controller for each case, so that a stored choice or a notice
        // already given cannot carry over. The fakes are declared first and so outlive the
        // controller that uses them.
        FakePlatform fakes;
        fakes.speech.install("en-US");
        fakes.audio.setSources(c.before);
        if (!c.chosen.empty()) {
            fakes.store.setValue("microphone", c.chosen);
        }
        AppDelegate delegate(fakes.platform());
        delegate.applicationDidFinishLaunching();
        fakes.loop.runPending();
        // The launch may already have told something, for example when the case starts without
        // inputs or without the chosen one. Only what comes after this count belongs to the
        // change.
        const std::size_t toldBefore = fakes.notifications.posted().size();

        fakes.audio.changeSources(c.after);
        fakes.loop.runPending();
        EXPECT_EQ(fakes.audio.usedSource(), c.used);
        std::vector<std::string> told;
        for (std::size_t i = toldBefore; i < fakes.notifications.posted().size(); ++i) {
            told.push_back(fakes.notifications.posted()[i].title);
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(fakes.statusItem.menu().front().title, c.header);
        EXPECT_EQ(fakes.statusItem.warning().empty(), c.header == kReady);
        fakes.statusItem.open();
        fakes.loop.runPending();
        const MenuItem* ticked = fakes.statusItem.find({"Microphone", c.ticked});
        ASSERT_NE(ticked, nullptr);
        EXPECT_TRUE(ticked->marked);
        // Opening the menu looked at the inputs once more. Finding the same state again must not
        // repeat the notification.
        EXPECT_EQ(fakes.notifications.posted().size(), toldBefore + c.told.size());
    }
}

// The last microphone going away during a dictation, whichever of the server's
// notice and the end of the capture comes first: the dictation tells the user,
// the warning shows at once, and the next press names the missing microphone
// once.
TEST_F(AppDelegateTest, TheLastMicrophoneGoingDuringADictationIsToldOnceByTheDictation) {
    for (bool noticeFirst : {true, false}) {
        SCOPED_TRACE(noticeFirst ? "notice first" : "capture ends first");
        FakePlatform fakes;
        fakes.speech.install("en-US");
        AppDelegate delegate(fakes.platform());
        delegate.applicationDidFinishLaunching();
        fakes.loop.runPending();
        // A tap of 0.1 s, so the session goes on listening after the key is up and the microphone
        // can fail in the middle of it.
        const auto press = [&] {
            fakes.keyboard.keyDown(kRightCommand);
            fakes.loop.runPending();
            fakes.loop.advance(0.1s);
            fakes.keyboard.keyUp(kRightCommand);
            fakes.loop.runPending();
        };
        press();
        ASSERT_TRUE(delegate.dictation().isListening());
        const auto notice = [&] {
            fakes.audio.changeSources({});
            fakes.loop.runPending();
        };
        const auto captureEnds = [&] {
            ASSERT_TRUE(fakes.audio.failFromThread({CaptureFailure::Kind::lost, "gone"}));
            fakes.loop.runPending();
        };
        if (noticeFirst) {
            notice();
            captureEnds();
        } else {
            captureEnds();
            notice();
        }
        fakes.loop.advance(2s);
        const auto titles = [&] {
            std::vector<std::string> told;
            for (const auto& notification : fakes.notifications.posted()) {
                told.push_back(notification.title);
            }
            return told;
        };
        // In both orders the dictation alone reports the loss. The notice from the sound server
        // puts the warning in the menu but must not add "No microphone" to the notifications.
        EXPECT_THAT(titles(), ElementsAre("Dictation stopped"));
        EXPECT_THAT(fakes.statusItem.warning(), ::testing::HasSubstr("no microphone"));

        // The first press adds "No microphone", the second adds nothing. The list of titles is
        // therefore the same after both.
        for (int attempt = 0; attempt < 2; ++attempt) {
            press();
            ASSERT_TRUE(fakes.audio.failFromThread({CaptureFailure::Kind::noDevice, "none"}));
            fakes.loop.runPending();
            EXPECT_TRUE(fakes.captionSurface.panel().isVisible());
            EXPECT_THAT(titles(), ElementsAre("Dictation stopped", "No microphone"));
            // Lets the caption run out, so that in the second round a visible caption is a new one
            // and not left over from the first.
            fakes.loop.advance(AppDelegate::kOrbMessageDuration);
        }

        fakes.audio.changeSources({{"usb", "USB Headset"}});
        fakes.loop.runPending();
        EXPECT_EQ(fakes.statusItem.warning(), "");
        EXPECT_EQ(fakes.notifications.posted().size(), 2u);
    }
}

// A change told while a listing is under way may be missing from its answer:
// the inputs are listed once more, and the stale answer tells nothing.
TEST_F(AppDelegateTest, AChangeToldDuringAListingIsListedAgain) {
    launch();
    audio.changeSources({});  // answered, not yet arrived
    // Comes before the answer to the first listing has been delivered. That answer still says "no
    // inputs". Acting on it would warn about a missing microphone although a headset is there.
    audio.changeSources({{"usb", "USB Headset"}});
    loop.runPending();
    EXPECT_EQ(statusItem.warning(), "");
    EXPECT_TRUE(notifications.posted().empty());
    statusItem.open();
    loop.runPending();
    EXPECT_NE(statusItem.find({"Microphone", "USB Headset"}), nullptr);
}

TEST_F(AppDelegateTest, BuildsWithoutAnUpdateFeedOfferNoUpdateItems) {
    launch();
    EXPECT_EQ(statusItem.find({"Check for Updates\u2026"}), nullptr);
    EXPECT_EQ(statusItem.find({"Check for Updates Automatically"}), nullptr);
}

}  // namespace
}  // namespace murmel
