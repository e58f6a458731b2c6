// KDE Plasma and GNOME through the desktop portals, on the real portal front
// end (xdg-desktop-portal) with a back end of our own behind it
// (murmel-test-portal): the shortcut's press and release come as the
// portal's Activated and Deactivated, the paste as key codes of a
// RemoteDesktop session, which the back end types into the receiving window
// through XTest. The restore-token handling is checked against the back end
// directly, because this front end does not pass persistence through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QTimer>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "desktop/support/PortalStack.h"
#include "platform/xdg/FilePreferencesStore.h"
#include "portal/RemoteDesktopKeys.h"

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBackEnd = PortalStack::kBackEnd;
// These tests are about the road the text takes, not about the recogniser,
// which does worse on a busy machine: some of the words must arrive.
constexpr double kMaxWordErrorRate = 0.8;

// Each new keyboard session starts with a lone Ctrl tap (some desktops add
// the session's keyboard only with its first key); the paste is then Ctrl+V
// alone.
const std::vector<std::string> kCtrlTap = {"keycode 29 down", "keycode 29 up"};
const std::vector<std::string> kCtrlV = {"keycode 29 down", "keycode 47 down", "keycode 47 up",
                                         "keycode 29 up"};

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

std::string settingsWithToken(const std::string& token) {
    return R"({"remoteDesktopRestoreToken":")" + token + R"("})";
}

class PortalDesktopTest : public ::testing::Test {};

TEST_F(PortalDesktopTest, KdePressAndReleaseThroughThePortalDictateAndPasteWithCtrlV) {
    PortalStack portals;
    MurmelUnderTest murmel(settingsWithToken("from-an-earlier-run"), {}, backendNamed("kde"));
    // The default shortcut, right Super alone, bound at the first start; the
    // kept token starts the keyboard session at once.
    ASSERT_TRUE(murmel.waitForLog("shortcut bound by the desktop", 10s))
        << murmel.logText() << portals.journalText();
    ASSERT_TRUE(murmel.waitForLog("remote keyboard granted", 10s))
        << murmel.logText() << portals.journalText();
    EXPECT_EQ(portals.journalStartingWith("GlobalShortcuts.BindShortcuts"),
              std::vector<std::string>{"GlobalShortcuts.BindShortcuts dictate Super_R"});
    murmel.setClipboardText("what the user had copied");
    auto speech = recording("0880");

    portals.holdWhileSpeaking(murmel, speech);

    ASSERT_TRUE(murmel.waitForReceivedText(10s)) << murmel.logText() << portals.journalText();
    EXPECT_LE(wordErrorRate(speech.transcript, murmel.receivedText()), kMaxWordErrorRate)
        << "heard: " << murmel.receivedText();
    EXPECT_EQ(portals.journalStartingWith("keycode"), joined(kCtrlTap, kCtrlV));
    EXPECT_TRUE(waitUntil([&] { return murmel.clipboardText() == "what the user had copied"; }, 5s))
        << "clipboard: " << murmel.clipboardText();
    // What this front end forwards of the keyboard request, for the record.
    std::cout << "forwarded: " << portals.journalStartingWith("RemoteDesktop.SelectDevices").front()
              << "\n";
}

TEST_F(PortalDesktopTest, ShortcutBoundInAnEarlierRunIsNotBoundAgain) {
    PortalStack portals;
    {
        MurmelUnderTest first({}, {}, backendNamed("kde"));
        ASSERT_TRUE(first.waitForLog("shortcut bound by the desktop", 10s)) << first.logText();
        const std::string settings =
            readFile(first.home().path() / ".config" / "Murmel" / "settings.json");
        EXPECT_NE(settings.find("portalShortcut"), std::string::npos) << settings;
        EXPECT_NE(settings.find("Super_R"), std::string::npos) << settings;
        first.murmel().terminate();
        ASSERT_TRUE(first.murmel().waitForExit(10s));
        // A quit takes the portal sessions down without a fault.
        EXPECT_TRUE(first.murmel().exitedNormally());
        EXPECT_EQ(first.murmel().exitCode(), 0);
        // The second run finds the same settings.
        MurmelUnderTest second(settings, {}, backendNamed("kde"));
        ASSERT_TRUE(portals.waitForJournal("GlobalShortcuts.ListShortcuts", 10s))
            << portals.journalText();
        second.murmel().terminate();
    }
    EXPECT_EQ(portals.journalStartingWith("GlobalShortcuts.BindShortcuts").size(), 1u)
        << portals.journalText();
    EXPECT_EQ(portals.journalStartingWith("GlobalShortcuts.CreateSession").size(), 2u);
}

