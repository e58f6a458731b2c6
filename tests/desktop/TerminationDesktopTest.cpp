// Ending Murmel with a signal, as a logout, `kill` or a service manager does:
// it quits as from its menu, so the clipboard the user had is put back at
// once and handed to a running clipboard manager. Murmel runs as its own
// process; a dictation goes the whole way (XTest keys, speech into the null
// sink, PocketSphinx) into a separate receiving window.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>

#include "desktop/support/DesktopHarness.h"

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

const std::string kUserText = "what the user had copied";

struct Case {
    const char* name;
    bool withManager;
    // Whether the signal comes while the dictation waits to be read (before
    // the put-back) or once the user's text is back.
    bool beforePutBack;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class TerminationDesktopTest : public ::testing::TestWithParam<Case> {};

TEST_P(TerminationDesktopTest, TermQuitsNormallyAndKeepsTheUserClipboard) {
    const Case& c = GetParam();
    std::unique_ptr<Child> manager;
    if (c.withManager) {
        manager = std::make_unique<Child>(MURMEL_CLIPBOARD_MANAGER_BINARY, QStringList{},
                                          QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(manager->waitForOutput("ready", 10s)) << manager->output().toStdString();
    }
    // Before the put-back: an application that reads the paste only 4 s after
    // Ctrl+V, so the signal comes while Murmel waits for the read.
    MurmelUnderTest murmel({},
                           c.beforePutBack ? QStringList{"--read-delay", "4000"} : QStringList{});
    murmel.setClipboardText(kUserText);
    auto speech = recording("0880");

    XTestKeys keys;
    keys.press(keycode::rightSuper);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    pump(800ms);
    keys.release(keycode::rightSuper);

    if (c.beforePutBack) {
        ASSERT_TRUE(murmel.receiver().waitForOutput("paste key", 20s)) << murmel.logText();
        ASSERT_EQ(murmel.receivedText(), "");
    } else {
        ASSERT_TRUE(murmel.waitForReceivedText(20s)) << murmel.logText();
        ASSERT_TRUE(waitUntil([&] { return murmel.clipboardText() == kUserText; }, 5s))
            << "clipboard: " << murmel.clipboardText();
    }

    murmel.murmel().signal(SIGTERM);
    ASSERT_TRUE(murmel.murmel().waitForExit(10s));
    EXPECT_TRUE(murmel.murmel().exitedNormally()) << "killed by the signal";
    EXPECT_EQ(murmel.murmel().exitCode(), 0);
    EXPECT_TRUE(murmel.waitForLog("signal 15 received: quitting", 2s)) << murmel.logText();

    if (c.withManager) {
        EXPECT_TRUE(manager->waitForOutput("saved", 2s)) << manager->output().toStdString();
        // The user's text, not the dictation, outlives Murmel.
        EXPECT_EQ(murmel.clipboardText(), kUserText);
        if (c.beforePutBack) {
            // The late reader gets it as well.
            EXPECT_TRUE(waitUntil([&] { return !murmel.receivedText().empty(); }, 6s));
            EXPECT_EQ(murmel.receivedText(), kUserText);
        }
    } else {
        // Nobody is left to serve a clipboard on X11 once its owner is gone.
        EXPECT_EQ(murmel.clipboardText(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminationDesktopTest,
                         ::testing::Values(Case{"BeforePutBackWithManager", true, true},
                                           Case{"BeforePutBackWithoutManager", false, true},
                                           Case{"AfterPutBackWithManager", true, false},
                                           Case{"AfterPutBackWithoutManager", false, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
