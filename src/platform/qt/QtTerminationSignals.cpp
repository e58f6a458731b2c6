/*
 * Carries termination signals from an asynchronous handler into the Qt event loop through a
 * non-blocking pipe. The handler writes one byte, the socket notifier sees the read end become
 * readable, and readPipe drains the pipe and quits the application. Pipe and saved actions are
 * file-wide, because a signal handler is given no object to work on.
 */
#include "platform/qt/QtTerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <cerrno>
#include <csignal>
#include <string>

#include "log/Log.h"

namespace murmel {
namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe the handler writes to: [0] read end, [1] write end.
int signalPipe[2] = {-1, -1};
struct sigaction previous[kSignals.size()];

void onSignal(int number) {
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe makes this write fail instead of block; the unread bytes in it wake the notifier
    // anyway.
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

QtTerminationSignals::QtTerminationSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log::error("cannot watch for termination signals: no pipe");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readPipe(); });
    // The handler goes in only once pipe and notifier exist, so that it has a write end to use.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &previous[i]);
    }
}

QtTerminationSignals::~QtTerminationSignals() {
    if (!notifier_) {
        return;
    }
    // The old actions return before the pipe closes; otherwise a late signal would write to a
    // closed descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &previous[i], nullptr);
    }
    notifier_.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QtTerminationSignals::readPipe() {
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
        // Only the first signal is kept: SIGINT followed by SIGTERM leaves received_ at 2.
        if (received_ == 0) {
            received_ = byte;
            Log::error("signal " + std::to_string(byte) + " received: quitting");
        }
    }
    QCoreApplication::quit();
}

}  // namespace murmel
