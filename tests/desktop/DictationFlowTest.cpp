// The whole road of a dictation on a real desktop: Murmel runs as its own
// process with a private home, keys come from XTest, speech is played into the
// null sink that serves as the microphone, PocketSphinx recognises it, and the
// text lands in a separate receiving window that has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QRegularExpression>
#include <chrono>
#include <string>

#include "desktop/support/DesktopHarness.h"

// Xlib's macros clash with Qt's names: after every Qt header.
#include <X11/Xlib.h>

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

// Recognition of these recordings is not perfect; the bound keeps the test
// about whether the words arrive, not about the model's accuracy.
constexpr double kMaxWordErrorRate = 0.5;
// How long a speaker holds on after the last word before letting go or
// tapping again. It also lets a recogniser on a busy machine catch up with
// the audio, which the final-result grace does not wait for.
constexpr auto kPauseAfterSpeech = 800ms;

std::string settingsWithTrigger(const std::string& triggerJson) {
    QByteArray data = QByteArray::fromStdString(triggerJson).toBase64();
    return R"({"trigger":{"data":")" + data.toStdString() + R"("}})";
}

const std::string kCtrlAltSpace =
    R"({"keyCode":49,"modifiers":786432,"modifierOnly":false,"name":"Ctrl+Alt+Space"})";

class DictationFlowTest : public ::testing::Test {
protected:
    // The recording's words arrive in the receiving window within `timeout`.
    static void expectHeard(MurmelUnderTest& murmel, const Recording& speech,
                            std::chrono::milliseconds timeout) {
        ASSERT_TRUE(murmel.waitForReceivedText(timeout)) << murmel.logText();
        EXPECT_LE(wordErrorRate(speech.transcript, murmel.receivedText()), kMaxWordErrorRate)
            << "heard: " << murmel.receivedText();
    }

    XTestKeys keys;
};

