/*
 * Feeds key and close events to a ShortcutRecorder through a fake window and checks which Trigger
 * comes back and which texts the window showed on the way. A table of event sequences covers the
 * rules for a single recording, each row on a fresh Harness that collects the completions. The
 * tests after it cover what reaches past one recording, such as a second record() call, reuse of
 * the window and destruction of the recorder. An empty optional as result is a cancelled
 * recording, while no result at all means that the recording still goes on.
 */
#include "shortcut/ShortcutRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/FakeRecorderWindow.h"

namespace murmel {

// Stands in murmel and not in the unnamed namespace because GoogleTest finds PrintTo by
// argument-dependent lookup, in the namespace of Trigger. The switch back to std::dec matters:
// std::hex sticks to the stream, and later numbers in the same failure message would come out in
// hexadecimal.
void PrintTo(const Trigger& trigger, std::ostream* out) {
    *out << "(" << trigger.keyCode << ", 0x" << std::hex << trigger.modifiers << std::dec << ", "
         << (trigger.modifierOnly ? "lone" : "combo") << ", \"" << trigger.name << "\")";
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Virtual key codes used below.
constexpr std::uint16_t kRightSuper = 54, kLeftSuper = 55, kLeftShift = 56, kCapsLock = 57,
                        kLeftAlt = 58, kLeftCtrl = 59, kRightShift = 60, kRightAlt = 61,
                        kRightCtrl = 62, kFn = 63, kEscape = 53, kA = 0, kK = 40, kSpace = 49,
                        kF5 = 96, kF6 = 97;

const std::string kPrompt(ShortcutRecorder::kPrompt);
// Has to stand above kCases, which copies it into its rows: objects at namespace scope are
// initialised in the order they appear in the file.
const std::string kHint(ShortcutRecorder::kHint);

// One thing the user does while the window records.
struct Step {
    // The enumerators live inside Step, so Step::down is the kind while plain down() is the helper
    // that builds a step.
    enum Kind { down, up, raw, close };
    Kind kind;
    std::uint16_t key = 0;
    std::string characters;
    std::uint64_t flags = 0;  // raw key-down only
};

// Carries no flags. The fake window supplies them, as the combo rows show by expecting modifier
// bits that no step names.
Step down(std::uint16_t key, std::string characters = {}) {
    return {Step::down, key, std::move(characters)};
}
Step up(std::uint16_t key) {
    return {Step::up, key, {}};
}
// A key-down with exactly these flags, as the platform might report it.
Step rawDown(std::uint16_t key, std::uint64_t flags) {
    return {Step::raw, key, {}, flags};
}
Step closeButton() {
    return {Step::close, 0, {}};
}

// A recorder over a fake window; every completion is kept, together with
// whether the window was still shown when it came.
struct Harness {
    // Declared before the recorder, which is constructed on it and clears the window's handlers
    // when it is destroyed. Members die in reverse order, so the window is still there for that.
    FakeRecorderWindow window;
    ShortcutRecorder recorder{window};
    std::vector<std::optional<Trigger>> results;
    std::vector<bool> shownAtCompletion;

    // The callback keeps the this pointer, so a Harness must stay where it is while a recording is
    // open. Visibility has to be noted inside the callback, since a later look could not tell
    // which of the two came first.
    ShortcutRecorder::Completion completion() {
        return [this](std::optional<Trigger> result) {
            shownAtCompletion.push_back(window.isVisible());
            results.push_back(std::move(result));
        };
    }

    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::down:
                    window.keyDown(step.key, step.characters);
                    break;
                case Step::up:
                    window.keyUp(step.key);
                    break;
                case Step::raw:
                    // Goes around keyDown() so that the flags arrive just as the step gives them,
                    // for example 0x10000 together with Escape.
                    window.send(RecorderKeyKind::keyDown, {step.key, step.flags, {}});
                    break;
                case Step::close:
                    window.closeByUser();
                    break;
            }
        }
    }
};

