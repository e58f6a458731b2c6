// The X11 global keyboard against a real X server (Xvfb): keys typed through
// XTest on a second connection, as another application's user would type them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "log/Log.h"
#include "platform/x11/X11GlobalKeyboard.h"
#include "platform/x11/X11KeyTable.h"
#include "platform/x11/X11OwnKeystrokes.h"
#include "platform/x11/XTestKeySynthesizer.h"
#include "shortcut/ShortcutMonitor.h"
#include "support/WaitUntil.h"

// Xlib last: its macros (None, Bool, Status, …) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace murmel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// X keycodes of the pc105 evdev keymap.
constexpr unsigned kXEscape = 9, kXA = 38, kXV = 55, kXK = 45, kXSpace = 65, kXF5 = 71,
                   kXLeftCtrl = 37, kXLeftShift = 50, kXLeftAlt = 64, kXRightAlt = 108,
                   kXLeftSuper = 133, kXRightSuper = 134, kXNumLock = 77, kXCapsLock = 66,
                   kXPrint = 107;

using test::waitUntil;

// Runs the event loop for `ms` milliseconds: lets late, unwanted events show.
void settle(int ms) {
    // The condition never holds, so the wait always lasts its full time while events are handled.
    waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// Xvfb now and then refuses a connection (EAGAIN) right after another client
// has gone: try again for a while.
template <typename Open>
auto openWithRetry(Open open) {
    // Works for anything that tests false when empty, here a Display pointer and a unique_ptr.
    // After the first try come up to 100 more with 10 ms between them, about a second in all. The
    // result may still be empty, so callers check it.
    auto connection = open();
    for (int attempt = 0; !connection && attempt < 100; ++attempt) {
        settle(10);
        connection = open();
    }
    return connection;
}

// A second client of the same server: types through XTest and can hold grabs.
class OtherClient {
public:
    // The display may remain null; SetUp checks the typist's before any key is sent.
    OtherClient() : display_(openWithRetry([] { return XOpenDisplay(nullptr); })) {}
    ~OtherClient() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    // A copy would close the same display a second time.
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    Display* display() const { return display_; }

    void down(unsigned keycode) { send(keycode, true); }
    void up(unsigned keycode) { send(keycode, false); }
    void tap(unsigned keycode) {
        down(keycode);
        up(keycode);
    }

private:
    void send(unsigned keycode, bool pressed) {
        // CurrentTime is zero, which in this place is the delay, so the key is sent at once.
        XTestFakeKeyEvent(display_, keycode, pressed ? True : False, CurrentTime);
        // Returns only after the server has handled the key. Requests sent later on another
        // connection, such as the start of monitoring, therefore come after it.
        XSync(display_, False);
    }

    Display* display_;
};

struct Report {
    std::string kind;  // "mod" or "key"
    // The keyboard's own numbering, not X's: V is typed as X keycode 55 and reported as 9.
    std::uint16_t keyCode;
    std::uint64_t flags;
    // ElementsAre compares whole reports with this.
    bool operator==(const Report&) const = default;
};

// GoogleTest finds this by its name and argument type. Flags are printed in hexadecimal because
// they are bit masks, and the stream is set back to decimal afterwards.
void PrintTo(const Report& report, std::ostream* out) {
    *out << report.kind << "(" << report.keyCode << ", 0x" << std::hex << report.flags << std::dec
         << ")";
}

class X11GlobalKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, so a run without a display does not count as
        // a failure.
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (scripts/with-desktop)";
        }
        ASSERT_NE(typist.display(), nullptr);
        // A keyboard without a connection is thrown away and counts as a failed try. The return
        // type is written out because the two results, a pointer and nullptr, have different
        // types.
        keyboard = openWithRetry([this]() -> std::unique_ptr<X11GlobalKeyboard> {
            auto made = std::make_unique<X11GlobalKeyboard>(std::string(), ownKeys);
            return made->isConnected() ? std::move(made) : nullptr;
        });
        ASSERT_NE(keyboard, nullptr);
    }

    // Not part of SetUp, so that a test can hold keys down before monitoring starts or use grabs
    // alone.
    void monitor() {
        ASSERT_TRUE(keyboard->startMonitoring(
            [this](std::uint16_t code, std::uint64_t flags) {
                reports.push_back({"mod", code, flags});
            },
            [this](std::uint16_t code, std::uint64_t flags) {
                reports.push_back({"key", code, flags});
            }));
    }

    // Waits for at least this many. Tests that compare the whole list settle first, so that a
    // surplus report makes them fail.
    bool waitForReports(std::size_t count) {
        return waitUntil([&] { return reports.size() >= count; });
    }

    OtherClient typist;
    // Shared with a key synthesiser of this process where a test has one.
    std::shared_ptr<X11OwnKeystrokes> ownKeys = std::make_shared<X11OwnKeystrokes>();
    std::unique_ptr<X11GlobalKeyboard> keyboard;
    std::vector<Report> reports;
};

