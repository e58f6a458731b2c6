#include "dictation/TextInserter.h"

#include <utility>

#include "log/Log.h"

namespace murmel {

TextInserter::TextInserter(RunLoop& runLoop, Pasteboard& pasteboard, KeySynthesizer& keys)
    : runLoop_(runLoop), pasteboard_(pasteboard), keys_(keys) {}

InsertOutcome TextInserter::insert(std::string text) {
    if (text.empty()) {
        return InsertOutcome::ignored;
    }
    if (!keys_.canPostKeystrokes()) {
        leaveOnClipboard(text);
        Log::error("accessibility not granted: text left on clipboard");
        return InsertOutcome::leftOnClipboard;
    }
    if (!waitingTexts_.empty()) {
        // Keep the order: this text goes after the ones already waiting.
        waitingTexts_.push_back(std::move(text));
        return InsertOutcome::waitingForModifiers;
    }
    if (keys_.heldModifiers().any()) {
        // Releasing the user's keys with synthetic key-ups would leave them
        // stuck for the application in front; wait for the real ones instead.
        waitingTexts_.push_back(std::move(text));
        modifierPoll_ = runLoop_.every(kModifierPollInterval, [this] {
            if (!keys_.heldModifiers().any()) {
                endModifierWait();
            }
        });
        modifierDeadline_ = runLoop_.after(kModifierWaitLimit, [this] { endModifierWait(); });
        return InsertOutcome::waitingForModifiers;
    }
    return paste(text);
}

void TextInserter::endModifierWait() {
    modifierPoll_.cancel();
    modifierDeadline_.cancel();
    auto texts = std::exchange(waitingTexts_, {});
    for (const auto& text : texts) {
        paste(text);
    }
}

InsertOutcome TextInserter::paste(const std::string& text) {
    if (keys_.isOwnWindowFocused()) {
        // Ctrl+V would land in one of our own windows (the shortcut recorder
        // would take it for a new shortcut): leave the text for the user.
        leaveOnClipboard(text);
        Log::error("own window focused: text left on clipboard");
        return InsertOutcome::ownWindowFocused;
    }

    // While an earlier paste still waits for its restore and nobody touched
    // the clipboard since, the clipboard holds that paste's transcript, not
    // the user's contents: carry the earlier snapshot over instead of taking
    // the transcript for the user's contents.
    PasteboardSnapshot snapshot;
    if (pendingRestore_ && pasteboard_.changeCount() == pendingRestore_->changeCount) {
        snapshot = std::move(pendingRestore_->snapshot);
    } else {
        snapshot = pasteboard_.snapshot();
    }
    pendingRestore_.reset();

    pasteboard_.writeText(text, ClipboardText::temporary);
    std::uint64_t changeCount = pasteboard_.changeCount();
    keys_.postPaste();

    pendingRestore_ = PendingRestore{std::move(snapshot), changeCount, TaskHandle()};
    pendingRestore_->task = runLoop_.after(kRestoreDelay, [this] { restore(); });
    return InsertOutcome::pasted;
}

void TextInserter::leaveOnClipboard(const std::string& text) {
    // The text replaces whatever an earlier paste would have restored.
    pendingRestore_.reset();
    pasteboard_.writeText(text, ClipboardText::kept);
}

void TextInserter::restore() {
    if (!pendingRestore_) {
        return;
    }
    PendingRestore pending = std::move(*pendingRestore_);
    pendingRestore_.reset();
    if (pasteboard_.changeCount() != pending.changeCount) {
        // Someone copied something after the paste: that wins.
        return;
    }
    pasteboard_.restore(pending.snapshot);
}

}  // namespace murmel
