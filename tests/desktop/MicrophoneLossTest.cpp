// A microphone that goes away, on a real sound server of the test's own: the
// server killed, the source unloaded, the server stopped (SIGSTOP). First the
// PulseAudio capture alone, then the whole program: the dictation ends with
// the words heard so far, the user is told, and the next one works once a
// source is back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "menubar/Problem.h"
#include "platform/pulse/PulseAudioCapture.h"

namespace murmel {

// A notification server on the session bus that records what it is asked.
class MicrophoneNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString summary;
        QString body;
        QStringList actions;
    };
    std::vector<Notification> notifications;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    uint Notify(const QString& /*appName*/, uint replacesId, const QString& /*icon*/,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& /*hints*/, int /*timeout*/) {
        notifications.push_back({summary, body, actions});
        return replacesId != 0 ? replacesId : static_cast<uint>(notifications.size());
    }
    void CloseNotification(uint /*id*/) {}
};

namespace {

using namespace std::chrono_literals;
using desktop::Child;
using desktop::MurmelUnderTest;
using desktop::pump;
using desktop::TempDir;
using desktop::waitUntil;

// A PulseAudio server of the test's own whose default source is the monitor
// of a null sink, so that what is played into the sink is what Murmel hears.
class SoundServer {
public:
    SoundServer() {
        socket_ = (folder_.path() / "native").string();
        desktop::writeFile(
            folder_.path() / "server.pa",
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_ + "\n");
        start();
    }
    ~SoundServer() {
        if (daemon_ && stopped_) {
            ::kill(static_cast<pid_t>(daemon_->pid()), SIGCONT);
        }
        daemon_.reset();
    }

    QString address() const { return QString::fromStdString("unix:" + socket_); }

    // Starts the server with its source and waits until it answers.
    void start() {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_RUNTIME_PATH",
                           QString::fromStdString((folder_.path() / "runtime").string()));
        environment.insert("PULSE_STATE_PATH",
                           QString::fromStdString((folder_.path() / "state").string()));
        // The desktop's own server holds the D-Bus name; this one needs none.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("DISPLAY");
        daemon_ = std::make_unique<Child>(
            "pulseaudio",
            QStringList{"-n", "-F", QString::fromStdString((folder_.path() / "server.pa").string()),
                        "--exit-idle-time=-1", "--daemonize=no", "--disallow-exit",
                        "--use-pid-file=no", "--log-target=stderr", "--log-level=error"},
            environment);
        if (!waitUntil([&] { return pactl({"info"}).has_value(); }, 10s)) {
            throw std::runtime_error("the test's sound server did not start: " +
                                     daemon_->output().toStdString());
        }
        loadSource();
    }
    void kill() {
        ::kill(static_cast<pid_t>(daemon_->pid()), SIGKILL);
        waitUntil([&] { return !daemon_->isRunning(); }, 5s);
    }
    void pause() {
        ::kill(static_cast<pid_t>(daemon_->pid()), SIGSTOP);
        stopped_ = true;
    }
    void resume() {
        ::kill(static_cast<pid_t>(daemon_->pid()), SIGCONT);
        stopped_ = false;
    }
    // The null sink, and with it the only source.
    void loadSource() {
        auto index = pactl({"load-module", "module-null-sink", "sink_name=murmel_speaker",
                            "rate=16000", "channels=1"});
        if (!index) {
            throw std::runtime_error("could not load the null sink");
        }
        sinkModule_ = index->trimmed();
        pactl({"set-default-source", "murmel_speaker.monitor"});
    }
    bool unloadSource() { return pactl({"unload-module", sinkModule_}).has_value(); }

    // Plays `file` into the null sink; the player stops with the object.
    std::unique_ptr<Child> play(const std::filesystem::path& file) const {
        return std::make_unique<Child>(
            "paplay",
            QStringList{"--server=" + address(), "--device=murmel_speaker", "--latency-msec=20",
                        QString::fromStdString(file.string())},
            QProcessEnvironment::systemEnvironment());
    }

    // What pactl printed, or nothing when it failed.
    std::optional<QString> pactl(QStringList arguments) const {
        QProcess process;
        process.start("pactl", QStringList{"--server=" + address()} + arguments);
        if (!process.waitForFinished(5000) || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished(1000);
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    TempDir folder_;
    std::string socket_;
    std::unique_ptr<Child> daemon_;
    QString sinkModule_;
    bool stopped_ = false;
};

// What a capture reported, from its audio thread.
class CaptureEvents {
public:
    AudioCapture::Tap tap() {
        return [this](const float*, std::size_t) {
            std::lock_guard lock(mutex_);
            ++buffers_;
            changed_.notify_all();
        };
    }
    AudioCapture::FailureHandler onFailure() {
        return [this](const CaptureFailure& failure) {
            std::lock_guard lock(mutex_);
            failures_.push_back(failure);
            changed_.notify_all();
        };
    }
    bool waitForBuffers(int count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return buffers_ >= count; });
    }
    std::optional<CaptureFailure> waitForFailure(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !failures_.empty(); })) {
            return std::nullopt;
        }
        return failures_.front();
    }
    int buffers() const {
        std::lock_guard lock(mutex_);
        return buffers_;
    }
    std::size_t failureCount() const {
        std::lock_guard lock(mutex_);
        return failures_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int buffers_ = 0;
    std::vector<CaptureFailure> failures_;
};

