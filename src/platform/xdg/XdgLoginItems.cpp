/*
 * Starts a program at login by keeping one autostart desktop entry on disk. The file is the only
 * record of the setting: isEnabled reads it afresh on each call, enable replaces it and disable
 * deletes it, so a change made by another program is seen. enable checks the program path first,
 * builds the text through desktopEntry and execArgument, and writes it to a temporary file that it
 * renames over the entry. Failures come back as a LoginItemError with a full sentence and a terser
 * detail; nullopt means success.
 */
#include "platform/xdg/XdgLoginItems.h"
#include "platform/XdgBaseDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace murmel {

namespace fs = std::filesystem;

namespace {

std::string reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// `what` names the step that failed, so failures to create the folder, write and rename share the
// first text and differ in the second.
LoginItemError writeError(const fs::path& entry, const std::string& what, int error) {
    return LoginItemError{
        "The autostart entry " + entry.string() + " could not be written: " + reason(error) + ".",
        what + ": " + reason(error) + " (errno " + std::to_string(error) + ")"};
}

// Whether `text` is well-formed UTF-8, as every desktop entry must be.
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte such as 0x80 fits no pattern and gives 0, which is refused below like
        // a sequence cut off by the end of the text.
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        // Keeps the payload bits of the first byte. For 0xC3 0xA9 the mask is 0xFF >> 3 = 0x1F,
        // which leaves 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
        char32_t code = length == 1 ? byte : byte & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code point that needs each length, indexed by length. It refuses overlong
        // forms: 0xC0 0x80 decodes to 0, which is below 0x80.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A carriage return at the end goes too, so that "Hidden=true" still matches in a file with CRLF
// line ends.
std::string trim(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Writes `text` to `file` and makes sure it reached the disk; 0 or errno.
int writeWhole(const fs::path& file, const std::string& text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    std::size_t written = 0;
    int error = 0;
    // write may take only part of the text, so each round goes on behind what is already written.
    // After EINTR nothing was written and the same call is repeated.
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The caller renames this file over the entry next. Without the flush, a crash could leave the
    // new name on disk with its contents missing.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    // The descriptor is closed after a failure too, but the first error is the one reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

}  // namespace

XdgLoginItems::XdgLoginItems(fs::path entry, fs::path program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

fs::path XdgLoginItems::defaultEntryPath(const std::string& xdgConfigHome,
                                         const std::string& home) {
    return xdgBaseDirectory(xdgConfigHome, home, ".config") / "autostart" / "murmel.desktop";
}

fs::path XdgLoginItems::runningProgram() {
    std::error_code ec;
    // The kernel's link to the executable of this process. When it cannot be read the result is
    // empty, which enable reports as an error.
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !program.is_absolute()) {
        return {};
    }
    return program;
}

// Escapes in two passes, the reverse of how a desktop reads the value: first the quoting of Exec,
// then the string escapes over that result. For a$b the first pass gives "a\$b" and the second
// "a\\$b"; one backslash in the argument ends up as four.
std::string XdgLoginItems::execArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        switch (c) {
            case '"':
            case '`':
            case '$':
            case '\\':
                quoted += '\\';
                quoted += c;
                break;
            // A single % would start a field code such as %f in an Exec key.
            case '%':
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    // The string escapes apply before the quoting is read.
    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

// Checks nothing itself: enable makes sure beforehand that the path is absolute and valid UTF-8.
std::string XdgLoginItems::desktopEntry(const fs::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Murmel\n"
           "Comment=Offline dictation for the Linux desktop\n"
           "Exec=" +
           execArgument(program.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool XdgLoginItems::isEnabled() const {
    std::error_code ec;
    if (!fs::is_regular_file(entry_, ec)) {
        return false;
    }
    std::ifstream in(entry_);
    if (!in) {
        return false;
    }
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        std::string text = trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        // Only keys of the main group count; a desktop entry may hold further groups, such as
        // those for actions, with keys of their own.
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        auto equals = text.find('=');
        if (!inMainGroup || equals == std::string::npos) {
            continue;
        }
        // Both sides are trimmed, so "Hidden = true" reads like "Hidden=true".
        std::string key = trim(std::string_view(text).substr(0, equals));
        std::string value = trim(std::string_view(text).substr(equals + 1));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    return true;
}

std::optional<LoginItemError> XdgLoginItems::enable() {
    if (program_.empty() || !program_.is_absolute()) {
        return LoginItemError{"Murmel could not find its own program file to start at login.",
                              "the path of the running program is unknown"};
    }
    if (!isUtf8(program_.string())) {
        return LoginItemError{
            "Murmel's program path is not valid UTF-8, so no autostart entry can name it.",
            "the program path " + program_.string() + " is not valid UTF-8"};
    }
    std::error_code ec;
    fs::create_directories(entry_.parent_path(), ec);
    if (ec) {
        return writeError(entry_, "creating " + entry_.parent_path().string(), ec.value());
    }
    // The temporary file lies in the entry's own folder because a rename is atomic only within one
    // file system. The process number keeps two running processes from writing to the same
    // temporary file.
    fs::path temporary = entry_;
    temporary += ".tmp-" + std::to_string(::getpid());
    if (int error = writeWhole(temporary, desktopEntry(program_)); error != 0) {
        fs::remove(temporary, ec);
        return writeError(entry_, "writing " + temporary.string(), error);
    }
    fs::rename(temporary, entry_, ec);
    if (ec) {
        // Saved first, because the removal below overwrites ec.
        int error = ec.value();
        fs::remove(temporary, ec);
        return writeError(entry_, "renaming " + temporary.string() + " to " + entry_.string(),
                          error);
    }
    return std::nullopt;
}

std::optional<LoginItemError> XdgLoginItems::disable() {
    std::error_code ec;
    // A missing entry is no error for remove, so disabling twice succeeds.
    fs::remove(entry_, ec);
    if (ec) {
        return LoginItemError{"The autostart entry " + entry_.string() +
                                  " could not be removed: " + ec.message() + ".",
                              "removing " + entry_.string() + ": " + ec.message() + " (errno " +
                                  std::to_string(ec.value()) + ")"};
    }
    return std::nullopt;
}

}  // namespace murmel
