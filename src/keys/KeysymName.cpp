/*
 * Translates a virtual key code into the keysym name that a compositor's key binding takes. A
 * constant table holds one row per known key and keysymName scans it from the top, so the table is
 * the whole of the logic and nothing is kept between calls. Codes missing from the table, such as
 * 63 (VirtualKey::fn), come back as no value rather than as an empty name.
 */
#include "keys/KeysymName.h"

namespace murmel {
namespace {

struct Row {
    // Must stay unique in the table: the scan stops at the first match, so a second row with the
    // same code would never be reached.
    std::uint16_t keyCode;
    // Views a string literal, so it stays valid for the whole run and callers may keep the view
    // they get back.
    std::string_view name;
};

// Virtual key code -> keysym name. F13 to F20 give the XF86 keysyms the
// default layout puts on those keys (F19 none).
constexpr Row kRows[] = {
    {0, "a"},
    {1, "s"},
    {2, "d"},
    {3, "f"},
    {4, "h"},
    {5, "g"},
    {6, "z"},
    {7, "x"},
    {8, "c"},
    {9, "v"},
    {10, "less"},  // the ISO key between left Shift and Z
    {11, "b"},
    {12, "q"},
    {13, "w"},
    {14, "e"},
    {15, "r"},
    {16, "y"},
    {17, "t"},
    {18, "1"},
    {19, "2"},
    {20, "3"},
    {21, "4"},
    {22, "6"},
    {23, "5"},
    {24, "equal"},
    {25, "9"},
    {26, "7"},
    {27, "minus"},
    {28, "8"},
    {29, "0"},
    {30, "bracketright"},
    {31, "o"},
    {32, "u"},
    {33, "bracketleft"},
    {34, "i"},
    {35, "p"},
    {36, "Return"},
    {37, "l"},
    {38, "j"},
    {39, "apostrophe"},
    {40, "k"},
    {41, "semicolon"},
    {42, "backslash"},
    {43, "comma"},
    {44, "slash"},
    {45, "n"},
    {46, "m"},
    {47, "period"},
    {48, "Tab"},
    {49, "space"},
    {50, "grave"},
    {51, "BackSpace"},
    {53, "Escape"},
    {54, "Super_R"},
    {55, "Super_L"},
    {56, "Shift_L"},
    {57, "Caps_Lock"},
    {58, "Alt_L"},
    {59, "Control_L"},
    {60, "Shift_R"},
    {61, "Alt_R"},
    {62, "Control_R"},
    {64, "XF86Launch8"},  // F17
    {65, "KP_Decimal"},
    {67, "KP_Multiply"},
    {69, "KP_Add"},
    {71, "Num_Lock"},
    {72, "XF86AudioRaiseVolume"},
    {73, "XF86AudioLowerVolume"},
    {74, "XF86AudioMute"},
    {75, "KP_Divide"},
    {76, "KP_Enter"},
    {78, "KP_Subtract"},
    {79, "XF86Launch9"},  // F18
    {81, "KP_Equal"},
    {82, "KP_0"},
    {83, "KP_1"},
    {84, "KP_2"},
    {85, "KP_3"},
    {86, "KP_4"},
    {87, "KP_5"},
    {88, "KP_6"},
    {89, "KP_7"},
    {90, "XF86AudioMicMute"},  // F20
    {91, "KP_8"},
    {92, "KP_9"},
    {96, "F5"},
    {97, "F6"},
    {98, "F7"},
    {99, "F3"},
    {100, "F8"},
    {101, "F9"},
    {103, "F11"},
    {105, "XF86Tools"},    // F13
    {106, "XF86Launch7"},  // F16
    {107, "XF86Launch5"},  // F14
    {109, "F10"},
    {110, "Menu"},
    {111, "F12"},
    {113, "XF86Launch6"},  // F15
    {114, "Insert"},
    {115, "Home"},
    {116, "Prior"},
    {117, "Delete"},
    {118, "F4"},
    {119, "End"},
    {120, "F2"},
    {121, "Next"},
    {122, "F1"},
    {123, "Left"},
    {124, "Right"},
    {125, "Down"},
    {126, "Up"},
};

}  // namespace

std::optional<std::string_view> keysymName(std::uint16_t keyCode) {
    for (const Row& row : kRows) {
        // For example 54 gives "Super_R" and 36 gives "Return".
        if (row.keyCode == keyCode) {
            return row.name;
        }
    }
    return std::nullopt;
}

}  // namespace murmel