TEST_F(X11GlobalKeyboardTest, KeyTableMatchesTheServersKeymap) {
    struct Case {
        KeySym sym;
        std::uint16_t keyCode;
    };
    const Case cases[] = {
        {XK_a, 0},          {XK_s, 1},          {XK_v, 9},         {XK_k, 40},
        {XK_q, 12},         {XK_z, 6},          {XK_m, 46},        {XK_1, 18},
        {XK_5, 23},         {XK_0, 29},         {XK_space, 49},    {XK_Return, 36},
        {XK_Tab, 48},       {XK_BackSpace, 51}, {XK_Escape, 53},   {XK_Left, 123},
        {XK_Up, 126},       {XK_F1, 122},       {XK_F5, 96},       {XK_F12, 111},
        {XK_Super_L, 55},   {XK_Super_R, 54},   {XK_Alt_L, 58},    {XK_Control_L, 59},
        {XK_Control_R, 62}, {XK_Shift_L, 56},   {XK_Shift_R, 60},  {XK_Caps_Lock, 57},
        {XK_Delete, 117},   {XK_Home, 115},     {XK_KP_Enter, 76}, {XK_minus, 27},
    };
    for (const auto& c : cases) {
        // The server's own keymap gives the keycode and the table has to lead from there to the
        // expected code. For example, XK_v gives 55, and 55 must give 9.
        const unsigned keycode = XKeysymToKeycode(typist.display(), c.sym);
        EXPECT_EQ(X11KeyTable::keyCode(keycode), c.keyCode) << XKeysymToString(c.sym);
    }
}

TEST_F(X11GlobalKeyboardTest, MonitorsReportKeysWithLeftAndRightToldApart) {
    monitor();
    // Right Super held while V is typed.
    typist.down(kXRightSuper);
    // A tapped ordinary key yields one report, for the press, while a modifier yields one for each
    // change.
    typist.tap(kXV);
    typist.up(kXRightSuper);
    // Both Super keys, released out of order.
    typist.down(kXLeftSuper);
    typist.down(kXRightSuper);
    // Releasing the left key must clear only its own bit: 0x100018 for both becomes 0x100010 with
    // the right one still down.
    typist.up(kXLeftSuper);
    typist.up(kXRightSuper);
    // Right Alt with left Ctrl, then Escape, a key without virtual code and
    // left Shift.
    typist.down(kXRightAlt);
    typist.down(kXLeftCtrl);
    typist.tap(kXEscape);
    // The flags of held modifiers are combined: right Alt 0x80040 and left Ctrl 0x40001 give
    // 0xC0041, and 0x40001 is left once Alt goes up.
    typist.up(kXRightAlt);
    typist.up(kXLeftCtrl);
    // A key without a virtual code is still reported, as 0xFFFF.
    typist.tap(kXPrint);
    typist.down(kXLeftShift);
    typist.up(kXLeftShift);
    // Three reports from the first group, four from the two Super keys, five up to the release of
    // Ctrl, one for Print and two for Shift make 15.
    ASSERT_TRUE(waitForReports(15));
    settle(50);

    EXPECT_THAT(
        reports,
        ElementsAre(Report{"mod", 54, 0x100010}, Report{"key", 9, 0x100010}, Report{"mod", 54, 0},
                    Report{"mod", 55, 0x100008}, Report{"mod", 54, 0x100018},
                    Report{"mod", 55, 0x100010}, Report{"mod", 54, 0}, Report{"mod", 61, 0x80040},
                    Report{"mod", 59, 0xC0041}, Report{"key", 53, 0xC0041},
                    Report{"mod", 61, 0x40001}, Report{"mod", 59, 0}, Report{"key", 0xFFFF, 0},
                    Report{"mod", 56, 0x20002}, Report{"mod", 56, 0}));
}

