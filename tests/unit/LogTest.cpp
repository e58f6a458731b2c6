/*
 * Checks the log from the text of one line to the bytes on disk. The first tests cover formatting
 * and the path, which need no file. The LogWriter tests then submit lines, wait with flush() or
 * let the destructor finish the queue, and read the file back. They work in a temporary folder
 * declared before the writer, so that it is removed last. The final test goes through the
 * process-wide Log and has to reset its file afterwards.
 */
#include "log/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/LogWriter.h"
#include "platform/xdg/XdgFolders.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using WallTime = system_clock::time_point;

// A missing file reads as an empty string, so a check on the content fails with a plain comparison
// instead of an exception. Binary mode keeps the bytes as they were written.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X characters, so it needs a mutable string. It
        // also creates the folder, which gives each test its own.
        std::string pattern = (fs::temp_directory_path() / "murmel-log-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(LogTest, FormatsLinesInUtcWithoutFractions) {
    struct Case {
        sys_time<milliseconds> time;
        std::string message;
        std::string line;
    };
    // Milliseconds are cut off, not rounded: 53.999 s is written as 53. An empty message keeps the
    // space after the Z, and a newline inside a message is passed through unchanged.
    const std::vector<Case> cases = {
        {sys_days{2025y / March / 14} + 9h + 26min + 53s + 999ms, "accessibility not granted yet",
         "2025-03-14T09:26:53Z accessibility not granted yet\n"},
        {sys_days{1999y / December / 31} + 23h + 59min + 59s, "", "1999-12-31T23:59:59Z \n"},
        {sys_days{2026y / January / 1}, "two\nlines", "2026-01-01T00:00:00Z two\nlines\n"},
        {sys_days{2024y / February / 29} + 12h, "ünïcode ✓", "2024-02-29T12:00:00Z ünïcode ✓\n"},
    };
    for (const auto& c : cases) {
        // The rows are in milliseconds, so the time is cast to the duration of the system clock
        // that formatLine is given elsewhere too.
        EXPECT_EQ(Log::formatLine(time_point_cast<WallTime::duration>(c.time), c.message), c.line);
    }
}

TEST(LogTest, ErrorsKeepTheirFormAndOtherLevelsNameThemselves) {
    const auto time = WallTime(sys_days{2025y / March / 14} + 9h + 26min + 53s);
    // An error line has the same form as a call without a level; only the other levels put a word
    // before the message.
    EXPECT_EQ(Log::formatLine(time, "m", Log::Level::error), "2025-03-14T09:26:53Z m\n");
    EXPECT_EQ(Log::formatLine(time, "m", Log::Level::warning), "2025-03-14T09:26:53Z warning: m\n");
    EXPECT_EQ(Log::formatLine(time, "m", Log::Level::info), "2025-03-14T09:26:53Z info: m\n");
}

TEST(LogTest, UtcWhateverTheTimeZone) {
    // At UTC+14 the local time would be 13:00 on the 15th, so a slip into local time would show in
    // both day and hour. tzset() makes the C library read the variable again.
    setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
    tzset();
    auto line = Log::formatLine(WallTime(sys_days{2025y / March / 14} + 23h), "x");
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(line, "2025-03-14T23:00:00Z x\n");
}

TEST(LogTest, PathFollowsXdgStateHome) {
    // Only the state folder and the home folder vary; the other two arguments of resolve() play no
    // part in this path.
    const auto file = [](const std::string& stateHome, const std::string& home) {
        return Log::fileIn(XdgFolders::resolve("", stateHome, "", home).murmelState());
    };
    EXPECT_EQ(file("/state", "/home/u"), fs::path("/state/Murmel/Murmel.log"));
    EXPECT_EQ(file("", "/home/u"), fs::path("/home/u/.local/state/Murmel/Murmel.log"));
    // Relative values are not valid base directories and are ignored.
    EXPECT_EQ(file("relative", "/home/u"), fs::path("/home/u/.local/state/Murmel/Murmel.log"));
}

TEST(LogTest, TheFileIsTheOwnersOnlyEvenWhenItWasOpenBefore) {
    TempDir dir;
    const fs::path fresh = dir.path() / "fresh.log";
    const fs::path old = dir.path() / "old.log";
    std::ofstream(old) << "before\n";
    // The old file starts out readable by others, so the check below shows that the writer narrows
    // the rights of an existing file and not just of one it creates.
    fs::permissions(old, fs::perms(0644));
    {
        LogWriter writer(fresh);
        writer.submit("a\n");
        writer.flush();
        // The switch comes after a flush, so "a" is already in the first file. "b" is left for the
        // destructor, and it is appended without losing "before".
        writer.setPath(old);
        writer.submit("b\n");
    }
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(old).permissions(), fs::perms(0600));
    EXPECT_EQ(readFile(old), "before\nb\n");
}

