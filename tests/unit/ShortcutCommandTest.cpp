// Commands from outside (command line, D-Bus) go through the shortcut
// monitor's own steps: the same taps, holds, Escape and used-as-shortcut
// rules as the key, and the key and the commands share one press.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/FakeGlobalKeyboard.h"
#include "platform/fake/VirtualRunLoop.h"
#include "shortcut/ShortcutMonitor.h"

namespace murmel {
namespace {

constexpr std::uint16_t kRightSuper = 54, kSpace = 49, kEscape = 53;

const Trigger kCtrlAltSpace(kSpace, ModifierFlag::control | ModifierFlag::option, false,
                            "Ctrl+Alt+Space");

// At `at` seconds: a command, or the trigger key (or Escape) going down or up.
struct Step {
    // unarm arms the monitor again with the trigger it already has, which drops a press in
    // progress; the trigger itself stays.
    enum Kind { command, keyDown, keyUp, unarm };
    // Seconds since the start of the case, not since the previous step. Steps must be listed in
    // time order, because the loop advances the clock by the difference.
    double at;
    Kind kind;
    // Read only for command steps, just as key is read only for key steps; the helpers below fill
    // in the one that applies.
    ShortcutCommand what = ShortcutCommand::toggle;
    std::uint16_t key = 0;
};

Step cmd(double at, ShortcutCommand what) {
    return {at, Step::command, what};
}
Step down(double at, std::uint16_t key) {
    return {at, Step::keyDown, ShortcutCommand::toggle, key};
}
Step up(double at, std::uint16_t key) {
    return {at, Step::keyUp, ShortcutCommand::toggle, key};
}

struct Case {
    const char* name;
    // Empty means that the monitor runs with no trigger armed.
    std::optional<Trigger> trigger;
    std::vector<Step> steps;
    // The expected callbacks in order, with a release recorded as "hold" or "tap".
    std::vector<std::string> signals;
};

constexpr auto toggle = ShortcutCommand::toggle;
constexpr auto press = ShortcutCommand::press;
constexpr auto release = ShortcutCommand::release;
constexpr auto cancel = ShortcutCommand::cancel;

TEST(ShortcutCommandTest, CommandsTakeTheKeysSteps) {
    const Trigger rightSuper = Trigger::rightCommand();
    // A release 0.2 s after the press is a tap, and one after 0.4 s, the threshold itself, is a
    // hold. Cancel acts like the Escape key, so its effect depends on the trigger: a pressed lone
    // modifier counts as used and its later release is silent, while a combo reports Escape and
    // its press still ends in a hold. Where key and command are mixed, whichever comes first
    // starts the press and the first release ends it, so the second release adds nothing.
    const Case cases[] = {
        {"toggle is a tap", rightSuper, {cmd(0, toggle)}, {"press", "tap"}},
        {"press and release soon after is a tap",
         rightSuper,
         {cmd(0, press), cmd(0.2, release)},
         {"press", "tap"}},
        {"press held for the threshold is a hold",
         rightSuper,
         {cmd(0, press), cmd(0.4, release)},
         {"press", "hold"}},
        {"release without a press does nothing", rightSuper, {cmd(0, release)}, {}},
        {"a second press while pressed is ignored",
         rightSuper,
         {cmd(0, press), cmd(0.1, press), cmd(1, release), cmd(1.1, release)},
         {"press", "hold"}},
        {"cancel while idle is Escape", rightSuper, {cmd(0, cancel)}, {"escape"}},
        {"cancel while a lone modifier is pressed uses it as a modifier",
         rightSuper,
         {cmd(0, press), cmd(0.2, cancel), cmd(1, release)},
         {"press", "used"}},
        {"cancel while a combo is pressed is Escape and the press goes on",
         kCtrlAltSpace,
         {cmd(0, press), cmd(0.2, cancel), cmd(1, release)},
         {"press", "escape", "hold"}},
        {"the key goes down, the command lets go: one press",
         rightSuper,
         {down(0, kRightSuper), cmd(0.1, release), up(0.2, kRightSuper)},
         {"press", "tap"}},
        {"the command presses, the key comes up: one press",
         rightSuper,
         {cmd(0, press), down(0.5, kRightSuper), up(1, kRightSuper)},
         {"press", "hold"}},
        {"Escape key while a command holds a combo",
         kCtrlAltSpace,
         {cmd(0, press), down(0.1, kEscape), up(0.15, kEscape), cmd(0.2, release)},
         {"press", "escape", "tap"}},
        {"with no trigger armed only cancel acts",
         std::nullopt,
         {cmd(0, toggle), cmd(0.1, press), cmd(0.6, release), cmd(0.7, cancel)},
         {"escape"}},
        {"re-arming forgets the command's press",
         rightSuper,
         {cmd(0, press), {0.2, Step::unarm}, cmd(0.3, release)},
         {"press"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clock, keyboard and monitor are new for each case, so no press or time carries over. The
        // monitor comes after the two it refers to and is therefore destroyed before them.
        VirtualRunLoop clock;
        FakeGlobalKeyboard keyboard;
        ShortcutMonitor monitor(keyboard, clock);
        std::vector<std::string> signals;
        monitor.onPress = [&] { signals.push_back("press"); };
        monitor.onRelease = [&](bool held) { signals.push_back(held ? "hold" : "tap"); };
        monitor.onUsedAsShortcut = [&] { signals.push_back("used"); };
        monitor.onEscape = [&] { signals.push_back("escape"); };
        monitor.start();
        monitor.use(c.trigger);
        for (const Step& step : c.steps) {
            // The clock moves before the step is carried out, since the monitor tells taps from
            // holds by the time it reads then.
            clock.advance(Seconds(step.at - clock.monotonicSeconds()));
            switch (step.kind) {
                case Step::command:
                    monitor.perform(step.what);
                    break;
                case Step::keyDown:
                    keyboard.keyDown(step.key);
                    break;
                case Step::keyUp:
                    keyboard.keyUp(step.key);
                    break;
                case Step::unarm:
                    // Passing the same trigger again is enough to forget the press: the release
                    // that follows at 0.3 s finds nothing to end.
                    monitor.use(monitor.trigger());
                    break;
            }
        }
        EXPECT_EQ(signals, c.signals);
    }
}

// A press that takes long to handle (a recogniser starting on a busy machine)
// does not turn a toggle into a hold; a real release is timed when it comes.
TEST(ShortcutCommandTest, SlowPressLeavesAToggleATap) {
    VirtualRunLoop clock;
    FakeGlobalKeyboard keyboard;
    ShortcutMonitor monitor(keyboard, clock);
    std::vector<std::string> signals;
    // Stands in for slow handling by moving the clock 1 s inside the callback, well beyond the 0.4
    // s at which a release becomes a hold.
    monitor.onPress = [&] { clock.advance(Seconds(1)); };
    monitor.onRelease = [&](bool held) { signals.push_back(held ? "hold" : "tap"); };
    monitor.start();
    monitor.use(Trigger::rightCommand());

    // Toggle is a tap by definition, so the second that passes between its press and its release
    // must not be measured.
    monitor.perform(ShortcutCommand::toggle);
    // Here the release is a command of its own. The clock has moved 1 s since the press began,
    // although nothing advances it between these two calls, so the result is a hold.
    monitor.perform(ShortcutCommand::press);
    monitor.perform(ShortcutCommand::release);
    EXPECT_EQ(signals, (std::vector<std::string>{"tap", "hold"}));
}

}  // namespace
}  // namespace murmel
