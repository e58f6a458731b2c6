// The update checker with its real backends: the feed comes over HTTP from a
// server on the loopback address, notifications go over the private session
// bus to a notification server run by the test, and alerts are real message
// boxes. Only the URL opener is a fake, so that no browser starts.
#include "updates/UpdateChecker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <string>
#include <vector>

#include "desktop/support/DBusDelivery.h"
#include "desktop/support/DesktopHarness.h"
#include "platform/dbus/DBusNotifications.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeUrlOpener.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtHttpClient.h"
#include "platform/qt/QtRunLoop.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

namespace murmel {

// A notification server on the session bus that records what it is asked.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call as it arrived on the bus, together with the id that was answered, so a test
    // can later send a click for exactly that notification.
    struct Notification {
        QString appName;
        // Zero is the protocol's way of saying that the call replaces no earlier notification.
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0;
    };

    std::vector<Notification> notifications;
    // Without "body-markup" the body counts as plain text. A test that wants markup appends it
    // before the checker starts.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

public slots:
    // The slot names are the D-Bus method names, because the object is exported with
    // ExportAllSlots. Renaming a slot or changing its argument types would make the calls fail to
    // find it.
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& /*hints*/, int /*timeout*/) {
        // A replacing call keeps the id it names, any other takes the next free one: the first new
        // notification gets 7, the second 8, and a call replacing 7 is answered with 7 again.
        const uint id = replacesId != 0 ? replacesId : nextId_++;
        notifications.push_back({appName, replacesId, summary, body, actions, id});
        return id;
    }

    // Must exist as part of the interface, but leaves the record alone so that tests still see
    // what was posted.
    void CloseNotification(uint /*id*/) {}

private:
    // Must not start at 0, which the protocol reserves for "no notification".
    uint nextId_ = 7;
};

namespace {

using namespace std::chrono_literals;
using desktop::pump;
using desktop::waitUntil;
using test::LogCapture;
using test::LoopbackHttpServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One JSON object split over two literals. The version is above the "1.2" that the checkers are
// given, and the notes hold an ampersand and a tag so that escaping shows.
const char* const kFeed = R"({"version":"1.3","url":"https://example.org/murmel-1.3.tar.gz",)"
                          R"("notes":"Faster start & <b>fewer</b> dropped words."})";
// Has to stay equal to the url in kFeed, since the tests compare it with what was opened.
const std::string kDownload = "https://example.org/murmel-1.3.tar.gz";

class UpdateCheckerDesktopTest : public ::testing::Test {
protected:
    // The object is registered before the name, so whoever sees the name on the bus also finds the
    // object behind it. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
        ASSERT_TRUE(http.isListening());
        ASSERT_TRUE(notifier.isConnected());
        ASSERT_TRUE(notifier.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                            &server, QDBusConnection::ExportAllSlots));
        // Fails if the name already has an owner, for example a desktop's own notification service
        // on the same bus.
        ASSERT_TRUE(notifier.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    void TearDown() override {
        // Gives the name back so that the next test's SetUp can take it again on a new connection.
        notifier.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        notifier.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier"));
    }

    // Settings belong to the fixture, not to the checker, so a second checker made in the same
    // test starts from what the first one stored.
    std::unique_ptr<UpdateChecker> makeChecker(Alerts& alerts) {
        return std::make_unique<UpdateChecker>(
            settings, UpdatePlatform{runLoop, clock, client, notifications, alerts, opener},
            http.base(), "1.2");
    }

    // The server clicks notification `id` with `action`.
    void invoke(uint id, const QString& action) {
        // Path, interface and signal name are those of the real service. Sending only queues the
        // signal, so a test still has to wait until it has been delivered.
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("ActionInvoked"));
        signal << id << action;
        ASSERT_TRUE(notifier.send(signal));
    }

    LoopbackHttpServer http;
    NotificationServer server;
    // A second connection to the same bus under its own name. Calls and signals therefore travel
    // through the bus daemon, as they would between two processes.
    QDBusConnection notifier =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifier"));

