#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "log/Log.h"

namespace murmel::test {

// A private folder for the test program's log, removed when the program ends.
struct TestLogHome {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("murmel-test-log-" + std::to_string(::getpid()));
    ~TestLogHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The errors and warnings logged since the capture was made, without time
// stamps. The first capture points the log at the private folder; until then
// a test program's lines go nowhere (never into the user's log).
class LogCapture {
public:
    LogCapture() {
        static const bool pointed = [] {
            Log::setFile(path());
            return true;
        }();
        (void)pointed;
        offset_ = fileText().size();
    }

    std::vector<std::string> messages() const {
        std::string text = fileText();
        std::vector<std::string> lines;
        std::istringstream in(text.substr(std::min(offset_, text.size())));
        for (std::string line; std::getline(in, line);) {
            // "2025-03-14T09:26:53Z message"
            auto space = line.find(' ');
            std::string message = space == std::string::npos ? line : line.substr(space + 1);
            // How the program runs is no failure: only errors and warnings.
            if (message.rfind("info: ", 0) != 0) {
                lines.push_back(std::move(message));
            }
        }
        return lines;
    }

    static std::filesystem::path path() {
        static const TestLogHome home;
        return home.path / "Murmel" / "Murmel.log";
    }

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
