// The controller driven by commands (as the command line and D-Bus send them)
// instead of the key: the same dictations come out, a hidden orb rests them,
// and the state a status bar follows changes in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeAppDialogs.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCaptionSurface.h"
#include "platform/fake/FakeGlobalKeyboard.h"
#include "platform/fake/FakeHttpClient.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeNotifications.h"
#include "platform/fake/FakeOrbCanvas.h"
#include "platform/fake/FakeOverlayPanel.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeRecorderWindow.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeSoundPlayer.h"
#include "platform/fake/FakeSpeechRecognition.h"
#include "platform/fake/FakeStatusItem.h"
#include "platform/fake/FakeSystemEvents.h"
#include "platform/fake/FakeUrlOpener.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/fake/VirtualRunLoop.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint16_t kRightSuper = 54;

class ShortcutCommandWiringTest : public ::testing::Test {
protected:
    ShortcutCommandWiringTest() {
        speech.install("en-US");
        keys.onPaste = [this] { pasted.push_back(pasteboard.text()); };
        app = std::make_unique<AppDelegate>(Platform{loop,
                                                     loop,
                                                     store,
                                                     audio,
                                                     speech,
                                                     keyboard,
                                                     pasteboard,
                                                     keys,
                                                     sounds,
                                                     orbPanel,
                                                     orbCanvas,
                                                     captionSurface,
                                                     screens,
                                                     systemEvents,
                                                     recorderWindow,
                                                     statusItem,
                                                     loginItems,
                                                     dialogs,
                                                     alerts,
                                                     http,
                                                     notifications,
                                                     urlOpener,
                                                     {"", "", "", "en_US.UTF-8"},
                                                     "",
                                                     "0.1.0"});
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

    VirtualRunLoop loop;
    MemoryPreferencesStore store;
    FakeAudioInput audio;
    FakeSpeechRecognition speech;
    FakeGlobalKeyboard keyboard;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    FakeSoundPlayer sounds;
    FakeOverlayPanel orbPanel;
    FakeOrbCanvas orbCanvas;
    FakeCaptionSurface captionSurface;
    FakeScreens screens{{Screen{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}}}};
    FakeSystemEvents systemEvents;
    FakeRecorderWindow recorderWindow;
    FakeStatusItem statusItem;
    FakeLoginItems loginItems;
    FakeAppDialogs dialogs;
    FakeAlerts alerts;
    FakeHttpClient http;
    FakeNotifications notifications;
    FakeUrlOpener urlOpener;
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
    EXPECT_THAT(pasted, ElementsAre("hello world"));
    EXPECT_THAT(states, ElementsAre("listening", "finishing", "idle"));
}

TEST_F(ShortcutCommandWiringTest, ToggleTwiceInsertsAtTheSecond) {
    perform(ShortcutCommand::toggle);
    EXPECT_TRUE(app->dictation().isListening());
    hear("first words", true);
    loop.advance(0.5s);
    perform(ShortcutCommand::toggle);
    EXPECT_THAT(pasted, ElementsAre("first words"));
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
    EXPECT_THAT(pasted, ElementsAre("one two"));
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
    EXPECT_THAT(pasted, ElementsAre("by key"));
    keyboard.keyUp(kRightSuper);  // that press is over: nothing more
    loop.advance(3s);
    EXPECT_FALSE(app->dictation().isListening());
    EXPECT_THAT(pasted, ElementsAre("by key"));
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
