/*
 * Reads a session handle out of a portal's answer and uses it as the object path on which to hear
 * the session's Closed signal or call its Close method.
 */
#include "platform/portal/PortalSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>

#include "platform/portal/PortalRequest.h"

namespace murmel {
namespace {

constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

}  // namespace

QString portalSessionIn(const QVariantMap& results) {
    const QVariant value = results.value("session_handle");
    // A value typed as a path is unwrapped here; other values go through `toString`, which gives
    // an empty string for a missing key.
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

void watchPortalSession(const QDBusConnection& bus, const QString& session, QObject* receiver,
                        const char* slot) {
    // `connect` is not const, hence the copy; copies share one underlying connection, so the
    // subscription outlives it.
    QDBusConnection(bus).connect(PortalRequest::kService, session, kSessionInterface, "Closed",
                                 receiver, slot);
}

void closePortalSession(const QDBusConnection& bus, const QString& session) {
    QDBusMessage call = QDBusMessage::createMethodCall(PortalRequest::kService, session,
                                                       kSessionInterface, "Close");
    QDBusConnection(bus).asyncCall(call);
}

}  // namespace murmel
