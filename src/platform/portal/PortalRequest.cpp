/*
 * Turns one asynchronous desktop portal call into a single callback. `send` creates a request
 * object, puts a fresh handle token in the call's options, subscribes to the Response signal at
 * the path foreseen from that token and only then issues the call. The signal, a call error or a
 * failed subscription all end in `finish`, which hands over one answer and schedules the object's
 * deletion. `createSession` builds on `send` and adds the bookkeeping for a session handle and its
 * Closed signal.
 */
#include "platform/portal/PortalRequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <atomic>

#include "platform/portal/PortalSession.h"

namespace murmel {
namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// The Request path the portal uses for this sender and token.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    // For example, the bus name ":1.42" and the token "murmel3" end in "request/1_42/murmel3". The
    // dots must go because an object path element may hold only letters, digits and underscores.
    QString sender = bus.baseService();
    sender.remove(0, 1);  // the leading ':'
    sender.replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

}  // namespace

QString PortalRequest::newToken() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("murmel%1").arg(++counter);
}

QDBusMessage PortalRequest::methodCall(const char* interface, const char* method) {
    return QDBusMessage::createMethodCall(kService, kPath, interface, method);
}

void PortalRequest::createSession(const QDBusConnection& bus, const char* interface, QObject* owner,
                                  const char* closedSlot, QString& session, SessionDone done) {
    QDBusMessage message = methodCall(interface, "CreateSession");
    message << QVariantMap{{"session_handle_token", newToken()}};
    // The answer comes only while `owner`, and so `session`, lives.
    send(
        bus, message, 0,
        [bus, owner, closedSlot, &session, done = std::move(done)](std::uint32_t code,
                                                                   const QVariantMap& results) {
            const QString handle = portalSessionIn(results);
            PortalResponse response = portalResponseOf(code);
            // A success without a handle leaves no session to name, so it is turned into a
            // failure.
            if (response == PortalResponse::success && handle.isEmpty()) {
                response = PortalResponse::failed;
            }
            if (response == PortalResponse::success) {
                // The field is set and Closed is watched before `done` runs, so `done` can already
                // work with the session.
                session = handle;
                watchPortalSession(bus, handle, owner, closedSlot);
            }
            done(response, handle.toStdString());
        },
        owner);
}

PortalRequest::PortalRequest(const QDBusConnection& bus, Done done, QObject* owner)
    : QObject(owner), bus_(bus), done_(std::move(done)) {}

bool PortalRequest::listen(const QString& path) {
    path_ = path;
    return bus_.connect(kService, path_, kRequestInterface, "Response", this,
                        SLOT(response(uint, QVariantMap)));
}

void PortalRequest::unlisten() {
    if (!path_.isEmpty()) {
        bus_.disconnect(kService, path_, kRequestInterface, "Response", this,
                        SLOT(response(uint, QVariantMap)));
        path_.clear();
    }
}

void PortalRequest::send(const QDBusConnection& bus, QDBusMessage call, int optionsIndex, Done done,
                         QObject* owner) {
    // Owned by `owner`; deletes itself once answered.
    auto* request = new PortalRequest(bus, std::move(done), owner);
    const QString token = newToken();
    QList<QVariant> arguments = call.arguments();
    // The options are copied out, extended and written back, so entries the caller has set
    // survive. The call must already have an argument at `optionsIndex`.
    QVariantMap options = arguments.value(optionsIndex).toMap();
    options.insert("handle_token", token);
    arguments[optionsIndex] = options;
    call.setArguments(arguments);
    // Listen before calling: the answer may come before the call returns.
    if (!request->listen(requestPath(bus, token))) {
        // Here `done` runs before `send` returns, so callers must cope with an immediate answer.
        request->finish(kFailed, {});
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            request->finish(kFailed, {});
            return;
        }
        // Portals before 0.9 chose the path themselves.
        const QString path = reply.value().path();
        if (path != request->path_) {
            request->unlisten();
            if (!request->listen(path)) {
                request->finish(kFailed, {});
            }
        }
    });
}

void PortalRequest::response(uint code, const QVariantMap& results) {
    finish(code, results);
}

void PortalRequest::finish(std::uint32_t code, const QVariantMap& results) {
    // An empty `done_` marks a request that was already answered; a later signal or call error
    // then changes nothing.
    if (!done_) {
        return;
    }
    unlisten();
    // Moved out and cleared before it runs, so a nested `finish` stops at the check above. The
    // deletion is deferred because this may be running inside one of the object's own slots.
    Done done = std::move(done_);
    done_ = nullptr;
    deleteLater();
    done(code, results);
}

}  // namespace murmel