TEST(LogTest, AFullFileBecomesThePreviousOneAndOnlyOneIsKept) {
    TempDir dir;
    const fs::path path = dir.path() / "Murmel.log";
    const fs::path previous = dir.path() / "Murmel.log.1";
    EXPECT_EQ(LogWriter::previousFile(path), previous);
    {
        // The limit is 10 bytes. "12345\n" takes 6 and "6789\n" 5, and 6 + 5 = 11 is too much, so
        // the file moves aside. "abcd\n" then makes exactly 10, which is still allowed.
        LogWriter writer(path, 10);
        for (const char* line : {"12345\n", "6789\n", "abcd\n"}) {
            writer.submit(line);
        }
        writer.flush();
        // The second line would have passed 10 bytes: the first moved aside;
        // the third just fits.
        EXPECT_EQ(readFile(path), "6789\nabcd\n");
        EXPECT_EQ(readFile(previous), "12345\n");
        // A line longer than the limit still gets a file of its own.
        writer.submit("0123456789ABC\n");
    }
    EXPECT_EQ(readFile(path), "0123456789ABC\n");
    // The second move replaced the earlier previous file, so "12345" is gone. The mode check below
    // shows that the moved file keeps its narrow rights.
    EXPECT_EQ(readFile(previous), "6789\nabcd\n");
    EXPECT_EQ(fs::status(previous).permissions(), fs::perms(0600));
}

TEST(LogTest, WithoutAFileLinesGoNowhere) {
    TempDir dir;
    LogWriter writer;
    writer.submit("lost\n");
    // Settles the first line while there is still no file. It must not be held back and turn up
    // once a path is set.
    writer.flush();
    writer.setPath(dir.path() / "Murmel.log");
    writer.submit("kept\n");
    writer.flush();
    EXPECT_EQ(readFile(dir.path() / "Murmel.log"), "kept\n");
}

TEST(LogTest, CreatesFolderAndFileThenAppends) {
    TempDir dir;
    fs::path path = dir.path() / "nested" / "Murmel" / "Murmel.log";
    {
        LogWriter writer(path);
        writer.submit("first\n");
        writer.flush();
        EXPECT_EQ(readFile(path), "first\n");
        writer.submit("second\n");
    }  // the destructor writes what is queued
    EXPECT_EQ(readFile(path), "first\nsecond\n");
}

TEST(LogTest, UnwritableLocationDropsLinesSilently) {
    TempDir dir;
    fs::path blocker = dir.path() / "file";
    // A regular file where a folder is needed makes creation fail for any user, which missing
    // write rights would not do for root.
    std::ofstream(blocker) << "not a folder";
    LogWriter writer(blocker / "Murmel.log");  // its folder cannot be created
    writer.submit("lost\n");
    // Must return although the line could not be written; a flush waiting for success would hang
    // here.
    writer.flush();
    EXPECT_FALSE(fs::exists(blocker / "Murmel.log"));
    EXPECT_EQ(readFile(blocker), "not a folder");
}

TEST(LogTest, LinesFromSeveralThreadsNeverInterleave) {
    TempDir dir;
    fs::path path = dir.path() / "Murmel.log";
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    {
        LogWriter writer(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop goes on changing it. The
            // writer can be captured by reference since the threads are joined before it is
            // destroyed.
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < kLines; ++i) {
                    writer.submit("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                  std::string(100, 'x') + "\n");
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    std::istringstream lines(readFile(path));
    std::string line;
    std::vector<int> next(kThreads, 0);
    int count = 0;
    while (std::getline(lines, line)) {
        int thread = 0;
        int index = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &index), 2) << line;
        // Lines of different threads may alternate freely, so each thread has its own counter, and
        // a gap or a swap within one thread shows up.
        EXPECT_EQ(index, next[thread]++) << "lines of one thread keep their order";
        // The first x must be followed by exactly the 100 of the filler up to the end of the line,
        // so text from another line mixed in changes the length.
        EXPECT_EQ(line.size(), line.find('x') + 100);
        ++count;
    }
    // 4 threads with 200 lines each make 800, so a lost or split line is noticed as well.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogTest, ErrorWritesToTheNamedFile) {
    TempDir dir;
    Log::setFile(Log::fileIn(dir.path() / "Murmel"));
    Log::error("could not start microphone: test");
    Log::flush();
    // The log is shared by the whole process. Without this, later tests would go on logging into a
    // folder that is about to be removed.
    Log::setFile({});
    std::string text = readFile(dir.path() / "Murmel" / "Murmel.log");
    // The time is the real one, so only the length and the fixed parts are compared: position 10
    // is the T and position 19 the Z. The length is asserted first because substr throws when it
    // starts past the end.
    ASSERT_EQ(text.size(),
              std::string("2025-03-14T09:26:53Z could not start microphone: test\n").size());
    EXPECT_EQ(text.substr(10, 1), "T");
    EXPECT_EQ(text.substr(19), "Z could not start microphone: test\n");
}

}  // namespace
}  // namespace murmel
