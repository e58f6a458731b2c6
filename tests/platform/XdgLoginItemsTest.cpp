/*
 * Checks that starting the program at login is switched on and off through a desktop entry in the
 * XDG autostart folder. The path tests call static functions and write nothing. The fixture tests
 * build a login item from an entry path and a program path, call enable, disable and isEnabled,
 * and compare the answers with the file on disk. An empty optional means success, and a failure
 * carries a message and a detail that names the failed step.
 */
#include "platform/xdg/XdgLoginItems.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace murmel {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// A file that cannot be opened reads as an empty string. The last test relies on this while it
// waits for its output file to appear.
std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller goes on. The parent folder must exist already.
    std::ofstream(path, std::ios::binary) << text;
}

class XdgLoginItemsTest : public testing::Test {
protected:
    XdgLoginItemsTest() {
        // mkdtemp overwrites the six X in place, which is why the pattern is a writable string.
        std::string pattern = (fs::temp_directory_path() / "murmel-autostart.XXXXXX").string();
        configHome_ = ::mkdtemp(pattern.data());
        // The second argument counts only when the config home is empty or relative, so the entry
        // stays inside the temporary folder.
        entry_ = XdgLoginItems::defaultEntryPath(configHome_.string(), "/home/nobody");
    }
    ~XdgLoginItemsTest() override { fs::remove_all(configHome_); }

    // Throws when the autostart folder does not exist, so it can be called only after enable() or
    // create_directories() has made it.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(entry_.parent_path())) {
            names.push_back(item.path().filename().string());
        }
        return names;
    }

    fs::path configHome_;
    fs::path entry_;
};

TEST(XdgLoginItemsPathTest, EntryLivesInTheAutostartFolderOfTheConfigHome) {
    EXPECT_EQ(XdgLoginItems::defaultEntryPath("/cfg", "/home/u"), "/cfg/autostart/murmel.desktop");
    EXPECT_EQ(XdgLoginItems::defaultEntryPath("", "/home/u"),
              "/home/u/.config/autostart/murmel.desktop");
    EXPECT_EQ(XdgLoginItems::defaultEntryPath("relative/cfg", "/home/u"),
              "/home/u/.config/autostart/murmel.desktop");

    fs::path program = XdgLoginItems::runningProgram();
    EXPECT_TRUE(program.is_absolute());
    // Compares the files themselves, so two spellings of the same path do not fail the test.
    EXPECT_TRUE(fs::equivalent(program, "/proc/self/exe"));
}

