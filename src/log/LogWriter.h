#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace murmel {

// Appends lines to one file on a single worker thread, in submission order.
// The file is opened and closed for every line, readable by its owner only
// (0600), and its folder is created when missing. A line that would take the
// file past `sizeLimit` first moves it to "<name>.1" (replacing the one kept
// before), so the log never holds more than about twice the limit. Any
// failure drops the line. Submitting never blocks on file work.
class LogWriter {
public:
    static constexpr std::uintmax_t kDefaultSizeLimit = 1024 * 1024;

    explicit LogWriter(std::filesystem::path path = {},
                       std::uintmax_t sizeLimit = kDefaultSizeLimit);
    ~LogWriter();  // writes what is still queued, then stops the worker
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void submit(std::string line);
    // Waits until everything submitted so far has been written (tests, exit).
    void flush();

    // Where the lines submitted from now on go; empty drops them.
    void setPath(std::filesystem::path path);
    std::filesystem::path path() const;
    // The previous file, kept after the log passed its size limit.
    static std::filesystem::path previousFile(const std::filesystem::path& path);

private:
    struct Entry {
        std::filesystem::path path;
        std::string line;
    };

    void run();
    void append(const Entry& entry) const;

    const std::uintmax_t sizeLimit_;
    mutable std::mutex mutex_;
    std::filesystem::path path_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<Entry> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace murmel