TEST_F(X11GlobalKeyboardTest, ModifiersHeldBeforeMonitoringStartsAreKnown) {
    // Pressed before monitoring starts, so this press itself is not reported. The K that follows
    // must carry the Ctrl flags all the same.
    typist.down(kXLeftCtrl);
    monitor();
    typist.tap(kXK);
    typist.up(kXLeftCtrl);
    ASSERT_TRUE(waitForReports(2));
    EXPECT_THAT(reports, ElementsAre(Report{"key", 40, 0x40001}, Report{"mod", 59, 0}));
}

TEST_F(X11GlobalKeyboardTest, OurOwnPasteIsLeftOutButTheSameKeysFromTheUserAreNot) {
    monitor();
    // Shares ownKeys with the keyboard, which is how the keyboard learns which keystrokes to leave
    // out.
    XTestKeySynthesizer synthesizer(ownKeys);
    ASSERT_TRUE(synthesizer.canPostKeystrokes());
    synthesizer.postPaste(PasteChord::controlV);
    // Every key of the paste has come back from the server and was left out.
    ASSERT_TRUE(waitUntil([&] { return !ownKeys->isAwaitingAny(); }));

    // Then the user types Control and V through the same XTest device, and A.
    typist.down(kXLeftCtrl);
    typist.tap(kXV);
    typist.up(kXLeftCtrl);
    typist.tap(kXA);
    ASSERT_TRUE(waitForReports(4));
    settle(50);
    // Exactly these four: a report left over from the paste would make the list longer.
    EXPECT_THAT(reports, ElementsAre(Report{"mod", 59, 0x40001}, Report{"key", 9, 0x40001},
                                     Report{"mod", 59, 0}, Report{"key", 0, 0}));
}