// One row of the table. An empty results list also decides what is expected of the window: it must
// then still be visible and recording.
struct Case {
    const char* name;
    std::vector<Step> steps;
    // The completion's argument; no entry while the recording goes on.
    std::vector<std::optional<Trigger>> results;
    // Title texts set after the prompt, in order.
    std::vector<std::string> titles;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// For a lone modifier the key code alone names the key: modifierOnly is true and the flags are 0,
// without the key's own flag.
const Trigger kRightAltTrigger(kRightAlt, 0, true, "Right Alt");
const Trigger kRightSuperTrigger(kRightSuper, 0, true, "Right Super");

// The flags add up: 0x20000 is Shift, 0x40000 Ctrl, 0x80000 Alt, 0x100000 Super. Ctrl+Alt+Space
// gives 0x40000 + 0x80000 = 0xC0000; Shift+Super+K gives 0x120000, named in that order although
// Super went down first. A combo completes on the key-down, a lone modifier on its release, and
// then only if it was the last modifier pressed and no other key followed. Shift alone does not
// make a combo of a letter or Escape, but it does of an F-key.
const Case kCases[] = {
    {"RightAltAlone", {down(kRightAlt), up(kRightAlt)}, {kRightAltTrigger}, {"Right Alt"}},
    {"LeftCtrlAloneThoughNoPreset",
     {down(kLeftCtrl), up(kLeftCtrl)},
     {Trigger(kLeftCtrl, 0, true, "Left Ctrl")},
     {"Left Ctrl"}},
    {"RightCtrlAlone",
     {down(kRightCtrl), up(kRightCtrl)},
     {Trigger(kRightCtrl, 0, true, "Right Ctrl")},
     {"Right Ctrl"}},
    {"FnAlone", {down(kFn), up(kFn)}, {Trigger(kFn, 0, true, "Fn")}, {"Fn"}},
    {"TheModifierDownLastIsTheOneThatCounts",
     {down(kRightAlt), down(kRightSuper), up(kRightAlt), up(kRightSuper)},
     {kRightSuperTrigger},
     {"Right Alt", "Right Super"}},
    {"AnotherModifierComingUpIsNoShortcut",
     {down(kRightAlt), down(kRightSuper), up(kRightAlt)},
     {},
     {"Right Alt", "Right Super"}},
    {"LeftAndRightToldApart",
     {down(kLeftShift), down(kRightShift), up(kLeftShift)},
     {},
     {"Left Shift", "Right Shift"}},
    {"CtrlAltSpace",
     {down(kLeftCtrl), down(kLeftAlt), down(kSpace, " "), up(kSpace), up(kLeftAlt), up(kLeftCtrl)},
     {Trigger(kSpace, 0xC0000, false, "Ctrl+Alt+Space")},
     {"Left Ctrl", "Left Alt"}},
    {"ShiftSuperKInTheFixedOrder",
     {down(kLeftSuper), down(kLeftShift), down(kK, "k")},
     {Trigger(kK, 0x120000, false, "Shift+Super+K")},
     {"Left Super", "Left Shift"}},
    {"ModifierWithALetterIsACombo",
     {down(kRightAlt), down(kK, "k"), up(kK), up(kRightAlt)},
     {Trigger(kK, 0x80000, false, "Alt+K")},
     {"Right Alt"}},
    {"F5Alone", {down(kF5)}, {Trigger(kF5, 0, false, "F5")}, {}},
    {"ShiftF5",
     {down(kRightShift), down(kF5)},
     {Trigger(kF5, 0x20000, false, "Shift+F5")},
     {"Right Shift"}},
    {"LetterShowsTheHintThenF6",
     {down(kA, "a"), up(kA), down(kF6)},
     {Trigger(kF6, 0, false, "F6")},
     {kHint}},
    {"ShiftLetterShowsTheHint", {down(kLeftShift), down(kA, "a")}, {}, {"Left Shift", kHint}},
    {"ATypedKeyEndsTheLoneModifier",
     {down(kRightShift), down(kA, "a"), up(kA), up(kRightShift)},
     {},
     {"Right Shift", kHint}},
    {"Escape", {down(kEscape), up(kEscape)}, {std::nullopt}, {}},
    {"EscapeWithCapsLockOn", {rawDown(kEscape, 0x10000)}, {std::nullopt}, {}},
    {"EscapeWhileAModifierIsHeldIsNotACancel",
     {down(kRightAlt), down(kEscape)},
     {Trigger(kEscape, 0x80000, false, "Alt+?")},
     {"Right Alt"}},
    {"SuperEscapeIsACombo",
     {down(kLeftSuper), down(kEscape)},
     {Trigger(kEscape, 0x100000, false, "Super+?")},
     {"Left Super"}},
    {"ShiftEscapeShowsTheHint", {down(kLeftShift), down(kEscape)}, {}, {"Left Shift", kHint}},
    {"CapsLockDoesNothing", {down(kCapsLock), up(kCapsLock)}, {}, {}},
    {"KeyWithoutVirtualCodeMakesNoCombo",
     {down(kLeftCtrl), down(RecorderWindow::kUnknownKeyCode)},
     {},
     {"Left Ctrl", kHint}},
    {"CloseButton", {closeButton()}, {std::nullopt}, {}},
    {"CloseButtonWhileAModifierIsHeld",
     {down(kRightAlt), closeButton()},
     {std::nullopt},
     {"Right Alt"}},
};

class ShortcutRecorderCases : public ::testing::TestWithParam<Case> {};

TEST_P(ShortcutRecorderCases, EventsGiveTheResultAndTexts) {
    const Case& c = GetParam();
    Harness h;
    h.recorder.record(h.completion());
    h.run(c.steps);

    // Compares the whole list, so a second completion fails the row just as a missing one does.
    EXPECT_THAT(h.results, ElementsAreArray(c.results));
    std::vector<std::string> titles = {kPrompt};
    titles.insert(titles.end(), c.titles.begin(), c.titles.end());
    EXPECT_THAT(h.window.titleHistory(), ElementsAreArray(titles));
    // A cancel counts as finished too, since {std::nullopt} is a list with one entry. In a row
    // without a completion the Each check below passes on an empty list.
    const bool finished = !c.results.empty();
    EXPECT_EQ(h.window.isVisible(), !finished);
    EXPECT_EQ(h.recorder.isRecording(), !finished);
    // The window is gone before the completion runs.
    EXPECT_THAT(h.shownAtCompletion, ::testing::Each(false));
}

// GoogleTest builds the test names from these, so a row's name must be unique in the table and
// keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(Sequences, ShortcutRecorderCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutRecorderTest, RecordShowsTheWindowWithItsTexts) {
    Harness h;
    h.recorder.record(h.completion());
    EXPECT_TRUE(h.window.isVisible());
    EXPECT_EQ(h.window.windowTitle(), "Murmel Shortcut");
    // Spelled out instead of taken from the recorder's constants, so that a change of wording
    // shows here; the table compares with the constants and would follow it silently.
    EXPECT_EQ(h.window.titleText(), "Press the new shortcut");
    EXPECT_EQ(h.window.detailText(),
              "A single key like Right Alt, a combo like Ctrl+Alt+Space, or an F-key.\n"
              "Press Esc to cancel.");
    h.window.keyDown(kA, "a");
    EXPECT_EQ(h.window.titleText(), "Add Super, Ctrl or Alt, or use an F-key");
}

