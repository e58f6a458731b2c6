/*
 * Checks how triggers are built from key codes and key-down events, named, turned into hot key
 * bits and stored as JSON. The comparisons use whole Trigger values, so one expectation covers key
 * code, modifier mask, modifier-only mark and display name together. Two tables of cases each feed
 * one assertion: the first holds events and the combo they give, if any, the second JSON that must
 * not decode.
 */
#include "shortcut/Trigger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shortcut/ModifierKey.h"

namespace murmel {
namespace {

// The four masks a combo keeps. By the expectations below, shift is 0x20000, control 0x40000,
// option 0x80000 and command 0x100000, so control and option together appear as 0xC0000.
constexpr std::uint64_t shift = ModifierFlag::shift;
constexpr std::uint64_t control = ModifierFlag::control;
constexpr std::uint64_t option = ModifierFlag::option;
constexpr std::uint64_t command = ModifierFlag::command;

TEST(TriggerTest, RightCommandIsTheRightSuperKeyAlone) {
    EXPECT_EQ(Trigger::rightCommand(), Trigger(54, 0, true, "Right Super"));
}

// Vectors compare element by element, so the order is checked as well as the content. A lone
// modifier has a mask of 0, because its key code already tells which key it is.
TEST(TriggerTest, PresetsAreTheFiveLoneModifiersInMenuOrder) {
    const std::vector<Trigger> expected{
        {54, 0, true, "Right Super"}, {61, 0, true, "Right Alt"}, {62, 0, true, "Right Ctrl"},
        {60, 0, true, "Right Shift"}, {63, 0, true, "Fn"},
    };
    EXPECT_EQ(Trigger::presets(), expected);
}

// modifier() accepts more keys than presets() offers: 59 gives Left Ctrl, which is no preset. A
// key that does not qualify gives an empty result.
TEST(TriggerTest, ModifierTriggerOnlyForModifierKeys) {
    EXPECT_EQ(Trigger::modifier(61), Trigger(61, 0, true, "Right Alt"));
    EXPECT_EQ(Trigger::modifier(59), Trigger(59, 0, true, "Left Ctrl"));
    EXPECT_EQ(Trigger::modifier(57), std::nullopt);  // caps lock
    EXPECT_EQ(Trigger::modifier(49), std::nullopt);  // space
}

// The name takes part in equality, so the same key with another display text is a different
// trigger. The second pair shows this for the modifier-only mark.
TEST(TriggerTest, TriggersDifferingOnlyInNameAreNotEqual) {
    EXPECT_NE(Trigger(49, control, false, "Ctrl+Space"), Trigger(49, control, false, "Ctrl+ "));
    EXPECT_NE(Trigger(54, 0, true, "Right Super"), Trigger(54, 0, false, "Right Super"));
}

struct ComboCase {
    // Becomes the last part of the test name, so it must be unique in its table and use only
    // characters that GoogleTest accepts there: letters, digits and underscores.
    const char* label;
    KeyEvent event;
    std::optional<Trigger> expected;
};

class ComboTest : public testing::TestWithParam<ComboCase> {};

TEST_P(ComboTest, BuildsTheComboOfAKeyDownEvent) {
    EXPECT_EQ(Trigger::combo(GetParam().event), GetParam().expected);
}

// A combo keeps only the four modifier masks of the raw flags: control | option | 0x1 | 0x20
// becomes 0xC0000. A letter or space gives no combo with just shift, caps lock or the function
// flag, while F5 and F20 do without a modifier. A key that has neither characters nor a known name
// shows as a question mark, as in Ctrl+?.
INSTANTIATE_TEST_SUITE_P(
    Events, ComboTest,
    testing::Values(
        ComboCase{"CtrlAltSpace",
                  {49, control | option | 0x1 | 0x20, " "},
                  Trigger(49, 0xC0000, false, "Ctrl+Alt+Space")},
        ComboCase{"F5Alone", {96, 0, ""}, Trigger(96, 0, false, "F5")},
        ComboCase{"ShiftF5", {96, shift | 0x2, ""}, Trigger(96, 0x20000, false, "Shift+F5")},
        ComboCase{"F20WithFnFlag", {90, ModifierFlag::function, ""}, Trigger(90, 0, false, "F20")},
        ComboCase{"ShiftA", {0, shift, "a"}, std::nullopt},
        ComboCase{"PlainLetter", {0, 0, "a"}, std::nullopt},
        ComboCase{"CapsLockLetter", {0, ModifierFlag::capsLock, "a"}, std::nullopt},
        ComboCase{"FnSpace", {49, ModifierFlag::function, " "}, std::nullopt},
        // Symbols always come in the order Ctrl, Alt, Shift, Super.
        ComboCase{"SuperShiftK",
                  {40, command | shift | 0x10 | 0x4, "k"},
                  Trigger(40, 0x120000, false, "Shift+Super+K")},
        ComboCase{"AllFour",
                  {40, command | shift | option | control, "k"},
                  Trigger(40, 0x1E0000, false, "Ctrl+Alt+Shift+Super+K")},
        // The function flag of the arrow keys is dropped.
        ComboCase{"CtrlLeftArrow",
                  {123, control | ModifierFlag::function, ""},
                  Trigger(123, 0x40000, false, "Ctrl+Left")},
        ComboCase{"CapsLockDoesNotCount",
                  {40, command | ModifierFlag::capsLock | 0x10, "k"},
                  Trigger(40, command, false, "Super+K")},
        ComboCase{"DigitKey", {18, control, "1"}, Trigger(18, control, false, "Ctrl+1")},
        ComboCase{"NoCharacters", {53, control, ""}, Trigger(53, control, false, "Ctrl+?")},
        ComboCase{"ReturnKey", {36, option, "\r"}, Trigger(36, option, false, "Alt+Return")}),
    [](const testing::TestParamInfo<ComboCase>& info) { return info.param.label; });

TEST(TriggerTest, CarbonModifiersMapEachModifierToItsHotKeyBit) {
    // Each modifier has its own bit, so the results add up: 0x100 + 0x200 + 0x800 + 0x1000 =
    // 0x1B00 for the mask of all four.
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {0, 0},
        {command, 0x100},
        {shift, 0x200},
        {option, 0x800},
        {control, 0x1000},
        {0x1E0000, 0x1B00},
        // Flags outside the four modifiers contribute nothing.
        {ModifierFlag::capsLock | ModifierFlag::function | 0xFFFF, 0},
    };
    for (auto [modifiers, bits] : cases) {
        EXPECT_EQ(Trigger(49, modifiers, false, "x").carbonModifiers(), bits) << modifiers;
    }
}

TEST(TriggerJsonTest, DefaultTriggerIsWrittenWithAllFourMembers) {
    auto json = Trigger::rightCommand().toJson();
    ASSERT_TRUE(json);
    EXPECT_EQ(nlohmann::json::parse(*json),
              nlohmann::json::parse(
                  R"({"keyCode":54,"modifiers":0,"modifierOnly":true,"name":"Right Super"})"));
    // By default nlohmann::json keeps members sorted by key, and dump() writes no spaces. Equality
    // therefore also fixes the member order that toJson() writes: keyCode, modifierOnly,
    // modifiers, name.
    EXPECT_EQ(nlohmann::json::parse(*json).dump(), *json) << "not compact";
}

TEST(TriggerJsonTest, RoundTripsEveryField) {
    // Covers both ends of the ranges. A mask with all 64 bits set would be damaged on the way
    // through a double, which holds 53 significant bits. The third name needs escaping and has
    // characters outside ASCII.
    const Trigger triggers[] = {
        Trigger::rightCommand(),
        {49, 0xC0000, false, "Ctrl+Alt+Space"},
        {65535, 0xFFFFFFFFFFFFFFFF, false, "Ü \"quoted\" \\ ⌘"},
        {0, 0, false, ""},
    };
    for (const Trigger& trigger : triggers) {
        auto json = trigger.toJson();
        ASSERT_TRUE(json) << trigger.name;
        EXPECT_EQ(Trigger::fromJson(*json), trigger) << *json;
    }
}

TEST(TriggerJsonTest, NameThatIsNotUtf8CannotBeEncoded) {
    // The byte 0xFF never occurs in UTF-8. The failure comes back as an empty result, so callers
    // have to check it before they use the text.
    EXPECT_EQ(Trigger(0, control, false, "Ctrl+\xff").toJson(), std::nullopt);
}

TEST(TriggerJsonTest, ExtraMembersAndMemberOrderDoNotMatter) {
    // The line break and indentation inside the raw string are part of the input, so whitespace
    // between members is covered too.
    EXPECT_EQ(Trigger::fromJson(R"({"name":"F5","extra":[1,2],"modifierOnly":false,
                                    "modifiers":0,"keyCode":96})"),
              Trigger(96, 0, false, "F5"));
    EXPECT_EQ(Trigger::fromJson(R"(  {"keyCode":54,"modifiers":0,"modifierOnly":true,
                                     "name":"Right Super"}  )"),
              Trigger::rightCommand());
    // The largest values that decode: 2^16 - 1 for the key code and 2^64 - 1 for the mask. The
    // failure table has both numbers plus one.
    EXPECT_EQ(Trigger::fromJson(R"({"keyCode":65535,"modifiers":18446744073709551615,
                                    "modifierOnly":false,"name":"x"})"),
              Trigger(65535, 0xFFFFFFFFFFFFFFFF, false, "x"));
}

