// The sway global keyboard against a real headless sway: keys typed with wtype
// (a virtual keyboard, whose keys fire sway's bindings as a real keyboard's
// do), bindings seen from a second IPC connection as another client would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <memory>
#include <string>
#include <vector>

#include "platform/sway/SwayBindings.h"
#include "platform/sway/SwayGlobalKeyboard.h"
#include "platform/sway/SwayIpcConnection.h"
#include "shortcut/ShortcutMonitor.h"
#include "support/WaitUntil.h"

namespace murmel {
namespace {

using test::waitUntil;
using ::testing::ElementsAre;

// Every test here runs on one Qt event loop shared by three parties: the keyboard under test,
// wtype as the typist, and an Observer with its own IPC connection. The fixture's handlers append
// words to `events`, while the observer appends the marker of each marked binding sway runs to
// `markers`. The order of calls matters: change a registration or handler, wait until the keyboard
// is idle, then type and wait for the F12 sentinel. Only then is the recorded list complete enough
// to compare, including for keys that must have done nothing.
constexpr std::uint16_t kRightSuper = 54, kSpace = 49, kF5 = 96;
constexpr std::uint32_t kCtrlAlt = 0x1800;

// The right Super key as a keyboard sends it: the key goes down, the Super
// modifier comes on, the key comes up, the modifier goes off.
const QStringList kRightSuperTap = {"-P", "Super_R", "-M", "logo", "-p", "Super_R", "-m", "logo"};
// Both modifiers go down before the space and come up after it, so the press and the release of
// the space both happen with the full combination held.
const QStringList kCtrlAltSpaceTap = {"-M", "ctrl",  "-M", "alt", "-P", "space",
                                      "-p", "space", "-m", "alt", "-m", "ctrl"};
const QStringList kF5Tap = {"-P", "F5", "-p", "F5"};
const QStringList kEscapeTap = {"-P", "Escape", "-p", "Escape"};

// Types through wtype and waits until it is done.
void type(const QStringList& arguments) {
    // QProcess leaves its running state only as its notifications are handled, so the wait keeps
    // the event loop turning, and the IPC sockets are served meanwhile. A failed assertion here
    // returns from this helper alone; the calling test goes on.
    QProcess wtype;
    wtype.start("wtype", arguments);
    ASSERT_TRUE(
        waitUntil([&] { return wtype.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    ASSERT_EQ(wtype.exitCode(), 0) << wtype.readAllStandardError().toStdString();
}

QString swaySocket() {
    return qEnvironmentVariable("SWAYSOCK");
}

// A second client of sway: sees every binding that runs and sends commands.
class Observer {
public:
    Observer() : ipc_(swaySocket()) {
        // Set before the subscription below, so no binding event can arrive without a handler.
        // Bindings whose payload yields no marker are skipped.
        ipc_.onEvent = [this](const SwayIpcMessage& message) {
            if (message.type == SwayIpcMessage::bindingEvent) {
                if (auto marker = SwayBindings::markerOfEvent(message.payload)) {
                    markers.push_back(*marker);
                }
            }
        };
        run(SwayIpcMessage::subscribe, R"(["binding"])");
    }

    // Turns the asynchronous request into a blocking call by waiting for the reply. A request that
    // fails gives an empty string, which no comparison with sway's success text accepts.
    std::string run(std::uint32_t type, const std::string& payload) {
        std::optional<std::string> reply;
        bool answered = false;
        ipc_.send(type, payload, [&](std::optional<std::string> r) {
            reply = std::move(r);
            answered = true;
        });
        EXPECT_TRUE(waitUntil([&] { return answered; }));
        return reply.value_or("");
    }
    std::string command(const std::string& text) { return run(SwayIpcMessage::runCommand, text); }

    // Markers in the order of their events, sentinels included. The list is not cleared within a
    // test, so a waiter has to compare sizes to tell a new entry from an old one.
    std::vector<std::string> markers;

private:
    SwayIpcConnection ipc_;
};

class SwayGlobalKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(swaySocket().isEmpty())
            << "no sway session: run through scripts/test (label wayland)";
        keyboard = SwayGlobalKeyboard::fromEnvironment();
        ASSERT_NE(keyboard, nullptr);
        // A sentinel binding of the observer's own: once its event has come, every
        // binding event of the keys typed before it has come too.
        ASSERT_EQ(observer.command("bindsym F12 nop murmel-test-sentinel"),
                  R"([ { "success": true } ])");
    }
    // Bindings live in sway, not in this process, so the sentinel would outlast the test if it
    // were not removed.
    void TearDown() override { observer.command("unbindsym F12"); }

    // Bindings are made over IPC, so keys typed straight after a registration could reach sway
    // before the binding does. Call this between the two.
    void settleKeyboard() {
        ASSERT_TRUE(waitUntil([&] { return keyboard->isIdle(); }));
    }

    // Types, then the sentinel, and waits for the sentinel's event.
    void typeAndSettle(const QStringList& arguments) {
        type(arguments);
        // Taken after the keys but before the sentinel, because typing turns the loop and may
        // already add markers. With one old sentinel in the list, `before` is 1 and the last entry
        // matches at once; only a second entry ends the wait.
        std::size_t before = observer.markers.size();
        type({"-k", "F12"});
        ASSERT_TRUE(waitUntil([&] {
            return observer.markers.size() > before &&
                   observer.markers.back() == "murmel-test-sentinel";
        }));
    }

    // The name is captured by value because the handlers run long after this call has returned.
    HotKeyStatus registerRecording(std::uint16_t keyCode, std::uint32_t modifiers,
                                   const std::string& name) {
        return keyboard->registerHotKey(
            keyCode, modifiers, [this, name] { events.push_back(name + " press"); },
            [this, name] { events.push_back(name + " release"); });
    }

    // Built with the fixture, so the observer is subscribed before SetUp creates the keyboard.
    // Declared first, it also outlives the keyboard.
    Observer observer;
    std::unique_ptr<SwayGlobalKeyboard> keyboard;
    std::vector<std::string> events;
};

TEST_F(SwayGlobalKeyboardTest, OffersNoMonitors) {
    EXPECT_FALSE(keyboard->startMonitoring([](std::uint16_t, std::uint64_t) {},
                                           [](std::uint16_t, std::uint64_t) {}));
}

TEST_F(SwayGlobalKeyboardTest, LoneModifierReportsPressAndRelease) {
    ASSERT_TRUE(registerRecording(kRightSuper, 0, "super").ok());
    settleKeyboard();
    typeAndSettle(kRightSuperTap);
    // The left Super key must add nothing: the binding is for one key, not for Super in general.
    typeAndSettle({"-P", "Super_L", "-p", "Super_L"});
    EXPECT_THAT(events, ElementsAre("super press", "super release"));
}

TEST_F(SwayGlobalKeyboardTest, RebindingReplacesTheCombo) {
    ASSERT_TRUE(registerRecording(kSpace, kCtrlAlt, "space").ok());
    settleKeyboard();
    typeAndSettle(kCtrlAltSpaceTap);
    typeAndSettle({"-M", "ctrl", "-P", "space", "-p", "space", "-m", "ctrl"});  // not the combo
    ASSERT_TRUE(registerRecording(kF5, 0, "f5").ok());
    settleKeyboard();
    // The same tap that gave two events before must now give none, which leaves four in all: two
    // from the first tap and two from F5.
    typeAndSettle(kCtrlAltSpaceTap);
    typeAndSettle(kF5Tap);
    EXPECT_THAT(events, ElementsAre("space press", "space release", "f5 press", "f5 release"));
    EXPECT_EQ(registerRecording(63, 0, "fn").result, HotKeyStatus::Result::unsupportedKey);
}

// Three identical taps, before, during and after the handler is set, must leave exactly one event.
TEST_F(SwayGlobalKeyboardTest, EscapeIsBoundOnlyWhileAsked) {
    typeAndSettle(kEscapeTap);
    keyboard->setEscapeHandler([this] { events.push_back("escape"); });
    settleKeyboard();
    typeAndSettle(kEscapeTap);
    keyboard->setEscapeHandler(nullptr);
    settleKeyboard();
    typeAndSettle(kEscapeTap);
    EXPECT_THAT(events, ElementsAre("escape"));
}

TEST_F(SwayGlobalKeyboardTest, ConfigurationReloadBindsAgain) {
    ASSERT_TRUE(registerRecording(kF5, 0, "f5").ok());
    keyboard->setEscapeHandler([this] { events.push_back("escape"); });
    settleKeyboard();
    // A reload drops bindings made at run time, so the keyboard has to notice it and bind both
    // keys again without being asked.
    observer.command("reload");
    // The reload dropped the sentinel too.
    ASSERT_EQ(observer.command("bindsym F12 nop murmel-test-sentinel"),
              R"([ { "success": true } ])");
    ASSERT_TRUE(waitUntil([&] { return keyboard->isIdle(); }));
    typeAndSettle(kF5Tap);
    typeAndSettle(kEscapeTap);
    EXPECT_THAT(events, ElementsAre("f5 press", "f5 release", "escape"));
}

TEST_F(SwayGlobalKeyboardTest, DestructionRemovesTheBindings) {
    ASSERT_TRUE(registerRecording(kRightSuper, 0, "super").ok());
    keyboard->setEscapeHandler([this] { events.push_back("escape"); });
    settleKeyboard();
    // With the keyboard gone there is nothing left to ask whether it is idle; the removal must
    // have reached sway before wtype's keys do.
    keyboard.reset();
    typeAndSettle(kRightSuperTap);
    typeAndSettle(kEscapeTap);
    // One sentinel for each of the two typeAndSettle calls. A binding left behind would put its
    // own marker between them.
    EXPECT_THAT(observer.markers, ElementsAre("murmel-test-sentinel", "murmel-test-sentinel"));
    EXPECT_THAT(events, ::testing::IsEmpty());
    // Nothing of ours is left to remove.
    std::string reply =
        observer.command("unbindsym Super_R; unbindsym --release Super_R; unbindsym Escape");
    // Sway answers each of the three commands separately and refuses to unbind what is not bound,
    // so a single "true" betrays a leftover.
    EXPECT_EQ(reply.find("true"), std::string::npos) << reply;
}

TEST_F(SwayGlobalKeyboardTest, DefaultShortcutThroughTheMonitor) {
    SystemClock clock;
    std::vector<std::string> reported;
    {
        ShortcutMonitor monitor(*keyboard, clock);
        monitor.onPress = [&] { reported.push_back("press"); };
        monitor.onRelease = [&](bool held) { reported.push_back(held ? "hold" : "tap"); };
        monitor.onEscape = [&] { reported.push_back("escape"); };
        monitor.start();
        monitor.use(Trigger::rightCommand());
        EXPECT_TRUE(monitor.hasHotKey());
        settleKeyboard();
        typeAndSettle(kRightSuperTap);
        // Used as a modifier, the key reports no release; the next press is new.
        typeAndSettle({"-P", "Super_R", "-M", "logo", "-k", "k", "-p", "Super_R", "-m", "logo"});
        typeAndSettle(kRightSuperTap);
        typeAndSettle(kEscapeTap);  // not dictating: Escape is not bound
        monitor.setDictating(true);
        settleKeyboard();
        typeAndSettle(kEscapeTap);
    }
    // In order: the first tap gives "press", "tap"; Super used with K gives only "press"; the next
    // tap gives "press", "tap"; the first Escape gives nothing and the second, while dictating,
    // "escape".
    EXPECT_THAT(reported, ElementsAre("press", "tap", "press", "press", "tap", "escape"));
}

TEST(SwayGlobalKeyboardUnreachableTest, AMissingSocketFailsRequestsAndRegistrations) {
    const QString missing = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/murmel-no-such-sway.sock";
    SwayIpcConnection ipc(missing);
    bool answered = false;
    // Starts with a value, so that the empty result checked below can only come from the callback.
    std::optional<std::string> reply = "unset";
    ipc.send(SwayIpcMessage::getVersion, "", [&](std::optional<std::string> r) {
        reply = std::move(r);
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(reply, std::nullopt);
    EXPECT_TRUE(ipc.isClosed());

    SwayGlobalKeyboard keyboard(missing);
    ASSERT_TRUE(waitUntil([&] { return keyboard.isIdle(); }));
    // F5 is a key the other tests bind successfully, so the result must be `failed`, for the
    // connection, and not `unsupportedKey`.
    EXPECT_EQ(keyboard
                  .registerHotKey(
                      kF5, 0, [] {}, [] {})
                  .result,
              HotKeyStatus::Result::failed);
}

}  // namespace
}  // namespace murmel

// The application object comes first because the sockets, timers and processes of the tests depend
// on Qt's event loop. InitGoogleMock sets up GoogleTest as well.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
