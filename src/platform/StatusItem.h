#pragma once

#include <functional>
#include <string>

#include "menubar/MenuModel.h"

namespace murmel {

// The application's icon in the desktop's status area (the system tray) with
// the menu that drops down from it. Main thread.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // Shows `model` as the menu from now on. The platform changes its existing
    // entries in place (matching them by id), so an entry that stays keeps its
    // identity; only what differs is changed.
    virtual void setMenu(const MenuModel& model) = 0;

    // The icon: its filled form while dictation listens, the outline otherwise.
    virtual void setListening(bool listening) = 0;

    // The icon's warning form, with `warning` as its tool tip, while something
    // keeps dictation from working; empty: none. Listening shows over it.
    virtual void setWarning(const std::string& /*warning*/) {}

    // Asked for a fresh menu (setMenu) before the menu opens and after every
    // chosen entry has run its handler. Skipped when empty.
    std::function<void()> onMenuNeedsUpdate;
};

}  // namespace murmel
