// The shortcut recorder with its Qt window on a real X server (Xvfb, no window
// manager): keys typed through XTest on a connection of their own, as the user
// would type them, come back as the recorded trigger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "platform/qt/QtRecorderWindow.h"
#include "platform/x11/X11RecorderKeys.h"
#include "shortcut/ShortcutRecorder.h"

namespace murmel {

// GoogleTest finds this through the namespace of Trigger, so it stays outside the unnamed one.
// Ctrl+Alt+Space prints as (49, 0xc0000, combo, "Ctrl+Alt+Space"); std::dec puts the stream back
// for what follows.
void PrintTo(const Trigger& trigger, std::ostream* out) {
    *out << "(" << trigger.keyCode << ", 0x" << std::hex << trigger.modifiers << std::dec << ", "
         << (trigger.modifierOnly ? "lone" : "combo") << ", \"" << trigger.name << "\")";
}

namespace {

using namespace std::chrono_literals;
using desktop::pump;
using desktop::waitUntil;
using ::testing::ElementsAre;

// X keycodes of the pc105 evdev keymap.
constexpr unsigned kXEscape = 9, kXA = 38, kXK = 45, kXTab = 23, kXSpace = 65, kXF5 = 71,
                   kXLeftCtrl = 37, kXLeftShift = 50, kXLeftAlt = 64, kXRightAlt = 108,
                   kXLeftSuper = 133, kXRightSuper = 134, kXCapsLock = 66, kXPrint = 107;

const std::string kHint(ShortcutRecorder::kHint);

class ShortcutRecorderDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (scripts/with-desktop)";
        }
        typist = std::make_unique<desktop::XTestKeys>();
        window = std::make_unique<QtRecorderWindow>(&X11RecorderKeys::keyCode);
        recorder = std::make_unique<ShortcutRecorder>(*window);
    }

    void TearDown() override {
        // No key stays down for the next test.
        if (typist) {
            // Goes to the typist directly, since release() would erase from `held` while this loop
            // walks over it. The null check is for a skipped SetUp, after which TearDown still
            // runs.
            for (unsigned key : held) {
                typist->release(key);
            }
        }
        // The recorder was built on *window, so it goes first.
        recorder.reset();
        window.reset();
        pump(50ms);
    }

    // Starts a recording and waits until its window holds the focus and the
    // keyboard grab.
    void record() {
        recorder->record([this](std::optional<Trigger> result) {
            // Visibility is noted inside the callback, as a later look could not tell whether the
            // window was hidden before or after the result was handed over.
            shownAtCompletion.push_back(window->isVisible());
            results.push_back(std::move(result));
        });
        ASSERT_TRUE(waitUntil(
            [&] {
                // windowHandle() is null until the native window exists. Keys sent before focus
                // and grab are both there could go to another window, so the tests type after this
                // wait.
                QWindow* handle = window->widget().windowHandle();
                return handle != nullptr && QGuiApplication::focusWindow() == handle &&
                       window->hasKeyboardGrab();
            },
            5s))
            << "the recorder window did not take the focus and the keyboard";
    }

    void press(unsigned key) {
        typist->press(key);
        held.push_back(key);
        // The key comes back as an event from the X server; pumping lets Qt handle it before the
        // next one is sent.
        pump(30ms);
    }
    void release(unsigned key) {
        typist->release(key);
        std::erase(held, key);
        pump(30ms);
    }
    void tap(unsigned key) {
        press(key);
        release(key);
    }

    bool waitForResult() {
        // Returns at once if `results` still holds an earlier entry, so a second recording in one
        // test has to clear it first.
        return waitUntil([&] { return !results.empty(); }, 3s);
    }

    std::unique_ptr<desktop::XTestKeys> typist;
    std::unique_ptr<QtRecorderWindow> window;
    std::unique_ptr<ShortcutRecorder> recorder;
    // A list and not a single value, so that a second completion of the same recording shows up.
    // nullopt stands for a cancelled one.
    std::vector<std::optional<Trigger>> results;
    std::vector<bool> shownAtCompletion;
    // Keys pressed and not yet released, kept so that TearDown can let go of them when an
    // assertion ends a test early.
    std::vector<unsigned> held;
};

TEST_F(ShortcutRecorderDesktopTest, WindowShowsItsTexts) {
    record();
    EXPECT_EQ(window->widget().windowTitle().toStdString(), "Murmel Shortcut");
    EXPECT_EQ(window->titleText(), "Press the new shortcut");
    EXPECT_EQ(window->detailText(),
              "A single key like Right Alt, a combo like Ctrl+Alt+Space, or an F-key.\n"
              "Press Esc to cancel.");
    EXPECT_EQ(window->widget().size(), QSize(360, 130));
}

TEST_F(ShortcutRecorderDesktopTest, RightAltAloneIsTheRightAltTrigger) {
    record();
    press(kXRightAlt);
    EXPECT_TRUE(waitUntil([&] { return window->titleText() == "Right Alt"; }, 2s))
        << window->titleText();
    // A held modifier may still become part of a combo, so there is no result before the release.
    EXPECT_TRUE(results.empty());
    release(kXRightAlt);
    ASSERT_TRUE(waitForResult());
    // The typed X keycode 108 becomes 61, as the trigger numbers keys differently. The modifiers
    // are 0 because Right Alt is itself the key.
    EXPECT_THAT(results, ElementsAre(Trigger(61, 0, true, "Right Alt")));
    EXPECT_THAT(shownAtCompletion, ElementsAre(false));
    EXPECT_FALSE(window->widget().isVisible());
    EXPECT_FALSE(window->hasKeyboardGrab());
}

