/*
 * Runs the preferences store against real files in a fresh temporary folder per test and checks
 * what value() returns as well as what lies on disk afterwards. A test either plants a settings
 * file or lets the store create one, and often opens a second store on the same path to prove that
 * a value came from disk and not from memory. Listing the folder reveals leftover temporary files
 * and copies set aside. The log is shared by the whole run, so main points it at a private folder
 * before the tests start.
 */
#include "platform/xdg/FilePreferencesStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "log/Log.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Set once by main before the tests run; loggedText() builds the path of the log from it.
fs::path logFolder;

// Gives an empty string for a file that cannot be opened, so a missing file and an empty one look
// the same here. Binary mode keeps the bytes unchanged for exact comparisons.
std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and closed
// before a store opens the file. Old content is truncated, a link is followed to its target, and
// missing folders are not created.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Flushes first, so that lines logged just before the call are in the file. The text can also hold
// lines from earlier tests, so a check needs wording that only its own test can produce.
std::string loggedText() {
    Log::flush();
    return readFile(logFolder / "Murmel" / "Murmel.log");
}

// Adds the time of day to midnight UTC of the date. The sum is in whole seconds and becomes
// nanosecond ticks on return, so the date must lie within the range of WallTime; the tests at its
// limits use min() and max() instead.
WallTime utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month),
                                   std::chrono::day(day))) +
           hours(hour) + minutes(minute) + seconds(second);
}

// Gives each test its own folder and settings path, so no test sees the files of another.
class FilePreferencesStoreTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/murmel-prefs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Neither config nor Murmel exists yet. Tests that plant a file must create them, and the
        // others check that the store does.
        file_ = folder_ / "config" / "Murmel" / "settings.json";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Lists everything in the settings folder, so a leftover temporary file shows up too. The
    // folder must exist, or the iterator throws.
    std::vector<std::string> filesBeside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified. Sorted, "settings.json" comes before
        // "settings.json.corrupt-...", because a prefix sorts first; the tests rely on this when
        // they use names[0] and names[1].
        std::sort(names.begin(), names.end());
        return names;
    }
    // Plants a settings file before a store is opened. It can be called repeatedly, as existing
    // folders are accepted and the old text is replaced.
    void writeSettings(const std::string& text) const {
        fs::create_directories(file_.parent_path());
        writeFile(file_, text);
    }

    fs::path folder_;
    fs::path file_;
};

// Covers text, booleans, dates and bytes, with their awkward values: empty text, a fraction down
// to the nanosecond, a date before 1970, and bytes that themselves look like a JSON object and
// must still come back as bytes.
TEST_F(FilePreferencesStoreTest, EveryTypeSurvivesAReload) {
    const std::vector<std::pair<std::string, PreferenceValue>> values{
        {"text", std::string("en-US")},
        {"unicode", std::string("Ünïcödé \"quoted\" \\ 中文")},
        {"empty", std::string()},
        {"yes", true},
        {"no", false},
        {"date", utc(2025, 3, 14, 9, 26, 53)},
        {"preciseDate", utc(2025, 3, 14, 9, 26, 53) + 123456789ns},
        {"oldDate", utc(1969, 7, 20, 20, 17, 40) + 500ms},
        {"data", Bytes{'{', '"', 'k', '"', ':', '1', '}'}},
        {"noData", Bytes{}},
        {"oneByte", Bytes{0xFF}},
        {"twoBytes", Bytes{0x00, 0xFE}},
    };
    // Together with the one-byte and two-byte values this covers the base64 endings: 256 bytes are
    // 85 groups of three and one byte left over, which takes two padding signs, while two bytes
    // take one.
    Bytes everyByte;
    for (int i = 0; i < 256; ++i) {
        everyByte.push_back(static_cast<std::uint8_t>(i));
    }
    {
        // The writing store is gone before the next one opens, so the values below can only come
        // from the file.
        FilePreferencesStore store(file_);
        for (const auto& [key, value] : values) {
            store.setValue(key, value);
        }
        store.setValue("everyByte", everyByte);
    }
    FilePreferencesStore reloaded(file_);
    for (const auto& [key, value] : values) {
        EXPECT_EQ(reloaded.value(key), value) << key;
    }
    EXPECT_EQ(reloaded.value("everyByte"), PreferenceValue(everyByte));
    EXPECT_EQ(reloaded.value("missing"), std::nullopt);
}