// The capture alone: each way of losing the source ends it with `lost`, no
// buffer comes afterwards, and a new capture works once a source is back.
TEST(MicrophoneLossCaptureTest, EveryWayOfLosingTheSourceIsReportedOnceAsLost) {
    struct Case {
        std::string name;
        std::function<void(SoundServer&)> lose;
        std::function<void(SoundServer&)> restore;
    };
    const std::vector<Case> cases = {
        {"server killed", [](SoundServer& server) { server.kill(); },
         [](SoundServer& server) { server.start(); }},
        {"source unloaded", [](SoundServer& server) { ASSERT_TRUE(server.unloadSource()); },
         [](SoundServer& server) { server.loadSource(); }},
        {"server stopped", [](SoundServer& server) { server.pause(); },
         [](SoundServer& server) { server.resume(); }},
    };
    SoundServer server;
    const QByteArray sharedServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.address().toUtf8());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureEvents events;
        PulseAudioCapture capture;
        ASSERT_TRUE(capture.start(events.tap(), events.onFailure()).ok());
        ASSERT_TRUE(events.waitForBuffers(3, 5000ms))
            << (events.failureCount() > 0 ? events.waitForFailure(0ms)->reason : "no failure");
        ASSERT_EQ(events.failureCount(), 0u);

        c.lose(server);
        auto failure = events.waitForFailure(10000ms);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, CaptureFailure::Kind::lost) << failure->reason;
        const int buffers = events.buffers();
        capture.stop();
        EXPECT_EQ(events.buffers(), buffers) << "nothing after the failure";
        EXPECT_EQ(events.failureCount(), 1u);

        c.restore(server);
        CaptureEvents again;
        ASSERT_TRUE(capture.start(again.tap(), again.onFailure()).ok());
        EXPECT_TRUE(again.waitForBuffers(3, 5000ms)) << "a new capture records";
        capture.stop();
        EXPECT_EQ(again.failureCount(), 0u);
    }
    qputenv("PULSE_SERVER", sharedServer);
}

