// The active window's application as KWin reports it to Murmel's script,
// against the test session's KWin: receiving windows of different
// applications take turns in front.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcessEnvironment>
#include <chrono>
#include <memory>

#include "desktop/support/DesktopHarness.h"
#include "dictation/TerminalApplications.h"
#include "platform/kwin/KWinActiveWindow.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::Child;
using desktop::TempDir;
using desktop::waitUntil;

class KWinActiveWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "needs KWin's session";
    }

    // A receiving window of the application `appId`, in front once it says so.
    std::unique_ptr<Child> startWindow(const QString& appId) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.insert("MURMEL_RECEIVER_APP_ID", appId);
        auto window = std::make_unique<Child>(
            MURMEL_RECEIVER_BINARY,
            QStringList{QString::fromStdString((home_.path() / appId.toStdString()).string())},
            environment);
        EXPECT_TRUE(window->waitForOutput("ready", 20s)) << window->output().toStdString();
        return window;
    }

    bool waitForApplication(const KWinActiveWindow& activeWindow, const std::string& application) {
        return waitUntil([&] { return activeWindow.activeApplication() == application; }, 10s);
    }

    TempDir home_;
};

TEST_F(KWinActiveWindowTest, FollowsTheWindowInFrontAndTellsTerminalsApart) {
    auto editor = startWindow("org.murmel.TestReceiver");
    KWinActiveWindow activeWindow(QDBusConnection::sessionBus());
    EXPECT_TRUE(activeWindow.activeApplication().empty()) << "unknown until KWin says";
    activeWindow.start();
    // The window in front when the script starts.
    ASSERT_TRUE(waitForApplication(activeWindow, "org.murmel.TestReceiver"))
        << activeWindow.activeApplication();
    EXPECT_EQ(TerminalApplications::pasteChordFor(activeWindow.activeApplication(), {}),
              PasteChord::controlV);

    // A terminal comes in front: its paste takes Shift too.
    {
        auto terminal = startWindow("org.kde.konsole");
        ASSERT_TRUE(waitForApplication(activeWindow, "org.kde.konsole"))
            << activeWindow.activeApplication();
        EXPECT_EQ(TerminalApplications::pasteChordFor(activeWindow.activeApplication(), {}),
                  PasteChord::controlShiftV);
        terminal->terminate();
    }
    // It closed: KWin puts the editor in front again.
    EXPECT_TRUE(waitForApplication(activeWindow, "org.murmel.TestReceiver"))
        << activeWindow.activeApplication();
}

TEST_F(KWinActiveWindowTest, AnotherClientOfTheBusCannotSayWhatIsInFront) {
    auto editor = startWindow("org.murmel.TestReceiver");
    KWinActiveWindow activeWindow(QDBusConnection::sessionBus());
    activeWindow.start();
    ASSERT_TRUE(waitForApplication(activeWindow, "org.murmel.TestReceiver"));

    // Another connection of the same bus calls the object as the script does;
    // once it has the answer, the call has been handled.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
    ASSERT_TRUE(other.isConnected());
    QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                       KWinActiveWindow::kObjectPath,
                                                       "org.murmel.KWinActiveWindow", "Activated");
    call << QString("org.kde.konsole");
    QDBusPendingCall pending = other.asyncCall(call);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, 10s));
    EXPECT_EQ(activeWindow.activeApplication(), "org.murmel.TestReceiver");
    QDBusConnection::disconnectFromBus("other");
}

TEST_F(KWinActiveWindowTest, ASecondScriptReplacesTheFirst) {
    auto editor = startWindow("org.murmel.TestReceiver");
    auto first = std::make_unique<KWinActiveWindow>(QDBusConnection::sessionBus());
    first->start();
    ASSERT_TRUE(waitForApplication(*first, "org.murmel.TestReceiver"));
    // As after a Murmel that ended without unloading its script: the object
    // goes, the next one loads the script under the same name.
    first.reset();
    KWinActiveWindow second(QDBusConnection::sessionBus());
    second.start();
    EXPECT_TRUE(waitForApplication(second, "org.murmel.TestReceiver"))
        << second.activeApplication();
}

// A session bus without KWin (another desktop, or KWin's scripting gone):
// the application stays unknown, which the log says once.
TEST_F(KWinActiveWindowTest, WithoutKWinTheApplicationStaysUnknownAndTheLogSaysSo) {
    Child bus("dbus-daemon", {"--session", "--nofork", "--print-address"},
              QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(bus.waitForOutput("unix:", 10s)) << bus.output().toStdString();
    const QString address = bus.output().section('\n', 0, 0).trimmed();
    QDBusConnection withoutKWin = QDBusConnection::connectToBus(address, "without-kwin");
    ASSERT_TRUE(withoutKWin.isConnected()) << address.toStdString();
    {
        test::LogCapture log;
        KWinActiveWindow activeWindow(withoutKWin);
        activeWindow.start();
        ASSERT_TRUE(waitUntil([&] { return !log.messages().empty(); }, 10s));
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find("the active window's application is unknown"),
                  std::string::npos)
            << log.messages()[0];
        EXPECT_TRUE(activeWindow.activeApplication().empty());
        EXPECT_FALSE(activeWindow.hasReported());
        // Asked again (as when a KWin comes and goes), it does not say it
        // twice. Its calls go out one after the other, each after an answer:
        // a round trip to the bus after each has seen them answered.
        activeWindow.start();
        for (int call = 0; call < 2; ++call) {
            QDBusPendingCall ping = withoutKWin.asyncCall(
                QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus.Peer", "Ping"));
            ASSERT_TRUE(waitUntil([&] { return ping.isFinished(); }, 10s));
        }
        EXPECT_EQ(log.messages().size(), 1u);
    }
    QDBusConnection::disconnectFromBus("without-kwin");
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