TEST_F(X11GlobalKeyboardTest, GrabbedCombosReportPressAndRelease) {
    int pressed = 0;
    int released = 0;
    // The counters run on across all registrations in this test, so each later expectation builds
    // on the totals before it.
    auto reg = [&](std::uint16_t keyCode, std::uint32_t carbon) {
        return keyboard->registerHotKey(
            keyCode, carbon, [&] { ++pressed; }, [&] { ++released; });
    };
    auto typeCombo = [&](std::vector<unsigned> modifiers, unsigned key) {
        for (unsigned m : modifiers) {
            typist.down(m);
        }
        typist.tap(key);
        for (unsigned m : modifiers) {
            typist.up(m);
        }
    };

    // Ctrl+Alt+Space, also with Num Lock and Caps Lock on.
    ASSERT_TRUE(reg(49, 0x1800).ok());
    typeCombo({kXLeftCtrl, kXLeftAlt}, kXSpace);
    ASSERT_TRUE(waitUntil([&] { return released == 1; }));
    EXPECT_EQ(pressed, 1);
    // X matches a grab against the exact modifier state, locks included. The combo therefore fires
    // here only if it was also grabbed for the state with both locks on.
    typist.tap(kXNumLock);
    typist.tap(kXCapsLock);
    typeCombo({kXLeftCtrl, kXLeftAlt}, kXSpace);
    // A second tap turns the locks off again; the server would keep them on for what follows.
    typist.tap(kXNumLock);
    typist.tap(kXCapsLock);
    ASSERT_TRUE(waitUntil([&] { return released == 2; }));
    // Space alone and with Ctrl only is no combo.
    typist.tap(kXSpace);
    typeCombo({kXLeftCtrl}, kXSpace);
    settle(100);
    EXPECT_EQ(pressed, 2);

    // The modifiers released before the key: the release still comes.
    typist.down(kXLeftCtrl);
    typist.down(kXLeftAlt);
    typist.down(kXSpace);
    // Both modifiers go up while Space is still down. The release belongs to the key, so released
    // stays at 2 until Space itself comes up.
    typist.up(kXLeftAlt);
    typist.up(kXLeftCtrl);
    ASSERT_TRUE(waitUntil([&] { return pressed == 3; }));
    settle(50);
    EXPECT_EQ(released, 2);
    typist.up(kXSpace);
    ASSERT_TRUE(waitUntil([&] { return released == 3; }));

    // Shift+Super+K and F5 alone; each registration replaces the last one.
    ASSERT_TRUE(reg(40, 0x300).ok());
    // The old combo is typed on purpose. Only the K combo may count, which takes both counters
    // from 3 to 4.
    typeCombo({kXLeftCtrl, kXLeftAlt}, kXSpace);
    typeCombo({kXLeftShift, kXRightSuper}, kXK);
    ASSERT_TRUE(waitUntil([&] { return released == 4; }));
    EXPECT_EQ(pressed, 4);
    ASSERT_TRUE(reg(96, 0).ok());
    typist.tap(kXF5);
    ASSERT_TRUE(waitUntil([&] { return released == 5; }));

    keyboard->unregisterHotKey();
    typist.tap(kXF5);
    settle(100);
    EXPECT_EQ(pressed, 5);
    EXPECT_EQ(released, 5);
}

TEST_F(X11GlobalKeyboardTest, HeldComboReportsNoReleaseBeforeItComesUp) {
    int pressed = 0;
    int released = 0;
    ASSERT_TRUE(keyboard
                    ->registerHotKey(
                        96, 0, [&] { ++pressed; }, [&] { ++released; })
                    .ok());
    typist.down(kXF5);
    // Auto-repeat can make a held key look as if it were released and pressed over and over. None
    // of that may reach the release callback, though repeated presses are tolerated.
    settle(900);  // beyond the server's auto-repeat delay
    EXPECT_GE(pressed, 1);
    EXPECT_EQ(released, 0);
    typist.up(kXF5);
    ASSERT_TRUE(waitUntil([&] { return released == 1; }));
}

TEST_F(X11GlobalKeyboardTest, ComboHeldByAnotherClientIsRefused) {
    OtherClient owner;
    XGrabKey(owner.display(), kXSpace, ControlMask | Mod1Mask, DefaultRootWindow(owner.display()),
             False, GrabModeAsync, GrabModeAsync);
    // Makes sure the server has the owner's grab before the keyboard asks for the same combo on
    // its own connection.
    XSync(owner.display(), False);

    int pressed = 0;
    HotKeyStatus status = keyboard->registerHotKey(
        49, 0x1800, [&] { ++pressed; }, [] {});
    EXPECT_EQ(status.result, HotKeyStatus::Result::taken);
    // The X error code is passed on as it is, and text() gives it in decimal.
    EXPECT_EQ(status.code, 10);  // BadAccess
    EXPECT_EQ(status.text(), "10");

    // Nothing of the refused grab is left behind, and the connection works on.
    typist.tap(kXNumLock);
    typist.down(kXLeftCtrl);
    typist.down(kXLeftAlt);
    typist.tap(kXSpace);
    typist.up(kXLeftAlt);
    typist.up(kXLeftCtrl);
    // Turned off again, since the server's lock state outlives this test.
    typist.tap(kXNumLock);
    settle(100);
    EXPECT_EQ(pressed, 0);
    HotKeyStatus f5 = keyboard->registerHotKey(
        96, 0, [&] { ++pressed; }, [] {});
    ASSERT_TRUE(f5.ok());
    typist.tap(kXF5);
    ASSERT_TRUE(waitUntil([&] { return pressed == 1; }));
    settle(50);
    EXPECT_EQ(pressed, 1);
}

