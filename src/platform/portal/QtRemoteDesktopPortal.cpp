/*
 * Sends key events through the RemoteDesktop portal. A session is created, given the keyboard as
 * its device and started, each step answering through a callback; key events follow after that.
 * They do not wait for a Response signal: `notify` queues them and `sendNextKey` sends one at a
 * time, going on when the call before it is answered. `session_` holds the handle until
 * `closeSession` or the portal's Closed signal clears it, and the destructor closes what is still
 * open.
 */
#include "platform/portal/QtRemoteDesktopPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include "platform/portal/PortalApplication.h"
#include "platform/portal/PortalRequest.h"
#include "platform/portal/PortalSession.h"

namespace murmel {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";

QDBusMessage call(const char* method) {
    return PortalRequest::methodCall(kInterface, method);
}

QVariant sessionPath(const std::string& session) {
    return QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session)));
}

}  // namespace

QtRemoteDesktopPortal::QtRemoteDesktopPortal(QDBusConnection bus) : bus_(std::move(bus)) {
    registerWithPortals(bus_);
}

QtRemoteDesktopPortal::~QtRemoteDesktopPortal() {
    if (!session_.isEmpty()) {
        closePortalSession(bus_, session_);
    }
}

void QtRemoteDesktopPortal::createSession(SessionDone done) {
    PortalRequest::createSession(bus_, kInterface, this, SLOT(closed(QVariantMap)), session_,
                                 std::move(done));
}

void QtRemoteDesktopPortal::selectKeyboard(const std::string& session,
                                           const std::string& restoreToken, Done done) {
    QVariantMap options{{"types", QVariant::fromValue(kKeyboard)},
                        {"persist_mode", QVariant::fromValue(kPersistUntilRevoked)}};
    // Without a token from an earlier `start` the option is left out, not sent empty.
    if (!restoreToken.empty()) {
        options.insert("restore_token", QString::fromStdString(restoreToken));
    }
    QDBusMessage message = call("SelectDevices");
    message << sessionPath(session) << options;
    PortalRequest::send(
        bus_, message, 1,
        [done = std::move(done)](std::uint32_t code, const QVariantMap&) {
            done(portalResponseOf(code));
        },
        this);
}

void QtRemoteDesktopPortal::start(const std::string& session, StartDone done) {
    QDBusMessage message = call("Start");
    message << sessionPath(session) << QString() << QVariantMap();
    PortalRequest::send(
        bus_, message, 2,
        [done = std::move(done)](std::uint32_t code, const QVariantMap& results) {
            Started started;
            // `devices` is a bit mask: 3 & 1 is 1, so the keyboard was granted, while 2 & 1 is 0.
            // A missing value reads as 0, so no keyboard.
            started.keyboard = (results.value("devices").toUInt() & kKeyboard) != 0;
            started.restoreToken = results.value("restore_token").toString().toStdString();
            done(portalResponseOf(code), started);
        },
        this);
}

void QtRemoteDesktopPortal::notify(const char* method, const std::string& session, int key,
                                   bool pressed) {
    QDBusMessage message = call(method);
    // The D-Bus type follows the C++ type, so the casts matter: the key goes as a signed and the
    // state as an unsigned integer.
    message << sessionPath(session) << QVariantMap() << key
            << static_cast<std::uint32_t>(pressed ? 1 : 0);
    keys_.push_back(std::move(message));
    sendNextKey();
}

void QtRemoteDesktopPortal::sendNextKey() {
    // While a call is unanswered the event just stays queued; the reply handler below comes back
    // for it.
    if (keyInFlight_ || keys_.empty()) {
        return;
    }
    keyInFlight_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(keys_.front()), this);
    keys_.pop_front();
    // An error reply is handled like a success, so one refused event does not hold up those behind
    // it. The watcher is a child of this object, so events still queued at destruction are not
    // sent.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        keyInFlight_ = false;
        sendNextKey();
    });
}

void QtRemoteDesktopPortal::keycode(const std::string& session, int evdevCode, bool pressed) {
    notify("NotifyKeyboardKeycode", session, evdevCode, pressed);
}

void QtRemoteDesktopPortal::keysym(const std::string& session, std::uint32_t keysym, bool pressed) {
    // The cast keeps the value for Unicode keysyms: the euro sign's 0x010020AC is 16785580 and
    // fits a signed int.
    notify("NotifyKeyboardKeysym", session, static_cast<int>(keysym), pressed);
}

void QtRemoteDesktopPortal::closeSession(const std::string& session) {
    const QString path = QString::fromStdString(session);
    // Forgetting the handle keeps the destructor from closing it a second time. Another session's
    // handle is closed without touching `session_`.
    if (path == session_) {
        session_.clear();
    }
    closePortalSession(bus_, path);
}

void QtRemoteDesktopPortal::closed(const QVariantMap&) {
    session_.clear();
    if (onSessionClosed) {
        onSessionClosed();
    }
}

}  // namespace murmel
