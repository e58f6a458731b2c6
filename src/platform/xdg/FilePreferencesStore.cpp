#include "platform/xdg/FilePreferencesStore.h"

#include "platform/XdgBaseDirectory.h"
#include "platform/xdg/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "log/Log.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// --- Base64 (RFC 4648, standard alphabet, padded) ---

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Bytes& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = bytes[i] << 16;
        if (count > 1) {
            group |= bytes[i + 1] << 8;
        }
        if (count > 2) {
            group |= bytes[i + 2];
        }
        text += base64Alphabet[(group >> 18) & 0x3F];
        text += base64Alphabet[(group >> 12) & 0x3F];
        text += count > 1 ? base64Alphabet[(group >> 6) & 0x3F] : '=';
        text += count > 2 ? base64Alphabet[group & 0x3F] : '=';
    }
    return text;
}

std::optional<Bytes> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::array<int, 256> values;
    values.fill(-1);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(base64Alphabet[i])] = i;
    }
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const int value = values[static_cast<unsigned char>(c)];
            if (value < 0 || padding > 0) {
                return std::nullopt;  // not base64, or a digit after padding
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<std::uint8_t>(group));
        }
    }
    return bytes;
}

// --- ISO 8601 dates in UTC ---

using Ticks = WallTime::duration;

std::string formatDate(WallTime time) {
    using namespace std::chrono;
    // Whole seconds and the fraction apart, so that nothing is computed beyond
    // the clock's range (every time it holds can be written).
    auto whole = duration_cast<seconds>(time.time_since_epoch());  // towards zero
    auto fraction = duration_cast<nanoseconds>(time.time_since_epoch() - whole);
    if (fraction < nanoseconds::zero()) {
        whole -= seconds(1);
        fraction += seconds(1);
    }
    const sys_seconds instant(whole);
    const auto day = floor<days>(instant);
    const year_month_day date(day);
    const hh_mm_ss clock(instant - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), static_cast<long long>(clock.seconds().count()));
    std::string result(text);
    if (fraction != nanoseconds::zero()) {
        std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(fraction.count()));
        std::string digits(text);
        digits.erase(digits.find_last_not_of('0') + 1);
        result += digits;
    }
    return result + "Z";
}

// The time `whole` seconds plus `fraction` (less than a second) after the
// epoch, when the clock can hold it: with nanosecond ticks, from
// 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z.
std::optional<WallTime> wallTime(std::chrono::seconds whole, Ticks fraction) {
    using namespace std::chrono;
    // Parts of the same sign: neither leaves the range when their sum does not.
    if (whole < seconds::zero() && fraction > Ticks::zero()) {
        whole += seconds(1);
        fraction -= seconds(1);
    }
    if (whole < duration_cast<seconds>(Ticks::min()) ||
        whole > duration_cast<seconds>(Ticks::max())) {
        return std::nullopt;
    }
    const Ticks ticks = duration_cast<Ticks>(whole);
    if (fraction > Ticks::zero() ? ticks > Ticks::max() - fraction
                                 : ticks < Ticks::min() - fraction) {
        return std::nullopt;
    }
    return WallTime(ticks + fraction);
}

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]Z".
std::optional<WallTime> parseDate(const std::string& text) {
    using namespace std::chrono;
    auto number = [&text](std::size_t at, std::size_t length) -> std::optional<int> {
        if (at + length > text.size()) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text.size() < 20 ||
        text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                              std::chrono::day(unsigned(*day))};
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    std::size_t at = 19;
    nanoseconds fraction{0};
    if (text[at] == '.') {
        ++at;
        const std::size_t start = at;
        long long value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - start < 9) {
                value = value * 10 + (text[at] - '0');
            }
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
        for (std::size_t digits = at - start; digits < 9; ++digits) {
            value *= 10;
        }
        fraction = nanoseconds(value);
    }
    if (at + 1 != text.size() || text[at] != 'Z') {
        return std::nullopt;
    }
    // Seconds hold any four-digit year; the clock's ticks do not.
    const sys_seconds time = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
    return wallTime(time.time_since_epoch(), duration_cast<Ticks>(fraction));
}

// --- Values in the file ---

Json encode(const PreferenceValue& value) {
    struct Encoder {
        Json operator()(const std::string& text) const { return text; }
        Json operator()(bool flag) const { return flag; }
        Json operator()(WallTime time) const { return Json{{"date", formatDate(time)}}; }
        Json operator()(const Bytes& bytes) const { return Json{{"data", base64Encode(bytes)}}; }
    };
    return std::visit(Encoder{}, value);
}

