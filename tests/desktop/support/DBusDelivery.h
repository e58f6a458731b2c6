#pragma once

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <cstddef>
#include <initializer_list>

namespace murmel::desktop {

// Tells when what other connections have sent so far has reached the
// `receiving` one and been handed to its receivers. The bus passes on each
// connection's messages in the order it sent them, and Qt dispatches them in
// that order: once a marker signal sent after them is in, so are they. Made
// after the receiving side's own matches, it also waits until the bus has
// taken those in.
class DBusDelivery : public QObject {
    Q_OBJECT

public:
    explicit DBusDelivery(QDBusConnection receiving);

    // Sends a marker from each of `senders`; true once all of them are in.
    bool waitFor(std::initializer_list<QDBusConnection*> senders,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

private slots:
    void marked();

private:
    std::size_t markers_ = 0;
};

}  // namespace murmel::desktop
