/*
 * Drives the shortcut monitor with a fake keyboard and a virtual clock and compares the signals it
 * sends with the expected ones. Key events reach the monitor in one of two ways: through global
 * monitors that see other keys too, or through a registered hot key that reports only its own
 * press and release. Two tables run the same kind of scripted steps, one for each way, and the
 * single tests cover starting, re-arming, refusals and the end of a monitor's life. Events count
 * only after start(), which also decides whether a lone modifier needs the hot key.
 */
#include "shortcut/ShortcutMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/Log.h"
#include "platform/fake/FakeGlobalKeyboard.h"
#include "platform/fake/VirtualRunLoop.h"

namespace murmel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Virtual key codes used below.
constexpr std::uint16_t kRightSuper = 54, kLeftSuper = 55, kLeftShift = 56, kLeftAlt = 58,
                        kLeftCtrl = 59, kRightAlt = 61, kFn = 63, kEscape = 53, kC = 8, kV = 9,
                        kSpace = 49, kF5 = 96, kA = 0;

const Trigger kCtrlAltSpace(kSpace, ModifierFlag::control | ModifierFlag::option, false,
                            "Ctrl+Alt+Space");
// No modifiers and not modifier-only, so this single key goes through the hot key like a combo.
const Trigger kF5Alone(kF5, 0, false, "F5");

// One step of a scripted keyboard session: at `at` seconds, a key goes down or
// up, the platform sends a raw report, or the monitor is re-armed.
struct Step {
    enum Kind {
        down,
        up,
        // The raw kinds send a report directly instead of pressing a key on the fake keyboard.
        // That allows sequences such as a second press with no release between.
        rawModifiers,
        rawHotKeyPressed,
        rawHotKeyReleased,
        // Arms the current trigger again, whereas useNone takes the trigger away.
        use,
        useNone,
        // Tells the monitor whether a dictation is running, which matters for Escape when there
        // are no global monitors.
        dictating,
        notDictating
    };
    double at;
    Kind kind;
    // Used by the key steps and rawModifiers; flags is used by rawModifiers alone.
    std::uint16_t key = 0;
    std::uint64_t flags = 0;
};

Step down(double at, std::uint16_t key) {
    return {at, Step::down, key};
}
Step up(double at, std::uint16_t key) {
    return {at, Step::up, key};
}

struct Case {
    const char* name;
    // Empty arms nothing, which is different from the useNone step that disarms a trigger already
    // in use.
    std::optional<Trigger> trigger;
    std::vector<Step> steps;
    std::vector<std::string> signals;
};

// A monitor on a fake keyboard and virtual time, recording its signals.
struct Harness {
    // Turns each callback into a word, so a whole session can be compared as one list, order
    // included.
    Harness() {
        monitor.onPress = [this] { signals.push_back("press"); };
        monitor.onRelease = [this](bool held) { signals.push_back(held ? "hold" : "tap"); };
        monitor.onUsedAsShortcut = [this] { signals.push_back("used"); };
        monitor.onEscape = [this] { signals.push_back("escape"); };
    }

    // Plays the steps in the order listed, moving the clock to each step's time first.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            double wait = step.at - clock.monotonicSeconds();
            // Steps may share a time, such as two modifiers going down at 0; the clock then stays
            // put and only the list order counts.
            if (wait > 0) {
                clock.advance(Seconds(wait));
            }
            switch (step.kind) {
                case Step::down:
                    keyboard.keyDown(step.key);
                    break;
                case Step::up:
                    keyboard.keyUp(step.key);
                    break;
                case Step::rawModifiers:
                    keyboard.sendModifiersChanged(step.key, step.flags);
                    break;
                case Step::rawHotKeyPressed:
                    keyboard.sendHotKeyPressed();
                    break;
                case Step::rawHotKeyReleased:
                    keyboard.sendHotKeyReleased();
                    break;
                case Step::use:
                    monitor.use(monitor.trigger());
                    break;
                case Step::useNone:
                    monitor.use(std::nullopt);
                    break;
                case Step::dictating:
                    monitor.setDictating(true);
                    break;
                case Step::notDictating:
                    monitor.setDictating(false);
                    break;
            }
        }
    }

    // The clock and the keyboard must be declared before the monitor, which is built on them and
    // still gives back its hot key and Escape binding to the keyboard when it is destroyed.
    VirtualRunLoop clock;
    FakeGlobalKeyboard keyboard;
    ShortcutMonitor monitor{keyboard, clock};
    std::vector<std::string> signals;
};

