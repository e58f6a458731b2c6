// The Debian package, built by this test run from the tested build with CPack:
// its contents and fields, and the program unpacked from it started on the
// private desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <string>

#include "desktop/support/DesktopHarness.h"

namespace murmel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Result of one finished child process. The status stays -1 unless the program ended normally
// within its time limit, so a crash or a timeout fails every comparison with 0.
struct Outcome {
    int status = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs a program to its end and collects both output streams. QProcess updates its state from Qt
// events, so the wait relies on waitUntil processing them. After a timeout, the QProcess
// destructor kills the child on return.
Outcome run(const QString& program, const QStringList& arguments,
            std::chrono::milliseconds timeout = 30s,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    Outcome result;
    // Both conditions are needed: after a timeout there is no exit code yet, and after a crash the
    // code is meaningless.
    if (process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit) {
        result.status = process.exitCode();
    }
    result.standardOutput = process.readAllStandardOutput().toStdString();
    result.standardError = process.readAllStandardError().toStdString();
    return result;
}

QString path(const fs::path& file) {
    return QString::fromStdString(file.string());
}

// Built once for all the tests below.
class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        // Packing gets five minutes instead of the default 30 seconds. The -B option sends the
        // package to the temporary folder, away from the build tree.
        Outcome cpack = run("cpack",
                            {"-G", "DEB", "--config", MURMEL_BUILD_DIR "/CPackConfig.cmake", "-B",
                             path(folder_->path())},
                            5min);
        // A fatal failure returns from here with package_ still empty, and fs::exists reports an
        // empty path as missing.
        ASSERT_EQ(cpack.status, 0) << cpack.standardOutput << cpack.standardError;
        std::string arch = run("dpkg", {"--print-architecture"}).standardOutput;
        // Drops the trailing newline, which would otherwise end up in the file name: for "amd64\n"
        // the last other character is at 4, so erasing starts at 5. With no such character, npos +
        // 1 wraps to 0 and the string is emptied.
        arch.erase(arch.find_last_not_of('\n') + 1);
        // Must match the name CPack gives the file: version 1.2.3 on amd64 gives
        // murmel_1.2.3_amd64.deb.
        package_ = folder_->path() / ("murmel_" MURMEL_VERSION "_" + arch + ".deb");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // Reads one control field, without its trailing newline. The exit status is not checked.
    static std::string field(const char* name) {
        std::string value = run("dpkg-deb", {"-f", path(package_), name}).standardOutput;
        return value.erase(value.find_last_not_of('\n') + 1);
    }

    // Static because GoogleTest makes a new fixture object for each test, while the package is
    // shared by them.
    static inline TempDir* folder_ = nullptr;
    static inline fs::path package_;
};

TEST_F(PackageTest, HoldsTheProgramAndItsDesktopFiles) {
    ASSERT_TRUE(fs::exists(package_)) << package_;
    Outcome list = run("dpkg-deb", {"--contents", path(package_)});
    ASSERT_EQ(list.status, 0) << list.standardError;
    for (const char* file :
         {"./usr/bin/murmel", "./usr/share/applications/org.murmel.Murmel.desktop",
          "./usr/share/metainfo/org.murmel.Murmel.metainfo.xml",
          "./usr/share/icons/hicolor/scalable/apps/org.murmel.Murmel.svg",
          "./usr/share/icons/hicolor/16x16/apps/org.murmel.Murmel.png",
          "./usr/share/icons/hicolor/48x48/apps/org.murmel.Murmel.png",
          "./usr/share/icons/hicolor/256x256/apps/org.murmel.Murmel.png"}) {
        // The newline ties the match to the end of a listing line, so a longer path that merely
        // begins like this one does not count.
        EXPECT_THAT(list.standardOutput, HasSubstr(std::string(file) + "\n")) << file;
    }
    EXPECT_EQ(list.standardOutput.find("/usr/local"), std::string::npos) << list.standardOutput;

    EXPECT_EQ(field("Package"), "murmel");
    EXPECT_EQ(field("Version"), MURMEL_VERSION);
    // Computed from the shared libraries, plus what is loaded at run time.
    std::string depends = field("Depends");
    // Substrings leave room for version constraints and for package names with a suffix, such as
    // libqt6widgets6t64.
    for (const char* dependency :
         {"pocketsphinx-en-us", "qt6-qpa-plugins", "libqt6widgets6", "libqt6dbus6", "libpulse0",
          "libpocketsphinx3", "libx11-6", "libxi6", "libxtst6", "libc6"}) {
        EXPECT_THAT(depends, HasSubstr(dependency));
    }
}

TEST_F(PackageTest, UnpackedProgramStartsAndKnowsItsVersion) {
    ASSERT_TRUE(fs::exists(package_));
    TempDir root;
    // Only extracts the files: nothing is installed and no maintainer scripts run.
    Outcome unpack = run("dpkg", {"-x", path(package_), path(root.path())});
    ASSERT_EQ(unpack.status, 0) << unpack.standardError;
    const fs::path program = root.path() / "usr/bin/murmel";

    for (const auto& [tool, file] :
         {std::pair{"desktop-file-validate", "usr/share/applications/org.murmel.Murmel.desktop"},
          std::pair{"appstreamcli", "usr/share/metainfo/org.murmel.Murmel.metainfo.xml"}}) {
        QStringList arguments{path(root.path() / file)};
        if (std::string(tool) == "appstreamcli") {
            // The subcommand has to come before the file; --no-net keeps the check off the
            // network.
            arguments = QStringList{"validate", "--no-net"} + arguments;
        }
        Outcome check = run(tool, arguments);
        EXPECT_EQ(check.status, 0) << tool << ": " << check.standardOutput << check.standardError;
    }

    Outcome version = run(path(program), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.standardOutput, "Murmel " MURMEL_VERSION "\n");

    TempDir home;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", path(home.path()));
    // Setting HOME alone is not enough, since inherited XDG variables would take precedence over
    // it.
    environment.insert("XDG_CONFIG_HOME", path(home.path() / ".config"));
    environment.insert("XDG_STATE_HOME", path(home.path() / ".local/state"));
    Child murmel(path(program), {}, environment);
    // Ready: its name is on the bus, owned by the unpacked program.
    auto& bus = *QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(
        waitUntil([&] { return bus.isServiceRegistered("org.murmel.Murmel").value(); }, 20s))
        << murmel.output().toStdString();
    // The name alone could belong to another running instance; the process id ties it to this
    // child.
    EXPECT_EQ(bus.servicePid("org.murmel.Murmel").value(), static_cast<uint>(murmel.pid()));

    Outcome quit = run(path(program), {"--quit"});
    EXPECT_EQ(quit.status, 0) << quit.standardError;
    EXPECT_TRUE(waitUntil([&] { return !murmel.isRunning(); }, 10s));
}

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char** argv) {
    // Created before the tests and alive until they end, because the event handling they wait on
    // needs an application object.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
