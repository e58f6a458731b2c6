#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace murmel {

// Turns SIGTERM, SIGINT and SIGHUP (logout, `kill`, a service manager, Ctrl+C)
// into a normal quit of the Qt event loop, so that everything a quit does
// (the user's clipboard put back and handed to a clipboard manager) also
// happens then. The handler only writes the signal's number to a pipe; the
// main thread reads it and quits. One at a time; needs a QCoreApplication.
// The previous handlers come back when it goes.
class QtTerminationSignals final {
public:
    QtTerminationSignals();
    ~QtTerminationSignals();
    QtTerminationSignals(const QtTerminationSignals&) = delete;
    QtTerminationSignals& operator=(const QtTerminationSignals&) = delete;

    // The signal that ended the event loop, or 0 when none did.
    int received() const { return received_; }

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace murmel
