#include "desktop/support/DBusDelivery.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QString>

#include "support/WaitUntil.h"

namespace murmel::desktop {
namespace {

const QString kPath = QStringLiteral("/org/murmel/Test");
const QString kInterface = QStringLiteral("org.murmel.Test");
const QString kName = QStringLiteral("Delivered");

}  // namespace

DBusDelivery::DBusDelivery(QDBusConnection receiving) {
    receiving.connect(QString(), kPath, kInterface, kName, this, SLOT(marked()));
    // A call and its answer: all the connection asked of the bus before (its
    // matches, this one's too) has been taken in by then.
    receiving.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

bool DBusDelivery::waitFor(std::initializer_list<QDBusConnection*> senders,
                           std::chrono::milliseconds timeout) {
    const std::size_t expected = markers_ + senders.size();
    for (QDBusConnection* sender : senders) {
        if (!sender->send(QDBusMessage::createSignal(kPath, kInterface, kName))) {
            return false;
        }
    }
    return test::waitUntil([&] { return markers_ >= expected; }, timeout);
}

void DBusDelivery::marked() {
    ++markers_;
}

}  // namespace murmel::desktop
