#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace murmel {

// One entry of the portals' shortcut lists, a(sa{sv}): an identifier and its
// properties (description, preferred_trigger, trigger_description).
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcutEntry>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry);

// Registers the list type with Qt D-Bus, once.
void registerPortalShortcutList();

// The list in a Response's results (empty when absent or malformed).
PortalShortcutList portalShortcutsIn(const QVariantMap& results);
// The list as a message argument (empty when malformed).
PortalShortcutList portalShortcutsOf(const QVariant& value);

}  // namespace murmel

Q_DECLARE_METATYPE(murmel::PortalShortcutEntry)
