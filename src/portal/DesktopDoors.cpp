/*
 * Keeps an open or closed state for each of two desktop services and turns it into log lines,
 * notifications and menu text. Both doors count as open until closed is called. Changes reach the
 * outside through onNotice and onChange, which are called after the state is updated, so a
 * callback that asks isOpen or headerNote gets the new answer.
 */
#include "portal/DesktopDoors.h"

#include "log/Log.h"

namespace murmel {
namespace {

constexpr const char* kShortcutTitle = "Murmel has no shortcut on this desktop";
constexpr const char* kShortcutBody =
    "Open your desktop's keyboard settings, add a custom shortcut with the command "
    "\"murmel --toggle\" and give it a key. That key then starts and ends dictation.";
constexpr const char* kShortcutLine = "No shortcut: bind \"murmel --toggle\" in keyboard settings";

constexpr const char* kKeysTitle = "Murmel may not type into other applications";
constexpr const char* kKeysBody =
    "Permission to send keys was not given, so dictated text stays on the clipboard: paste it "
    "with Ctrl+V. Murmel asks again when it starts next.";
constexpr const char* kKeysLine = "Text stays on the clipboard: paste it with Ctrl+V";

constexpr const char* kCancelLine = "Cancel: \"Cancel Dictation\" below or \"murmel --cancel\"";

}  // namespace

void DesktopDoors::closed(Door door, const std::string& why) {
    bool& open = door == Door::shortcut ? shortcutOpen_ : keysOpen_;
    bool& told = door == Door::shortcut ? shortcutTold_ : keysTold_;
    // Logging and onChange follow the change from open to closed, so repeated calls for a closed
    // door stay quiet. The notification follows the told flag instead, which opened does not
    // reset: a door that closes, opens and closes again is logged twice but announced once.
    const bool changed = open;
    open = false;
    if (changed) {
        Log::warning(why);
    }
    if (!told) {
        told = true;
        if (onNotice) {
            if (door == Door::shortcut) {
                onNotice(kShortcutNotice, kShortcutTitle, kShortcutBody);
            } else {
                onNotice(kKeysNotice, kKeysTitle, kKeysBody);
            }
        }
    }
    if (changed && onChange) {
        onChange();
    }
}

void DesktopDoors::opened(Door door) {
    bool& open = door == Door::shortcut ? shortcutOpen_ : keysOpen_;
    if (open) {
        return;
    }
    open = true;
    if (onChange) {
        onChange();
    }
}

void DesktopDoors::describeShortcut(const std::string& description) {
    // An unchanged description must not trigger onChange, as callers may pass the same text again.
    if (description == shortcutDescription_) {
        return;
    }
    shortcutDescription_ = description;
    if (onChange) {
        onChange();
    }
}

bool DesktopDoors::isOpen(Door door) const {
    return door == Door::shortcut ? shortcutOpen_ : keysOpen_;
}

std::string DesktopDoors::headerNote(bool dictating) const {
    std::string note;
    // Puts the line break before each line except the first, so the note never ends in one. With
    // both doors closed, while dictating where Escape does not cancel, this gives three lines and
    // two breaks.
    const auto add = [&note](const char* line) {
        if (!note.empty()) {
            note += "\n";
        }
        note += line;
    };
    if (dictating && !escapeCancels_) {
        add(kCancelLine);
    }
    if (!shortcutOpen_) {
        add(kShortcutLine);
    }
    if (!keysOpen_) {
        add(kKeysLine);
    }
    return note;
}

}  // namespace murmel
