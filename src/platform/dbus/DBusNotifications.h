#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <map>
#include <string>

#include "platform/Notifications.h"

namespace murmel {

// Notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus). Each one posted with an
// address carries the "default" action, which servers invoke when the
// notification is clicked;
// the address it was posted with is then reported through `onActivate`, when
// it is an http or https address. Posting again under the same identifier
// replaces the notification shown. Without a server nothing is shown and
// nothing is reported. Main thread; needs a QCoreApplication.
class DBusNotifications final : public QObject, public Notifications {
    Q_OBJECT

public:
    DBusNotifications();
    // Talks to the server on `bus` instead (tests use a private bus).
    explicit DBusNotifications(QDBusConnection bus);

    void post(const std::string& identifier, const std::string& title, const std::string& body,
              const std::string& url) override;

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    struct Shown {
        std::string identifier;
        std::string url;
    };

    void notify(const std::string& identifier, const QString& title, const QString& body,
                const std::string& url);

    QDBusConnection bus_;
    // What is on screen, by the server's id; and the server's id of each of
    // our identifiers, so that a new post replaces the old one.
    std::map<uint, Shown> shown_;
    std::map<std::string, uint> ids_;
};

}  // namespace murmel
