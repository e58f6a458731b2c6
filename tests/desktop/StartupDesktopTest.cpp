// How the one murmel program picks its desktop backend when it starts: by
// name, by the session, or not at all when nothing can run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <string>

#include "desktop/support/DesktopHarness.h"

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

// Murmel's environment with a private home; `changes` set (empty: removed).
QProcessEnvironment environmentIn(const TempDir& home,
                                  const std::vector<std::pair<QString, QString>>& changes) {
    // Starts from the test's own environment, so a DISPLAY the test was started with reaches
    // Murmel unless `changes` removes it.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path().string()));
    // An inherited XDG_STATE_HOME could move the log out of the private home, where logIn looks
    // for it. This comes before `changes`, so a caller can still set these names.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) {
        environment.remove(name);
    }
    for (const auto& [name, value] : changes) {
        // Unset and set to nothing are different states for a child process: a case with an empty
        // `requested` runs with no MURMEL_BACKEND at all.
        if (value.isEmpty()) {
            environment.remove(name);
        } else {
            environment.insert(name, value);
        }
    }
    return environment;
}

std::string logIn(const TempDir& home) {
    return readFile(home.path() / ".local/state/Murmel/Murmel.log");
}

TEST(StartupDesktopTest, WithoutADisplayItSaysWhatItTriedAndWhyThenExits) {
    TempDir home;
    QProcess murmel;
    murmel.setProcessEnvironment(environmentIn(home, {{"DISPLAY", ""},
                                                      {"WAYLAND_DISPLAY", ""},
                                                      {"QT_QPA_PLATFORM", ""},
                                                      {"XDG_SESSION_TYPE", ""},
                                                      {"MURMEL_BACKEND", ""}}));
    murmel.start(MURMEL_BINARY, {});
    ASSERT_TRUE(murmel.waitForFinished(30000));
    // A crash can leave a non-zero exit code too, so both checks are needed to tell a deliberate
    // exit from one.
    EXPECT_EQ(murmel.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(murmel.exitCode(), 0);
    // Reading drains the process's buffer, so the text is kept for both searches and their failure
    // messages.
    const std::string said = murmel.readAllStandardError().toStdString();
    EXPECT_NE(said.find("x11: DISPLAY is not set"), std::string::npos) << said;
    EXPECT_NE(said.find("dummy: no display"), std::string::npos) << said;
    // The match ends in "; ", so the log line must go on after the x11 reason.
    EXPECT_NE(logIn(home).find("Z no desktop backend can run here: x11: DISPLAY is not set; "),
              std::string::npos)
        << logIn(home);
}

TEST(StartupDesktopTest, RunsWithTheBackendItIsToldOrTheSessionsOwn) {
    struct Case {
        QString requested;
        QString session;
        std::string line;
    };
    for (const auto& c :
         {Case{"dummy", "x11", "info: desktop backend dummy (MURMEL_BACKEND=dummy)"},
          Case{"x11", "x11", "info: desktop backend x11 (MURMEL_BACKEND=x11)"},
          Case{"", "x11", "info: desktop backend x11 (X11 session)"},
          // Told once that native Wayland windows are out of reach.
          Case{"", "wayland", "warning: This Wayland session offers Murmel no Wayland backend"}}) {
        SCOPED_TRACE(c.line);
        // A new home for each case: a log line from the case before can't satisfy the wait.
        // Declared before `murmel`, it is also destroyed after it.
        TempDir home;
        Child murmel(MURMEL_BINARY, {},
                     environmentIn(home, {{"MURMEL_BACKEND", c.requested},
                                          {"XDG_SESSION_TYPE", c.session},
                                          {"WAYLAND_DISPLAY", ""}}));
        // Murmel keeps running here, so the log is polled rather than the exit awaited.
        EXPECT_TRUE(waitUntil([&] { return logIn(home).find(c.line) != std::string::npos; }, 30s))
            << logIn(home) << murmel.output().toStdString();
        // The line alone would also be found if Murmel logged its choice and then quit.
        EXPECT_TRUE(murmel.isRunning()) << murmel.output().toStdString();
    }
}

TEST(StartupDesktopTest, AnUnknownBackendNameIsRefused) {
    TempDir home;
    QProcess murmel;
    // Only the name changes and the display settings stay as inherited, so the refusal is down to
    // "mir".
    murmel.setProcessEnvironment(environmentIn(home, {{"MURMEL_BACKEND", "mir"}}));
    murmel.start(MURMEL_BINARY, {});
    ASSERT_TRUE(murmel.waitForFinished(30000));
    EXPECT_NE(murmel.exitCode(), 0);
    EXPECT_NE(murmel.readAllStandardError().toStdString().find(
                  "mir: not built into this program (it has x11, wayland, kde, gnome, dummy)"),
              std::string::npos);
}

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char** argv) {
    // Made before GoogleTest reads the arguments, so Qt takes its own options out of argc and argv
    // first.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
