/*
 * Shows desktop notifications through the session bus's notification server and passes on a click
 * on one that carries a web address. Posting takes two asynchronous calls: the server's
 * capabilities decide the form of the body, then the notification itself is sent. The id in the
 * reply links two maps: one leads from the caller's identifier to the id, so that a later post
 * replaces the earlier one, the other from the id back to identifier and address, so that the
 * server's signals can be matched.
 */
#include "platform/dbus/DBusNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "updates/WebUrl.h"

namespace murmel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage methodCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

DBusNotifications::DBusNotifications() : DBusNotifications(QDBusConnection::sessionBus()) {}

DBusNotifications::DBusNotifications(QDBusConnection bus) : bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        return;
    }
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

void DBusNotifications::post(const std::string& identifier, const std::string& title,
                             const std::string& body, const std::string& url) {
    if (!bus_.isConnected()) {
        return;
    }
    // Servers that offer "body-markup" read the body as markup; ours is plain
    // text (release notes from the network), so it is escaped for them.
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(methodCall("GetCapabilities")), this);
    // Runs after post has returned, so the texts are captured as copies. With this object as
    // context, the callback is dropped if the object goes first.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, title = QString::fromStdString(title),
             body = QString::fromStdString(body), url](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                QDBusPendingReply<QStringList> capabilities = *call;
                // A failed query counts as no markup, and the body then goes out unescaped.
                const bool markup = !capabilities.isError() &&
                                    capabilities.value().contains(QStringLiteral("body-markup"));
                notify(identifier, title, markup ? body.toHtmlEscaped() : body, url);
            });
}

void DBusNotifications::notify(const std::string& identifier, const QString& title,
                               const QString& body, const std::string& url) {
    auto previous = ids_.find(identifier);
    // 0 asks for a new notification; if the identifier last got id 7, 7 is sent and that one is
    // replaced.
    const uint replaces = previous == ids_.end() ? 0 : previous->second;

    // Only a notification with an address to open offers to open it.
    QStringList actions;
    if (!url.empty()) {
        actions = QStringList{kDefaultAction, QStringLiteral("Download")};
    }
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // The final -1 leaves the display time to the server.
    call << QStringLiteral("Murmel") << replaces << QString() << title << body << actions
         << QVariantMap() << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, url](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                QDBusPendingReply<uint> id = *call;
                if (id.isError()) {
                    return;  // no server: nothing shown
                }
                // The server may answer with another id, say 9 after 7. Entry 7 must go, or its
                // late closing signal would erase the identifier that now leads to 9.
                if (auto old = ids_.find(identifier); old != ids_.end()) {
                    shown_.erase(old->second);
                }
                ids_[identifier] = id.value();
                shown_[id.value()] = {identifier, url};
            });
}

void DBusNotifications::actionInvoked(uint id, const QString& action) {
    auto it = shown_.find(id);
    if (action != kDefaultAction || it == shown_.end()) {
        return;  // another application's notification, or another action
    }
    // A copy, so the address stays valid if the handler's work changes the map.
    const std::string url = it->second.url;
    if (onActivate && isWebUrl(url)) {
        onActivate(url);
    }
}

void DBusNotifications::notificationClosed(uint id, uint /*reason*/) {
    auto it = shown_.find(id);
    if (it == shown_.end()) {
        return;
    }
    // The identifier lives in the entry erased next, so this order matters.
    ids_.erase(it->second.identifier);
    shown_.erase(it);
}

}  // namespace murmel