TEST(XdgLoginItemsPathTest, ExecArgumentIsQuotedThenEscapedAsAString) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // Two layers of escaping are traced here. Inside the quotes a dollar sign, backtick, double
    // quote or backslash first gets a backslash, then each backslash is doubled as in any string
    // value: a dollar sign ends up behind two backslashes, and one backslash becomes four. A
    // percent sign is doubled, and a line break turns into a backslash and an n.
    const std::vector<Case> cases{
        {"/usr/bin/murmel", R"("/usr/bin/murmel")"},
        {"/opt/My Apps/murmel", R"("/opt/My Apps/murmel")"},
        {"/opt/a$b`c\"d/m", R"("/opt/a\\$b\\`c\\"d/m")"},
        {"/opt/back\\slash/m", R"("/opt/back\\\\slash/m")"},
        {"/opt/100%/m", R"("/opt/100%%/m")"},
        {"/opt/it's;(x)|y/m", R"("/opt/it's;(x)|y/m")"},
        {"/opt/line\nbreak/m", R"("/opt/line\nbreak/m")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XdgLoginItems::execArgument(c.path), c.exec) << c.path;
    }
}

TEST_F(XdgLoginItemsTest, EnableWritesTheEntryAndDisableRemovesIt) {
    const fs::path program = "/usr/lib/murmel/murmel";
    XdgLoginItems login(entry_, program);
    EXPECT_FALSE(login.isEnabled());
    EXPECT_EQ(login.disable(), std::nullopt);  // nothing to remove

    ASSERT_EQ(login.enable(), std::nullopt);  // the folder is made on the way
    EXPECT_TRUE(login.isEnabled());
    EXPECT_EQ(readFile(entry_),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Murmel\n"
              "Comment=Offline dictation for the Linux desktop\n"
              "Exec=\"/usr/lib/murmel/murmel\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_THAT(folderEntries(), testing::ElementsAre("murmel.desktop"));
    struct stat info {};
    ASSERT_EQ(::stat(entry_.c_str(), &info), 0);
    // The mask can be read only by setting it, so the lambda sets 0 and puts the old value back at
    // once. With a mask of 022 the file must have mode 0644, with 077 it must have 0600.
    EXPECT_EQ(
        info.st_mode & 0777, 0644u & ~[] {
            mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());

    ASSERT_EQ(login.enable(), std::nullopt);  // again: same entry
    EXPECT_TRUE(login.isEnabled());

    ASSERT_EQ(login.disable(), std::nullopt);
    EXPECT_FALSE(fs::exists(entry_));
    EXPECT_FALSE(login.isEnabled());
}

TEST_F(XdgLoginItemsTest, EntriesSwitchedOffByTheDesktopCountAsDisabled) {
    XdgLoginItems login(entry_, "/usr/bin/murmel");
    fs::create_directories(entry_.parent_path());
    struct Case {
        std::string text;
        bool enabled;
    };
    // Either key alone switches the entry off, also with spaces around the equals sign. In the
    // last case Hidden stands in a comment and in another group, and neither counts.
    const std::vector<Case> cases{
        {"[Desktop Entry]\nExec=murmel\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=murmel\nX-GNOME-Autostart-enabled = false\n", false},
        {"[Desktop Entry]\nExec=murmel\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"# Hidden=true\n[Desktop Entry]\nExec=murmel\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const Case& c : cases) {
        writeFile(entry_, c.text);
        EXPECT_EQ(login.isEnabled(), c.enabled) << c.text;
    }
    // The first case holds Hidden=true. If enable() kept that line and only added its own, the
    // entry would still count as disabled.
    writeFile(entry_, cases[0].text);
    ASSERT_EQ(login.enable(), std::nullopt);  // switched on again: rewritten
    EXPECT_TRUE(login.isEnabled());
    EXPECT_THAT(readFile(entry_), HasSubstr("X-GNOME-Autostart-enabled=true\n"));
}

TEST_F(XdgLoginItemsTest, FailuresChangeNothingAndSayWhatHappened) {
    // The autostart folder's place is taken by a file.
    writeFile(entry_.parent_path(), "not a folder");
    XdgLoginItems blocked(entry_, "/usr/bin/murmel");
    auto error = blocked.enable();
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr(entry_.string()));
    EXPECT_THAT(error->detail, StartsWith("creating " + entry_.parent_path().string() + ": "));
    EXPECT_EQ(readFile(entry_.parent_path()), "not a folder");
    fs::remove(entry_.parent_path());

    // The entry's place is taken by a folder with something in it.
    fs::create_directories(entry_ / "inside");
    // A file cannot be renamed onto a folder, so enable() gets as far as its last step. The folder
    // is not empty, so disable() cannot remove it either.
    XdgLoginItems login(entry_, "/usr/bin/murmel");
    EXPECT_FALSE(login.isEnabled());
    error = login.enable();
    ASSERT_TRUE(error);
    EXPECT_THAT(error->detail, StartsWith("renaming "));
    EXPECT_THAT(folderEntries(), testing::ElementsAre("murmel.desktop"));  // no temporary left
    error = login.disable();
    ASSERT_TRUE(error);
    EXPECT_THAT(error->detail, StartsWith("removing " + entry_.string() + ": "));
    EXPECT_TRUE(fs::exists(entry_ / "inside"));
    fs::remove_all(entry_);

    // A program path that no entry can hold.
    for (const fs::path& program : {fs::path(), fs::path("murmel"), fs::path("/opt/\xff/murmel")}) {
        // The three paths are empty, relative, and absolute with a byte that is not valid UTF-8.
        error = XdgLoginItems(entry_, program).enable();
        ASSERT_TRUE(error) << program;
        EXPECT_FALSE(error->message.empty());
        EXPECT_FALSE(fs::exists(entry_));
    }
}

// The desktop's own reader runs the entry: GLib's launcher (gio) parses the
// Exec key as a session would at login. (GLib looks for the program before it
// turns "%%" back into "%", so a "%" in the path is left to the table above.)
TEST_F(XdgLoginItemsTest, TheDesktopStartsTheProgramFromAnAwkwardPath) {
    if (std::system("command -v gio >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gio is not installed";
    }
    fs::path folder = configHome_ / "odd $HOME `x` \"q\" 'a' back\\slash";
    fs::create_directories(folder);
    fs::path program = folder / "fake murmel";
    fs::path output = configHome_ / "started";
    // The script writes the path it was started by, so a wrongly unquoted Exec key shows up as a
    // different text or as no file.
    writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + output.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);

    XdgLoginItems login(entry_, program);
    ASSERT_EQ(login.enable(), std::nullopt);
    std::string command = "gio launch '" + entry_.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(entry_);
    // The launcher may return before the script has written its file, hence the wait of up to ten
    // seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readFile(output).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(readFile(output), program.string()) << readFile(entry_);
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
