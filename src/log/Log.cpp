/*
 * Formats log entries and hands them to one shared LogWriter, whose worker thread does the file
 * work. error, warning and info go through write, which stamps the current time; setFile and flush
 * act on the same writer, so lines logged before setFile names a path are dropped there.
 */
#include "log/Log.h"

#include <ctime>

#include "log/LogWriter.h"

namespace murmel::Log {
namespace {

LogWriter& writer() {
    // Created once, on first use, also when several threads log at once.
    static LogWriter instance;
    return instance;
}

void write(Level level, std::string_view message) {
    try {
        writer().submit(formatLine(std::chrono::system_clock::now(), message, level));
    } catch (...) {
        // Logging never fails its caller.
    }
}

}  // namespace

std::filesystem::path fileIn(const std::filesystem::path& stateFolder) {
    return stateFolder / "Murmel.log";
}

std::string formatLine(std::chrono::system_clock::time_point time, std::string_view message,
                       Level level) {
    // Floored to whole seconds first, because to_time_t is free to round or truncate: 09:26:53.9
    // stays 09:26:53.
    std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line(stamp, length);
    // The 12 covers the space, the longest level word "warning: " (9) and the line feed, 11 in
    // all.
    line.reserve(line.size() + message.size() + 12);
    line += ' ';
    switch (level) {
        case Level::error:
            break;
        case Level::warning:
            line += "warning: ";
            break;
        case Level::info:
            line += "info: ";
            break;
    }
    line += message;
    line += '\n';
    return line;
}

void error(std::string_view message) {
    write(Level::error, message);
}

void warning(std::string_view message) {
    write(Level::warning, message);
}

void info(std::string_view message) {
    write(Level::info, message);
}

void setFile(std::filesystem::path path) {
    try {
        writer().setPath(std::move(path));
    } catch (...) {
    }
}

void flush() {
    writer().flush();
}

}  // namespace murmel::Log
