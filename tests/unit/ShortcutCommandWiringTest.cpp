// The controller driven by commands (as the command line and D-Bus send them)
// instead of the key: the same dictations come out, a hidden orb rests them,
// and the state a status bar follows changes in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "support/FakePlatform.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint16_t kRightSuper = 54;

class ShortcutCommandWiringTest : public ::testing::Test, protected FakePlatform {
protected:
    ShortcutCommandWiringTest() {
        speech.install("en-US");
        keys.onPaste = [this] { pasted.push_back(pasteboard.text()); };
        app = std::make_unique<AppDelegate>(platform());
        app->onStateChange = [this](DictationState state) {
            states.emplace_back(stateName(state));
        };
        app->applicationDidFinishLaunching();
        loop.runPending();
    }

    void perform(ShortcutCommand command) {
        app->shortcut().perform(command);
        loop.runPending();
    }
    std::shared_ptr<FakeRecognition> recognition() {
        return speech.recognizer("en-US")->lastRecognition();
    }
    void hear(const std::string& text, bool final = false) {
        if (final) {
            recognition()->emitFinal(text);
        } else {
            recognition()->emitPartial(text);
        }
        loop.runPending();
    }

    std::unique_ptr<AppDelegate> app;
    std::vector<std::string> pasted;
    std::vector<std::string> states;
};

TEST_F(ShortcutCommandWiringTest, PressAndReleaseArePushToTalk) {
    perform(ShortcutCommand::press);
    hear("hello");
    loop.advance(1s);
    perform(ShortcutCommand::release);
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_EQ(app->dictationState(), DictationState::finishing);
    hear("hello world", true);
    EXPECT_THAT(pasted, ElementsAre("Hello world."));
    EXPECT_THAT(states, ElementsAre("listening", "finishing", "idle"));
}

TEST_F(ShortcutCommandWiringTest, ToggleTwiceInsertsAtTheSecond) {
    perform(ShortcutCommand::toggle);
    EXPECT_TRUE(app->dictation().isListening());
    hear("first words", true);
    loop.advance(0.5s);
    perform(ShortcutCommand::toggle);
    EXPECT_THAT(pasted, ElementsAre("First words."));
    // A final result in hand: straight from listening to idle.
    EXPECT_THAT(states, ElementsAre("listening", "idle"));
}

TEST_F(ShortcutCommandWiringTest, ToggleOnceEndsByItselfWhenQuiet) {
    perform(ShortcutCommand::toggle);
    hear("one two");
    loop.advance(1.9s);
    EXPECT_TRUE(app->dictation().isListening());
    loop.advance(0.4s);
    EXPECT_FALSE(app->dictation().isListening());
    loop.advance(0.6s);
    EXPECT_THAT(pasted, ElementsAre("One two."));
    EXPECT_THAT(states, ElementsAre("listening", "finishing", "idle"));
}

TEST_F(ShortcutCommandWiringTest, CancelDiscardsWithoutFinishing) {
    perform(ShortcutCommand::toggle);
    hear("never mind");
    perform(ShortcutCommand::cancel);
    loop.advance(5s);
    EXPECT_THAT(pasted, IsEmpty());
    EXPECT_THAT(states, ElementsAre("listening", "idle"));
}

TEST_F(ShortcutCommandWiringTest, HoldWithNothingHeardEndsIdleWithoutText) {
    perform(ShortcutCommand::press);
    loop.advance(1s);
    perform(ShortcutCommand::release);
    loop.advance(1s);  // no final result: the grace runs out with no text
    EXPECT_THAT(pasted, IsEmpty());
    EXPECT_THAT(states, ElementsAre("listening", "finishing", "idle"));
}

TEST_F(ShortcutCommandWiringTest, KeyAndCommandsShareOnePress) {
    keyboard.keyDown(kRightSuper);
    loop.runPending();
    hear("by key");
    loop.advance(1s);
    perform(ShortcutCommand::release);  // ends the key's hold
    hear("by key", true);
    EXPECT_THAT(pasted, ElementsAre("By key."));
    keyboard.keyUp(kRightSuper);  // that press is over: nothing more
    loop.advance(3s);
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_THAT(pasted, ElementsAre("By key."));
}

// Commands that make no sense at the moment never leave Murmel listening.
TEST_F(ShortcutCommandWiringTest, CommandsOutOfPlaceChangeNothing) {
    perform(ShortcutCommand::release);  // no press before it
    perform(ShortcutCommand::cancel);   // nothing to cancel
    EXPECT_FALSE(app->dictation().isListening());

    app->hideOrb();  // the user has put Murmel aside: the commands rest too
    for (auto command : {ShortcutCommand::toggle, ShortcutCommand::press, ShortcutCommand::release,
                         ShortcutCommand::press}) {
        perform(command);
        EXPECT_FALSE(app->dictation().isListening());
    }
    loop.advance(1s);
    perform(ShortcutCommand::release);
    loop.advance(10s);
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_THAT(states, IsEmpty());

    app->showOrb();
    perform(ShortcutCommand::toggle);
    EXPECT_TRUE(app->dictation().isListening());
}

TEST_F(ShortcutCommandWiringTest, HidingTheOrbWhileListeningEndsIdle) {
    perform(ShortcutCommand::press);
    hear("half a thought");
    app->hideOrb();
    loop.runPending();
    perform(ShortcutCommand::release);
    loop.advance(3s);
    EXPECT_THAT(pasted, IsEmpty());
    EXPECT_THAT(states, ElementsAre("listening", "idle"));
}

}  // namespace
}  // namespace murmel
