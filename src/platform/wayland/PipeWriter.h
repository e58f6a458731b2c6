#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace murmel {

// Writes data into a pipe from the Qt event loop, never blocking, as fast as
// the reader at the other end takes it: our answer to another client asking
// for the clipboard. Gives up when the reader takes nothing for `stallLimit`,
// or closes its end. Main thread.
class PipeWriter {
public:
    // Takes over `fd`.
    PipeWriter(int fd, std::shared_ptr<const std::string> data,
               std::chrono::milliseconds stallLimit);
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    bool finished() const { return fd_ < 0; }

    // Called once when everything was written or the writer gave up (true when
    // the reader got it all); the writer may be destroyed from here.
    std::function<void(bool complete)> onFinished;

private:
    void writeAvailable();
    void finish(bool complete);

    int fd_;
    std::shared_ptr<const std::string> data_;
    std::size_t written_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> stallTimer_;
};

}  // namespace murmel
