#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/Log.h"

namespace murmel::test {

// Points the log at a private folder before anything is logged: included by
// a test executable, it takes effect during static initialisation.
inline const std::filesystem::path kTestLogHome = [] {
    auto home =
        std::filesystem::temp_directory_path() / ("murmel-test-log-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", home.c_str(), 1);
    return home;
}();

// Removes that folder when the test executable ends.
struct TestLogHomeRemover {
    ~TestLogHomeRemover() {
        std::error_code ignored;
        std::filesystem::remove_all(kTestLogHome, ignored);
    }
};
inline const TestLogHomeRemover kTestLogHomeRemover;

// The messages logged since the capture was made, without time stamps.
class LogCapture {
public:
    LogCapture() { offset_ = fileText().size(); }

    std::vector<std::string> messages() const {
        std::string text = fileText();
        std::vector<std::string> lines;
        std::istringstream in(text.substr(std::min(offset_, text.size())));
        for (std::string line; std::getline(in, line);) {
            // "2025-03-14T09:26:53Z message"
            auto space = line.find(' ');
            lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
        }
        return lines;
    }

    static std::filesystem::path path() { return kTestLogHome / "Murmel" / "Murmel.log"; }

private:
    static std::string fileText() {
        Log::flush();
        std::ifstream in(path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::size_t offset_ = 0;
};

}  // namespace murmel::test