// Inherits the harness so that tests can use its clock, keyboard, monitor and signals directly.
// The monitor is neither started nor armed yet.
class ShortcutMonitorTest : public ::testing::Test, protected Harness {};

TEST(ShortcutMonitorTableTest, SignalsOfKeySequences) {
    const Trigger rightSuper = Trigger::rightCommand();
    // The hold threshold is 0.4 s and inclusive: down at 0.1 and up at 0.5 is a hold, up at 0.499
    // is a tap. Another key pressed while a lone modifier is down gives one "used" in place of the
    // release, however many keys follow; other modifier keys do not count as such a use. A combo
    // is not affected by other keys, needs exactly its own modifiers at the press, and ends with
    // its main key even if the modifiers were let go before. Repeated down reports neither restart
    // the timing nor send a second press.
    const Case cases[] = {
        // Lone modifier: taps and holds.
        {"tap", rightSuper, {down(0, kRightSuper), up(0.2, kRightSuper)}, {"press", "tap"}},
        {"hold", rightSuper, {down(0, kRightSuper), up(1, kRightSuper)}, {"press", "hold"}},
        {"exactly the threshold is a hold",
         rightSuper,
         {down(0.1, kRightSuper), up(0.5, kRightSuper)},
         {"press", "hold"}},
        {"just below the threshold is a tap",
         rightSuper,
         {down(0.1, kRightSuper), up(0.499, kRightSuper)},
         {"press", "tap"}},
        {"the other side's key is no trigger",
         rightSuper,
         {down(0, kLeftSuper), up(1, kLeftSuper)},
         {}},
        {"release of the right key while the left stays down",
         rightSuper,
         {down(0, kRightSuper), down(0.1, kLeftSuper), up(0.2, kRightSuper), up(0.3, kLeftSuper)},
         {"press", "tap"}},
        {"left key first, released first",
         rightSuper,
         {down(0, kLeftSuper), down(0.1, kRightSuper), up(0.2, kLeftSuper), up(0.9, kRightSuper)},
         {"press", "hold"}},
        {"repeated down reports of the held key",
         rightSuper,
         {down(0, kRightSuper),
          {0.1, Step::rawModifiers, kRightSuper, heldModifierFlags(kRightSuper)},
          {0.3, Step::rawModifiers, kRightSuper, heldModifierFlags(kRightSuper)},
          up(0.6, kRightSuper)},
         {"press", "hold"}},
        {"release report without a press", rightSuper, {up(0, kRightSuper)}, {}},
        {"right Alt trigger ignores left Alt and Super",
         Trigger::modifier(kRightAlt),
         {down(0, kLeftAlt), up(0.1, kLeftAlt), down(0.2, kRightSuper), up(0.3, kRightSuper),
          down(1, kRightAlt), up(1.1, kRightAlt)},
         {"press", "tap"}},
        {"Fn trigger",
         Trigger::modifier(kFn),
         {down(0, kFn), up(0.5, kFn), down(1, kFn), up(1.1, kFn)},
         {"press", "hold", "press", "tap"}},

        // Lone modifier used as the modifier of another keystroke.
        {"other keys while held: used once, no release",
         rightSuper,
         {down(0, kRightSuper), down(0.1, kC), up(0.15, kC), down(0.2, kV), down(0.25, kV),
          up(0.3, kV), up(1, kRightSuper)},
         {"press", "used"}},
        {"Escape while held counts as use",
         rightSuper,
         {down(0, kRightSuper), down(0.1, kEscape), up(0.2, kEscape), up(0.3, kRightSuper)},
         {"press", "used"}},
        {"other modifier keys while held are no use",
         rightSuper,
         {down(0, kRightSuper), down(0.1, kLeftShift), up(0.2, kLeftShift), up(0.3, kRightSuper)},
         {"press", "tap"}},
        {"the next press after a use is reported again",
         rightSuper,
         {down(0, kRightSuper), down(0.1, kA), up(0.3, kRightSuper), down(1, kRightSuper),
          up(1.2, kRightSuper)},
         {"press", "used", "press", "tap"}},
        {"keys typed before the press are no use",
         rightSuper,
         {down(0, kA), down(0.1, kRightSuper), up(0.2, kA), up(0.3, kRightSuper)},
         {"press", "tap"}},

        // Escape.
        {"Escape when nothing is held",
         rightSuper,
         {down(0, kEscape), up(0.1, kEscape)},
         {"escape"}},
        {"Escape with modifiers held, trigger not involved",
         rightSuper,
         {down(0, kLeftCtrl), down(0.1, kEscape)},
         {"escape"}},
        {"Escape while a combo is held; the press goes on",
         kCtrlAltSpace,
         {down(0, kLeftCtrl), down(0, kLeftAlt), down(0.1, kSpace), down(0.2, kEscape),
          up(0.3, kEscape), up(0.6, kSpace)},
         {"press", "escape", "hold"}},

        // Re-arming during a press.
        {"use during a press forgets it",
         rightSuper,
         {down(0, kRightSuper),
          {0.1, Step::use},
          down(0.2, kLeftShift),
          up(0.3, kLeftShift),
          up(0.5, kRightSuper),
          down(1, kRightSuper),
          up(1.1, kRightSuper)},
         {"press", "press", "tap"}},
        {"use during a combo press forgets it",
         kCtrlAltSpace,
         {down(0, kLeftCtrl),
          down(0, kLeftAlt),
          down(0.1, kSpace),
          {0.2, Step::use},
          up(0.6, kSpace)},
         {"press"}},
        {"no trigger: modifiers give nothing, Escape still counts",
         rightSuper,
         {{0, Step::useNone}, down(0.1, kRightSuper), down(0.2, kEscape), up(0.3, kRightSuper)},
         {"escape"}},

        // Combos and function keys through the hot key.
        {"combo tap",
         kCtrlAltSpace,
         {down(0, kLeftCtrl), down(0.05, kLeftAlt), down(0.1, kSpace), up(0.3, kSpace),
          up(0.4, kLeftAlt), up(0.4, kLeftCtrl)},
         {"press", "tap"}},
        {"combo hold with auto-repeat",
         kCtrlAltSpace,
         {down(0, kLeftCtrl), down(0, kLeftAlt), down(0.1, kSpace), down(0.3, kSpace),
          down(0.4, kSpace), up(1.1, kSpace)},
         {"press", "hold"}},
        {"combo modifiers released before the key",
         kCtrlAltSpace,
         {down(0, kLeftCtrl), down(0, kLeftAlt), down(0.1, kSpace), up(0.2, kLeftCtrl),
          up(0.2, kLeftAlt), up(0.8, kSpace)},
         {"press", "hold"}},
        {"combo key without its modifiers", kCtrlAltSpace, {down(0, kSpace), up(0.1, kSpace)}, {}},
        {"combo with an extra modifier",
         kCtrlAltSpace,
         {down(0, kLeftCtrl), down(0, kLeftAlt), down(0, kLeftShift), down(0.1, kSpace),
          up(0.2, kSpace)},
         {}},
        {"other keys while a combo is held are no use",
         kCtrlAltSpace,
         {down(0, kLeftCtrl), down(0, kLeftAlt), down(0.1, kSpace), down(0.2, kA), up(0.3, kSpace)},
         {"press", "tap"}},
        {"second hot-key press before the release",
         kCtrlAltSpace,
         {{0, Step::rawHotKeyPressed},
          {0.2, Step::rawHotKeyPressed},
          {0.3, Step::rawHotKeyReleased},
          {0.35, Step::rawHotKeyReleased}},
         {"press", "tap"}},
        {"F-key alone",
         kF5Alone,
         {down(0, kF5), up(0.1, kF5), down(1, kF5), up(2, kF5)},
         {"press", "tap", "press", "hold"}},
        {"a combo trigger ignores the modifier monitor",
         kCtrlAltSpace,
         {down(0, kRightSuper), up(0.1, kRightSuper)},
         {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case keeps held keys, time and signals from leaking into the
        // next.
        Harness h;
        h.monitor.start();
        h.monitor.use(c.trigger);
        // With global monitors only a trigger with a main key registers a hot key; a lone modifier
        // is followed through the monitors. The trigger is tested before it is dereferenced.
        ASSERT_EQ(h.monitor.hasHotKey(), c.trigger && !c.trigger->modifierOnly);
        h.run(c.steps);
        EXPECT_EQ(h.signals, c.signals);
    }
}

// A keyboard without monitors (sway's bindings): the lone modifier is the hot
// key, so a use as a modifier cannot be told, and Escape counts only while
// dictating.
TEST(ShortcutMonitorTableTest, SignalsOfKeySequencesWithoutMonitors) {
    const Trigger rightSuper = Trigger::rightCommand();
    // Shared by several rows: dictation starts at 0 and ends at 0.5, so an Escape at 0.1 counts
    // and one at 1 does not.
    const Step dictating{0, Step::dictating}, notDictating{0.5, Step::notDictating};
    // The hot key reports only its own press and release, so a second press means that the first
    // release was lost. It starts a new press and the timing with it: pressed at 0 and 0.1 and
    // released at 0.6 gives two presses and a hold of 0.5 s. With monitors the second press would
    // be ignored. The hot key for a lone modifier is registered without modifiers, so it stays
    // silent when the other Super key is already down.
    const Case cases[] = {
        {"tap", rightSuper, {down(0, kRightSuper), up(0.2, kRightSuper)}, {"press", "tap"}},
        {"hold", rightSuper, {down(0, kRightSuper), up(1, kRightSuper)}, {"press", "hold"}},
        {"the other side's key is no trigger",
         rightSuper,
         {down(0, kLeftSuper), up(1, kLeftSuper)},
         {}},
        {"right key first, the left one after",
         rightSuper,
         {down(0, kRightSuper), down(0.1, kLeftSuper), up(0.2, kRightSuper), up(0.3, kLeftSuper)},
         {"press", "tap"}},
        {"right key while Super is already held",
         rightSuper,
         {down(0, kLeftSuper), down(0.1, kRightSuper), up(0.9, kRightSuper)},
         {}},
        {"a use as a modifier loses the release; the next press is new",
         rightSuper,
         {down(0, kRightSuper), down(0.1, kC), up(0.15, kC), up(1, kRightSuper),
          down(2, kRightSuper), up(2.1, kRightSuper)},
         {"press", "press", "tap"}},
        {"Fn trigger", Trigger::modifier(kFn), {down(0, kFn), up(0.5, kFn)}, {"press", "hold"}},
        {"a second press: the release of the first never came",
         rightSuper,
         {{0, Step::rawHotKeyPressed},
          {0.1, Step::rawHotKeyPressed},
          {0.6, Step::rawHotKeyReleased}},
         {"press", "press", "hold"}},
        {"combo",
         kCtrlAltSpace,
         {down(0, kLeftCtrl), down(0, kLeftAlt), down(0.1, kSpace), up(0.3, kSpace)},
         {"press", "tap"}},
        {"Escape outside dictation", rightSuper, {down(0, kEscape), up(0.1, kEscape)}, {}},
        {"Escape while dictating",
         rightSuper,
         {dictating, down(0.1, kEscape), up(0.2, kEscape), notDictating, down(1, kEscape)},
         {"escape"}},
        {"Escape with a modifier held while dictating",
         rightSuper,
         {dictating, down(0.1, kLeftCtrl), down(0.2, kEscape)},
         {}},
        {"no trigger: Escape while dictating still counts",
         rightSuper,
         {{0, Step::useNone},
          dictating,
          down(0.1, kRightSuper),
          up(0.15, kRightSuper),
          down(0.2, kEscape)},
         {"escape"}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Has to come before start(), which looks at whether monitors can be had.
        h.keyboard.setMonitoringAvailable(false);
        h.monitor.start();
        h.monitor.use(c.trigger);
        // Without monitors any trigger needs the hot key, lone modifiers included.
        ASSERT_EQ(h.monitor.hasHotKey(), c.trigger.has_value());
        h.run(c.steps);
        EXPECT_EQ(h.signals, c.signals);
    }
}

TEST_F(ShortcutMonitorTest, LoneModifierTakesTheHotKeyOnlyWithoutMonitors) {
    // Armed before the start: the start decides.
    keyboard.setMonitoringAvailable(false);
    // Arming alone registers nothing for a lone modifier, since it is not known before the start
    // whether monitors will work.
    monitor.use(Trigger::rightCommand());
    EXPECT_FALSE(keyboard.hotKey().has_value());
    monitor.start();
    ASSERT_TRUE(keyboard.hotKey().has_value());
    EXPECT_EQ(keyboard.hotKey()->keyCode, kRightSuper);
    // The key is registered as a plain key: its own modifier bit is not asked for as well.
    EXPECT_EQ(keyboard.hotKey()->hotKeyModifiers, 0u);

    // Monitors that come later take the lone modifier back.
    keyboard.setMonitoringAvailable(true);
    // A second start() picks up the monitors that are now available and gives the hot key back. If
    // both stayed active, one key press could be reported twice.
    monitor.start();
    EXPECT_FALSE(keyboard.hotKey().has_value());
    keyboard.keyDown(kRightSuper);
    keyboard.keyUp(kRightSuper);
    EXPECT_THAT(signals, ElementsAre("press", "tap"));

    // With monitors, dictation binds no Escape.
    monitor.setDictating(true);
    // The monitors already see Escape, so binding it would only take the key from other programs.
    EXPECT_FALSE(keyboard.escapeBound());
}

TEST_F(ShortcutMonitorTest, EscapeBindingFollowsDictationAndEndsWithTheMonitor) {
    keyboard.setMonitoringAvailable(false);
    {
        // A second monitor on the same keyboard. The harness's own monitor is never started here,
        // so it has no part in the binding.
        ShortcutMonitor shortLived(keyboard, clock);
        shortLived.start();
        shortLived.setDictating(true);
        EXPECT_TRUE(keyboard.escapeBound());
        shortLived.setDictating(false);
        EXPECT_FALSE(keyboard.escapeBound());
        // Dictation is deliberately left on at the end of the scope, so it is the destructor that
        // has to remove the Escape binding.
        shortLived.setDictating(true);
    }
    EXPECT_FALSE(keyboard.escapeBound());
}

TEST_F(ShortcutMonitorTest, HoldThresholdHoldsAfterManySmallClockSteps) {
    monitor.start();
    monitor.use(Trigger::rightCommand());
    // Starting from a large time and adding 0.01 forty times accumulates rounding errors, so the
    // measured span may come out a hair under 0.4. It still has to count as a hold, which a bare
    // comparison with the threshold would not guarantee.
    clock.advance(Seconds(12345.678));
    keyboard.keyDown(kRightSuper);
    for (int i = 0; i < 40; ++i) {
        clock.advance(Seconds(0.01));
    }
    keyboard.keyUp(kRightSuper);
    EXPECT_THAT(signals, ElementsAre("press", "hold"));
}

TEST_F(ShortcutMonitorTest, NothingIsWatchedBeforeStart) {
    // Triggers may be set before the start, but neither the combo, the lone modifier nor Escape
    // gives a signal until then.
    monitor.use(kCtrlAltSpace);
    keyboard.keyDown(kLeftCtrl);
    keyboard.keyDown(kLeftAlt);
    keyboard.keyDown(kSpace);
    keyboard.keyUp(kSpace);
    keyboard.keyUp(kLeftAlt);
    keyboard.keyUp(kLeftCtrl);
    monitor.use(Trigger::rightCommand());
    keyboard.keyDown(kRightSuper);
    keyboard.keyUp(kRightSuper);
    keyboard.keyDown(kEscape);
    EXPECT_FALSE(keyboard.isMonitoring());
    EXPECT_THAT(signals, IsEmpty());

    monitor.start();
    // Starting again while the monitors run does nothing, as the count of one shows; a second set
    // of monitors would double the signals.
    monitor.start();
    EXPECT_EQ(keyboard.startCount(), 1);
    // The trigger armed before start() takes effect without another use().
    keyboard.keyDown(kRightSuper);
    keyboard.keyUp(kRightSuper);
    EXPECT_THAT(signals, ElementsAre("press", "tap"));
}

TEST_F(ShortcutMonitorTest, StartTriesAgainWhenTheMonitorsCouldNotBeCreated) {
    // The first start fails to get monitors and must not mark the matter as settled. The second
    // tries again and succeeds, and the third has nothing left to do, hence a count of two for
    // three calls.
    keyboard.setMonitoringAvailable(false);
    monitor.start();
    keyboard.setMonitoringAvailable(true);
    monitor.start();
    monitor.start();
    EXPECT_EQ(keyboard.startCount(), 2);
    monitor.use(Trigger::rightCommand());
    keyboard.keyDown(kRightSuper);
    EXPECT_THAT(signals, ElementsAre("press"));
}

// A desktop that reports the shortcut alone (no global monitors): a lone
// modifier key is a hot key like any combo.
TEST_F(ShortcutMonitorTest, WithoutGlobalMonitorsALoneModifierIsAHotKey) {
    keyboard.setMonitoringAvailable(false);
    monitor.start();
    monitor.use(Trigger::rightCommand());
    ASSERT_TRUE(keyboard.hotKey().has_value());
    EXPECT_EQ(keyboard.hotKey()->keyCode, kRightSuper);
    EXPECT_EQ(keyboard.hotKey()->hotKeyModifiers, 0u);
    // Sent as raw reports, so the test covers the monitor's handling of the hot key and not the
    // fake keyboard's matching of keys.
    keyboard.sendHotKeyPressed();
    keyboard.sendHotKeyReleased();
    EXPECT_THAT(signals, ElementsAre("press", "tap"));
}

TEST_F(ShortcutMonitorTest, HotKeyFollowsTheTrigger) {
    monitor.start();
    monitor.use(kCtrlAltSpace);
    ASSERT_TRUE(keyboard.hotKey().has_value());
    EXPECT_EQ(keyboard.hotKey()->keyCode, kSpace);
    // The hot key has modifier bits of its own: control and option make 0x1800 here, and shift and
    // command make 0x300 below. They are not the bits that heldModifierFlags() gives, so the two
    // must not be mixed.
    EXPECT_EQ(keyboard.hotKey()->hotKeyModifiers, 0x1800u);

    monitor.use(Trigger(40, ModifierFlag::shift | ModifierFlag::command, false, "Shift+Super+K"));
    ASSERT_TRUE(keyboard.hotKey().has_value());
    EXPECT_EQ(keyboard.hotKey()->keyCode, 40);
    EXPECT_EQ(keyboard.hotKey()->hotKeyModifiers, 0x300u);

    // Switching to a lone modifier has to release the previous hot key, or the old shortcut would
    // go on being taken from other programs.
    monitor.use(Trigger::rightCommand());
    EXPECT_FALSE(keyboard.hotKey().has_value());
    EXPECT_FALSE(monitor.hasHotKey());

    monitor.use(kF5Alone);
    EXPECT_TRUE(keyboard.hotKey().has_value());
    monitor.use(std::nullopt);
    EXPECT_FALSE(keyboard.hotKey().has_value());
    // Only the two combos and F5 were registered. The lone modifier and the empty trigger release
    // a hot key without asking for a new one.
    EXPECT_EQ(keyboard.registrationCount(), 3);
}

TEST_F(ShortcutMonitorTest, RefusedHotKeyIsLoggedAndEscapeStillWorks) {
    // The process id in the name keeps test runs that go on at the same time apart.
    const auto stateHome =
        std::filesystem::temp_directory_path() / ("murmel-shortcut-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since old lines would
    // upset the exact comparison of messages.
    std::filesystem::remove_all(stateHome);
    Log::setFile(stateHome / "Murmel" / "Murmel.log");

    monitor.start();
    // Must be set before use(), which is when the registration is tried.
    keyboard.setRegistrationStatus({HotKeyStatus::Result::taken, 10});
    monitor.use(kCtrlAltSpace);
    EXPECT_FALSE(monitor.hasHotKey());
    // The refused trigger is still remembered, so trigger() tells what was asked for while
    // hasHotKey() and refusal() tell what became of it.
    EXPECT_EQ(monitor.trigger(), kCtrlAltSpace);
    ASSERT_TRUE(monitor.refusal().has_value());
    EXPECT_EQ(monitor.refusal()->result, HotKeyStatus::Result::taken);

    keyboard.keyDown(kLeftCtrl);
    keyboard.keyDown(kLeftAlt);
    keyboard.keyDown(kSpace);
    keyboard.keyUp(kSpace);
    keyboard.keyUp(kLeftAlt);
    keyboard.keyUp(kLeftCtrl);
    keyboard.keyDown(kEscape);
    // Pressing the whole combo gives nothing because it was not registered; Escape comes through
    // the monitors and does not depend on the hot key.
    EXPECT_THAT(signals, ElementsAre("escape"));

    keyboard.setRegistrationStatus({HotKeyStatus::Result::failed, -9878});
    monitor.use(kF5Alone);

    // Waits for the messages to reach the file before it is read.
    Log::flush();
    std::ifstream file(stateHome / "Murmel" / "Murmel.log");
    std::vector<std::string> messages;
    for (std::string line; std::getline(file, line);) {
        // Drops the first word of the line and keeps the message. In a line without a space,
        // find() returns npos, and adding one wraps to 0, so the line stays whole.
        messages.push_back(line.substr(line.find(' ') + 1));
    }
    // One message for each refused registration, with the trigger's name and the status code that
    // the keyboard gave.
    EXPECT_THAT(messages, ElementsAre("could not register shortcut Ctrl+Alt+Space: 10",
                                      "could not register shortcut F5: -9878"));
    std::filesystem::remove_all(stateHome);
}

TEST_F(ShortcutMonitorTest, ALoneModifierTheDesktopCannotSeeIsRefused) {
    keyboard.hideModifier(VirtualKey::fn);
    monitor.start();
    // Trigger::modifier() returns an optional, which is dereferenced directly because fn is a
    // known modifier key.
    const Trigger fn = *Trigger::modifier(VirtualKey::fn);
    EXPECT_FALSE(monitor.canSee(fn));
    EXPECT_TRUE(monitor.canSee(Trigger::rightCommand()));
    EXPECT_TRUE(monitor.canSee(kCtrlAltSpace)) << "a combo is known once registered";
    monitor.use(fn);
    ASSERT_TRUE(monitor.refusal().has_value());
    // The refusal comes from use() although no hot key is tried: with monitors running, a modifier
    // that the desktop does not report could never fire.
    EXPECT_EQ(monitor.refusal()->result, HotKeyStatus::Result::unsupportedKey);
    monitor.use(Trigger::rightCommand());
    // Arming a trigger that works clears the earlier refusal, so refusal() speaks only of the
    // latest use().
    EXPECT_FALSE(monitor.refusal().has_value());
    monitor.use(kCtrlAltSpace);
    EXPECT_FALSE(monitor.refusal().has_value());
}

TEST_F(ShortcutMonitorTest, UnsetCallbacksAreSkipped) {
    // The callbacks are left unset on purpose. The keys below lead to all four signals: the first
    // press, its use with C, a second press with its release, and Escape.
    ShortcutMonitor bare(keyboard, clock);
    bare.start();
    bare.use(Trigger::rightCommand());
    keyboard.keyDown(kRightSuper);
    keyboard.keyDown(kC);
    keyboard.keyUp(kRightSuper);
    keyboard.keyDown(kRightSuper);
    keyboard.keyUp(kRightSuper);
    keyboard.keyDown(kEscape);
    EXPECT_FALSE(bare.isPressed());
}

TEST_F(ShortcutMonitorTest, CallbacksMayReArmTheMonitor) {
    monitor.start();
    monitor.use(kCtrlAltSpace);
    // Replaces the harness's recorder, so this press is not listed in signals. The monitor is
    // re-armed from inside its own callback, while it is still handling the press, and must not go
    // on with state from the old trigger.
    monitor.onPress = [this] { monitor.use(Trigger::rightCommand()); };
    keyboard.keyDown(kLeftCtrl);
    keyboard.keyDown(kLeftAlt);
    keyboard.keyDown(kSpace);
    keyboard.keyUp(kSpace);
    EXPECT_FALSE(keyboard.hotKey().has_value());
    // Re-arming has forgotten the press, so letting go of Space finds nothing to end and sends no
    // release.
    EXPECT_FALSE(monitor.isPressed());
    EXPECT_THAT(signals, IsEmpty());
}

TEST_F(ShortcutMonitorTest, LateEventsAfterTheMonitorIsGoneDoNothing) {
    int calls = 0;
    {
        ShortcutMonitor shortLived(keyboard, clock);
        // Counts by reference into a variable that outlives the monitor, so a late call would show
        // up as a number.
        shortLived.onPress = [&] { ++calls; };
        shortLived.onEscape = [&] { ++calls; };
        shortLived.start();
        shortLived.use(kCtrlAltSpace);
        ASSERT_TRUE(keyboard.hotKey().has_value());
    }
    // Destroying the monitor has to release the hot key, as nobody else knows of it.
    EXPECT_FALSE(keyboard.hotKey().has_value());
    // Raw reports are sent even though nothing is registered any more. The monitor's handlers must
    // be detached by now, or they would run on a destroyed object.
    keyboard.sendHotKeyPressed();
    keyboard.sendModifiersChanged(kRightSuper, heldModifierFlags(kRightSuper));
    keyboard.sendKeyDown(kEscape, 0);
    EXPECT_EQ(calls, 0);
}

TEST(HeldModifierFlagsTest, SideBitsAndDeviceIndependentBits) {
    // Each value joins a bit for the kind of modifier with a low bit for the side: 54 and 55 share
    // 0x100000 and differ in 0x10 and 0x8. The side bit is what lets the monitor tell the right
    // key's release while the left one stays down. Key 63 exists once and has no side bit.
    EXPECT_EQ(heldModifierFlags(54), 0x100010u);
    EXPECT_EQ(heldModifierFlags(55), 0x100008u);
    EXPECT_EQ(heldModifierFlags(61), 0x80040u);
    EXPECT_EQ(heldModifierFlags(58), 0x80020u);
    EXPECT_EQ(heldModifierFlags(62), 0x42000u);
    EXPECT_EQ(heldModifierFlags(59), 0x40001u);
    EXPECT_EQ(heldModifierFlags(60), 0x20004u);
    EXPECT_EQ(heldModifierFlags(56), 0x20002u);
    EXPECT_EQ(heldModifierFlags(63), 0x800000u);
    // Key 57 is a modifier key without held flags, so a result of 0 does not mean an ordinary key.
    // Only isModifierKey() tells it apart from key 9.
    EXPECT_EQ(heldModifierFlags(57), 0u);
    EXPECT_EQ(heldModifierFlags(9), 0u);
    EXPECT_TRUE(isModifierKey(57));
    EXPECT_TRUE(isModifierKey(63));
    EXPECT_FALSE(isModifierKey(53));
}

}  // namespace
}  // namespace murmel