TEST_F(DictationFlowTest, HoldToTalkPastesTheWordsAndGivesTheClipboardBack) {
    MurmelUnderTest murmel;
    murmel.setClipboardText("what the user had copied");
    auto speech = recording("0880");

    keys.press(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    pump(kPauseAfterSpeech);
    keys.release(keycode::rightSuper);

    expectHeard(murmel, speech, 5s);
    ASSERT_TRUE(waitUntil([&] { return murmel.clipboardText() == "what the user had copied"; }, 3s))
        << "clipboard: " << murmel.clipboardText();
}

// Sentences spoken with a pause between them land as written sentences, and a
// second dictation into the same window right after continues the text with
// a space instead of running into it.
TEST_F(DictationFlowTest, SentencesLandPunctuatedAndTwoDictationsStaySeparate) {
    TempDir dir;
    const auto speak = [&](const std::string& name, const std::string& text) {
        const auto file = dir.path() / (name + ".wav");
        Child flite("flite",
                    {"-voice", "slt", "-t", QString::fromStdString(text), "-o",
                     QString::fromStdString(file.string())},
                    QProcessEnvironment::systemEnvironment());
        EXPECT_TRUE(waitUntil([&] { return !flite.isRunning(); }, 30s));
        return file;
    };
    const auto first = speak("first", "the weather is nice today");
    const auto second = speak("second", "can you call me back");
    const auto third = speak("third", "thank you very much");
    MurmelUnderTest murmel;

    // Tapped: the dictation ends by itself after the speech, which also gives
    // a recogniser on a busy machine time to catch up.
    keys.tap(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(first);
    pump(700ms);  // the speaker's pause between the sentences
    playIntoMicrophone(second);
    ASSERT_TRUE(murmel.waitForReceivedText(15s)) << murmel.logText();
    const std::string text = murmel.receivedText();
    // Two sentences, each with a capital and its mark; the words themselves
    // are the recogniser's.
    EXPECT_TRUE(QRegularExpression(R"(^[A-Z][a-z' ]*\. [A-Z][a-z' ]*[.?]$)")
                    .match(QString::fromStdString(text))
                    .hasMatch())
        << text;
    EXPECT_LE(wordErrorRate("the weather is nice today can you call me back", text),
              kMaxWordErrorRate)
        << text;

    const auto started = [&] {
        const std::string log = murmel.logText();
        int count = 0;
        for (auto at = log.find(kStartedLine); at != std::string::npos;
             at = log.find(kStartedLine, at + 1)) {
            ++count;
        }
        return count;
    };
    keys.tap(keycode::rightSuper);
    ASSERT_TRUE(waitUntil([&] { return started() == 2; }, 5s)) << murmel.logText();
    playIntoMicrophone(third);
    ASSERT_TRUE(waitUntil([&] { return murmel.receivedText().size() > text.size(); }, 15s))
        << murmel.logText();
    const std::string added = murmel.receivedText().substr(text.size());
    EXPECT_TRUE(
        QRegularExpression(R"(^ [A-Z][a-z' ]*\.$)").match(QString::fromStdString(added)).hasMatch())
        << "added: '" << added << "'";
}

TEST_F(DictationFlowTest, TapThenSpeechEndsByItselfAfterQuiet) {
    MurmelUnderTest murmel;
    auto speech = recording("0890");

    keys.tap(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    auto speechEnded = std::chrono::steady_clock::now();

    ASSERT_TRUE(murmel.waitForReceivedText(8s)) << murmel.logText();
    auto waited = std::chrono::steady_clock::now() - speechEnded;
    EXPECT_LE(wordErrorRate(speech.transcript, murmel.receivedText()), kMaxWordErrorRate)
        << "heard: " << murmel.receivedText();
    // About two seconds of quiet end the dictation; nothing needed a key.
    EXPECT_GE(waited, 1s);
}

TEST_F(DictationFlowTest, SecondTapInsertsAtOnce) {
    MurmelUnderTest murmel;
    auto speech = recording("0880");

    keys.tap(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    pump(kPauseAfterSpeech);
    keys.tap(keycode::rightSuper);

    expectHeard(murmel, speech, 1500ms);
}

TEST_F(DictationFlowTest, TapWithSilenceInsertsNothingAndEndsAfterEightSeconds) {
    MurmelUnderTest murmel;
    const auto start = std::chrono::steady_clock::now();
    keys.tap(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kCancelledLine, 12s)) << murmel.logText();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 8s);
    // The dictation has ended by itself: speech now is not listened to.
    playIntoMicrophone(recording("0880").file);
    EXPECT_EQ(murmel.receivedText(), "");
    const std::string log = murmel.logText();
    EXPECT_EQ(log.find(kStartedLine), log.rfind(kStartedLine)) << "one dictation only";
}

TEST_F(DictationFlowTest, EscapeCancels) {
    MurmelUnderTest murmel;
    keys.tap(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(recording("0880").file);
    keys.tap(keycode::escape);
    ASSERT_TRUE(murmel.waitForLog(kCancelledLine, 5s)) << murmel.logText();
    EXPECT_EQ(murmel.receivedText(), "");
}

TEST_F(DictationFlowTest, LoneModifierUsedWithAnotherKeyCancels) {
    MurmelUnderTest murmel;
    keys.press(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(recording("0880").file);
    keys.tap(keycode::f8);  // Super+F8: a keyboard shortcut, not dictation
    pump(100ms);
    keys.release(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kCancelledLine, 5s)) << murmel.logText();
    EXPECT_EQ(murmel.receivedText(), "");
}

TEST_F(DictationFlowTest, ComboTriggerWorksTheSameWay) {
    MurmelUnderTest murmel(settingsWithTrigger(kCtrlAltSpace));
    auto speech = recording("0880");

    keys.press(keycode::leftCtrl);
    keys.press(keycode::leftAlt);
    keys.press(keycode::space);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    pump(kPauseAfterSpeech);
    keys.release(keycode::space);
    keys.release(keycode::leftAlt);
    keys.release(keycode::leftCtrl);

    expectHeard(murmel, speech, 5s);
}

TEST_F(DictationFlowTest, ComboHeldByAnotherClientIsLoggedAndToldByName) {
    // Another application holds Ctrl+Alt+Space (with and without NumLock).
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const unsigned int modifiers = ControlMask | Mod1Mask;
    for (unsigned int lock :
         {0u, static_cast<unsigned int>(Mod2Mask), static_cast<unsigned int>(LockMask),
          static_cast<unsigned int>(Mod2Mask | LockMask)}) {
        XGrabKey(other, keycode::space, modifiers | lock, DefaultRootWindow(other), True,
                 GrabModeAsync, GrabModeAsync);
    }
    XSync(other, False);

    {
        MurmelUnderTest murmel(settingsWithTrigger(kCtrlAltSpace));
        EXPECT_TRUE(murmel.waitForLog("could not register shortcut Ctrl+Alt+Space: 10", 3s))
            << murmel.logText();
        // The user is told which shortcut, without the status number.
        EXPECT_TRUE(murmel.waitForLog("warning: Shortcut Ctrl+Alt+Space is taken\n", 3s))
            << murmel.logText();
        EXPECT_TRUE(murmel.murmel().isRunning());
    }
    XCloseDisplay(other);
}

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
