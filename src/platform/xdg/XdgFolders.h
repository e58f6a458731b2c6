#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/XdgBaseDirectory.h"

namespace murmel {

// The XDG base directories Murmel keeps its files in, resolved once at start
// from the environment and handed to whoever keeps a file.
struct XdgFolders {
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME, default ~/.config
    std::filesystem::path stateHome;   // $XDG_STATE_HOME, default ~/.local/state
    // $XDG_DATA_HOME, default ~/.local/share; empty when neither is known
    // (programs are never looked for in a shared folder such as /tmp).
    std::filesystem::path dataHome;

    // Empty strings stand for unset variables.
    static XdgFolders resolve(const std::string& xdgConfigHome, const std::string& xdgStateHome,
                              const std::string& xdgDataHome, const std::string& home) {
        return {xdgBaseDirectory(xdgConfigHome, home, ".config"),
                xdgBaseDirectory(xdgStateHome, home, ".local/state"),
                xdgDataHome.empty() && home.empty()
                    ? std::filesystem::path()
                    : xdgBaseDirectory(xdgDataHome, home, ".local/share")};
    }

    // From the variables of this process, read now.
    static XdgFolders fromEnvironment() {
        const auto variable = [](const char* name) {
            const char* value = std::getenv(name);
            return value != nullptr ? std::string(value) : std::string();
        };
        return resolve(variable("XDG_CONFIG_HOME"), variable("XDG_STATE_HOME"),
                       variable("XDG_DATA_HOME"), variable("HOME"));
    }

    // Murmel's own folders inside them.
    // The log and what the recogniser learns about the microphone.
    std::filesystem::path murmelState() const { return stateHome / "Murmel"; }
    // Speech models of other languages, one folder per language.
    std::filesystem::path speechModels() const {
        return dataHome.empty() ? dataHome : dataHome / "Murmel" / "models";
    }
    // The parts of speech models adapted to the user's voice, one folder per
    // language.
    std::filesystem::path voices() const {
        return dataHome.empty() ? dataHome : dataHome / "Murmel" / "voices";
    }
};

}  // namespace murmel
