#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace murmel {

// Reads one end of a pipe to its end from the Qt event loop, never blocking:
// the data another client writes for us. Main thread.
class PipeReader {
public:
    enum class Outcome { done, tooLarge, failed };

    // Takes over `fd`. What all readers sharing `used` hold together stays
    // within `maxBytes`: a reader that would go over stops with tooLarge.
    PipeReader(int fd, std::shared_ptr<std::size_t> used, std::size_t maxBytes);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool finished() const { return fd_ < 0; }
    const std::string& bytes() const { return bytes_; }

    // Called once when the reader stops; it may be destroyed from here.
    std::function<void(Outcome)> onFinished;

private:
    void readAvailable();
    void finish(Outcome outcome);

    int fd_;
    std::shared_ptr<std::size_t> used_;
    std::size_t maxBytes_;
    std::string bytes_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace murmel
