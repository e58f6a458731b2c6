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
#include <ostream>
#include <stdexcept>
#include <string>

#include "desktop/support/DesktopHarness.h"

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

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
    std::string events() const { return synced_.toStdString(); }

    bool waitForOpened(int count, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return sync() && opened() >= count; }, timeout);
    }
    bool waitForClosed(int count, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return sync() && closed() >= count; }, timeout);
    }

private:
    Child events_;
    QString synced_;
};

class LeftCtrlShortcutTest : public testing::TestWithParam<bool> {
protected:
    XTestKeys keys;
};

// Two dictations in a row, each a tap of Left Ctrl that ends by itself when
// the speech is over (the recogniser may lag on a busy machine; the quiet
// rule waits for its last words). Were Murmel's own Control taken for the
// shortcut, its paste would open a recording of its own: the user would hear
// a dictation start and end with sounds on. The user's second tap comes after
// the first paste in the server's order, so once the second text has arrived
// every recording that the first paste opened has been reported.
TEST_P(LeftCtrlShortcutTest, EachDictationOpensOneRecordingAndItsPasteNoOther) {
    const bool sounds = GetParam();
    Recordings recordings;
    MurmelUnderTest murmel(settings(kLeftCtrl, sounds));

    std::string before;
    int dictations = 0;
    for (const char* name : {"0880", "0930"}) {
        SCOPED_TRACE(name);
        ++dictations;
        keys.tap(keycode::leftCtrl);
        ASSERT_TRUE(recordings.waitForOpened(dictations, 5s)) << murmel.logText();
        playIntoMicrophone(recording(name).file);
        ASSERT_TRUE(waitUntil([&] { return murmel.receivedText().size() > before.size(); }, 30s))
            << "the dictation's words never arrived; log: " << murmel.logText();
        before = murmel.receivedText();

        ASSERT_TRUE(recordings.waitForClosed(dictations, 5s)) << recordings.events();
        EXPECT_EQ(recordings.opened(), dictations)
            << "recordings opened for " << dictations << " dictations:\n"
            << recordings.events();
    }
    EXPECT_EQ(recordings.closed(), dictations) << recordings.events();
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
