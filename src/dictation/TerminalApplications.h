#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/KeySynthesizer.h"

namespace murmel {

// Which applications are terminals, where Ctrl+V types a control character
// and Ctrl+Shift+V pastes. Applications are named as the windowing system
// names them: the X11 WM_CLASS class name or the Wayland app id.
namespace TerminalApplications {

// The terminals known without asking: xterm, urxvt, st, kitty, Alacritty,
// WezTerm, konsole, gnome-terminal, ptyxis, xfce4-terminal, tilix, terminator
// and foot, under the names they give their windows.
const std::vector<std::string_view>& builtIn();

// True when `application` is a built-in terminal or one of `userTerminals`.
// Letter case does not matter, and a reverse-domain name matches by its last
// part ("org.wezfurlong.wezterm" as "wezterm").
bool isTerminal(std::string_view application, const std::vector<std::string>& userTerminals);

// The paste chord for the application: Ctrl+Shift+V for terminals, Ctrl+V
// for everything else (an unknown application included).
PasteChord pasteChordFor(std::string_view application,
                         const std::vector<std::string>& userTerminals);

}  // namespace TerminalApplications
}  // namespace murmel