    QtRunLoop runLoop;
    SystemClock clock;
    MemoryPreferencesStore store;
    Settings settings{store, LocaleEnvironment{"", "", "", "en_US.UTF-8"}};
    QtHttpClient client;
    DBusNotifications notifications{QDBusConnection::sessionBus()};
    FakeAlerts fakeAlerts;
    FakeUrlOpener opener;
};

TEST_F(UpdateCheckerDesktopTest, ANewerVersionIsAnnouncedOnceAndAClickOpensIt) {
    http.answer("/version.json", {200, kFeed, {}, false});
    auto checker = makeChecker(fakeAlerts);
    checker->start();

    // The recording slots run in this process, so nothing is recorded unless events are processed
    // while waiting.
    ASSERT_TRUE(waitUntil([&] { return !server.notifications.empty(); }, 10s));
    // The reference holds only as long as no second notification is added to the vector, which is
    // also what the test expects below.
    const auto& posted = server.notifications[0];
    EXPECT_EQ(posted.appName, "Murmel");
    EXPECT_EQ(posted.replacesId, 0u);
    EXPECT_EQ(posted.summary, "Murmel 1.3 is available");
    EXPECT_EQ(posted.body, "Faster start & <b>fewer</b> dropped words.");  // no markup offered
    EXPECT_THAT(posted.actions, Contains(QStringLiteral("default")));
    // The space after the path is part of the check: it shows that nothing, such as a query,
    // follows version.json.
    EXPECT_THAT(http.requests(), ElementsAre(::testing::StartsWith("GET /version.json ")));
    ASSERT_TRUE(checker->available());
    EXPECT_EQ(settings.lastNotifiedVersion(), "1.3");

    // The next run finds the same version: offered, not announced again.
    checker.reset();
    // Forgets when the last check was made so that the next checker asks again. The last notified
    // version stays at 1.3, and that keeps the second run quiet.
    settings.setLastUpdateCheck(std::nullopt);
    auto next = makeChecker(fakeAlerts);
    next->start();
    ASSERT_TRUE(waitUntil([&] { return next->available().has_value(); }, 10s));
    // Leaves time for an unwanted second notification to arrive before the count is checked.
    pump(300ms);
    EXPECT_EQ(http.requestCount(), 2u);
    EXPECT_EQ(server.notifications.size(), 1u);

    // Clicks on other notifications or other actions open nothing; a click on
    // ours opens its address.
    invoke(posted.id + 1, QStringLiteral("default"));
    // The right id with a foreign action. The click before it had the right action with a foreign
    // id, 8 where ours is 7.
    invoke(posted.id, QStringLiteral("dismiss"));
    // Waits until the signals from the notifier connection have got through. Without this the
    // opener would look unused merely because the clicks were still on their way.
    ASSERT_TRUE(desktop::DBusDelivery(QDBusConnection::sessionBus()).waitFor({&notifier}));
    EXPECT_THAT(opener.opened(), IsEmpty());
    invoke(posted.id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened().empty(); }, 5s));
    EXPECT_THAT(opener.opened(), ElementsAre(kDownload));
}

TEST_F(UpdateCheckerDesktopTest, NotesAreEscapedForServersThatReadMarkup) {
    // Has to come before start(), so that the checker finds the longer list whenever it asks for
    // it.
    server.capabilities << QStringLiteral("body-markup");
    http.answer("/version.json", {200, kFeed, {}, false});
    auto checker = makeChecker(fakeAlerts);
    checker->start();
    ASSERT_TRUE(waitUntil([&] { return !server.notifications.empty(); }, 10s));
    EXPECT_EQ(server.notifications[0].body,
              "Faster start &amp; &lt;b&gt;fewer&lt;/b&gt; dropped words.");
}

