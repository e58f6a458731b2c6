// A whole dictation in a Wayland session: Murmel on its Wayland backend, held
// down through its command line (the way in on wlroots compositors where it
// binds no shortcut of its own), speech played into the null-sink microphone,
// the words pasted into a native Qt Wayland window, and the user's clipboard
// (another client's text, HTML and image) given back byte for byte. Needs an
// overlay that never takes the keyboard focus (layer-shell surfaces): on sway
// an ordinary window of Murmel's would take it, and the text would stay on the
// clipboard.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "wayland/support/WaylandTools.h"

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

// Recognition of these recordings is not perfect; the bound keeps the test
// about whether the words arrive, not about the model's accuracy.
constexpr double kMaxWordErrorRate = 0.5;
// How long a speaker holds on after the last word before letting go.
constexpr auto kPauseAfterSpeech = 800ms;

TEST(WaylandDictationTest, PressSpeechReleasePastesTheWordsAndGivesTheWholeClipboardBack) {
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "needs a Wayland session";
    std::string whyNot;
    auto connection = WaylandConnection::open(&whyNot);
    ASSERT_TRUE(connection) << whyNot;
    connection->startReading();
    // The user's clipboard belongs to another client (served from this loop).
    WaylandPasteboard owner(connection);
    const PasteboardSnapshot before = usersClipboard();
    owner.restore(before);

    QProcessEnvironment environment;
    environment.insert("MURMEL_BACKEND", "wayland");
    MurmelUnderTest murmel({}, {}, environment);
    auto speech = recording("0880");

    ASSERT_EQ(runTool(MURMEL_BINARY, {"--press"}).exitCode, 0);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 10s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    pump(kPauseAfterSpeech);
    ASSERT_EQ(runTool(MURMEL_BINARY, {"--release"}).exitCode, 0);

    ASSERT_TRUE(murmel.waitForReceivedText(20s)) << murmel.logText();
    EXPECT_LE(wordErrorRate(speech.transcript, murmel.receivedText()), kMaxWordErrorRate)
        << "heard: " << murmel.receivedText();
    EXPECT_GE(owner.servedCount(), 1u) << "Murmel did not copy the clipboard";

    // Given back (by Murmel now) once the window read the text.
    expectClipboardGivenBack(before);
}

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