// Turned down in the dialog, then given in the desktop's settings: the next
// start asks no dialog over the user's choice.
TEST_F(PortalDesktopTest, ShortcutGivenInTheDesktopsSettingsIsNotBoundOver) {
    PortalStack portals;
    portals.control("SetBindAnswer", {"refuse"});
    {
        MurmelUnderTest first({}, {}, backendNamed("kde"));
        ASSERT_TRUE(first.waitForLog("not accepted in the desktop's dialog", 10s))
            << first.logText() << portals.journalText();
        EXPECT_EQ(portals.control("ChangeShortcut", {"dictate", "Ctrl+Alt+M"})
                      .arguments()
                      .value(0)
                      .toInt(),
                  1);
        ASSERT_TRUE(first.waitForLog("shortcut changed in the desktop's settings: Ctrl+Alt+M", 10s))
            << first.logText() << portals.journalText();
        // The desktop's shortcut works at once.
        portals.press();
        EXPECT_TRUE(first.waitForLog(kStartedLine, 5s)) << first.logText();
        portals.release();
        const std::string settings =
            readFile(first.home().path() / ".config" / "Murmel" / "settings.json");
        first.murmel().terminate();
        ASSERT_TRUE(first.murmel().waitForExit(10s));

        MurmelUnderTest second(settings, {}, backendNamed("kde"));
        ASSERT_TRUE(portals.waitForJournal("GlobalShortcuts.ListShortcuts", 10s))
            << portals.journalText();
        portals.press();
        EXPECT_TRUE(second.waitForLog(kStartedLine, 5s)) << second.logText();
        portals.release();
    }
    EXPECT_EQ(portals.journalStartingWith("GlobalShortcuts.BindShortcuts").size(), 1u)
        << portals.journalText();
}

TEST_F(PortalDesktopTest, RefusedConsentLeavesTheTextOnTheClipboardAndSaysSo) {
    PortalStack portals;
    portals.control("SetConsent", {"refuse"});
    MurmelUnderTest murmel({}, {}, backendNamed("kde"));
    ASSERT_TRUE(murmel.waitForLog("shortcut bound by the desktop", 10s)) << murmel.logText();
    auto speech = recording("0880");

    portals.holdWhileSpeaking(murmel, speech);

    ASSERT_TRUE(murmel.waitForLog("text left on clipboard", 10s)) << murmel.logText();
    ASSERT_TRUE(murmel.waitForLog("permission to send keys not given", 10s))
        << murmel.logText() << portals.journalText();
    EXPECT_LE(wordErrorRate(speech.transcript, murmel.clipboardText()), kMaxWordErrorRate)
        << "clipboard: " << murmel.clipboardText();
    EXPECT_TRUE(portals.journalStartingWith("keycode").empty());
    EXPECT_EQ(murmel.receivedText(), "");
}

TEST_F(PortalDesktopTest, GnomeTypesTheTextAsKeysymsAndLeavesTheClipboardAlone) {
    PortalStack portals;
    MurmelUnderTest murmel(settingsWithToken("from-an-earlier-run"), {}, backendNamed("gnome"));
    ASSERT_TRUE(murmel.waitForLog("remote keyboard granted", 10s))
        << murmel.logText() << portals.journalText();
    ASSERT_TRUE(murmel.waitForLog("shortcut bound by the desktop", 10s)) << murmel.logText();
    murmel.setClipboardText("what the user had copied");
    auto speech = recording("0880");

    portals.holdWhileSpeaking(murmel, speech);

    const std::string typed = portals.waitForTypedText(murmel, 20s);
    ASSERT_FALSE(typed.empty()) << murmel.logText() << portals.journalText();
    EXPECT_LE(wordErrorRate(speech.transcript, typed), kMaxWordErrorRate) << "typed: " << typed;
    EXPECT_EQ(portals.journalStartingWith("keycode"), kCtrlTap);
    EXPECT_EQ(murmel.clipboardText(), "what the user had copied");
}

