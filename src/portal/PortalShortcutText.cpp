/*
 * Turns a virtual key code and a set of hot-key bits into the text that names a shortcut to the
 * desktop. The key's name is looked up first, and the modifier prefixes are built only when that
 * lookup succeeds. Nothing is kept between calls, so equal input gives equal text.
 */
#include "portal/PortalShortcutText.h"

#include <utility>

namespace murmel {
namespace {

// Hot-key modifier bits of a trigger.
constexpr std::uint32_t kCommandBit = 0x100;
constexpr std::uint32_t kShiftBit = 0x200;
constexpr std::uint32_t kOptionBit = 0x800;
constexpr std::uint32_t kControlBit = 0x1000;

// Virtual key code -> X keysym name, for every key a trigger can hold.
constexpr std::pair<std::uint16_t, const char*> kKeysyms[] = {
    {0, "a"},        {1, "s"},          {2, "d"},
    {3, "f"},        {4, "h"},          {5, "g"},
    {6, "z"},        {7, "x"},          {8, "c"},
    {9, "v"},        {11, "b"},         {12, "q"},
    {13, "w"},       {14, "e"},         {15, "r"},
    {16, "y"},       {17, "t"},         {18, "1"},
    {19, "2"},       {20, "3"},         {21, "4"},
    {22, "6"},       {23, "5"},         {24, "equal"},
    {25, "9"},       {26, "7"},         {27, "minus"},
    {28, "8"},       {29, "0"},         {30, "bracketright"},
    {31, "o"},       {32, "u"},         {33, "bracketleft"},
    {34, "i"},       {35, "p"},         {36, "Return"},
    {37, "l"},       {38, "j"},         {39, "apostrophe"},
    {40, "k"},       {41, "semicolon"}, {42, "backslash"},
    {43, "comma"},   {44, "slash"},     {45, "n"},
    {46, "m"},       {47, "period"},    {48, "Tab"},
    {49, "space"},   {50, "grave"},     {51, "BackSpace"},
    {53, "Escape"},  {54, "Super_R"},   {55, "Super_L"},
    {56, "Shift_L"}, {58, "Alt_L"},     {59, "Control_L"},
    {60, "Shift_R"}, {61, "Alt_R"},     {62, "Control_R"},
    {64, "F17"},     {79, "F18"},       {80, "F19"},
    {90, "F20"},     {96, "F5"},        {97, "F6"},
    {98, "F7"},      {99, "F3"},        {100, "F8"},
    {101, "F9"},     {103, "F11"},      {105, "F13"},
    {106, "F16"},    {107, "F14"},      {109, "F10"},
    {111, "F12"},    {113, "F15"},      {118, "F4"},
    {120, "F2"},     {122, "F1"},       {123, "Left"},
    {124, "Right"},  {125, "Down"},     {126, "Up"},
};

}  // namespace

std::optional<std::string> portalShortcutText(std::uint16_t keyCode,
                                              std::uint32_t hotKeyModifiers) {
    // Code 0 is a real key ("a"), so a miss is told by the null pointer, not by the code. The scan
    // needs no order in the table, but a code entered twice would hide its second name.
    const char* key = nullptr;
    for (const auto& [code, name] : kKeysyms) {
        if (code == keyCode) {
            key = name;
            break;
        }
    }
    if (key == nullptr) {
        return std::nullopt;
    }
    // Each bit is tested on its own, and bits other than these four are ignored. Key code 49 with
    // 0x1800 (0x1000 and 0x800) gives "CTRL+ALT+space".
    std::string text;
    if ((hotKeyModifiers & kControlBit) != 0) {
        text += "CTRL+";
    }
    if ((hotKeyModifiers & kOptionBit) != 0) {
        text += "ALT+";
    }
    if ((hotKeyModifiers & kShiftBit) != 0) {
        text += "SHIFT+";
    }
    if ((hotKeyModifiers & kCommandBit) != 0) {
        text += "LOGO+";
    }
    // A modifier key gets no special handling: code 54 without bits gives "Super_R", with 0x100 it
    // gives "LOGO+Super_R".
    return text + key;
}

}  // namespace murmel
