#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/LoginItems.h"

namespace murmel {

// Starting at login through an XDG autostart entry: a desktop entry file that
// the desktop session runs when the user logs in. Enabling writes the entry
// (atomically, creating its folder when missing), disabling removes it. Main
// thread.
class XdgLoginItems final : public LoginItems {
public:
    // `entry` is the autostart file, `program` the absolute path of the program
    // it starts.
    XdgLoginItems(std::filesystem::path entry, std::filesystem::path program);

    // $XDG_CONFIG_HOME/autostart/murmel.desktop, with ~/.config when
    // XDG_CONFIG_HOME is unset or not absolute. Empty arguments stand for unset
    // variables.
    static std::filesystem::path defaultEntryPath(const std::string& xdgConfigHome,
                                                  const std::string& home);
    // The absolute path of the running executable; empty when it is unknown.
    static std::filesystem::path runningProgram();

    // The entry is there and the desktop would run it: it is not marked
    // Hidden=true or X-GNOME-Autostart-enabled=false (as desktop settings tools
    // do to switch an entry off without removing it).
    bool isEnabled() const override;
    std::optional<LoginItemError> enable() override;
    std::optional<LoginItemError> disable() override;

    // The text of the entry that starts `program`.
    static std::string desktopEntry(const std::filesystem::path& program);
    // `argument` as one quoted argument of an Exec key, escaped for a desktop
    // entry value: inside double quotes, a backslash before ", `, $ and \,
    // "%%" for %, then the string escapes for \, line feed, tab and carriage
    // return.
    static std::string execArgument(const std::string& argument);

    const std::filesystem::path& entryPath() const { return entry_; }

private:
    std::filesystem::path entry_;
    std::filesystem::path program_;
};

}  // namespace murmel
