/*
 * Decides whether an application's name belongs to a terminal, which settles the paste chord.
 * isTerminal() runs the name past the built-in list and then the user's, comparing through
 * matches(), and pasteChordFor() turns the answer into a key combination. Nothing is kept between
 * calls apart from the constant built-in list.
 */
#include "dictation/TerminalApplications.h"

#include <algorithm>
#include <cctype>

namespace murmel::TerminalApplications {
namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// "org.gnome.Terminal" -> "terminal"; a plain name stays as it is.
std::string_view lastPart(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

bool matches(std::string_view application, std::string_view terminal) {
    const std::string app = lowered(application);
    const std::string known = lowered(terminal);
    // A listed name without a dot also matches the last part: "konsole" covers "org.kde.konsole".
    // One with dots must match as a whole, so "org.gnome.Terminal" does not cover
    // "org.example.Terminal".
    return app == known || (known.find('.') == std::string::npos && lastPart(app) == known);
}

}  // namespace

const std::vector<std::string_view>& builtIn() {
    // Plain names match reverse-domain names by their last part, so
    // "wezterm" covers "org.wezfurlong.wezterm". GNOME's terminal calls itself
    // "gnome-terminal" or "org.gnome.Terminal", whose last part is too
    // general to list alone.
    static const std::vector<std::string_view> names{
        "xterm",
        "urxvt",
        "rxvt",
        "st",
        "st-256color",
        "kitty",
        "alacritty",
        "wezterm",
        "konsole",
        "gnome-terminal",
        "gnome-terminal-server",
        "org.gnome.Terminal",
        "ptyxis",
        "xfce4-terminal",
        "tilix",
        "terminator",
        "foot",
        "footclient",
    };
    return names;
}

bool isTerminal(std::string_view application, const std::vector<std::string>& userTerminals) {
    // Without this check an empty entry in the user's list would match an application whose name
    // is unknown.
    if (application.empty()) {
        return false;
    }
    return std::any_of(builtIn().begin(), builtIn().end(),
                       [&](std::string_view known) { return matches(application, known); }) ||
           std::any_of(userTerminals.begin(), userTerminals.end(),
                       [&](const std::string& known) { return matches(application, known); });
}

PasteChord pasteChordFor(std::string_view application,
                         const std::vector<std::string>& userTerminals) {
    return isTerminal(application, userTerminals) ? PasteChord::controlShiftV
                                                  : PasteChord::controlV;
}

}  // namespace murmel::TerminalApplications
