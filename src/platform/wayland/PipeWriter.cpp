#include "platform/wayland/PipeWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <QSocketNotifier>
#include <QTimer>

namespace murmel {
namespace {

// write(2) that turns a reader gone away into EPIPE without the process-wide
// SIGPIPE: the signal is held for this thread during the write, and one the
// write raised is taken back before it is let through again.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        const timespec immediately{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &immediately) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace

PipeWriter::PipeWriter(int fd, std::shared_ptr<const std::string> data,
                       std::chrono::milliseconds stallLimit)
    : fd_(fd), data_(std::move(data)) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { writeAvailable(); });
    stallTimer_ = std::make_unique<QTimer>();
    stallTimer_->setSingleShot(true);
    stallTimer_->setInterval(stallLimit);
    QObject::connect(stallTimer_.get(), &QTimer::timeout, stallTimer_.get(),
                     [this] { finish(false); });
    stallTimer_->start();
}

PipeWriter::~PipeWriter() {
    if (fd_ >= 0) {
        close(fd_);
    }
    // Either may be the one whose signal is being delivered.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (stallTimer_) {
        stallTimer_->stop();
        stallTimer_.release()->deleteLater();
    }
}

void PipeWriter::writeAvailable() {
    // A bounded amount per wakeup: a pipe takes 64 KiB at most anyway.
    for (int round = 0; round < 16; ++round) {
        if (written_ == data_->size()) {
            finish(true);
            return;
        }
        const ssize_t count =
            writeWithoutSigpipe(fd_, data_->data() + written_, data_->size() - written_);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                finish(false);  // the reader closed its end
            }
            return;
        }
        written_ += static_cast<std::size_t>(count);
        stallTimer_->start();
    }
}

void PipeWriter::finish(bool complete) {
    if (fd_ < 0) {
        return;
    }
    notifier_->setEnabled(false);
    stallTimer_->stop();
    close(fd_);
    fd_ = -1;
    if (onFinished) {
        auto callback = std::move(onFinished);
        callback(complete);
    }
}

}  // namespace murmel
