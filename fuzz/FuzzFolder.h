#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace murmel::fuzz {

// A private folder for one fuzzing process, in memory when the system has
// /dev/shm (the targets write and flush files on every run). Murmel's log goes
// to a folder of its own inside it.
inline const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string pattern = std::filesystem::exists("/dev/shm") ? "/dev/shm/murmel-fuzz-XXXXXX"
                                                                  : "/tmp/murmel-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        ::setenv("XDG_STATE_HOME", (pattern + "/state").c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return path;
}

// A finding: libFuzzer keeps the input that led here.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace murmel::fuzz
