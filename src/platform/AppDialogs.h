#pragma once

#include <functional>
#include <string>

#include "settings/Color.h"

namespace murmel {

// What the About window shows.
struct AboutInfo {
    std::string name;
    std::string version;
    // Shown small and subdued below the version; lines separated by "\n".
    std::string credits;

    bool operator==(const AboutInfo&) const = default;
};

// The application's own windows behind a few menu commands. None of them is
// modal: each call shows its window in front of the others (or brings it back
// to the front when it is already open) and returns at once. Main thread.
class AppDialogs {
public:
    virtual ~AppDialogs() = default;

    virtual void showAbout(const AboutInfo& about) = 0;

    // Explains what Murmel needs from the desktop to type text into other
    // applications, and how to get it.
    virtual void showKeystrokePermissionHelp() = 0;

    // The one colour panel, without an opacity control, showing `color`.
    // `onChange` replaces the previous one and is told every colour the user
    // picks, also each one passed while dragging, until the panel is shown
    // again. Setting `color` itself reports nothing.
    virtual void showColorPanel(const Color& color, std::function<void(const Color&)> onChange) = 0;
};

}  // namespace murmel
