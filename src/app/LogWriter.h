#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace murmel {

// Appends lines to one file on a single worker thread, in submission order.
// The file is opened and closed for every line and its folder is created when
// missing; any failure drops the line. Submitting never blocks on file work.
class LogWriter {
public:
    explicit LogWriter(std::filesystem::path path);
    ~LogWriter();  // writes what is still queued, then stops the worker
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void submit(std::string line);
    // Waits until everything submitted so far has been written (tests, exit).
    void flush();

    const std::filesystem::path& path() const { return path_; }

private:
    void run();
    void append(const std::string& line) const;

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace murmel