struct ComboCase {
    const char* name;
    std::vector<unsigned> modifiers;  // held, in this order, while `key` is tapped
    unsigned key;
    Trigger trigger;
};

void PrintTo(const ComboCase& c, std::ostream* out) {
    *out << c.name;
}

class ShortcutRecorderCombos : public ShortcutRecorderDesktopTest,
                               public ::testing::WithParamInterface<ComboCase> {};

TEST_P(ShortcutRecorderCombos, KeysBecomeTheTrigger) {
    const ComboCase& c = GetParam();
    record();
    for (unsigned modifier : c.modifiers) {
        press(modifier);
    }
    tap(c.key);
    ASSERT_TRUE(waitForResult()) << "title: " << window->titleText();
    // The modifiers' releases come after the end and change nothing.
    for (auto it = c.modifiers.rbegin(); it != c.modifiers.rend(); ++it) {
        release(*it);
    }
    pump(100ms);
    // Expecting exactly one element also catches a second result caused by the releases, such as a
    // lone modifier.
    EXPECT_THAT(results, ElementsAre(c.trigger));
    EXPECT_THAT(shownAtCompletion, ElementsAre(false));
}

// Modifier bits add up: 0xC0000 is Ctrl 0x40000 with Alt 0x80000, and 0x60000 is Ctrl with Shift
// 0x20000. The name does not follow the order of pressing: Shift before Ctrl still gives
// Ctrl+Shift+K. The right Super key yields the same bit and name as the left. The last argument
// names each test after its case, so the names must be unique and without blanks.
INSTANTIATE_TEST_SUITE_P(Keys, ShortcutRecorderCombos,
                         ::testing::Values(ComboCase{"CtrlAltSpace",
                                                     {kXLeftCtrl, kXLeftAlt},
                                                     kXSpace,
                                                     Trigger(49, 0xC0000, false, "Ctrl+Alt+Space")},
                                           ComboCase{"F5", {}, kXF5, Trigger(96, 0, false, "F5")},
                                           ComboCase{"CtrlShiftKTypesTheLetter",
                                                     {kXLeftShift, kXLeftCtrl},
                                                     kXK,
                                                     Trigger(40, 0x60000, false, "Ctrl+Shift+K")},
                                           ComboCase{"RightSuperK",
                                                     {kXRightSuper},
                                                     kXK,
                                                     Trigger(40, 0x100000, false, "Super+K")},
                                           ComboCase{"SuperTabIsNoFocusMove",
                                                     {kXLeftSuper},
                                                     kXTab,
                                                     Trigger(48, 0x100000, false, "Super+Tab")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShortcutRecorderDesktopTest, PlainLetterShowsTheHintAndEscapeCancels) {
    record();
    tap(kXA);
    EXPECT_TRUE(waitUntil([&] { return window->titleText() == kHint; }, 2s)) << window->titleText();
    // Caps lock and a key without virtual key code end nothing either.
    tap(kXCapsLock);
    // The second tap switches caps lock off again, so that it does not stay on for later tests.
    tap(kXCapsLock);
    press(kXLeftCtrl);
    tap(kXPrint);
    // Releasing Ctrl after Ctrl+Print must not count as a lone Ctrl, since another key was pressed
    // in between.
    release(kXLeftCtrl);
    pump(200ms);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(window->widget().isVisible());

    tap(kXEscape);
    ASSERT_TRUE(waitForResult());
    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_FALSE(window->widget().isVisible());
}

TEST_F(ShortcutRecorderDesktopTest, ClosingTheWindowCancels) {
    record();
    // Right Alt is still down when the window closes, so its release below comes after the end and
    // must not add a second result.
    press(kXRightAlt);
    window->widget().close();  // what the window manager's close button does
    ASSERT_TRUE(waitForResult());
    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_THAT(shownAtCompletion, ElementsAre(false));
    release(kXRightAlt);
    pump(100ms);
    EXPECT_EQ(results.size(), 1u);

    // The window is reused for the next recording.
    results.clear();
    shownAtCompletion.clear();
    record();
    // The title has to start over and not show what the cancelled recording left there.
    EXPECT_EQ(window->titleText(), "Press the new shortcut");
    tap(kXF5);
    ASSERT_TRUE(waitForResult());
    EXPECT_THAT(results, ElementsAre(Trigger(96, 0, false, "F5")));
}

TEST_F(ShortcutRecorderDesktopTest, KeysGoNowhereElse) {
    // The application in front, in another process, with the focus.
    desktop::TempDir dir;
    const auto received = dir.path() / "received.txt";
    desktop::Child receiver(MURMEL_RECEIVER_BINARY, {QString::fromStdString(received.string())},
                            QProcessEnvironment::systemEnvironment());
    // Without this wait, an empty file could simply mean that the receiver was not running yet.
    ASSERT_TRUE(receiver.waitForOutput("ready", 10s)) << receiver.output().toStdString();
    // And a text field of this application that had the focus before.
    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return field.isActiveWindow(); }, 5s));

    record();
    tap(kXA);
    tap(kXK);
    tap(kXSpace);
    press(kXLeftShift);
    tap(kXA);
    release(kXLeftShift);
    // Stray keys get time to reach the field or the file; without the pause the checks for
    // emptiness could pass too early.
    pump(300ms);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(desktop::readFile(received), "");
    EXPECT_EQ(field.text().toStdString(), "");

    tap(kXEscape);
    ASSERT_TRUE(waitForResult());
    EXPECT_THAT(results, ElementsAre(std::nullopt));
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    // Widgets need a QApplication, so it is created before the tests run and outlives them.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
