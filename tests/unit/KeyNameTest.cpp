/*
 * Checks how key codes and modifier flags become the text a user reads. The modifier tests cover
 * the names of the physical modifier keys and the flag bit that tells whether one of them is down.
 * The key name tests cover the table of special keys, the modifier prefix of a combination and the
 * name of a whole key event, which draws on that table first. The tests share no state; the looped
 * ones stream the key code or flags into the failure message to identify the row.
 */
#include "shortcut/KeyName.h"

#include <gtest/gtest.h>

#include "shortcut/ModifierKey.h"

namespace murmel {
namespace {

TEST(ModifierKeyTest, NamesTheNineModifierKeys) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {54, "Right Super"}, {55, "Left Super"}, {61, "Right Alt"},
        {58, "Left Alt"},    {62, "Right Ctrl"}, {59, "Left Ctrl"},
        {60, "Right Shift"}, {56, "Left Shift"}, {63, "Fn"},
    };
    // The loop alone would still pass if keys() held a tenth entry, so the size closes the list.
    EXPECT_EQ(ModifierKey::keys().size(), std::size(cases));
    for (auto [keyCode, name] : cases) {
        EXPECT_EQ(ModifierKey::name(keyCode), name) << keyCode;
    }
    EXPECT_EQ(ModifierKey::name(57), std::nullopt);  // caps lock
    EXPECT_EQ(ModifierKey::name(0), std::nullopt);
}

TEST(ModifierKeyTest, IsDownReadsTheBitOfThatPhysicalKey) {
    struct Case {
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::optional<bool> down;
    };
    // A left and a right key share one general flag and differ in a low bit: for 54 that is 0x10,
    // for 55 it is 0x8. Fn has no second bit here and is judged by its general flag. A code
    // outside the table gives nullopt rather than false, even for caps lock with its flag set.
    const Case cases[] = {
        {54, ModifierFlag::command | 0x10, true},
        // Left Super held: the command flag is set but the right key is up.
        {54, ModifierFlag::command | 0x8, false},
        {55, ModifierFlag::command | 0x8, true},
        {61, ModifierFlag::option | 0x40, true},
        {58, ModifierFlag::option | 0x40, false},
        {62, ModifierFlag::control | 0x2000, true},
        {59, ModifierFlag::control | 0x1, true},
        {60, ModifierFlag::shift | 0x4, true},
        {56, ModifierFlag::shift | 0x4, false},
        {63, ModifierFlag::function, true},
        {63, 0, false},
        {57, ModifierFlag::capsLock, std::nullopt},
        {49, 0x10, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModifierKey::isDown(c.keyCode, c.flags), c.down)
            << c.keyCode << " flags " << std::hex << c.flags;
    }
}

TEST(KeyNameTest, TableNamesTheSpecialKeys) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {49, "Space"},  {36, "Return"}, {48, "Tab"}, {51, "Backspace"}, {123, "Left"},
        {124, "Right"}, {125, "Down"},  {126, "Up"}, {122, "F1"},       {96, "F5"},
        {111, "F12"},   {64, "F17"},    {90, "F20"},
    };
    // The rows are a sample of 13. The count equals the eight keys here that are not function keys
    // plus the twenty codes of the next test.
    EXPECT_EQ(KeyName::names().size(), 28u);
    for (auto [keyCode, name] : cases) {
        EXPECT_EQ(KeyName::tableName(keyCode), name) << keyCode;
    }
    EXPECT_EQ(KeyName::tableName(0), std::nullopt);
}

TEST(KeyNameTest, FunctionKeysAreTheCodesOfF1ToF20) {
    // The codes follow no numeric order (F1 is 122, F5 is 96), so a range check could not replace
    // this set.
    const std::set<std::uint16_t> expected{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                           103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    EXPECT_EQ(KeyName::functionKeys(), expected);
}

TEST(KeyNameTest, SymbolsComeInTheFixedOrder) {
    // The order does not depend on how the flags were combined: command with option still gives
    // "Alt+Super+". Each part ends in a plus so that a key name can follow directly. Caps lock, Fn
    // and the low 16 bits add nothing.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, ""},
        {ModifierFlag::command, "Super+"},
        {ModifierFlag::shift | ModifierFlag::command, "Shift+Super+"},
        {ModifierFlag::command | ModifierFlag::option, "Alt+Super+"},
        {ModifierFlag::comboMask, "Ctrl+Alt+Shift+Super+"},
        {ModifierFlag::capsLock | ModifierFlag::function | 0xFFFF, ""},
    };
    for (auto [flags, symbols] : cases) {
        EXPECT_EQ(KeyName::symbols(flags), symbols) << std::hex << flags;
    }
}

TEST(KeyNameTest, NameOfAnEvent) {
    struct Case {
        KeyEvent event;
        const char* name;
    };
    // The key code is looked up first, then the character is upper-cased, beyond ASCII too, and an
    // empty character gives "?". Shift adds no prefix here: the result is the bare key, "A" with
    // or without it.
    const Case cases[] = {
        {{49, 0, " "}, "Space"},  // the table wins over the character
        {{36, 0, "\r"}, "Return"}, {{0, 0, "a"}, "A"},  {{0, ModifierFlag::shift, "A"}, "A"},
        {{18, 0, "1"}, "1"},       {{44, 0, "/"}, "/"}, {{53, 0, ""}, "?"},
        {{33, 0, "ü"}, "Ü"},       {{33, 0, "é"}, "É"}, {{33, 0, "ж"}, "Ж"},
        {{33, 0, "\xff"}, "\xff"},  // not UTF-8: kept as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyName::name(c.event), c.name) << c.event.keyCode;
    }
}

}  // namespace
}  // namespace murmel
