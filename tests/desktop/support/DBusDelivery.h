#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <map>

namespace murmel::desktop {

// Tells when what other connections have sent so far has reached the
// `receiving` one and been handed to its receivers. The bus passes on each
// connection's messages in the order it sent them, and Qt dispatches them in
// that order: once a marker signal sent after them is in, so are they.
//
// Qt hands a connection's new matches to the bus from its own thread, so a
// signal sent right after a `connect` can still pass unmatched. Made after
// the receiving side's own matches, the constructor waits until a marker of
// its own comes through: the matches made before its own are in place then.
class DBusDelivery : public QObject {
    Q_OBJECT

public:
    explicit DBusDelivery(QDBusConnection receiving);
    ~DBusDelivery() override;

    // True once the receiving side's matches were seen to work.
    bool isReady() const { return ready_; }

    // Sends a marker from each of `senders`; true once all of them are in.
    bool waitFor(std::initializer_list<QDBusConnection*> senders,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

private slots:
    void marked(const QString& token);

private:
    bool send(QDBusConnection& sender, const QString& token);

    std::map<QString, std::size_t> seen_;
    int rounds_ = 0;
    bool ready_ = false;
};

}  // namespace murmel::desktop
