#pragma once

#include <functional>
#include <string>

namespace murmel {

// What a desktop that hands out its services through doors (the desktop
// portals) keeps closed to Murmel, in words the user can act on: as one
// notification per closed door and run, and as a note under the menu's
// header. Main thread.
class DesktopDoors {
public:
    enum class Door {
        shortcut,  // the global shortcut
        keys,      // typing into other applications
    };

    // `escapeCancels`: false where Escape cannot be taken from every
    // application, so that a dictation is cancelled from the menu or the
    // command line only.
    explicit DesktopDoors(bool escapeCancels) : escapeCancels_(escapeCancels) {}

    // The desktop keeps `door` closed; `why` goes into the log. Tells the user
    // the first time in this run.
    void closed(Door door, const std::string& why);
    // The door is open (again).
    void opened(Door door);
    bool isOpen(Door door) const;

    // A text could not be typed into another application for want of the
    // keys door: asks whoever can open it (`onKeysWanted`).
    void keysWanted() {
        if (onKeysWanted) {
            onKeysWanted();
        }
    }
    // Set by the keys' implementation: asks the desktop for them.
    std::function<void()> onKeysWanted;

    // How the desktop words the trigger it holds for Murmel's shortcut (the
    // user may have chosen it in the desktop's dialog or settings); empty
    // when not known. Shown in the menu instead of Murmel's own name for the
    // shortcut.
    void describeShortcut(const std::string& description);
    const std::string& shortcutDescription() const { return shortcutDescription_; }

    // The lines under the menu's header, "\n" between them: what the user can
    // do about a closed door, and while dictating where Escape does not
    // cancel, how to cancel. Empty when there is nothing to say.
    std::string headerNote(bool dictating) const;

    // Shows a notification: its identifier, title and body. Skipped when empty.
    std::function<void(const std::string& identifier, const std::string& title,
                       const std::string& body)>
        onNotice;
    // The note or the shortcut's description changed. Skipped when empty.
    std::function<void()> onChange;

    static constexpr const char* kShortcutNotice = "murmel-shortcut-door";
    static constexpr const char* kKeysNotice = "murmel-keys-door";

private:
    bool escapeCancels_;
    bool shortcutOpen_ = true;
    bool keysOpen_ = true;
    bool shortcutTold_ = false;
    bool keysTold_ = false;
    std::string shortcutDescription_;
};

}  // namespace murmel
