#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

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

    // A token unique in this process, usable in an object path.
    static QString newToken();

    // Sends `call`, whose options (the argument at `optionsIndex`, a{sv})
    // get the handle token; `done` gets the Response, unless `owner` (the
    // request's parent) is gone by then.
    static void send(const QDBusConnection& bus, QDBusMessage call, int optionsIndex, Done done,
                     QObject* owner);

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