TEST_F(X11GlobalKeyboardTest, ShortcutMonitorTellsTapsFromHolds) {
    SystemClock clock;
    ShortcutMonitor shortcut(*keyboard, clock);
    std::vector<std::string> seen;
    shortcut.onPress = [&] { seen.push_back("press"); };
    shortcut.onRelease = [&](bool held) { seen.push_back(held ? "hold" : "tap"); };
    shortcut.onUsedAsShortcut = [&] { seen.push_back("used"); };
    shortcut.onEscape = [&] { seen.push_back("escape"); };
    shortcut.start();
    shortcut.use(Trigger::rightCommand());

    typist.tap(kXRightSuper);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    typist.down(kXRightSuper);
    // The press has to be seen before the holding time starts to count.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    settle(800);  // a hold, past the auto-repeat delay
    typist.up(kXRightSuper);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    // The left Super key is not the trigger, so it adds nothing to the list.
    typist.tap(kXLeftSuper);
    typist.down(kXRightSuper);
    // Another key typed while the trigger is down turns the press into ordinary use: "used" comes
    // in place of "tap" or "hold".
    typist.tap(kXV);
    typist.up(kXRightSuper);
    typist.tap(kXEscape);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 7; }));
    EXPECT_THAT(seen, ElementsAre("press", "tap", "press", "hold", "press", "used", "escape"));

    // A combo through the grab.
    seen.clear();
    // Here the modifiers are given as report flags, 0x40000 for Ctrl and 0x80000 for Alt, where
    // registerHotKey takes 0x1800 for the same pair.
    shortcut.use(Trigger(49, 0xC0000, false, "Ctrl+Alt+Space"));
    ASSERT_TRUE(shortcut.hasHotKey());
    typist.down(kXLeftCtrl);
    typist.down(kXLeftAlt);
    typist.tap(kXSpace);
    typist.up(kXLeftAlt);
    typist.up(kXLeftCtrl);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_THAT(seen, ElementsAre("press", "tap"));
}

TEST_F(X11GlobalKeyboardTest, ShortcutMonitorLogsAComboThatIsTaken) {
    // The process id keeps runs at the same time apart, and anything left under that name is
    // removed so that the first log line is from this run.
    const auto stateHome = std::filesystem::temp_directory_path() /
                           ("murmel-x11-shortcut-" + std::to_string(::getpid()));
    std::filesystem::remove_all(stateHome);
    Log::setFile(stateHome / "Murmel" / "Murmel.log");

    OtherClient owner;
    // Only the variant with Mod2, usually Num Lock, is taken. One refused variant is enough to
    // make the whole registration fail.
    XGrabKey(owner.display(), kXSpace, ControlMask | Mod1Mask | Mod2Mask,
             DefaultRootWindow(owner.display()), False, GrabModeAsync, GrabModeAsync);
    XSync(owner.display(), False);

    SystemClock clock;
    ShortcutMonitor shortcut(*keyboard, clock);
    std::vector<std::string> seen;
    shortcut.onEscape = [&] { seen.push_back("escape"); };
    shortcut.start();
    shortcut.use(Trigger(49, 0xC0000, false, "Ctrl+Alt+Space"));
    EXPECT_FALSE(shortcut.hasHotKey());
    // Escape comes through monitoring and not through the grab, so it still works after the combo
    // was refused.
    typist.tap(kXEscape);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));

    // Written out first, so that the line is in the file when it is read.
    Log::flush();
    std::ifstream file(stateHome / "Murmel" / "Murmel.log");
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    // Leaves out everything up to the first space, the part that changes from run to run. Without
    // a space, npos + 1 wraps to 0 and the whole line is compared.
    EXPECT_EQ(line.substr(line.find(' ') + 1), "could not register shortcut Ctrl+Alt+Space: 10");
    std::filesystem::remove_all(stateHome);
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    // Needed before the tests run, because their waits process Qt events.
    QCoreApplication app(argc, argv);
    // Sets up GoogleTest as well, so no second call is needed.
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
