#pragma once

#include <filesystem>
#include <string>

namespace murmel {

// An XDG base directory: the variable's value when it is an absolute path
// (the rules ignore relative ones), otherwise `fallback` under the home folder
// (/tmp when even that is unknown). Empty strings stand for unset variables.
inline std::filesystem::path xdgBaseDirectory(const std::string& value, const std::string& home,
                                              const std::filesystem::path& fallback) {
    if (!value.empty() && value.front() == '/') {
        return value;
    }
    return std::filesystem::path(home.empty() ? "/tmp" : home) / fallback;
}

}  // namespace murmel