TEST(ShortcutRecorderTest, RecordWhileOpenIsIgnoredAndOnlyTheFirstCompletionRuns) {
    Harness h;
    h.recorder.record(h.completion());
    bool secondCalled = false;
    h.window.keyDown(kRightAlt);
    // Comes while Right Alt is down, where a restart would show most: the title would go back to
    // the prompt and the release below would no longer count.
    h.recorder.record([&](std::optional<Trigger>) { secondCalled = true; });
    EXPECT_EQ(h.window.showCount(), 1);
    EXPECT_EQ(h.window.titleText(), "Right Alt");  // not reset by the ignored call

    h.window.keyUp(kRightAlt);
    EXPECT_THAT(h.results, ElementsAre(kRightAltTrigger));
    // Nothing ends the recording a second time.
    h.window.closeByUser();
    // Called on the recorder directly as well, so the check does not hang on whether the fake
    // still passes the close on.
    h.recorder.windowWillClose();
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(h.results.size(), 1u);
}

TEST(ShortcutRecorderTest, EachRecordingStartsAfresh) {
    Harness h;
    // The first recording is abandoned while Right Alt is down.
    h.recorder.record(h.completion());
    h.window.keyDown(kRightAlt);
    h.window.closeByUser();
    ASSERT_THAT(h.results, ElementsAre(std::nullopt));

    // The window is reused; the prompt is back, and the late release of Right
    // Alt is no lone-modifier press of the new recording.
    h.recorder.record(h.completion());
    EXPECT_EQ(h.window.showCount(), 2);
    EXPECT_EQ(h.window.titleText(), kPrompt);
    // Sent as a bare flags change with no flag left, which is how the release of a key pressed in
    // the earlier recording arrives.
    h.window.send(RecorderKeyKind::flagsChanged, {kRightAlt, 0, {}});
    EXPECT_EQ(h.results.size(), 1u);

    h.window.keyDown(kF5);
    EXPECT_THAT(h.results, ElementsAre(std::nullopt, Trigger(kF5, 0, false, "F5")));
}

