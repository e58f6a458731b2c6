#include "platform/x11/X11KeyTable.h"

#include <array>

namespace murmel {
namespace {

// X keycode (evdev code + 8) -> virtual key code, in keyboard order.
constexpr X11KeyTable::Row kRows[] = {
    // Escape, digits row
    {9, 53},   // Escape
    {10, 18},  // 1
    {11, 19},  // 2
    {12, 20},  // 3
    {13, 21},  // 4
    {14, 23},  // 5
    {15, 22},  // 6
    {16, 26},  // 7
    {17, 28},  // 8
    {18, 25},  // 9
    {19, 29},  // 0
    {20, 27},  // minus
    {21, 24},  // equal
    {22, 51},  // Backspace
    {23, 48},  // Tab
    // Top letter row
    {24, 12},  // Q
    {25, 13},  // W
    {26, 14},  // E
    {27, 15},  // R
    {28, 17},  // T
    {29, 16},  // Y
    {30, 32},  // U
    {31, 34},  // I
    {32, 31},  // O
    {33, 35},  // P
    {34, 33},  // left bracket
    {35, 30},  // right bracket
    {36, 36},  // Return
    {37, 59},  // left Ctrl
    // Home row
    {38, 0},   // A
    {39, 1},   // S
    {40, 2},   // D
    {41, 3},   // F
    {42, 5},   // G
    {43, 4},   // H
    {44, 38},  // J
    {45, 40},  // K
    {46, 37},  // L
    {47, 41},  // semicolon
    {48, 39},  // apostrophe
    {49, 50},  // grave (left of 1)
    {50, 56},  // left Shift
    {51, 42},  // backslash
    // Bottom letter row
    {52, 6},   // Z
    {53, 7},   // X
    {54, 8},   // C
    {55, 9},   // V
    {56, 11},  // B
    {57, 45},  // N
    {58, 46},  // M
    {59, 43},  // comma
    {60, 47},  // period
    {61, 44},  // slash
    {62, 60},  // right Shift
    {63, 67},  // keypad *
    {64, 58},  // left Alt
    {65, 49},  // Space
    {66, 57},  // Caps Lock
    // F1 to F10
    {67, 122},  // F1
    {68, 120},  // F2
    {69, 99},   // F3
    {70, 118},  // F4
    {71, 96},   // F5
    {72, 97},   // F6
    {73, 98},   // F7
    {74, 100},  // F8
    {75, 101},  // F9
    {76, 109},  // F10
    // Keypad
    {77, 71},    // Num Lock (the keypad's Clear position)
    {79, 89},    // keypad 7
    {80, 91},    // keypad 8
    {81, 92},    // keypad 9
    {82, 78},    // keypad -
    {83, 86},    // keypad 4
    {84, 87},    // keypad 5
    {85, 88},    // keypad 6
    {86, 69},    // keypad +
    {87, 83},    // keypad 1
    {88, 84},    // keypad 2
    {89, 85},    // keypad 3
    {90, 82},    // keypad 0
    {91, 65},    // keypad decimal
    {94, 10},    // ISO key between left Shift and Z
    {95, 103},   // F11
    {96, 111},   // F12
    {97, 94},    // Japanese Ro (underscore)
    {100, 104},  // Japanese Henkan (Kana)
    {102, 102},  // Japanese Muhenkan (Eisu)
    {103, 95},   // Japanese keypad comma
    {104, 76},   // keypad Enter
    {105, 62},   // right Ctrl
    {106, 75},   // keypad /
    {108, 61},   // right Alt (AltGr)
    // Navigation block
    {110, 115},  // Home
    {111, 126},  // Up
    {112, 116},  // Page Up
    {113, 123},  // Left
    {114, 124},  // Right
    {115, 119},  // End
    {116, 125},  // Down
    {117, 121},  // Page Down
    {118, 114},  // Insert (the Help position)
    {119, 117},  // Delete (forward delete)
    // Media keys
    {121, 74},   // Mute
    {122, 73},   // Volume Down
    {123, 72},   // Volume Up
    {125, 81},   // keypad =
    {132, 93},   // Japanese Yen
    {133, 55},   // left Super
    {134, 54},   // right Super
    {135, 110},  // Menu
    // F13 to F20
    {191, 105},  // F13
    {192, 107},  // F14
    {193, 113},  // F15
    {194, 106},  // F16
    {195, 64},   // F17
    {196, 79},   // F18
    {197, 80},   // F19
    {198, 90},   // F20
};

constexpr std::uint16_t kNone = 0xFFFF;

struct Lookup {
    std::array<std::uint16_t, 256> toKeyCode{};
    std::array<std::uint16_t, 256> toXKeycode{};  // virtual key codes are below 128

    Lookup() {
        toKeyCode.fill(kNone);
        toXKeycode.fill(kNone);
        for (const auto& row : kRows) {
            toKeyCode[row.xKeycode] = row.keyCode;
            toXKeycode[row.keyCode] = row.xKeycode;
        }
    }
};

const Lookup& lookup() {
    static const Lookup instance;
    return instance;
}

}  // namespace

std::span<const X11KeyTable::Row> X11KeyTable::rows() {
    return kRows;
}

std::optional<std::uint16_t> X11KeyTable::keyCode(unsigned xKeycode) {
    if (xKeycode >= 256) {
        return std::nullopt;
    }
    std::uint16_t code = lookup().toKeyCode[xKeycode];
    return code == kNone ? std::nullopt : std::optional<std::uint16_t>(code);
}

std::optional<std::uint8_t> X11KeyTable::xKeycode(std::uint16_t keyCode) {
    if (keyCode >= 256) {
        return std::nullopt;
    }
    std::uint16_t x = lookup().toXKeycode[keyCode];
    return x == kNone ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(x));
}

}  // namespace murmel
