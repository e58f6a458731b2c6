/*
 * Converts shortcut lists between their D-Bus form and the C++ list type, giving an empty list for
 * input of another shape.
 */
#include "platform/portal/PortalShortcutList.h"

#include <QDBusMetaType>

namespace murmel {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry) {
    argument.beginStructure();
    // The order of the fields is the wire order and must stay the same in `operator>>`.
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

void registerPortalShortcutList() {
    // The static initialiser runs on the first call only, so callers may register as often as they
    // like.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<PortalShortcutList>();
        return true;
    }();
    (void)registered;
}

PortalShortcutList portalShortcutsIn(const QVariantMap& results) {
    return portalShortcutsOf(results.value("shortcuts"));
}

PortalShortcutList portalShortcutsOf(const QVariant& value) {
    registerPortalShortcutList();
    if (!value.canConvert<QDBusArgument>()) {
        return {};
    }
    const auto argument = value.value<QDBusArgument>();
    // Checked before extraction, because the operators below read the fields without testing their
    // types.
    if (argument.currentSignature() != "a(sa{sv})") {
        return {};
    }
    PortalShortcutList list;
    argument >> list;
    return list;
}

}  // namespace murmel
