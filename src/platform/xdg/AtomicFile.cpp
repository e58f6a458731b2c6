#include "platform/xdg/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace murmel {
namespace {

namespace fs = std::filesystem;

bool writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// As many links as the kernel follows on one path before it reports a loop.
constexpr int kMostLinks = 40;

}  // namespace

std::optional<fs::path> followLinks(const fs::path& path, int& error) {
    fs::path current = path;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        std::error_code ec;
        const auto status = fs::symlink_status(current, ec);
        if (status.type() == fs::file_type::not_found) {
            return current;
        }
        if (ec) {
            error = ec.value();
            return std::nullopt;
        }
        if (status.type() != fs::file_type::symlink) {
            return current;
        }
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) {
            error = ec.value();
            return std::nullopt;
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    error = ELOOP;
    return std::nullopt;
}

int writeFileAtomically(const fs::path& path, const std::string& text) {
    if (std::error_code ec; !path.parent_path().empty()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            return ec.value();
        }
    }
    // A link (people keep their settings in a repository and link them) stays
    // a link: the file it leads to is replaced, beside itself, since a rename
    // cannot cross file systems.
    int error = 0;
    const auto file = followLinks(path, error);
    if (!file) {
        return error;
    }
    const fs::path folder = file->parent_path().empty() ? fs::path(".") : file->parent_path();
    std::string temporary = (folder / (file->filename().string() + ".tmp-XXXXXX")).string();
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return errno;
    }
    if (!writeAll(descriptor, text) || ::fsync(descriptor) != 0) {
        error = errno;
    }
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), file->c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // Make the rename itself durable.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return 0;
}

}  // namespace murmel