// The whole program, with a notification server on the session bus.
class MicrophoneLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(notifier.isConnected());
        ASSERT_TRUE(notifier.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                            &notifications, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(notifier.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override {
        notifier.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        notifier.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier"));
    }

    QProcessEnvironment murmelEnvironment() const {
        QProcessEnvironment environment;
        environment.insert("PULSE_SERVER", sound.address());
        return environment;
    }

    // Murmel has shown its orb: the launch routine, shortcut included, is done.
    static bool waitForOrb() {
        auto output = [](const QStringList& arguments) {
            QProcess info;
            info.start("xwininfo", arguments);
            info.waitForFinished(5000);
            return QString::fromUtf8(info.readAllStandardOutput());
        };
        const QRegularExpression murmelWindow(R"(^\s*(0x[0-9a-f]+) "Murmel": \("murmel")",
                                              QRegularExpression::MultilineOption);
        return waitUntil(
            [&] {
                auto windows = murmelWindow.globalMatch(output({"-root", "-tree"}));
                while (windows.hasNext()) {
                    if (output({"-id", windows.next().captured(1)}).contains("IsViewable")) {
                        return true;
                    }
                }
                return false;
            },
            20s);
    }

    // Waits until Murmel records from the server.
    void waitForRecording() {
        ASSERT_TRUE(waitUntil([&] { return isRecording(); }, 10s))
            << "Murmel did not start recording";
    }
    bool isRecording() const {
        auto outputs = sound.pactl({"list", "short", "source-outputs"});
        return outputs && !outputs->trimmed().isEmpty();
    }

    // The user is told, once, and the notification offers nothing to open.
    void expectToldOnce(const QString& summary, const QString& body) {
        ASSERT_TRUE(waitUntil([&] { return !notifications.notifications.empty(); }, 10s));
        pump(200ms);
        ASSERT_EQ(notifications.notifications.size(), 1u);
        const auto& told = notifications.notifications[0];
        EXPECT_EQ(told.summary, summary);
        EXPECT_EQ(told.body, body);
        EXPECT_TRUE(told.actions.isEmpty());
        notifications.notifications.clear();
    }

    // The source is lost in the middle of a sentence while the user holds the
    // shortcut. The dictation ends and says so; a tap while there is no
    // source starts a new one (so the first had ended), which ends at once and
    // says there is no microphone; once the source is back, dictation works as
    // before and nothing more is said. A held key
    // keeps a busy machine's slow recogniser from ending the dictation by
    // quiet before the loss. Which words are inserted after a loss, and what
    // a tap does with the level, are the unit tests' (the recogniser's final
    // result may come after the grace period on a busy machine).
    void loseTheSourceMidDictation(const std::function<void()>& lose,
                                   const std::function<void()>& restore) {
        MurmelUnderTest murmel({}, {}, murmelEnvironment());
        ASSERT_TRUE(waitForOrb());
        keys.press(desktop::keycode::rightSuper);
        waitForRecording();
        auto speaker = sound.play(desktop::recording("0870").file);  // 7 s of speech
        pump(4500ms);
        ASSERT_TRUE(isRecording()) << "the dictation still runs when the source goes";
        lose();

        ASSERT_TRUE(murmel.waitForLog("microphone lost: ", 10s)) << murmel.logText();
        expectToldOnce("Dictation stopped",
                       "The microphone went away. Words heard before that are inserted.");
        speaker.reset();
        keys.release(desktop::keycode::rightSuper);
        pump(300ms);

        keys.tap(desktop::keycode::rightSuper);
        ASSERT_TRUE(murmel.waitForLog("no audio input device", 10s)) << murmel.logText();
        // No source at all: a condition that lasts, told once until it is gone.
        expectToldOnce("No microphone", QString::fromStdString(Problem::noMicrophone().message));

        restore();
        const std::string before = murmel.receivedText();
        keys.tap(desktop::keycode::rightSuper);  // listens until quiet
        waitForRecording();
        auto speech = desktop::recording("0880");
        auto player = sound.play(speech.file);
        ASSERT_TRUE(waitUntil([&] { return murmel.receivedText().size() > before.size(); }, 30s))
            << murmel.logText();
        // Words of the sentence (a busy machine may deliver only its start).
        const std::string added = murmel.receivedText().substr(before.size());
        EXPECT_LT(desktop::wordErrorRate(speech.transcript, added), 1.0) << "heard: " << added;
        EXPECT_TRUE(notifications.notifications.empty());
    }

    MicrophoneNotificationServer notifications;
    QDBusConnection notifier =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifier"));
    SoundServer sound;
    desktop::XTestKeys keys;
};

// A sound server without any source when Murmel starts: the user is told at
// once, without a dictation, and the warning goes when a source appears.
TEST_F(MicrophoneLossTest, NoSourceAtStartIsToldAtOnceAndTakenBackWhenOneAppears) {
    ASSERT_TRUE(sound.unloadSource());
    MurmelUnderTest murmel({}, {}, murmelEnvironment());
    expectToldOnce("No microphone", QString::fromStdString(Problem::noMicrophone().message));
    EXPECT_THAT(murmel.logText(), ::testing::HasSubstr("No microphone"));

    sound.loadSource();
    ASSERT_TRUE(murmel.waitForLog("No microphone: solved", 20s)) << murmel.logText();
    EXPECT_TRUE(notifications.notifications.empty());
}

// While Murmel is idle the server tells it of sources that come and go, and
// nothing else makes it look (no key is pressed, no menu opened): the chosen
// source going falls back to the default and says so, the last one going says
// there is no microphone, and one coming back takes the warning away.
TEST_F(MicrophoneLossTest, SourcesComingAndGoingWhileIdleAreFollowedAtOnce) {
    const auto second =
        sound.pactl({"load-module", "module-null-sink", "sink_name=murmel_second", "rate=16000",
                     "channels=1", "sink_properties=device.description=Second"});
    ASSERT_TRUE(second.has_value());
    MurmelUnderTest murmel(R"({"microphone":"murmel_second.monitor"})", {}, murmelEnvironment());
    ASSERT_TRUE(murmel.waitForLog("Monitor of Second", 20s)) << murmel.logText();

    ASSERT_TRUE(sound.pactl({"unload-module", second->trimmed()}).has_value());
    expectToldOnce("Microphone not connected",
                   "Monitor of Second is not connected. Murmel listens to the system default "
                   "microphone until it is back.");

    ASSERT_TRUE(sound.unloadSource());
    expectToldOnce("No microphone", QString::fromStdString(Problem::noMicrophone().message));

    sound.loadSource();
    ASSERT_TRUE(murmel.waitForLog("No microphone: solved", 20s)) << murmel.logText();
    EXPECT_TRUE(notifications.notifications.empty());
}

// The sound server dies while Murmel is idle and comes back: the user is told
// there is no microphone, and the warning goes once the server is back, with
// no key pressed and no menu opened in between.
TEST_F(MicrophoneLossTest, ARestartedServerIsFoundAgainByItself) {
    MurmelUnderTest murmel({}, {}, murmelEnvironment());
    ASSERT_TRUE(murmel.waitForLog("microphones: ", 20s)) << murmel.logText();

    sound.kill();
    expectToldOnce("No microphone", QString::fromStdString(Problem::noMicrophone().message));

    sound.start();
    ASSERT_TRUE(murmel.waitForLog("No microphone: solved", 60s)) << murmel.logText();
    EXPECT_TRUE(murmel.murmel().isRunning());
    EXPECT_TRUE(notifications.notifications.empty());
}

TEST_F(MicrophoneLossTest, ServerKilledMidDictation) {
    loseTheSourceMidDictation([&] { sound.kill(); }, [&] { sound.start(); });
}

TEST_F(MicrophoneLossTest, SourceUnloadedMidDictation) {
    loseTheSourceMidDictation([&] { ASSERT_TRUE(sound.unloadSource()); },
                              [&] { sound.loadSource(); });
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "MicrophoneLossTest.moc"