std::optional<PreferenceValue> decode(const Json& member) {
    if (member.is_string()) {
        return member.get<std::string>();
    }
    if (member.is_boolean()) {
        return member.get<bool>();
    }
    if (!member.is_object() || member.size() != 1 || !member.begin().value().is_string()) {
        return std::nullopt;
    }
    const auto& text = member.begin().value().get_ref<const std::string&>();
    if (member.begin().key() == "date") {
        if (auto time = parseDate(text)) {
            return *time;
        }
    } else if (member.begin().key() == "data") {
        if (auto bytes = base64Decode(text)) {
            return std::move(*bytes);
        }
    }
    return std::nullopt;
}

// --- Files ---

std::string errorText(int error) {
    return std::strerror(error);
}

std::string corruptSuffix() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string stamp = formatDate(now);  // 2025-03-14T09:26:53Z
    for (char& c : stamp) {
        if (c == ':') {
            c = '-';
        }
    }
    return stamp;
}

// Renames `from` to `to` unless `to` exists; false when it exists or on failure.
bool renameWithoutReplacing(const fs::path& from, const fs::path& to, int& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    error = errno;
    if (error != EINVAL && error != ENOSYS) {
        return false;
    }
    // The file system cannot refuse to replace: check first.
    std::error_code ec;
    if (fs::exists(to, ec) || ec) {
        error = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// Moves an unreadable settings file out of the way, keeping every earlier copy.
bool moveAside(const fs::path& file, fs::path& movedTo, int& error) {
    const std::string base = file.string() + ".corrupt-" + corruptSuffix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        movedTo = attempt == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
        if (renameWithoutReplacing(file, movedTo, error)) {
            return true;
        }
        if (error != EEXIST) {
            return false;
        }
    }
    return false;
}

// Settings files are a few hundred bytes; a larger one is not ours, and
// reading it whole would take many times its size in memory.
constexpr std::uintmax_t kLargestFile = 1024 * 1024;

// Our values are nested two deep; a file nested deeper is not ours, and one
// nested very deep would overflow the stack when written back.
constexpr std::size_t kDeepestNesting = 32;

// The text of the settings file, none when it cannot be read or is larger
// than kLargestFile. Read in pieces, so that no more than that is ever held.
std::optional<std::string> readSettingsText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::string text;
    std::array<char, 64 * 1024> piece;
    while (stream && text.size() <= kLargestFile) {
        stream.read(piece.data(), piece.size());
        text.append(piece.data(), static_cast<std::size_t>(stream.gcount()));
    }
    if (stream.bad() || !stream.eof() || text.size() > kLargestFile) {
        return std::nullopt;
    }
    return text;
}

// Follows the nesting of a JSON text without building it, and stops at the
// first level deeper than kDeepestNesting or at the first syntax error.
class NestingCheck final : public Json::json_sax_t {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) override {
        return false;
    }

private:
    bool enter() { return ++depth_ <= kDeepestNesting; }
    bool leave() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
};

// The settings object, none when the text is not one JSON object nested at
// most kDeepestNesting deep.
std::optional<Json> parseSettings(const std::string& text) {
    NestingCheck check;
    if (!Json::sax_parse(text, &check)) {
        return std::nullopt;
    }
    auto parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

FilePreferencesStore::FilePreferencesStore(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

std::filesystem::path FilePreferencesStore::defaultPath(const std::string& xdgConfigHome,
                                                        const std::string& home) {
    return xdgBaseDirectory(xdgConfigHome, home, ".config") / "Murmel" / "settings.json";
}

void FilePreferencesStore::load() {
    // The file a link leads to is the settings file: an unreadable one is
    // kept aside beside it, and the link stays for the next write.
    int error = 0;
    const fs::path file = followLinks(file_, error).value_or(file_);
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) {
        return;  // nothing saved yet
    }
    if (!ec && status.type() == fs::file_type::regular) {
        if (auto text = readSettingsText(file)) {
            if (auto parsed = parseSettings(*text)) {
                values_ = std::move(*parsed);
                return;
            }
        }
    }
    fs::path movedTo;
    if (moveAside(file, movedTo, error)) {
        Log::error("unreadable settings file kept as " + movedTo.string());
        return;
    }
    // Changes stay in memory: the file must not be overwritten.
    writable_ = false;
    Log::error("unreadable settings file " + file.string() +
               " could not be moved aside: " + errorText(error));
}

void FilePreferencesStore::save() {
    if (!writable_) {
        return;
    }
    const std::string text = values_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (const int error = writeFileAtomically(file_, text); error != 0) {
        Log::error("could not save settings to " + file_.string() + ": " + errorText(error));
    }
}

std::optional<PreferenceValue> FilePreferencesStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return decode(*it);
}

void FilePreferencesStore::setValue(const std::string& key, PreferenceValue value) {
    std::lock_guard lock(mutex_);
    values_[key] = encode(value);
    save();
}

void FilePreferencesStore::removeValue(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) {
        save();
    }
}

}  // namespace murmel