// The RemoteDesktop back end's own interface, as a RemoteDesktopPortal: the
// requests the front end would forward, with persistence passed through.
class DirectRemoteDesktop final : public RemoteDesktopPortal {
public:
    void createSession(SessionDone done) override {
        const QString session =
            QString("/org/freedesktop/portal/desktop/session/direct/s%1").arg(++count_);
        const auto reply = call("CreateSession", {QVariant::fromValue(handle()),
                                                  QVariant::fromValue(QDBusObjectPath(session)),
                                                  QString("org.murmel.Murmel"), QVariantMap()});
        later([done, reply, session] { done(response(reply), session.toStdString()); });
    }
    void selectKeyboard(const std::string& session, const std::string& restoreToken,
                        Done done) override {
        QVariantMap options{{"types", 1u}, {"persist_mode", 2u}};
        if (!restoreToken.empty()) {
            options.insert("restore_token", QString::fromStdString(restoreToken));
        }
        const auto reply = call("SelectDevices", {QVariant::fromValue(handle()), path(session),
                                                  QString("org.murmel.Murmel"), options});
        later([done, reply] { done(response(reply)); });
    }
    void start(const std::string& session, StartDone done) override {
        const auto reply = call("Start", {QVariant::fromValue(handle()), path(session),
                                          QString("org.murmel.Murmel"), QString(), QVariantMap()});
        const QVariant value = reply.arguments().value(1);
        const QVariantMap results = value.canConvert<QDBusArgument>()
                                        ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>())
                                        : value.toMap();
        Started started{(results.value("devices").toUInt() & 1) != 0,
                        results.value("restore_token").toString().toStdString()};
        later([done, reply, started] { done(response(reply), started); });
    }
    void keycode(const std::string&, int, bool) override {}
    void keysym(const std::string&, std::uint32_t, bool) override {}
    void closeSession(const std::string& session) override {
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(kBackEnd, QString::fromStdString(session),
                                           "org.freedesktop.impl.portal.Session", "Close"));
    }

private:
    static QDBusMessage call(const char* method, const QList<QVariant>& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(kBackEnd, "/org/freedesktop/portal/desktop",
                                           "org.freedesktop.impl.portal.RemoteDesktop", method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message);
    }
    static PortalResponse response(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return PortalResponse::failed;
        }
        return portalResponseOf(reply.arguments().value(0).toUInt());
    }
    static QVariant path(const std::string& session) {
        return QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session)));
    }
    QDBusObjectPath handle() {
        return QDBusObjectPath(
            QString("/org/freedesktop/portal/desktop/request/direct/r%1").arg(++count_));
    }
    // Answers come later, as from the bus.
    static void later(std::function<void()> answer) { QTimer::singleShot(0, std::move(answer)); }

    int count_ = 0;
};

TEST_F(PortalDesktopTest, RestoreTokensAgainstTheBackEnd) {
    PortalStack portals;
    TempDir home;
    FilePreferencesStore store(home.path() / "settings.json");
    DirectRemoteDesktop portal;
    const auto storedToken = [&] {
        auto value = store.value(RemoteDesktopKeys::kTokenKey);
        return value ? std::get<std::string>(*value) : std::string();
    };
    const auto connect = [&](bool atStart) {
        auto keys = std::make_unique<RemoteDesktopKeys>(portal, store, nullptr);
        if (atStart) {
            keys->startIfRemembered();
        } else {
            keys->want();
        }
        EXPECT_TRUE(
            waitUntil([&] { return keys->state() != RemoteDesktopKeys::State::connecting; }, 5s));
        return keys;
    };

    // First run: the user consents; the token is kept in the settings file.
    EXPECT_TRUE(connect(false)->canPostKeystrokes());
    const std::string first = storedToken();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(portals.journalStartingWith("RemoteDesktop.SelectDevices").back(),
              "RemoteDesktop.SelectDevices persist_mode=2 types=1");

    // Next run: the kept token starts the session without asking anyone.
    EXPECT_TRUE(connect(true)->canPostKeystrokes());
    EXPECT_EQ(portals.journal().back(), "restored without asking");
    EXPECT_NE(storedToken(), first);
    EXPECT_FALSE(storedToken().empty());

    // A token the desktop no longer takes: forgotten, and the user asked anew.
    store.setValue(RemoteDesktopKeys::kTokenKey, std::string("revoked"));
    EXPECT_TRUE(connect(true)->canPostKeystrokes());
    const auto journal = portals.journal();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(journal.end() - 3, journal.end()),
              (std::vector<std::string>{"RemoteDesktop.SelectDevices persist_mode=2 types=1",
                                        "RemoteDesktop.Start", "consent granted"}))
        << portals.journalText();
    EXPECT_NE(portals.journalText().find("restore token rejected"), std::string::npos);
    EXPECT_NE(storedToken(), "revoked");
    EXPECT_FALSE(storedToken().empty());

    // A refusal keeps nothing.
    store.removeValue(RemoteDesktopKeys::kTokenKey);
    portals.control("SetConsent", {"refuse"});
    EXPECT_EQ(connect(false)->state(), RemoteDesktopKeys::State::refused);
    EXPECT_EQ(storedToken(), "");
}

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
