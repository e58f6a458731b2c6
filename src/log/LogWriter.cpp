/*
 * Queues log lines under a mutex and lets one worker thread append them to files. submit pairs
 * each line with the current path and wakes the worker; run takes one entry at a time and calls
 * append without the lock; flush waits until nothing is queued or being written. mutex_ guards
 * path_, queue_, writing_ and stopping_, while sizeLimit_ is constant and needs no lock.
 */
#include "log/LogWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace murmel {
namespace {

constexpr mode_t kOwnerOnly = 0600;

// Opens the log for appending, created readable by its owner only; a file
// left from a more open time is closed down to that too.
int openForAppending(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 07777) != kOwnerOnly) {
        ::fchmod(fd, kOwnerOnly);
    }
    return fd;
}

void writeAll(int fd, const std::string& line) {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        // A signal interrupted the call before it wrote anything, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

// worker_ is declared last in the class, so the mutex, the queue and the flags exist before the
// thread starts to use them.
LogWriter::LogWriter(std::filesystem::path path, std::uintmax_t sizeLimit)
    : sizeLimit_(sizeLimit), path_(std::move(path)), worker_([this] { run(); }) {}

LogWriter::~LogWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void LogWriter::submit(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (path_.empty()) {
            return;
        }
        // The path travels with the line, so a later setPath does not redirect lines already
        // queued.
        queue_.push_back({path_, std::move(line)});
    }
    wake_.notify_one();
}

void LogWriter::flush() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: writing_ covers the entry already taken off it but not yet in
    // the file.
    drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void LogWriter::setPath(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

std::filesystem::path LogWriter::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::filesystem::path LogWriter::previousFile(const std::filesystem::path& path) {
    std::filesystem::path previous = path;
    previous += ".1";
    return previous;
}

void LogWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Stopping waits for an empty queue, so lines submitted before destruction are still
        // written.
        if (queue_.empty() && stopping_) {
            return;
        }
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        append(entry);
        lock.lock();
        writing_ = false;
        if (queue_.empty()) {
            drained_.notify_all();
        }
    }
}

void LogWriter::append(const Entry& entry) const {
    const auto& path = entry.path;
    std::error_code ignored;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    int fd = openForAppending(path);
    if (fd < 0) {
        return;
    }
    struct stat status {};
    // With a limit of 1048576, a file of 1048500 bytes and a line of 100 make 1048600 and the file
    // is moved aside. An empty file is not moved, so a line longer than the limit is still
    // written.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        static_cast<std::uintmax_t>(status.st_size) + entry.line.size() > sizeLimit_) {
        ::close(fd);
        // If the rename fails, the reopened file is the same one and the line goes in past the
        // limit.
        std::filesystem::rename(path, previousFile(path), ignored);
        fd = openForAppending(path);
        if (fd < 0) {
            return;
        }
    }
    writeAll(fd, entry.line);
    ::close(fd);
}

}  // namespace murmel
