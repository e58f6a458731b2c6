#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace murmel {

// The diagnostic log: one line per entry, appended to the file the program
// names at start ($XDG_STATE_HOME/Murmel/Murmel.log). Callable from any
// thread; returns at once and never fails. Until a file is named, lines are
// dropped.
namespace Log {

enum class Level { error, warning, info };

// "2025-03-14T09:26:53Z message": failures, in the form they always had.
void error(std::string_view message);
// "2025-03-14T09:26:53Z warning: message": something the user should know.
void warning(std::string_view message);
// "2025-03-14T09:26:53Z info: message": how the program started and runs.
void info(std::string_view message);

// The line of one entry: UTC, no fractional seconds, then the level word for
// warnings and information, the message and a line feed.
std::string formatLine(std::chrono::system_clock::time_point time, std::string_view message,
                       Level level = Level::error);

// The log file inside Murmel's state folder ($XDG_STATE_HOME/Murmel).
std::filesystem::path fileIn(const std::filesystem::path& stateFolder);

// Where the lines logged from now on go (empty: nowhere).
void setFile(std::filesystem::path path);

// Waits until every line logged so far is in the file.
void flush();

}  // namespace Log
}  // namespace murmel
