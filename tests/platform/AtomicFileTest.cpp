// Whole-file replacement, also through symbolic links.
#include "platform/xdg/AtomicFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sphinx/CepstralMeanStore.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, the same as an empty one.
std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Rewrites an existing file in place, so its inode stays. The stream is a temporary, closed at the
// end of the statement, so the text is written out before the caller goes on.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Follows links, so a link gives the inode of the file it leads to; 0 when there is none.
ino_t inode(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Hidden names are listed too, so a leftover temporary file shows whatever it is called. Sorted,
// because the iterator promises no order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a folder of its own, with the links' place (config) apart from the files' place
// (dotfiles), and removes it afterwards.
class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the final name in place of the X's.
        char pattern[] = "/tmp/murmel-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "config");
        fs::create_directories(root_ / "dotfiles" / "deeper");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

TEST_F(AtomicFileTest, WritesThroughLinksAndKeepsThem) {
    struct Case {
        const char* name;
        // Links made in order, each as (where, what it holds); the first is
        // the file written, the file they lead to is dotfiles/deeper/real.
        std::vector<std::pair<std::string, std::string>> links;
    };
    const std::string real = "dotfiles/deeper/real";
    // Relative targets count from the folder of the link that holds them. The chain goes from
    // config/settings.json to dotfiles/hop, on to dotfiles/deeper/hop and from there to real
    // beside it.
    const Case cases[] = {
        {"absolute link", {{"config/settings.json", "ROOT/" + real}}},
        {"relative link", {{"config/settings.json", "../" + real}}},
        {"relative link in the same folder", {{"dotfiles/deeper/link", "real"}}},
        {"chain of links",
         {{"config/settings.json", "../dotfiles/hop"},
          {"dotfiles/hop", "ROOT/dotfiles/deeper/hop"},
          {"dotfiles/deeper/hop", "real"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts "old" back after the previous case, so that reading "new" below is this case's
        // doing.
        writeFile(root_ / real, "old");
        std::vector<fs::path> targets;
        for (const auto& [where, what] : c.links) {
            // "ROOT/" is five characters: "ROOT/dotfiles/hop" would become dotfiles/hop under
            // root_. Other targets stay relative, exactly as the link is to store them.
            targets.push_back(what.rfind("ROOT/", 0) == 0 ? root_ / what.substr(5)
                                                          : fs::path(what));
            // A link may be made before its target exists, so a chain can be built from its first
            // link on.
            fs::create_symlink(targets.back(), root_ / where);
        }
        const fs::path written = root_ / c.links.front().first;
        const ino_t before = inode(root_ / real);

        ASSERT_EQ(writeFileAtomically(written, "new"), 0);

        EXPECT_EQ(readFile(root_ / real), "new");
        // The old file still holds its inode while its replacement is written, so the new file
        // cannot have been given the same number.
        EXPECT_NE(inode(root_ / real), before) << "replaced by a rename, not rewritten in place";
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            const fs::path link = root_ / c.links[i].first;
            ASSERT_TRUE(fs::is_symlink(link)) << link;
            // read_symlink returns the stored text unresolved, so a relative link turned into an
            // absolute one would fail here.
            EXPECT_EQ(fs::read_symlink(link), targets[i]) << link;
            // Clears the way for the next case and for the listings below, which then show only
            // real and any leftovers.
            fs::remove(link);
        }
        // Both folders are checked, since a temporary file could be left beside the link or beside
        // its target.
        EXPECT_THAT(namesIn(root_ / "config"), testing::IsEmpty()) << "no temporary file left";
        EXPECT_THAT(namesIn(root_ / "dotfiles" / "deeper"), testing::ElementsAre("real"));
    }
}

TEST_F(AtomicFileTest, ADanglingLinkGetsItsFileAndALoopIsAnError) {
    const fs::path link = root_ / "config" / "settings.json";
    fs::create_symlink("../dotfiles/new.json", link);
    ASSERT_EQ(writeFileAtomically(link, "created"), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(root_ / "dotfiles" / "new.json"), "created");

    // a leads to b and b back to a, so no file is ever reached. The error comes back as an errno
    // value, and both links must survive the failed write.
    fs::create_symlink("b", root_ / "config" / "a");
    fs::create_symlink("a", root_ / "config" / "b");
    EXPECT_EQ(writeFileAtomically(root_ / "config" / "a", "never"), ELOOP);
    EXPECT_TRUE(fs::is_symlink(root_ / "config" / "a"));
    EXPECT_TRUE(fs::is_symlink(root_ / "config" / "b"));
}

TEST_F(AtomicFileTest, TheKeptCepstralMeanIsWrittenThroughALinkToo) {
    const CepstralMeanStore store(root_ / "state", "en-US");
    // The fixture does not make the state folder, and a link needs its parent folder to exist.
    fs::create_directories(store.file().parent_path());
    fs::create_symlink(root_ / "dotfiles" / "en-US.cmn", store.file());
    // Both numbers are exact in binary floating point, so the comparisons below can ask for
    // equality.
    ASSERT_TRUE(store.save({1.5f, -2.25f}));
    EXPECT_TRUE(fs::is_symlink(store.file()));
    // Read once at the link's target, which shows where the text landed, then through the link by
    // the store itself.
    EXPECT_EQ(CepstralMeanStore::parse(readFile(root_ / "dotfiles" / "en-US.cmn"), 2),
              (std::vector<float>{1.5f, -2.25f}));
    EXPECT_EQ(store.load(2), (std::vector<float>{1.5f, -2.25f}));
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    // Sets up GoogleTest as well, so one call serves both libraries.
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
