// Whole dictations on sway through Murmel's own shortcut: Murmel binds it over
// sway's IPC socket, wtype types it on a virtual keyboard (whose keys fire
// sway's bindings as a real keyboard's do), speech is played into the
// null-sink microphone, and the words land in the focused native window: the
// Qt receiving window, or foot through Ctrl+Shift+V.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <filesystem>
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

// The right Super key as a keyboard sends it: the key goes down, the Super
// modifier comes on, the key comes up, the modifier goes off.
const QStringList kRightSuperDown = {"-P", "Super_R", "-M", "logo"};
const QStringList kRightSuperUp = {"-p", "Super_R", "-m", "logo"};
const QStringList kCtrlAltSpaceTap = {"-M", "ctrl",  "-M", "alt", "-P", "space",
                                      "-p", "space", "-m", "alt", "-m", "ctrl"};
const QStringList kEscapeTap = {"-k", "Escape"};

void type(const QStringList& keys) {
    const ToolRun wtype = runTool("wtype", keys);
    ASSERT_TRUE(wtype.finished);
    ASSERT_EQ(wtype.exitCode, 0);
}

// The app id of the window that has the focus in sway's tree; empty if none.
std::string focusedAppId(const QJsonObject& node) {
    if (node.value("focused").toBool()) {
        return node.value("app_id").toString().toStdString();
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(children).toArray()) {
            if (auto id = focusedAppId(child.toObject()); !id.empty()) {
                return id;
            }
        }
    }
    return {};
}

std::string focusedAppId() {
    const ToolRun tree = runTool("swaymsg", {"-t", "get_tree", "--raw"});
    return focusedAppId(QJsonDocument::fromJson(QByteArray::fromStdString(tree.output)).object());
}

std::string settingsWithTrigger(const std::string& triggerJson) {
    QByteArray data = QByteArray::fromStdString(triggerJson).toBase64();
    return R"({"trigger":{"data":")" + data.toStdString() + R"("}})";
}

QProcessEnvironment waylandBackend() {
    QProcessEnvironment environment;
    environment.insert("MURMEL_BACKEND", "wayland");
    return environment;
}

class SwayDictationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SWAYSOCK"), nullptr)
            << "no sway session: run through scripts/test (label wayland)";
        std::string whyNot;
        connection = WaylandConnection::open(&whyNot);
        ASSERT_TRUE(connection) << whyNot;
        connection->startReading();
    }

    static void expectHeard(const Recording& speech, const std::string& text) {
        EXPECT_LE(wordErrorRate(speech.transcript, text), kMaxWordErrorRate) << "heard: " << text;
    }

    std::shared_ptr<WaylandConnection> connection;
};

TEST_F(SwayDictationTest, HoldSpeechReleasePastesAndGivesTheWholeClipboardBack) {
    // The user's clipboard belongs to another client (served from this loop).
    WaylandPasteboard owner(connection);
    const PasteboardSnapshot before = usersClipboard();
    owner.restore(before);
    MurmelUnderTest murmel({}, {}, waylandBackend());
    auto speech = recording("0880");

    {
        WtypeHold shortcut(kRightSuperDown, kRightSuperUp);
        ASSERT_TRUE(murmel.waitForLog(kStartedLine, 10s)) << murmel.logText();
        playIntoMicrophone(speech.file);
        pump(kPauseAfterSpeech);
    }

    ASSERT_TRUE(murmel.waitForReceivedText(20s)) << murmel.logText();
    expectHeard(speech, murmel.receivedText());
    expectClipboardGivenBack(before);
}

TEST_F(SwayDictationTest, HoldIntoFootPastesThroughControlShiftV) {
    WaylandPasteboard owner(connection);
    owner.restore(usersClipboard());
    MurmelUnderTest murmel({}, {}, waylandBackend());
    // A terminal that writes what it is given into a file, byte for byte.
    // The file appears once the terminal's line is raw, just before cat
    // starts: focus alone can come earlier, and a paste into a line still
    // cooked would wait for an Enter that never comes.
    const auto typed = murmel.home().path() / "typed.txt";
    Child foot(
        "foot",
        {"sh", "-c", QString::fromStdString("stty raw -echo; exec cat > '" + typed.string() + "'")},
        QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(
        waitUntil([&] { return std::filesystem::exists(typed) && focusedAppId() == "foot"; }, 20s))
        << foot.output().toStdString();
    auto speech = recording("0880");

    {
        WtypeHold shortcut(kRightSuperDown, kRightSuperUp);
        ASSERT_TRUE(murmel.waitForLog(kStartedLine, 10s)) << murmel.logText();
        playIntoMicrophone(speech.file);
        pump(kPauseAfterSpeech);
    }

    ASSERT_TRUE(waitUntil(
        [&] { return wordErrorRate(speech.transcript, readFile(typed)) <= kMaxWordErrorRate; },
        20s))
        << "terminal got: '" << readFile(typed) << "'\n"
        << murmel.logText();
    EXPECT_TRUE(murmel.receivedText().empty()) << murmel.receivedText();
    ASSERT_TRUE(waitUntil(
        [&] { return pasteType("image/png") == usersClipboard().formats[2].bytes; }, 10s));
}

// Tapped, the shortcut starts a dictation that ends by itself after the
// speech: about two seconds of quiet, with no key.
TEST_F(SwayDictationTest, TapThenSpeechEndsByItselfAfterQuiet) {
    MurmelUnderTest murmel({}, {}, waylandBackend());
    auto speech = recording("0890");

    type(kRightSuperDown + kRightSuperUp);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 10s)) << murmel.logText();
    playIntoMicrophone(speech.file);

    ASSERT_TRUE(murmel.waitForReceivedText(15s)) << murmel.logText();
    expectHeard(speech, murmel.receivedText());
}

TEST_F(SwayDictationTest, EscapeWhileDictatingCancels) {
    MurmelUnderTest murmel({}, {}, waylandBackend());
    auto speech = recording("0880");

    type(kRightSuperDown + kRightSuperUp);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 10s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    type(kEscapeTap);

    ASSERT_TRUE(murmel.waitForLog(kCancelledLine, 10s)) << murmel.logText();
    // A second dictation afterwards: only its words arrive.
    auto second = recording("0890");
    type(kRightSuperDown + kRightSuperUp);
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = murmel.logText();
            return log.find(kStartedLine) != log.rfind(kStartedLine);
        },
        10s))
        << murmel.logText();
    playIntoMicrophone(second.file);
    ASSERT_TRUE(murmel.waitForReceivedText(15s)) << murmel.logText();
    expectHeard(second, murmel.receivedText());
}

// A shortcut chosen in the settings is the one sway binds.
TEST_F(SwayDictationTest, ChosenShortcutIsBoundInstead) {
    const std::string ctrlAltSpace =
        R"({"keyCode":49,"modifiers":786432,"modifierOnly":false,"name":"Ctrl+Alt+Space"})";
    MurmelUnderTest murmel(settingsWithTrigger(ctrlAltSpace), {}, waylandBackend());
    auto speech = recording("0890");

    type(kCtrlAltSpaceTap);
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 10s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    ASSERT_TRUE(murmel.waitForReceivedText(15s)) << murmel.logText();
    expectHeard(speech, murmel.receivedText());
}

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
