/*
 * Collects what arrives on a pipe whenever the notifier reports it readable, until end of file, an
 * error or the shared byte limit. Each chunk is added to *used_ as well as to bytes_, so readers
 * sharing the counter compete for one allowance. finish() is the single way to stop and reports
 * the outcome.
 */
#include "platform/wayland/PipeReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <QSocketNotifier>

namespace murmel {

PipeReader::PipeReader(int fd, std::shared_ptr<std::size_t> used, std::size_t maxBytes)
    : fd_(fd), used_(std::move(used)), maxBytes_(maxBytes) {
    // Without O_NONBLOCK, the read after the last available byte would block the event loop.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readAvailable(); });
}

PipeReader::~PipeReader() {
    if (fd_ >= 0) {
        notifier_->setEnabled(false);
        close(fd_);
        *used_ -= bytes_.size();
    }
    if (notifier_) {
        // It may be the one whose signal is being delivered.
        notifier_.release()->deleteLater();
    }
}

void PipeReader::readAvailable() {
    std::array<char, 65536> buffer;
    // A bounded number of reads per wakeup, so that a fast writer cannot keep
    // the event loop here.
    for (int round = 0; round < 16; ++round) {
        const ssize_t got = read(fd_, buffer.data(), buffer.size());
        if (got == 0) {
            finish(Outcome::done);
            return;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EAGAIN means the pipe is empty for now; the notifier calls again when more comes.
            if (errno != EAGAIN) {
                finish(Outcome::failed);
            }
            return;
        }
        const auto size = static_cast<std::size_t>(got);
        // Checked before storing: with a limit of 100 and 90 in use, a chunk of 20 stops the
        // reader and is not kept.
        if (*used_ + size > maxBytes_) {
            finish(Outcome::tooLarge);
            return;
        }
        *used_ += size;
        bytes_.append(buffer.data(), size);
    }
}

void PipeReader::finish(Outcome outcome) {
    notifier_->setEnabled(false);
    close(fd_);
    fd_ = -1;
    // After done the data stays available through bytes() and so stays counted; otherwise both are
    // given back.
    if (outcome != Outcome::done) {
        *used_ -= bytes_.size();
        bytes_.clear();
    }
    if (onFinished) {
        // Moved to a local, so the callback outlives the reader if it destroys it. Nothing may
        // touch members after the call.
        auto callback = std::move(onFinished);
        callback(outcome);
    }
}

}  // namespace murmel
