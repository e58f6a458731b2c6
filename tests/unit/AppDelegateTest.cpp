#include "app/AppDelegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeGlobalKeyboard.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeSoundPlayer.h"
#include "platform/fake/FakeSpeechRecognition.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/fake/VirtualRunLoop.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint16_t kRightCommand = 54;
constexpr std::uint16_t kEscape = 53;
constexpr std::uint16_t kLetterA = 0;

// The controller over fakes: a virtual-time run loop, an in-memory store, and
// keyboard, microphone, recogniser, clipboard and sounds the test drives.
class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() { speech.install("en-US"); }

    void launch() {
        app = std::make_unique<AppDelegate>(Platform{loop, loop, store, audio, speech, keyboard,
                                                     pasteboard, keys, sounds,
                                                     LocaleEnvironment{"", "", "", "en_US.UTF-8"}});
        app->applicationDidFinishLaunching();
        loop.runPending();
    }

    // The right Super key going down and up `held` seconds later.
    void pressShortcut() {
        keyboard.keyDown(kRightCommand);
        loop.runPending();
    }
    void releaseShortcut(Seconds after) {
        loop.advance(after);
        keyboard.keyUp(kRightCommand);
        loop.runPending();
    }

    std::shared_ptr<FakeRecognition> recognition() {
        return speech.recognizer("en-US")->lastRecognition();
    }

    std::string pasted() const { return pastedTexts.empty() ? "" : pastedTexts.back(); }

    VirtualRunLoop loop;
    MemoryPreferencesStore store;
    FakeAudioInput audio;
    FakeSpeechRecognition speech;
    FakeGlobalKeyboard keyboard;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    FakeSoundPlayer sounds;
    std::unique_ptr<AppDelegate> app;
    std::vector<std::string> pastedTexts;

    void SetUp() override {
        keys.onPaste = [this] { pastedTexts.push_back(pasteboard.text()); };
    }
};

TEST_F(AppDelegateTest, LaunchArmsTheStoredShortcutWithoutWritingSettings) {
    launch();
    EXPECT_TRUE(keyboard.isMonitoring());
    ASSERT_TRUE(app->shortcut().trigger().has_value());
    EXPECT_EQ(app->shortcut().trigger()->keyCode, kRightCommand);
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_EQ(store.size(), 0u);
}

TEST_F(AppDelegateTest, HoldIsPushToTalk) {
    launch();
    pressShortcut();
    ASSERT_TRUE(app->dictation().isListening());
    recognition()->emitPartial("hello");
    loop.runPending();
    releaseShortcut(1.5s);
    EXPECT_FALSE(app->dictation().isListening());
    recognition()->emitFinal("hello world");
    loop.runPending();
    EXPECT_EQ(pasted(), "hello world");
}

TEST_F(AppDelegateTest, TapListensUntilQuietThenInserts) {
    launch();
    pressShortcut();
    releaseShortcut(0.1s);
    EXPECT_TRUE(app->dictation().isListening());
    recognition()->emitPartial("one two");
    loop.runPending();
    loop.advance(1.9s);
    EXPECT_TRUE(app->dictation().isListening());
    loop.advance(0.4s);  // more than 2 s since the last new words
    EXPECT_FALSE(app->dictation().isListening());
    loop.advance(0.6s);  // no final result: the partial text after the grace
    EXPECT_EQ(pasted(), "one two");
}

TEST_F(AppDelegateTest, SecondTapInsertsAndItsReleaseDoesNothing) {
    launch();
    pressShortcut();
    releaseShortcut(0.1s);
    recognition()->emitFinal("first words");
    loop.runPending();
    loop.advance(0.5s);
    pressShortcut();  // the second tap stops the dictation at once
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_EQ(pasted(), "first words");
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
    loop.advance(10s);
    EXPECT_THAT(pastedTexts, IsEmpty());
}

TEST_F(AppDelegateTest, TapWithSilenceEndsAfterEightSecondsWithoutInserting) {
    launch();
    pressShortcut();
    releaseShortcut(0.1s);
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
    app->settings().setPlaysSounds(true);  // switched on during the dictation
    keyboard.keyDown(kEscape);             // a cancel is audible too
    loop.runPending();
    EXPECT_THAT(sounds.played(), ElementsAre("Pop"));
    keyboard.keyUp(kEscape);
    releaseShortcut(0.1s);
    pressShortcut();
    EXPECT_THAT(sounds.played(), ElementsAre("Pop", "Tink"));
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
    EXPECT_EQ(pasteboard.text(), "kept");
}

TEST_F(AppDelegateTest, LanguageStoredAtFirstUseIsTheSessionLanguage) {
    speech.install("de-DE");
    app = std::make_unique<AppDelegate>(Platform{loop, loop, store, audio, speech, keyboard,
                                                 pasteboard, keys, sounds, LocaleEnvironment{}});
    app->settings().setLanguage("de-DE");
    app->applicationDidFinishLaunching();
    pressShortcut();
    EXPECT_TRUE(app->dictation().isListening());
    EXPECT_NE(speech.recognizer("de-DE")->lastRecognition(), nullptr);
}

}  // namespace
}  // namespace murmel
