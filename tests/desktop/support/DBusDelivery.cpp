/*
 * Tells a test when everything its connections have sent so far has reached the receiving
 * connection. Each sender emits a marker signal after its own messages, and since D-Bus keeps one
 * sender's messages in order, a marker counted by marked() means the earlier ones have arrived.
 * The constructor first confirms that markers get through, and waitFor() fails if that did not
 * happen within five seconds.
 */
#include "desktop/support/DBusDelivery.h"

#include <QDBusMessage>

#include "support/WaitUntil.h"

namespace murmel::desktop {
namespace {

const QString kPath = QStringLiteral("/org/murmel/Test");
const QString kInterface = QStringLiteral("org.murmel.Test");
const QString kName = QStringLiteral("Delivered");
const QString kProbe = QStringLiteral("murmel-delivery-probe");
const QString kReady = QStringLiteral("ready");

}  // namespace

DBusDelivery::DBusDelivery(QDBusConnection receiving) {
    receiving.connect(QString(), kPath, kInterface, kName, this, SLOT(marked(QString)));
    // Until the bus has our match, markers pass unseen: send one at every
    // turn of the loop until one comes through.
    QDBusConnection probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kProbe);
    ready_ = test::waitUntil(
        [&] {
            if (seen_[kReady] > 0) {
                return true;
            }
            send(probe, kReady);
            return false;
        },
        std::chrono::seconds(5));
}

DBusDelivery::~DBusDelivery() {
    QDBusConnection::disconnectFromBus(kProbe);
}

bool DBusDelivery::waitFor(std::initializer_list<QDBusConnection*> senders,
                           std::chrono::milliseconds timeout) {
    // A fresh number per round keeps late markers of a timed-out round from counting; two senders
    // in round 3 need two signals carrying "3".
    const QString token = QString::number(++rounds_);
    for (QDBusConnection* sender : senders) {
        if (!send(*sender, token)) {
            return false;
        }
    }
    return ready_ && test::waitUntil([&] { return seen_[token] >= senders.size(); }, timeout);
}

bool DBusDelivery::send(QDBusConnection& sender, const QString& token) {
    QDBusMessage marker = QDBusMessage::createSignal(kPath, kInterface, kName);
    marker << token;
    return sender.send(marker);
}

void DBusDelivery::marked(const QString& token) {
    ++seen_[token];
}

}  // namespace murmel::desktop
