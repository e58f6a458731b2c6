#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/TextTyper.h"

namespace murmel {

// What `TextInserter::insert` did with a text at once.
enum class InsertOutcome {
    // The text is on the clipboard and the paste keystroke went out (or goes
    // out as soon as the desktop has taken the text up).
    pasted,
    // The text was typed as keys (a desktop without a clipboard for Murmel).
    typed,
    // The text waits its turn: the user still holds a modifier key, the
    // clipboard is being read, or an earlier paste has not been read yet. Its
    // result follows through `onResult`.
    pending,
    // No permission to post keystrokes: the text stays on the clipboard.
    leftOnClipboard,
    // A window of this process has the keyboard focus: no keystroke, the text
    // stays on the clipboard.
    ownWindowFocused,
    // Empty text: nothing happened.
    ignored,
};

// How one text ended.
enum class PasteResult {
    // The application in front read the text after the paste keystroke.
    served,
    // The text went out as typed keys; the clipboard was not touched.
    typed,
    // Nobody read the text within kReadLimit: it was not pasted. The user's
    // contents came back (unless someone copied meanwhile).
    notServed,
    // The user still held a modifier key after kModifierWaitLimit: no
    // keystroke (it would have arrived as Ctrl+Alt+V, …); the text stays on the
    // clipboard.
    modifiersHeld,
    // No permission to post keystrokes: the text stays on the clipboard.
    leftOnClipboard,
    // A window of this process had the keyboard focus: the text stays on the
    // clipboard.
    ownWindowFocused,
};

// Puts a finished transcript into the application in front, at its text
// cursor: writes it to the clipboard, posts the paste keystroke (Ctrl+Shift+V
// when that application is a terminal, see TerminalApplications), and puts the
// previous clipboard contents back once the application has read the text
// (kAfterLastRead after its last request, and no sooner than kHoldAfterPaste
// after the text went there), or after kReadLimit when nobody reads it,
// unless someone changed the clipboard meanwhile. Where a compositor hands
// the clipboard on to its windows, the keystroke waits until it has taken
// the text up. Texts are handled one after the other, in the order given.
// Everything runs on the main run loop; nothing blocks.
class TextInserter {
public:
    // While the user still holds a modifier key, a paste would arrive as
    // Ctrl+Shift+V, Ctrl+Alt+V, …: wait for the keys to come up, polling.
    static constexpr Seconds kModifierPollInterval{0.02};
    static constexpr Seconds kModifierWaitLimit{1.0};
    // An application may ask for several formats one after the other; the
    // user's contents come back this long after its last request.
    static constexpr Seconds kAfterLastRead{0.3};
    // Requests that keep coming (a clipboard manager or a tool polling the
    // clipboard) do not hold the user's contents back longer than this after
    // the first one.
    static constexpr Seconds kAfterFirstRead{1.0};
    // A clipboard manager (GNOME's compositor has one) reads every new text
    // the moment it appears, before the application in front has even had
    // the keystroke: whatever was read, the user's contents stay away this
    // long after the text went on the clipboard.
    static constexpr Seconds kHoldAfterPaste{1.0};
    static_assert(kAfterFirstRead >= kHoldAfterPaste);
    // A busy application reads the text late; one that has not read it after
    // this long is taken not to paste at all.
    static constexpr Seconds kReadLimit{10.0};
    // Two dictations into the same (known) application within this time are taken to
    // continue one text: the second one starts with a space, unless the first
    // ended in white space or the second starts with punctuation or a line
    // break.
    static constexpr Seconds kContinuationWindow{30.0};

    // The references must outlive the inserter. Takes the pasteboards'
    // `onServed`.
    // `primarySelection` (none where the desktop has none): terminals that
    // paste the primary selection rather than the clipboard (xterm's and
    // urxvt's Shift+Insert) find the text there too while it is pasted into a
    // terminal; its contents come back like the clipboard's.
    // With a `typer`, texts are typed instead of pasted (where the desktop
    // offers Murmel no clipboard); when it cannot type, the text is left on
    // the clipboard as without permission to post keys.
    TextInserter(RunLoop& runLoop, Clock& clock, Pasteboard& pasteboard, KeySynthesizer& keys,
                 Pasteboard* primarySelection = nullptr, TextTyper* typer = nullptr);
    ~TextInserter();
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // Main thread. Returns at once; see the outcome.
    InsertOutcome insert(std::string text);

    // The user's own terminals beyond the built-in ones, for the texts pasted
    // from now on.
    void setTerminalApplications(std::vector<std::string> terminals) {
        userTerminals_ = std::move(terminals);
    }

    // The application is ending: a snapshot waiting to come back is put back
    // now (unless someone changed the clipboard meanwhile); texts that have not
    // been pasted yet are dropped. Nothing runs after this.
    void finishNow();

    // Called once per inserted text with how it ended. Main thread; skipped
    // when empty.
    std::function<void(const std::string& text, PasteResult result)> onResult;

private:
    enum class Stage {
        idle,
        waitingForModifiers,
        readingClipboard,
        readingPrimarySelection,
        waitingForRead
    };

    // The user's clipboard contents, waiting to come back.
    struct PendingRestore {
        PasteboardSnapshot snapshot;
        std::uint64_t changeCount = 0;  // read right after the transcript was written
    };

    // The last text that an application read, while a next one may continue it.
    struct LastInsertion {
        std::string application;
        std::string text;
        double time = 0;  // monotonic seconds when it went on the clipboard
    };

    // Starts on the first waiting text when nothing is in progress.
    void advance();
    void modifiersReleased();
    void modifiersStillHeld();
    // Pastes or types the current text, once no modifier is held.
    void deliver();
    void type();
    // Leaves the text on the clipboard when one of our own windows has the
    // focus; true when it did.
    bool refusedForOwnWindow();
    void takeSnapshot();
    void snapshotTaken(SnapshotResult result);
    void takePrimarySnapshot();
    void paste();
    void served(bool fromPrimarySelection);
    void readWaitOver(bool wasServed);
    // Ends the current text (the first waiting one) and goes on to the next.
    void finishCurrent(PasteResult result);
    void leaveOnClipboard(const std::string& text);
    void restorePending();
    void restorePrimarySelection();

    RunLoop& runLoop_;
    Clock& clock_;
    Pasteboard& pasteboard_;
    KeySynthesizer& keys_;
    Pasteboard* primary_;
    TextTyper* typer_;

    Stage stage_ = Stage::idle;
    // The text in progress first, then the ones waiting their turn.
    std::deque<std::string> texts_;
    InsertOutcome immediate_ = InsertOutcome::pending;
    TaskHandle modifierPoll_;
    TaskHandle modifierDeadline_;
    TaskHandle readTimer_;
    TaskHandle firstReadTimer_;       // set from the first read of the text on
    double pastedAt_ = 0.0;           // when the text went on the clipboard, monotonic seconds
    std::uint64_t pasteRequest_ = 0;  // the paste whose keystroke is awaited
    std::optional<PendingRestore> pendingRestore_;
    // The primary selection's contents, while a terminal paste holds it.
    std::optional<PendingRestore> pendingPrimary_;
    // Whether the text in progress goes to a terminal.
    bool toTerminal_ = false;
    std::vector<std::string> userTerminals_;
    // Where the text in progress went, as pasted.
    std::string pastedApplication_;
    std::string pastedText_;
    std::optional<LastInsertion> lastInsertion_;
    std::uint64_t snapshotRequest_ = 0;
    // Callbacks handed out check this token, so that one arriving after the
    // inserter is gone does nothing.
    std::shared_ptr<TextInserter*> self_;
};

}  // namespace murmel