// Fixes the format on disk: text and booleans are plain JSON values, while dates and bytes are
// objects with one member that names their type. Comparing parsed JSON leaves member order and
// white space free.
TEST_F(FilePreferencesStoreTest, WritesOneReadableJsonObject) {
    FilePreferencesStore store(file_);
    store.setValue("language", std::string("de-DE"));
    store.setValue("sounds", true);
    store.setValue("lastUpdateCheck", utc(2025, 3, 14, 9, 26, 53));
    // The first three bytes 00 01 02 encode as "AAEC" and the remaining FF as "/w==", so this also
    // fixes the standard base64 alphabet, with its slash, and the padding.
    store.setValue("trigger", Bytes{0x00, 0x01, 0x02, 0xFF});
    EXPECT_EQ(Json::parse(readFile(file_)), Json::parse(R"({
        "language": "de-DE",
        "sounds": true,
        "lastUpdateCheck": {"date": "2025-03-14T09:26:53Z"},
        "trigger": {"data": "AAEC/w=="}
    })"));
}

// Reads the format without having written it, so a mistake made alike in writing and reading
// cannot hide. The fraction ".5" means half a second, and empty data is a present, empty value,
// not an absent one.
TEST_F(FilePreferencesStoreTest, ReadsHandWrittenValues) {
    writeSettings(R"({"a": {"date": "2025-03-14T09:26:53.5Z"}, "b": {"data": "TXVybWVs"},
                      "c": {"data": ""}, "d": false})");
    FilePreferencesStore store(file_);
    EXPECT_EQ(store.value("a"), PreferenceValue(utc(2025, 3, 14, 9, 26, 53) + 500ms));
    EXPECT_EQ(store.value("b"), PreferenceValue(Bytes{'M', 'u', 'r', 'm', 'e', 'l'}));
    EXPECT_EQ(store.value("c"), PreferenceValue(Bytes{}));
    EXPECT_EQ(store.value("d"), PreferenceValue(false));
}

// Reading a missing key and removing one must leave the disk untouched, down to the folder itself.
TEST_F(FilePreferencesStoreTest, NothingIsWrittenUntilSomethingChanges) {
    FilePreferencesStore store(file_);
    EXPECT_EQ(store.value("language"), std::nullopt);
    store.removeValue("language");
    EXPECT_FALSE(fs::exists(file_.parent_path()));

    store.setValue("language", std::string("fr-FR"));  // creates both folders
    EXPECT_TRUE(fs::is_regular_file(file_));
}

// The second store opens while the first is still alive, so each change must be on disk when the
// call returns, not only once the store is destroyed.
TEST_F(FilePreferencesStoreTest, RemovingAKeyPersists) {
    FilePreferencesStore store(file_);
    store.setValue("a", std::string("1"));
    store.setValue("b", std::string("2"));
    store.removeValue("a");
    EXPECT_EQ(store.value("a"), std::nullopt);
    FilePreferencesStore reloaded(file_);
    EXPECT_EQ(reloaded.value("a"), std::nullopt);
    EXPECT_EQ(reloaded.value("b"), PreferenceValue(std::string("2")));
}

