#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/Geometry.h"

namespace murmel {

// One display, in desktop coordinates (origin bottom left, y up).
struct Screen {
    Rect frame;         // the whole display
    Rect visibleFrame;  // the part not covered by panels, docks and the menu bar

    bool operator==(const Screen&) const = default;
};

// The displays of the desktop. Main thread only.
class Screens {
public:
    virtual ~Screens() = default;

    // Every display in the platform's order; the first is the one that holds
    // the menu bar (on Linux: the primary screen). Empty when there is none.
    virtual std::vector<Screen> screens() const = 0;

    // The screen that holds the menu bar; none when there is no screen.
    std::optional<Screen> menuBarScreen() const {
        auto all = screens();
        if (all.empty()) {
            return std::nullopt;
        }
        return all.front();
    }

    // Called on the main thread after every change of the screen arrangement,
    // a resolution or a visible area (screens added or removed, the primary
    // screen changed, a panel resized). Skipped when empty.
    std::function<void()> onParametersChange;
};

}  // namespace murmel
