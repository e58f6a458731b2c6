#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>
#include <functional>

namespace murmel::test {

// Runs the Qt event loop until `done` returns true or `timeout` passes; true
// when `done` came true. The one way the Qt tests wait for an event.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    const QDeadlineTimer deadline(timeout);
    QTimer tick;  // wakes the loop so that the deadline is seen
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace murmel::test
