// Display sleep and wake from real D-Bus signals on the private session bus
// of the test desktop. The session bus also stands in for the system bus,
// with a connection that owns logind's name.
#include "platform/dbus/DBusSystemEvents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <memory>
#include <string>
#include <vector>

#include "desktop/support/DBusDelivery.h"
#include "desktop/support/DesktopHarness.h"

namespace murmel {
namespace {

class DBusSystemEventsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
        ASSERT_TRUE(sender.isConnected());
        ASSERT_TRUE(logind.isConnected());
        ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
        // As on a real system, logind is there before we start listening:
        // signals are matched against the owner of its name.
        eventsHolder = std::make_unique<DBusSystemEvents>(QDBusConnection::sessionBus(),
                                                          QDBusConnection::sessionBus());
        events().onScreensSleep = [this] { seen.push_back("sleep"); };
        events().onScreensWake = [this] { seen.push_back("wake"); };
        // Made after the matches of the connection that listens.
        delivery = std::make_unique<desktop::DBusDelivery>(QDBusConnection::sessionBus());
        ASSERT_TRUE(delivery->isReady());
    }

    void TearDown() override {
        logind.unregisterService("org.freedesktop.login1");
        QDBusConnection::disconnectFromBus("screensaver");
        QDBusConnection::disconnectFromBus("logind");
    }

    static void send(QDBusConnection& connection, const char* path, const char* interface,
                     const char* name, bool argument) {
        auto message = QDBusMessage::createSignal(path, interface, name);
        message << argument;
        ASSERT_TRUE(connection.send(message));
    }
    void screenSaver(bool active, const char* interface = "org.freedesktop.ScreenSaver",
                     const char* path = "/org/freedesktop/ScreenSaver") {
        send(sender, path, interface, "ActiveChanged", active);
    }
    void prepareForSleep(bool start) {
        send(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
             start);
    }
    // The notices once every signal sent so far has been delivered.
    std::vector<std::string> notices() {
        EXPECT_TRUE(delivery->waitFor({&sender, &logind}));
        return seen;
    }

    QDBusConnection sender =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "screensaver");
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "logind");
    std::unique_ptr<DBusSystemEvents> eventsHolder;
    DBusSystemEvents& events() { return *eventsHolder; }
    std::vector<std::string> seen;
    std::unique_ptr<desktop::DBusDelivery> delivery;
};

using Notices = std::vector<std::string>;

TEST_F(DBusSystemEventsTest, ScreenSaverSleepsAndWakesTheScreensOncePerChange) {
    EXPECT_TRUE(events().isListening());
    screenSaver(true);
    screenSaver(true);  // some screen savers send it on two paths
    EXPECT_EQ(notices(), Notices{"sleep"});
    screenSaver(false);
    EXPECT_EQ(notices(), (Notices{"sleep", "wake"}));

    // GNOME's own interface, on its own path.
    screenSaver(true, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
    screenSaver(false, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
    EXPECT_EQ(notices(), (Notices{"sleep", "wake", "sleep", "wake"}));
}

TEST_F(DBusSystemEventsTest, SuspendSleepsTheScreensUntilResume) {
    prepareForSleep(true);
    EXPECT_EQ(notices(), Notices{"sleep"});
    prepareForSleep(false);
    EXPECT_EQ(notices(), (Notices{"sleep", "wake"}));
}

TEST_F(DBusSystemEventsTest, ScreensStayAsleepWhileTheLockScreenOutlastsTheSuspend) {
    screenSaver(true);
    EXPECT_EQ(notices(), Notices{"sleep"});
    prepareForSleep(true);
    prepareForSleep(false);
    EXPECT_EQ(notices(), Notices{"sleep"});
    screenSaver(false);
    EXPECT_EQ(notices(), (Notices{"sleep", "wake"}));
}

TEST_F(DBusSystemEventsTest, SuspendNoticesFromAnyoneButLogindAreIgnored) {
    send(sender, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
         true);
    EXPECT_EQ(notices(), Notices{});
}

TEST(DBusSystemEventsWithoutBusTest, NoBusMeansNoNotices) {
    DBusSystemEvents events{QDBusConnection(QStringLiteral("no session bus")),
                            QDBusConnection(QStringLiteral("no system bus"))};
    EXPECT_FALSE(events.isListening());
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
