/*
 * Passes lines from submitting threads to one worker through a queue guarded by mutex_. wake_
 * tells the worker about new lines or a stop, and drained_ tells flush() that nothing is queued or
 * being written.
 */
#include "app/LogWriter.h"

#include <cstdio>
#include <system_error>

namespace murmel {

// worker_ is declared last in the class, so the mutex, conditions and flags run() uses exist
// before the thread starts.
LogWriter::LogWriter(std::filesystem::path path)
    : path_(std::move(path)), worker_([this] { run(); }) {}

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
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void LogWriter::flush() {
    std::unique_lock lock(mutex_);
    // The line being written has already left the queue, so an empty queue alone would end the
    // wait too early.
    drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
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
        std::string line = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        // The lock is released during file work so that submit() does not wait for the disk.
        lock.unlock();
        append(line);
        lock.lock();
        writing_ = false;
        if (queue_.empty()) {
            drained_.notify_all();
        }
    }
}

void LogWriter::append(const std::string& line) const {
    std::error_code ignored;
    if (path_.has_parent_path()) {
        std::filesystem::create_directories(path_.parent_path(), ignored);
    }
    std::FILE* file = std::fopen(path_.c_str(), "ab");
    if (file == nullptr) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

}  // namespace murmel
