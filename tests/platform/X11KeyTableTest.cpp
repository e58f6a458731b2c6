/*
 * Checks a two-way table between X keycodes and the 16-bit key codes that shortcuts are kept in.
 * One test walks the rows and looks each up in both directions, one pins sample pairs as literal
 * numbers, and the last two check keys that must be found and keys that must not. A lookup answers
 * with an optional, so a key without a counterpart is an empty result and not some reserved
 * number.
 */
#include "platform/x11/X11KeyTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "shortcut/KeyName.h"

namespace murmel {
namespace {

TEST(X11KeyTableTest, EveryRowReadsBackBothWays) {
    std::set<unsigned> xKeycodes;
    std::set<std::uint16_t> keyCodes;
    for (const auto& row : X11KeyTable::rows()) {
        // insert().second is false for a value seen before, so a duplicate is caught by name. The
        // unary plus makes a byte-sized keycode print as a number and not as a character.
        EXPECT_TRUE(xKeycodes.insert(row.xKeycode).second) << "X keycode twice: " << +row.xKeycode;
        EXPECT_TRUE(keyCodes.insert(row.keyCode).second) << "key code twice: " << row.keyCode;
        EXPECT_EQ(X11KeyTable::keyCode(row.xKeycode), row.keyCode);
        EXPECT_EQ(X11KeyTable::xKeycode(row.keyCode), row.xKeycode);
    }
    // An empty table would pass the loop above without a single check.
    EXPECT_GT(X11KeyTable::rows().size(), 100u);
}

TEST(X11KeyTableTest, KeysThatMatter) {
    struct Case {
        const char* key;
        unsigned xKeycode;
        std::uint16_t keyCode;
    };
    // Key code 0 is the letter A, so 0 cannot mean "not found": keyCode(38) is 0, while keyCode(0)
    // is empty.
    const Case cases[] = {
        {"right Super", 134, 54},
        {"left Super", 133, 55},
        {"right Alt", 108, 61},
        {"left Alt", 64, 58},
        {"right Ctrl", 105, 62},
        {"left Ctrl", 37, 59},
        {"right Shift", 62, 60},
        {"left Shift", 50, 56},
        {"Caps Lock", 66, 57},
        {"Escape", 9, 53},
        {"V", 55, 9},
        {"C", 54, 8},
        {"A", 38, 0},
        {"K", 45, 40},
        {"Q", 24, 12},
        {"M", 58, 46},
        {"1", 10, 18},
        {"0", 19, 29},
        {"Space", 65, 49},
        {"Return", 36, 36},
        {"Tab", 23, 48},
        {"Backspace", 22, 51},
        {"Left", 113, 123},
        {"Right", 114, 124},
        {"Down", 116, 125},
        {"Up", 111, 126},
        {"F1", 67, 122},
        {"F5", 71, 96},
        {"F10", 76, 109},
        {"F11", 95, 103},
        {"F12", 96, 111},
        {"F13", 191, 105},
        {"F20", 198, 90},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X11KeyTable::keyCode(c.xKeycode), c.keyCode) << c.key;
        EXPECT_EQ(X11KeyTable::xKeycode(c.keyCode), c.xKeycode) << c.key;
    }
}

TEST(X11KeyTableTest, EveryShortcutKeyOfThePcKeyboardHasAnXKeycode) {
    for (std::uint16_t code : KeyName::functionKeys()) {
        EXPECT_TRUE(X11KeyTable::xKeycode(code).has_value()) << "function key " << code;
    }
    for (std::uint16_t code : {54, 55, 56, 58, 59, 60, 61, 62}) {
        EXPECT_TRUE(X11KeyTable::xKeycode(code).has_value()) << "modifier key " << code;
    }
}

TEST(X11KeyTableTest, KeysWithoutCounterpartAreAbsent) {
    EXPECT_EQ(X11KeyTable::xKeycode(63), std::nullopt);  // Fn: no X keycode below 256
    EXPECT_EQ(X11KeyTable::keyCode(107), std::nullopt);  // Print
    EXPECT_EQ(X11KeyTable::keyCode(0), std::nullopt);
    EXPECT_EQ(X11KeyTable::keyCode(255), std::nullopt);
    // Cut down to a byte, 300 would become 44 and could match another key's row.
    EXPECT_EQ(X11KeyTable::keyCode(300), std::nullopt);
    EXPECT_EQ(X11KeyTable::xKeycode(0xFFFF), std::nullopt);
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
