#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <string>

#include "portal/PortalResponse.h"

namespace murmel {

// The desktop portals answer a request later, with the Response signal of a
// Request object whose path the caller can foresee from its handle token.
// One PortalRequest sends one call and hands its answer (or the call's
// failure) to `done` once, then goes. Main thread.
class PortalRequest final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(std::uint32_t response, const QVariantMap& results)>;

    // The portals' bus name and object.
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    // What a call that got no Response is answered with ("ended otherwise").
    static constexpr std::uint32_t kFailed = 2;

    using SessionDone = std::function<void(PortalResponse, const std::string& session)>;

    // A token unique in this process, usable in an object path.
    static QString newToken();

    // A call of `method` of the portal `interface`, arguments still to add.
    static QDBusMessage methodCall(const char* interface, const char* method);

    // Sends `call`, whose options (the argument at `optionsIndex`, a{sv})
    // get the handle token; `done` gets the Response, unless `owner` (the
    // request's parent) is gone by then.
    static void send(const QDBusConnection& bus, QDBusMessage call, int optionsIndex, Done done,
                     QObject* owner);

    // CreateSession of the portal `interface` (options: its tokens only).
    // On success the session handle goes into `session` (a field of
    // `owner`), and from then on the session's Closed calls `closedSlot`
    // (taking the details, a{sv}) of `owner`; `done` gets the answer with the
    // handle (success only with one). Nothing once `owner` is gone.
    static void createSession(const QDBusConnection& bus, const char* interface, QObject* owner,
                              const char* closedSlot, QString& session, SessionDone done);

private slots:
    void response(uint code, const QVariantMap& results);

private:
    PortalRequest(const QDBusConnection& bus, Done done, QObject* owner);
    bool listen(const QString& path);
    void unlisten();
    void finish(std::uint32_t code, const QVariantMap& results);

    QDBusConnection bus_;
    QString path_;
    Done done_;
};

}  // namespace murmel