struct DecodingFailure {
    const char* label;
    const char* json;
};

class TriggerDecodingFailureTest : public testing::TestWithParam<DecodingFailure> {};

TEST_P(TriggerDecodingFailureTest, DoesNotDecode) {
    EXPECT_EQ(Trigger::fromJson(GetParam().json), std::nullopt) << GetParam().json;
}

// All four members are required, and their types are not converted: 54.0 and 5.4e1 equal 54 but
// are refused, as is 1 for true. Even -0 fails, so the way a number is written matters. The last
// case is an ordinary string because a raw string would not turn \xff into a single byte.
INSTANTIATE_TEST_SUITE_P(
    Json, TriggerDecodingFailureTest,
    testing::Values(
        DecodingFailure{"MissingKeyCode", R"({"modifiers":0,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"MissingModifiers", R"({"keyCode":54,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"MissingModifierOnly", R"({"keyCode":54,"modifiers":0,"name":"n"})"},
        DecodingFailure{"MissingName", R"({"keyCode":54,"modifiers":0,"modifierOnly":true})"},
        DecodingFailure{"FloatKeyCode",
                        R"({"keyCode":54.0,"modifiers":0,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"ExponentKeyCode",
                        R"({"keyCode":5.4e1,"modifiers":0,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"FloatModifiers",
                        R"({"keyCode":54,"modifiers":0.5,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"NegativeKeyCode",
                        R"({"keyCode":-1,"modifiers":0,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"NegativeModifiers",
                        R"({"keyCode":54,"modifiers":-262144,"modifierOnly":false,"name":"n"})"},
        DecodingFailure{"NegativeZero",
                        R"({"keyCode":-0,"modifiers":0,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"KeyCodeOutOfRange",
                        R"({"keyCode":65536,"modifiers":0,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"ModifiersOutOfRange", R"({"keyCode":54,"modifiers":18446744073709551616,
                                                   "modifierOnly":true,"name":"n"})"},
        DecodingFailure{"ModifierOnlyAsNumber",
                        R"({"keyCode":54,"modifiers":0,"modifierOnly":1,"name":"n"})"},
        DecodingFailure{"ModifierOnlyAsText",
                        R"({"keyCode":54,"modifiers":0,"modifierOnly":"true","name":"n"})"},
        DecodingFailure{"KeyCodeAsText",
                        R"({"keyCode":"54","modifiers":0,"modifierOnly":true,"name":"n"})"},
        DecodingFailure{"NameAsNumber",
                        R"({"keyCode":54,"modifiers":0,"modifierOnly":true,"name":5})"},
        DecodingFailure{"NullName",
                        R"({"keyCode":54,"modifiers":0,"modifierOnly":true,"name":null})"},
        DecodingFailure{"Array", R"([54,0,true,"n"])"}, DecodingFailure{"Text", R"("Right")"},
        DecodingFailure{"NotJson", "Right Super"}, DecodingFailure{"Empty", ""},
        DecodingFailure{"Truncated", R"({"keyCode":54,"modifiers":0,"modifierOnly":true,)"},
        DecodingFailure{"TrailingGarbage",
                        R"({"keyCode":54,"modifiers":0,"modifierOnly":true,"name":"n"}x)"},
        DecodingFailure{
            "InvalidUtf8Name",
            "{\"keyCode\":54,\"modifiers\":0,\"modifierOnly\":true,\"name\":\"\xff\"}"}),
    [](const testing::TestParamInfo<DecodingFailure>& info) { return info.param.label; });

}  // namespace
}  // namespace murmel
