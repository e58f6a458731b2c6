#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace murmel {

// The session handle in a CreateSession Response (an object path, sent as a
// string or as a path); empty when absent.
QString portalSessionIn(const QVariantMap& results);

// Calls `slot` (taking the details, a{sv}) of `receiver` when the portal
// closes the session.
void watchPortalSession(const QDBusConnection& bus, const QString& session, QObject* receiver,
                        const char* slot);

// Ends the session; no answer awaited.
void closePortalSession(const QDBusConnection& bus, const QString& session);

}  // namespace murmel