TEST(ShortcutRecorderTest, KeysAfterTheEndAreNotActedUpon) {
    Harness h;
    h.recorder.record(h.completion());
    h.window.keyDown(kF5);
    ASSERT_EQ(h.results.size(), 1u);
    // Even if a platform delivered a late key, the recording is over.
    h.window.show();
    // Each of these would show if acted upon: Escape as a further result, Right Alt as a new
    // title. F5 completed without a title of its own, so the prompt must still stand.
    h.window.keyDown(kEscape);
    h.window.keyDown(kRightAlt);
    h.window.keyUp(kRightAlt);
    EXPECT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.window.titleText(), kPrompt);
}

TEST(ShortcutRecorderTest, CompletionMayStartTheNextRecording) {
    Harness h;
    int completions = 0;
    // A named std::function and not auto, because the lambda hands itself on and needs a variable
    // of known type to refer to.
    std::function<void(std::optional<Trigger>)> again = [&](std::optional<Trigger> result) {
        ++completions;
        if (!result) {
            // Runs inside the completion of the recording that just ended. This works only if the
            // recorder has put that recording away before it calls, since record() is ignored
            // while one is open.
            h.recorder.record(again);
        }
    };
    h.recorder.record(again);
    h.window.keyDown(kEscape);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(h.recorder.isRecording());
    EXPECT_TRUE(h.window.isVisible());
    // The release of the Escape that cancelled the first recording lands in the second one and
    // must not end it.
    h.window.keyUp(kEscape);
    h.window.keyDown(kF6);
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(h.window.isVisible());
}

TEST(ShortcutRecorderTest, DestroyedRecorderLeavesTheWindowAlone) {
    FakeRecorderWindow window;
    int completions = 0;
    {
        ShortcutRecorder recorder(window);
        recorder.record([&](std::optional<Trigger>) { ++completions; });
    }
    EXPECT_FALSE(window.isVisible());
    // Both handlers must be empty, or the events below would call into the destroyed recorder.
    // Destruction is not a cancel either: the completion does not run, not even with an empty
    // result.
    EXPECT_FALSE(window.onKey);
    EXPECT_FALSE(window.onClose);
    window.show();
    window.keyDown(kEscape);
    window.closeByUser();
    EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace murmel
