#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace murmel {

// The diagnostic log: one line per failure, appended to
// $XDG_STATE_HOME/Murmel/Murmel.log (~/.local/state/Murmel/Murmel.log).
// Callable from any thread; returns at once and never fails.
namespace Log {

void error(std::string_view message);

// "2025-03-14T09:26:53Z message\n": UTC, no fractional seconds.
std::string formatLine(WallTime time, std::string_view message);

// Where the log lives for the given environment values (empty when unset).
std::filesystem::path defaultPath(const std::string& xdgStateHome, const std::string& home);

// Waits until every line logged so far is in the file.
void flush();

}  // namespace Log
}  // namespace murmel
