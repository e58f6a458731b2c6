// Left Ctrl as the shortcut on a real desktop: the Control key that Murmel
// presses for its own paste is the shortcut key itself. Murmel runs as its own
// process, keys come from XTest, speech is played into the null sink that
// serves as the microphone, and the sound server reports every recording that
// Murmel opens and closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>

#include "desktop/support/DesktopHarness.h"

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

// How long the speaker keeps the key down after the last word: long enough
// for a recogniser on a busy machine to catch up with the audio.
constexpr auto kHoldAfterSpeech = 3s;

const std::string kLeftCtrl =
    R"({"keyCode":59,"modifiers":0,"modifierOnly":true,"name":"Left Ctrl"})";

std::string settings(const std::string& triggerJson, bool sounds) {
    const QByteArray data = QByteArray::fromStdString(triggerJson).toBase64();
    return R"({"trigger":{"data":")" + data.toStdString() + R"("},"sounds":)" +
           (sounds ? "true" : "false") + "}";
}

// The recordings (record streams) opened and closed and the playbacks started
// on the sound server, as its event subscription reports them.
class SoundServerEvents {
public:
    SoundServerEvents()
        : events_("pactl", {"subscribe"}, QProcessEnvironment::systemEnvironment()) {
        // Subscribed once a client that connects afterwards is reported.
        if (!waitUntil([&] { return sync(); }, 10s)) {
            throw std::runtime_error("pactl subscribe reports nothing");
        }
    }

    // Reads what the server reported up to now: connects one more client and
    // waits for its report, which the server sends after every earlier event.
    bool sync() {
        QProcess client;
        client.start("pactl", {"info"});
        client.waitForFinished(5000);
        static const QRegularExpression index("Client Index: (\\d+)");
        const auto match = index.match(QString::fromUtf8(client.readAllStandardOutput()));
        if (!match.hasMatch()) {
            return false;
        }
        const QString marker = "Event 'new' on client #" + match.captured(1) + "\n";
        if (!waitUntil([&] { return events_.output().contains(marker); }, 5s)) {
            return false;
        }
        synced_ = events_.output().left(events_.output().indexOf(marker));
        return true;
    }

    // As of the last sync.
    int opened() const { return synced_.count("Event 'new' on source-output"); }
    int closed() const { return synced_.count("Event 'remove' on source-output"); }
    int playbacks() const { return synced_.count("Event 'new' on sink-input"); }
    std::string events() const { return synced_.toStdString(); }

    bool waitForOpened(int count, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return sync() && opened() >= count; }, timeout);
    }
    bool waitForClosed(int count, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return sync() && closed() >= count; }, timeout);
    }
    bool waitForPlaybacks(int count, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return sync() && playbacks() >= count; }, timeout);
    }

private:
    Child events_;
    QString synced_;
};

// A speaker of its own for Murmel's sounds while it lives: a null sink made the
// default output of the processes started meanwhile. (The default sink is the
// microphone's source here; a real speaker does not play into the microphone.)
class SoundOutput {
public:
    SoundOutput() {
        QProcess load;
        load.start("pactl", {"load-module", "module-null-sink", "sink_name=murmel_sounds"});
        load.waitForFinished(5000);
        module_ = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
        if (module_.isEmpty()) {
            throw std::runtime_error("no sink for the sounds");
        }
        ::setenv("PULSE_SINK", "murmel_sounds", 1);
    }
    ~SoundOutput() {
        ::unsetenv("PULSE_SINK");
        QProcess::execute("pactl", {"unload-module", module_});
    }
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

private:
    QString module_;
};

class LeftCtrlShortcutTest : public testing::TestWithParam<bool> {
protected:
    XTestKeys keys;
};

// Two dictations in a row, each with Left Ctrl held while speaking. Were
// Murmel's own Control taken for the shortcut, its paste would open a
// recording of its own: with sounds on, the user would hear a dictation start
// and end. The user's second press comes after the first paste in the
// server's order, so once the second text has arrived every recording that
// the first paste opened has been reported.
TEST_P(LeftCtrlShortcutTest, EachDictationOpensOneRecordingAndItsPasteNoOther) {
    const bool sounds = GetParam();
    SoundOutput speaker;
    SoundServerEvents server;
    MurmelUnderTest murmel(settings(kLeftCtrl, sounds));

    std::string before;
    int dictations = 0;
    for (const char* name : {"0880", "0930"}) {
        SCOPED_TRACE(name);
        ++dictations;
        keys.press(keycode::leftCtrl);
        ASSERT_TRUE(server.waitForOpened(dictations, 5s)) << murmel.logText();
        playIntoMicrophone(recording(name).file);
        pump(kHoldAfterSpeech);
        keys.release(keycode::leftCtrl);
        ASSERT_TRUE(waitUntil([&] { return murmel.receivedText().size() > before.size(); }, 10s))
            << "the dictation's words never arrived; log: " << murmel.logText()
            << (server.sync() ? "\nrecordings:\n" + server.events() : "");
        before = murmel.receivedText();

        ASSERT_TRUE(server.waitForClosed(dictations, 5s)) << server.events();
        EXPECT_EQ(server.opened(), dictations)
            << "recordings opened for " << dictations << " dictations:\n"
            << server.events();
    }
    EXPECT_EQ(server.closed(), dictations) << server.events();
    // The speech played into the microphone, and with sounds on one sound
    // when each dictation starts and one when it ends.
    const int playbacks = dictations + (sounds ? 2 * dictations : 0);
    EXPECT_TRUE(server.waitForPlaybacks(playbacks, 5s)) << server.events();
    EXPECT_EQ(server.playbacks(), playbacks) << server.events();
}

INSTANTIATE_TEST_SUITE_P(Sounds, LeftCtrlShortcutTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "On" : "Off";
                         });

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