TEST_F(FilePreferencesStoreTest, WritesLeaveNoTemporaryFilesAndReplaceTheFile) {
    FilePreferencesStore store(file_);
    // The file must exist before its inode can be noted; the 20 changes and the removal below then
    // have something to replace.
    store.setValue("a", std::string("first"));
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    for (int i = 0; i < 20; ++i) {
        store.setValue("n", std::to_string(i));
    }
    store.removeValue("a");
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    // A new file was renamed into place; the old one was never rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    // One temporary file left by any of the writes would appear as a second name here.
    EXPECT_EQ(filesBeside(), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(Json::parse(readFile(file_)), Json::parse(R"({"n": "19"})"));
}

TEST_F(FilePreferencesStoreTest, UnreadableFileIsKeptAsideAndNeverOverwritten) {
    // Covers text that is no JSON, an empty file, an object cut short, valid JSON whose top level
    // is not an object, and a complete object followed by more text. All count as unreadable.
    const std::string contents[] = {
        "not json", "",     "{\"language\": \"de-DE\",", "[1, 2]", "\"text\"",
        "42",       "null", "{\"a\": 1} trailing",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        // Clears the copy of the previous round; otherwise the count of two names below would fail
        // from the second round on.
        fs::remove_all(file_.parent_path());
        writeSettings(content);
        FilePreferencesStore store(file_);
        EXPECT_EQ(store.value("language"), std::nullopt);
        // The file has already been moved away before anything is set, so the later save has
        // nothing to overwrite.
        EXPECT_FALSE(fs::exists(file_));

        store.setValue("language", std::string("en-GB"));
        const auto names = filesBeside();
        // Must be fatal, since names[1] is read next.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "settings.json");
        ASSERT_THAT(names[1], testing::StartsWith("settings.json.corrupt-"));
        EXPECT_EQ(readFile(file_.parent_path() / names[1]), content);
        EXPECT_EQ(Json::parse(readFile(file_)), Json::parse(R"({"language": "en-GB"})"));
    }
    EXPECT_THAT(loggedText(), testing::HasSubstr("unreadable settings file kept as "));
}

// Opening and dropping a store is enough to move the file away. If it stayed, the next round would
// overwrite its text; if two copies shared a name, one of the three texts would be missing below.
TEST_F(FilePreferencesStoreTest, EveryUnreadableFileGetsItsOwnCopy) {
    // Several corrupt files within the same second: no copy replaces another.
    for (int i = 0; i < 3; ++i) {
        writeSettings("garbage " + std::to_string(i));
        FilePreferencesStore store(file_);
    }
    std::vector<std::string> copies;
    for (const auto& name : filesBeside()) {
        copies.push_back(readFile(file_.parent_path() / name));
    }
    EXPECT_THAT(copies, testing::UnorderedElementsAre("garbage 0", "garbage 1", "garbage 2"));
}

TEST_F(FilePreferencesStoreTest, OversizedOrDeeplyNestedFileIsKeptAsideAndChangesStillSave) {
    // A file nested this deep used to load and then overflow the stack at the
    // first change; one this large took ten times its size in memory.
    const auto nested = [](std::size_t depth) {
        // The outer object is the first level, so depth 33 gives 32 nested arrays. The depth must
        // be at least 1, or the subtraction wraps around.
        return "{\"language\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    const auto padded = [](std::size_t size) {
        const std::string head = "{\"language\": \"de-DE\", \"padding\": \"";
        // Subtracts the head and the two closing characters to reach the exact size. The head has
        // 34 characters, so 1,048,576 bytes need 1,048,540 times 'x'. A size below 36 would wrap
        // around.
        return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    struct Case {
        const char* name;
        std::string content;
        bool readable;
    };
    // Each limit is tested from both sides: 32 levels load and 33 do not, 1,048,576 bytes load and
    // one more does not. The two huge files lie far beyond the limits.
    const Case cases[] = {
        {"200,000 levels", nested(200'000), false},
        {"40 MB", padded(40'000'000), false},
        {"one level past the limit", nested(33), false},
        {"one byte past the limit", padded(1024 * 1024 + 1), false},
        {"as deep as allowed", nested(32), true},
        {"as large as allowed", padded(1024 * 1024), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file_.parent_path());
        writeSettings(c.content);
        FilePreferencesStore store(file_);
        // Forces a save in every case; for the file at the depth limit this also writes the nested
        // value back out.
        store.setValue("sounds", true);
        EXPECT_EQ(store.value("sounds"), PreferenceValue(true));
        const auto names = filesBeside();
        if (c.readable) {
            EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
            continue;
        }
        ASSERT_EQ(names.size(), 2u);
        ASSERT_THAT(names[1], testing::StartsWith("settings.json.corrupt-"));
        // Compared inside EXPECT_TRUE, so that a mismatch does not print up to 40 MB of text.
        EXPECT_TRUE(readFile(file_.parent_path() / names[1]) == c.content) << "kept unchanged";
        // Only the new value is there: nothing of the refused file was taken over.
        EXPECT_EQ(Json::parse(readFile(file_)), Json::parse(R"({"sounds": true})"));
    }
}

TEST_F(FilePreferencesStoreTest, DatesTheClockCannotHoldReadAbsent) {
    // Nanosecond ticks span 1677-09-21T00:12:43.145224192Z to
    // 2262-04-11T23:47:16.854775807Z; outside, the arithmetic overflowed
    // (1012-03-14 read back as 2181-04-22).
    struct Case {
        const char* text;
        std::optional<WallTime> expected;
    };
    // The pairs around each limit differ by a single tick. The earliest time is the delicate one,
    // as its whole second 00:12:43 alone already lies below the range, and only the fraction
    // brings it back in. From there to 00:12:44 it is 1 s - 0.145224192 s = 854,775,808 ns.
    const Case cases[] = {
        {"1012-03-14T09:26:53Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"9999-12-31T23:59:59.999999999Z", std::nullopt},
        {"1677-09-21T00:12:43.145224191Z", std::nullopt},
        {"1677-09-21T00:12:43.145224192Z", WallTime::min()},
        {"1677-09-21T00:12:44Z", WallTime::min() + 854775808ns},
        {"1970-01-01T00:00:00Z", WallTime{}},
        {"2262-04-11T23:47:16.854775807Z", WallTime::max()},
        {"2262-04-11T23:47:16.854775808Z", std::nullopt},
        {"2262-04-11T23:47:17Z", std::nullopt},
        {"2263-01-01T00:00:00Z", std::nullopt},
    };
    Json file = Json::object();
    for (const auto& c : cases) {
        // The date text serves as its own key, so each case can be looked up and named by it. The
        // double braces make an object with the one member "date".
        file[c.text] = {{"date", c.text}};
    }
    writeSettings(file.dump());
    FilePreferencesStore store(file_);
    for (const auto& c : cases) {
        // Wraps the expected time as a preference value, keeping an absent one absent, so that it
        // compares directly with the result of value().
        const auto expected =
            c.expected ? std::optional<PreferenceValue>(*c.expected) : std::nullopt;
        EXPECT_EQ(store.value(c.text), expected) << c.text;
    }
    EXPECT_EQ(filesBeside(), std::vector<std::string>{"settings.json"}) << "not corrupt";

    // Every time the clock holds is written so that it reads back.
    for (const WallTime time : {WallTime::min(), WallTime::max(), WallTime{} - 1ns,
                                utc(1677, 9, 22, 0, 0, 0), utc(2262, 4, 10, 23, 59, 59)}) {
        // The tick before 1970 belongs to the second 1969-12-31T23:59:59 with the fraction
        // .999999999, so it fails if the seconds are rounded towards zero.
        store.setValue("date", time);
        FilePreferencesStore reloaded(file_);
        EXPECT_EQ(reloaded.value("date"), PreferenceValue(time)) << time.time_since_epoch().count();
    }
}

TEST_F(FilePreferencesStoreTest, ALinkedSettingsFileStaysALink) {
    // Settings kept in a repository elsewhere and linked into place.
    const fs::path repository = folder_ / "dotfiles" / "murmel";
    fs::create_directories(repository);
    fs::create_directories(file_.parent_path());
    const fs::path target = repository / "settings.json";
    writeFile(target, R"({"language": "de-DE"})");
    // A relative link resolves from its own folder, config/Murmel, so the two steps up lead to the
    // test folder. Resolving it from the working directory would miss the target.
    fs::create_symlink("../../dotfiles/murmel/settings.json", file_);

    {
        FilePreferencesStore store(file_);
        EXPECT_EQ(store.value("language"), PreferenceValue(std::string("de-DE")));
        store.setValue("sounds", true);
    }
    // Renaming a new file onto the link itself would have turned it into a regular file and left
    // the target with its old text.
    ASSERT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(fs::read_symlink(file_), "../../dotfiles/murmel/settings.json");
    EXPECT_EQ(Json::parse(readFile(target)),
              Json::parse(R"({"language": "de-DE", "sounds": true})"));

    // An unreadable file behind the link is kept aside beside itself; the
    // link stays and the next change writes through it.
    writeFile(target, "not json");
    FilePreferencesStore store(file_);
    EXPECT_EQ(store.value("language"), std::nullopt);
    store.setValue("language", std::string("fr-FR"));
    ASSERT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(Json::parse(readFile(target)), Json::parse(R"({"language": "fr-FR"})"));
    std::vector<std::string> kept;
    // Lists the repository and not the folder of the link, because the copy belongs beside the
    // real file.
    for (const auto& entry : fs::directory_iterator(repository)) {
        kept.push_back(entry.path().filename().string());
    }
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "settings.json");
    EXPECT_THAT(kept[1], testing::StartsWith("settings.json.corrupt-"));
    EXPECT_EQ(readFile(repository / kept[1]), "not json");
}

TEST_F(FilePreferencesStoreTest, WronglyShapedMembersReadAbsentAndAreKept) {
    // The text as a whole is a valid JSON object, so only the single members are at fault: types
    // with no matching preference, dates that do not exist or are written differently, and base64
    // with a wrong length, alphabet or padding place.
    const std::string members = R"({
        "number": 1, "float": 1.5, "null": null, "array": ["a"],
        "otherObject": {"x": "y"}, "twoMembers": {"date": "2025-03-14T09:26:53Z", "x": 1},
        "dateNumber": {"date": 5}, "dateGarbage": {"date": "yesterday"},
        "dateNoZone": {"date": "2025-03-14T09:26:53"}, "dateSpace": {"date": "2025-03-14 09:26:53Z"},
        "dateMonth13": {"date": "2025-13-14T09:26:53Z"}, "dateFeb30": {"date": "2025-02-30T09:26:53Z"},
        "dateHour24": {"date": "2025-03-14T24:00:00Z"}, "dateOffset": {"date": "2025-03-14T09:26:53+01:00"},
        "dateEmptyFraction": {"date": "2025-03-14T09:26:53.Z"},
        "dataNotBase64": {"data": "!!!!"}, "dataBadLength": {"data": "TXVyb"},
        "dataPaddingInside": {"data": "TQ==TQ=="}, "dataNumber": {"data": 7}
    })";
    writeSettings(members);
    FilePreferencesStore store(file_);
    const Json parsed = Json::parse(members);
    // Walks the parsed text itself, so a member added above is checked without a second list.
    for (const auto& [key, member] : parsed.items()) {
        EXPECT_EQ(store.value(key), std::nullopt) << key;
    }
    EXPECT_EQ(filesBeside(), std::vector<std::string>{"settings.json"}) << "not corrupt";

    store.setValue("language", std::string("en-US"));
    // The members that read as absent must survive the save unchanged, next to the new one.
    Json expected = parsed;
    expected["language"] = "en-US";
    EXPECT_EQ(Json::parse(readFile(file_)), expected);
}

TEST_F(FilePreferencesStoreTest, FailedWriteKeepsTheValueForThisRunAndLogs) {
    // The settings folder cannot be created: a file stands where it should be.
    fs::create_directories(file_.parent_path().parent_path());
    // Puts a regular file under the name of the settings folder, so creating that folder fails
    // whatever the user's rights are.
    writeFile(file_.parent_path(), "in the way");
    FilePreferencesStore store(file_);
    store.setValue("language", std::string("it-IT"));
    EXPECT_EQ(store.value("language"), PreferenceValue(std::string("it-IT")));
    // The message contains the path in this test's own temporary folder, so a line from another
    // test cannot match it.
    EXPECT_THAT(loggedText(), testing::HasSubstr("could not save settings to " + file_.string()));
}

// Four threads set ten keys each, all different, so 40 values must be in the file at the end. A
// save based on a stale set of values would drop a key of another thread.
TEST_F(FilePreferencesStoreTest, ConcurrentWritersLoseNothing) {
    FilePreferencesStore store(file_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i) {
                // The extra read uses a key that thread 0 writes, so reads and writes of the same
                // value overlap.
                store.setValue("key" + std::to_string(t) + "-" + std::to_string(i), t % 2 == 0);
                (void)store.value("key0-0");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    FilePreferencesStore reloaded(file_);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(reloaded.value("key" + std::to_string(t) + "-" + std::to_string(i)),
                      PreferenceValue(t % 2 == 0));
        }
    }
    EXPECT_EQ(filesBeside(), std::vector<std::string>{"settings.json"});
}

// Needs no temporary folder, as only paths are computed from the two arguments. An empty first
// value falls back to .config in the home folder.
TEST(FilePreferencesStorePathTest, FollowsTheXdgConfigFolder) {
    EXPECT_EQ(FilePreferencesStore::defaultPath("/cfg", "/home/u"),
              fs::path("/cfg/Murmel/settings.json"));
    EXPECT_EQ(FilePreferencesStore::defaultPath("", "/home/u"),
              fs::path("/home/u/.config/Murmel/settings.json"));
    // Relative values are ignored, as the XDG rules ask.
    EXPECT_EQ(FilePreferencesStore::defaultPath("cfg", "/home/u"),
              fs::path("/home/u/.config/Murmel/settings.json"));
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    // The store logs its failures; keep those lines out of the user's log.
    char pattern[] = "/tmp/murmel-prefs-log-XXXXXX";
    // Without a folder of its own the log could not be kept apart, so no test runs.
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    murmel::logFolder = pattern;
    murmel::Log::setFile(murmel::logFolder / "Murmel" / "Murmel.log");
    testing::InitGoogleMock(&argc, argv);
    // Kept in a variable so that the log folder can be removed before the result is returned.
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(murmel::logFolder);
    return result;
}
