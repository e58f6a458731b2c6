#include "platform/portal/PortalApplication.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace murmel {

void registerWithPortals(const QDBusConnection& bus) {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.host.portal.Registry", "Register");
    call << QStringLiteral("org.murmel.Murmel") << QVariantMap();
    // Sent ahead of every other request of this connection; no answer awaited.
    call.setAutoStartService(false);
    bus.asyncCall(call);
}

}  // namespace murmel
