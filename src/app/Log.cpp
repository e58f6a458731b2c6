/*
 * Stamps each message with the UTC time and queues it on a single LogWriter shared by the whole
 * process. The writer is built on first use, and its worker thread does the file work, so error()
 * returns without waiting for the disk.
 */
#include "app/Log.h"

#include <cstdlib>
#include <ctime>

#include "app/LogWriter.h"
#include "platform/XdgBaseDirectory.h"

namespace murmel::Log {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The environment is read only when the first call gets here; later changes to it do not move the
// log.
LogWriter& writer() {
    // Created once, on first use, also when several threads log at once.
    static LogWriter instance(defaultPath(environment("XDG_STATE_HOME"), environment("HOME")));
    return instance;
}

}  // namespace

std::filesystem::path defaultPath(const std::string& xdgStateHome, const std::string& home) {
    return xdgBaseDirectory(xdgStateHome, home, ".local/state") / "Murmel" / "Murmel.log";
}

std::string formatLine(WallTime time, std::string_view message) {
    // Rounding down to whole seconds first leaves no fraction for to_time_t to round or truncate
    // in its own way.
    std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    // gmtime_r fills a local struct, whereas gmtime shares one buffer between threads that may log
    // at once.
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line(stamp, length);
    line.reserve(line.size() + message.size() + 2);
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

void error(std::string_view message) {
    // The try also covers building the writer, which can throw when its thread cannot start.
    try {
        writer().submit(formatLine(std::chrono::system_clock::now(), message));
    } catch (...) {
        // Logging never fails its caller.
    }
}

void flush() {
    writer().flush();
}

}  // namespace murmel::Log
