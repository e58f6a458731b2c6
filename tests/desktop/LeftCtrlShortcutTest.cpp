// Left Ctrl as the shortcut on a real desktop: the Control key that Murmel
// presses for its own paste is the shortcut key itself. Murmel runs as its own
// process, keys come from XTest, speech is played into the null sink that
// serves as the microphone, and the sound server reports every recording that
// Murmel opens and closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <chrono>
#include <string>

#include "desktop/support/DesktopHarness.h"

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

constexpr double kMaxWordErrorRate = 0.5;
constexpr auto kPauseAfterSpeech = 800ms;

const std::string kLeftCtrl =
    R"({"keyCode":59,"modifiers":0,"modifierOnly":true,"name":"Left Ctrl"})";

std::string settings(const std::string& triggerJson, bool sounds) {
    const QByteArray data = QByteArray::fromStdString(triggerJson).toBase64();
    return R"({"trigger":{"data":")" + data.toStdString() + R"("},"sounds":)" +
           (sounds ? "true" : "false") + "}";
}

// The recordings (record streams) opened and closed on the sound server, as
// its event subscription reports them.
class Recordings {
public:
    Recordings() : events_("pactl", {"subscribe"}, QProcessEnvironment::systemEnvironment()) {
        // Subscribed once a new client of the server is reported.
        const bool subscribed = waitUntil(
            [&] {
                QProcess::execute("pactl", {"info"});
                return events_.output().contains("on client");
            },
            10s);
        if (!subscribed) {
            throw std::runtime_error("pactl subscribe reports nothing");
        }
    }

    int opened() { return events_.output().count("Event 'new' on source-output"); }
    int closed() { return events_.output().count("Event 'remove' on source-output"); }

    bool waitForOpened(int count, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return opened() >= count; }, timeout);
    }
    bool waitForClosed(int count, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return closed() >= count; }, timeout);
    }

private:
    Child events_;
};

enum class Way { hold, tap };

struct Case {
    const char* name;
    Way way;
    bool sounds;
};

class LeftCtrlShortcutTest : public testing::TestWithParam<Case> {
protected:
    XTestKeys keys;
};

// Two dictations in a row. Were Murmel's own Control taken for the shortcut,
// its paste would start a dictation of its own: the user's next press would
// only end that one, and the second text would never arrive.
TEST_P(LeftCtrlShortcutTest, EachDictationOpensOneRecordingAndItsPasteNoOther) {
    const Case& c = GetParam();
    Recordings recordings;
    MurmelUnderTest murmel(settings(kLeftCtrl, c.sounds));

    std::string before;
    int dictations = 0;
    for (const char* name : {"0880", "0930"}) {
        SCOPED_TRACE(name);
        const Recording speech = recording(name);
        ++dictations;
        if (c.way == Way::hold) {
            keys.press(keycode::leftCtrl);
        } else {
            keys.tap(keycode::leftCtrl);
        }
        ASSERT_TRUE(recordings.waitForOpened(dictations, 5s)) << murmel.logText();
        playIntoMicrophone(speech.file);
        pump(kPauseAfterSpeech);
        if (c.way == Way::hold) {
            keys.release(keycode::leftCtrl);
        }
        // A tap ends by itself after about two seconds of quiet.
        ASSERT_TRUE(waitUntil([&] { return murmel.receivedText().size() > before.size(); }, 8s))
            << "the dictation's words never arrived; log: " << murmel.logText();
        const std::string heard = murmel.receivedText().substr(before.size());
        EXPECT_LE(wordErrorRate(speech.transcript, heard), kMaxWordErrorRate) << "heard: " << heard;
        before = murmel.receivedText();

        ASSERT_TRUE(recordings.waitForClosed(dictations, 5s));
        EXPECT_EQ(recordings.opened(), dictations)
            << "recordings opened for " << dictations << " dictations";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, LeftCtrlShortcutTest,
                         testing::Values(Case{"HoldWithoutSounds", Way::hold, false},
                                         Case{"HoldWithSounds", Way::hold, true},
                                         Case{"TapWithSounds", Way::tap, true}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
