#pragma once

#include <functional>
#include <string>
#include <vector>

#include "portal/PortalResponse.h"

namespace murmel {

// The desktop's GlobalShortcuts portal as the shortcut logic needs it: one
// session, the shortcuts bound to it, and their presses and releases. Every
// answer comes later, on the main thread, exactly once.
class GlobalShortcutsPortal {
public:
    struct Shortcut {
        std::string id;
        std::string description;
        // In the portal's notation: "CTRL+ALT+d", "LOGO+F8", "Super_R".
        std::string preferredTrigger;
    };
    // A shortcut the desktop holds for the session, with the trigger the user
    // chose, as the desktop words it.
    struct Bound {
        std::string id;
        std::string triggerDescription;
    };
    using SessionDone = std::function<void(PortalResponse, const std::string& session)>;
    using ShortcutsDone = std::function<void(PortalResponse, const std::vector<Bound>&)>;

    virtual ~GlobalShortcutsPortal() = default;

    virtual void createSession(SessionDone done) = 0;
    virtual void listShortcuts(const std::string& session, ShortcutsDone done) = 0;
    // May show the desktop's dialog, in which the user confirms or changes
    // the triggers.
    virtual void bindShortcuts(const std::string& session, const std::vector<Shortcut>& shortcuts,
                               ShortcutsDone done) = 0;

    // A bound shortcut went down / came up. Main thread; skipped when empty.
    std::function<void(const std::string& id)> onActivated;
    std::function<void(const std::string& id)> onDeactivated;
    // The user changed the session's shortcuts in the desktop's settings:
    // what the desktop holds now.
    std::function<void(const std::vector<Bound>& shortcuts)> onShortcutsChanged;
    // The desktop ended the session.
    std::function<void()> onSessionClosed;
};

}  // namespace murmel