TEST_F(UpdateCheckerDesktopTest, AnUnreadableAnswerIsLoggedAndAnnouncesNothing) {
    // The transfer itself succeeds and only the content is no feed, so the log speaks of an
    // unreadable file and not of a failed connection.
    http.answer("/version.json", {404, "<html><body>Not Found</body></html>", {}, false});
    LogCapture log;
    auto checker = makeChecker(fakeAlerts);
    checker->start();
    ASSERT_TRUE(waitUntil([&] { return !log.messages().empty(); }, 10s));
    EXPECT_THAT(log.messages(), ElementsAre("update check failed: unreadable version.json"));
    EXPECT_FALSE(checker->available());
    // A failed check is not stored as a check, so its time stays unset.
    EXPECT_FALSE(settings.lastUpdateCheck());
    pump(200ms);
    EXPECT_THAT(server.notifications, IsEmpty());
}

TEST_F(UpdateCheckerDesktopTest, AManualCheckAsksInAnAlertThatBlocksNothing) {
    http.answer("/version.json", {200, kFeed, {}, false});
    // Declared before the checker, so it is destroyed after it.
    QtAlerts alerts;
    auto checker = makeChecker(alerts);
    checker->checkNow();
    ASSERT_TRUE(waitUntil([&] { return !alerts.openAlerts().empty(); }, 10s));

    QMessageBox* box = alerts.openAlerts()[0];
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Murmel 1.3 is available");
    EXPECT_EQ(box->informativeText(),
              "Faster start & <b>fewer</b> dropped words.\n\nYou have version 1.2.");
    // The order of buttons in a message box depends on the platform's style, so only the set of
    // titles is compared.
    QStringList titles;
    for (QAbstractButton* button : box->buttons()) {
        titles << button->text();
    }
    EXPECT_THAT(titles, ::testing::UnorderedElementsAre("Download", "Later"));
    EXPECT_THAT(server.notifications, IsEmpty());

    // A second check while the first alert is open gets its own alert.
    checker->checkNow();
    ASSERT_TRUE(waitUntil([&] { return alerts.openAlerts().size() == 2; }, 10s));
    for (QAbstractButton* button : alerts.openAlerts()[1]->buttons()) {
        if (button->text() == "Later") {
            button->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return alerts.openAlerts().size() == 1; }, 5s));
    EXPECT_THAT(opener.opened(), IsEmpty());

    // The first box is still open after the second was dismissed, so the pointer taken earlier is
    // still good.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Download") {
            button->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return !opener.opened().empty(); }, 5s));
    EXPECT_THAT(opener.opened(), ElementsAre(kDownload));
    EXPECT_TRUE(alerts.openAlerts().empty());
}

TEST_F(UpdateCheckerDesktopTest, AFailedTransferIsLoggedWithItsDescription) {
    std::string refused;
    {
        // Binding and then closing a server yields an address of this machine that refuses
        // connections.
        LoopbackHttpServer gone;  // a port nobody listens on once it is closed
        refused = gone.base();
    }
    LogCapture log;
    QtAlerts alerts;
    // Built by hand because makeChecker would point it at the fixture's listening server.
    UpdateChecker checker(settings,
                          UpdatePlatform{runLoop, clock, client, notifications, alerts, opener},
                          refused, "1.2");
    checker.checkNow();
    ASSERT_TRUE(waitUntil([&] { return !alerts.openAlerts().empty(); }, 10s));
    EXPECT_EQ(alerts.openAlerts()[0]->text(), "Couldn't check for updates");
    EXPECT_EQ(alerts.openAlerts()[0]->informativeText(), "Please try again later.");
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_THAT(log.messages()[0], ::testing::StartsWith("update check failed: "));
    // Tells a refused connection apart from an answer that could not be read.
    EXPECT_NE(log.messages()[0], "update check failed: unreadable version.json");
    alerts.openAlerts()[0]->buttons()[0]->click();
    EXPECT_TRUE(waitUntil([&] { return alerts.openAlerts().empty(); }, 5s));
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    // Message boxes are widgets, so this has to be a QApplication and has to exist before any test
    // creates one.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "UpdateCheckerDesktopTest.moc"
