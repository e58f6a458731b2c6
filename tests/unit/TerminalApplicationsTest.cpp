/*
 * Checks how the application name of a window is sorted into terminal or not, with and without
 * names added by the user, and that the paste chord follows from it: Ctrl+Shift+V for a terminal,
 * Ctrl+V otherwise.
 */
#include "dictation/TerminalApplications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmel {
namespace {

TEST(TerminalApplicationsTest, KnowsTerminalsByTheNamesTheirWindowsCarry) {
    const std::vector<std::string> none;
    for (const char* terminal :
         {"XTerm", "xterm", "URxvt", "st", "st-256color", "kitty", "Alacritty",
          "org.wezfurlong.wezterm", "konsole", "gnome-terminal", "Gnome-terminal",
          "org.gnome.Terminal", "org.gnome.Ptyxis", "Xfce4-terminal", "Tilix", "com.gexperts.Tilix",
          "Terminator", "foot", "footclient"}) {
        EXPECT_TRUE(TerminalApplications::isTerminal(terminal, none)) << terminal;
        EXPECT_EQ(TerminalApplications::pasteChordFor(terminal, none), PasteChord::controlShiftV)
            << terminal;
    }
    // Names must match whole: xterminal and stx only begin like xterm and st, and a last part of
    // Terminal is not enough.
    for (const char* other : {"", "firefox", "Terminal", "org.example.Terminal", "xterminal",
                              "kate", "org.kde.kate", "stx", "Code"}) {
        EXPECT_FALSE(TerminalApplications::isTerminal(other, none)) << other;
        EXPECT_EQ(TerminalApplications::pasteChordFor(other, none), PasteChord::controlV) << other;
    }
}

TEST(TerminalApplicationsTest, TheUserListAddsTerminals) {
    const std::vector<std::string> mine{"myterm", "org.example.Console"};
    // Case is ignored, and a plain entry also matches the last part of a dotted name. The reverse
    // fails below: Console does not match the entry org.example.Console.
    for (const char* terminal : {"myterm", "MyTerm", "org.example.myterm", "org.example.console"}) {
        EXPECT_TRUE(TerminalApplications::isTerminal(terminal, mine)) << terminal;
    }
    for (const char* other : {"Console", "myterm2", ""}) {
        EXPECT_FALSE(TerminalApplications::isTerminal(other, mine)) << other;
    }
}

}  // namespace
}  // namespace murmel
