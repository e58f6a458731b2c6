#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"

namespace murmel {

// What `TextInserter::insert` did with a text.
enum class InsertOutcome {
    // The text is on the clipboard and the paste keystroke went out; the
    // previous contents come back after kRestoreDelay.
    pasted,
    // The user still holds a modifier key: the text is pasted as soon as every
    // modifier is up (at the latest after kModifierWaitLimit).
    waitingForModifiers,
    // No permission to post keystrokes: the text stays on the clipboard.
    leftOnClipboard,
    // A window of this process has the keyboard focus: no keystroke, the text
    // stays on the clipboard.
    ownWindowFocused,
    // Empty text: nothing happened.
    ignored,
};

// Puts a finished transcript into the application in front, at its text
// cursor: writes it to the clipboard, posts the paste keystroke and puts the
// previous clipboard contents back kRestoreDelay later, unless someone changed
// the clipboard meanwhile. Everything runs on the main run loop; nothing
// blocks.
class TextInserter {
public:
    static constexpr Seconds kRestoreDelay{0.5};
    // While the user still holds a modifier key, a paste would arrive as
    // Ctrl+Shift+V, Ctrl+Alt+V, …: wait for the keys to come up, polling.
    static constexpr Seconds kModifierPollInterval{0.02};
    static constexpr Seconds kModifierWaitLimit{1.0};

    // The references must outlive the inserter.
    TextInserter(RunLoop& runLoop, Pasteboard& pasteboard, KeySynthesizer& keys);
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // Main thread. Returns at once; the paste may follow later (see the outcome)
    // and the restore always does. Texts are pasted in the order given.
    InsertOutcome insert(std::string text);

private:
    // The user's clipboard contents, waiting to come back.
    struct PendingRestore {
        PasteboardSnapshot snapshot;
        std::uint64_t changeCount = 0;  // read right after the transcript was written
        TaskHandle task;
    };

    InsertOutcome paste(const std::string& text);
    void leaveOnClipboard(const std::string& text);
    void endModifierWait();
    void restore();

    RunLoop& runLoop_;
    Pasteboard& pasteboard_;
    KeySynthesizer& keys_;

    std::deque<std::string> waitingTexts_;
    TaskHandle modifierPoll_;
    TaskHandle modifierDeadline_;
    std::optional<PendingRestore> pendingRestore_;
};

}  // namespace murmel
