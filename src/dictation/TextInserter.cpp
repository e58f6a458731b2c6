#include "dictation/TextInserter.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "dictation/TerminalApplications.h"
#include "log/Log.h"

namespace murmel {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// A text that goes right after `previous` needs a space between them: the
// previous one ended in a word or a mark, and this one begins with a word (or
// an opening quote or a dash), not with punctuation that belongs to the
// previous sentence or a line break.
bool needsSpaceAfter(const std::string& previous, const std::string& text) {
    if (previous.empty() || text.empty() || isSpace(previous.back()) || isSpace(text.front())) {
        return false;
    }
    return std::string_view(".,?!:;)").find(text.front()) == std::string_view::npos;
}

}  // namespace

TextInserter::TextInserter(RunLoop& runLoop, Clock& clock, Pasteboard& pasteboard,
                           KeySynthesizer& keys, Pasteboard* primarySelection, TextTyper* typer)
    : runLoop_(runLoop),
      clock_(clock),
      pasteboard_(pasteboard),
      keys_(keys),
      primary_(primarySelection),
      typer_(typer),
      self_(std::make_shared<TextInserter*>(this)) {
    pasteboard_.onServed = [weak = std::weak_ptr<TextInserter*>(self_)] {
        if (auto self = weak.lock()) {
            (*self)->served(false);
        }
    };
    if (primary_ != nullptr) {
        primary_->onServed = [weak = std::weak_ptr<TextInserter*>(self_)] {
            if (auto self = weak.lock()) {
                (*self)->served(true);
            }
        };
    }
}

TextInserter::~TextInserter() {
    self_.reset();
}

InsertOutcome TextInserter::insert(std::string text) {
    if (text.empty()) {
        return InsertOutcome::ignored;
    }
    if (typer_ != nullptr ? !typer_->canTypeText() : !keys_.canPostKeystrokes()) {
        leaveOnClipboard(text);
        Log::error("accessibility not granted: text left on clipboard");
        if (onResult) {
            onResult(text, PasteResult::leftOnClipboard);
        }
        return InsertOutcome::leftOnClipboard;
    }
    texts_.push_back(std::move(text));
    if (stage_ != Stage::idle || texts_.size() > 1) {
        return InsertOutcome::pending;  // after the ones before it
    }
    immediate_ = InsertOutcome::pending;
    advance();
    return immediate_;
}

void TextInserter::advance() {
    if (stage_ != Stage::idle || texts_.empty()) {
        return;
    }
    if (keys_.heldModifiers().any()) {
        // Releasing the user's keys with synthetic key-ups would leave them
        // stuck for the application in front; wait for the real ones instead.
        stage_ = Stage::waitingForModifiers;
        modifierPoll_ = runLoop_.every(kModifierPollInterval, [this] {
            if (!keys_.heldModifiers().any()) {
                modifiersReleased();
            }
        });
        modifierDeadline_ = runLoop_.after(kModifierWaitLimit, [this] { modifiersStillHeld(); });
        return;
    }
    deliver();
}

void TextInserter::deliver() {
    if (typer_ != nullptr) {
        type();
    } else {
        takeSnapshot();
    }
}

void TextInserter::type() {
    if (refusedForOwnWindow()) {
        return;
    }
    immediate_ = InsertOutcome::typed;
    typer_->typeText(texts_.front());
    finishCurrent(PasteResult::typed);
}

bool TextInserter::refusedForOwnWindow() {
    if (!keys_.isOwnWindowFocused()) {
        return false;
    }
    // The keys would land in one of our own windows (the shortcut recorder
    // would take Ctrl+V for a new shortcut): leave the text for the user.
    leaveOnClipboard(texts_.front());
    Log::error("own window focused: text left on clipboard");
    immediate_ = InsertOutcome::ownWindowFocused;
    finishCurrent(PasteResult::ownWindowFocused);
    return true;
}

void TextInserter::modifiersReleased() {
    modifierPoll_.cancel();
    modifierDeadline_.cancel();
    stage_ = Stage::idle;
    deliver();
}

void TextInserter::modifiersStillHeld() {
    modifierPoll_.cancel();
    modifierDeadline_.cancel();
    // The keystroke would reach the application with the user's modifiers
    // (Ctrl+Alt+V): leave the text for the user to paste instead.
    leaveOnClipboard(texts_.front());
    Log::error("modifier keys still held: text left on clipboard");
    finishCurrent(PasteResult::modifiersHeld);
}

void TextInserter::takeSnapshot() {
    pastedApplication_ = keys_.focusedApplication();
    toTerminal_ = TerminalApplications::isTerminal(pastedApplication_, userTerminals_);
    // While an earlier paste's contents are still on the clipboard (nobody
    // touched it since), they are that paste's transcript, not the user's
    // contents: carry the earlier snapshot over instead.
    if (pendingRestore_ && pasteboard_.changeCount() == pendingRestore_->changeCount) {
        takePrimarySnapshot();
        return;
    }
    pendingRestore_.reset();
    stage_ = Stage::readingClipboard;
    const std::uint64_t request = ++snapshotRequest_;
    pasteboard_.snapshot(
        [weak = std::weak_ptr<TextInserter*>(self_), request](SnapshotResult result) {
            auto self = weak.lock();
            if (!self || (*self)->stage_ != Stage::readingClipboard ||
                (*self)->snapshotRequest_ != request) {
                return;
            }
            (*self)->snapshotTaken(std::move(result));
        });
}

void TextInserter::snapshotTaken(SnapshotResult result) {
    if (result.status == SnapshotStatus::partial) {
        Log::error("clipboard owner did not answer in time: some of its formats are not kept");
    }
    pendingRestore_ = PendingRestore{std::move(result.snapshot), 0};
    takePrimarySnapshot();
}

void TextInserter::takePrimarySnapshot() {
    if (primary_ == nullptr || !toTerminal_) {
        restorePrimarySelection();  // held for an earlier terminal paste
        paste();
        return;
    }
    // As with the clipboard: an earlier terminal paste's text still there is
    // not the user's.
    if (pendingPrimary_ && primary_->changeCount() == pendingPrimary_->changeCount) {
        paste();
        return;
    }
    pendingPrimary_.reset();
    stage_ = Stage::readingPrimarySelection;
    const std::uint64_t request = ++snapshotRequest_;
    primary_->snapshot([weak = std::weak_ptr<TextInserter*>(self_),
                        request](SnapshotResult result) {
        auto self = weak.lock();
        if (!self || (*self)->stage_ != Stage::readingPrimarySelection ||
            (*self)->snapshotRequest_ != request) {
            return;
        }
        if (result.status == SnapshotStatus::partial) {
            Log::error("selection owner did not answer in time: some of its formats are not kept");
        }
        (*self)->pendingPrimary_ = PendingRestore{std::move(result.snapshot), 0};
        (*self)->paste();
    });
}

void TextInserter::paste() {
    if (refusedForOwnWindow()) {
        return;
    }
    pastedText_ = texts_.front();
    // Only where the application is known: without it, there is no telling
    // whether the text goes to the same place.
    if (lastInsertion_ && !pastedApplication_.empty() &&
        lastInsertion_->application == pastedApplication_ &&
        clock_.monotonicSeconds() - lastInsertion_->time <= kContinuationWindow.count() &&
        needsSpaceAfter(lastInsertion_->text, pastedText_)) {
        // The same text field moments ago: "Hello world. This is", not
        // "Hello world.This is".
        pastedText_.insert(0, 1, ' ');
    }
    pasteboard_.writeText(pastedText_, ClipboardText::temporary);
    pendingRestore_->changeCount = pasteboard_.changeCount();
    if (pendingPrimary_ && toTerminal_) {
        primary_->writeText(pastedText_, ClipboardText::temporary);
        pendingPrimary_->changeCount = primary_->changeCount();
    }
    stage_ = Stage::waitingForRead;
    // Before the keystroke: the application may read the text at once.
    readTimer_ = runLoop_.after(kReadLimit, [this] { readWaitOver(false); });
    immediate_ = InsertOutcome::pasted;
    pastedAt_ = clock_.monotonicSeconds();
    // Where a compositor hands the clipboard on to its windows, the keystroke
    // waits until it has taken the text up: before that, the application
    // would paste what was there before.
    const std::uint64_t request = ++pasteRequest_;
    pasteboard_.whenTakenUp([weak = std::weak_ptr<TextInserter*>(self_), request] {
        auto self = weak.lock();
        if (!self || (*self)->stage_ != Stage::waitingForRead ||
            (*self)->pasteRequest_ != request) {
            return;
        }
        TextInserter& inserter = **self;
        inserter.keys_.postPaste(TerminalApplications::pasteChordFor(inserter.pastedApplication_,
                                                                     inserter.userTerminals_));
    });
}

void TextInserter::served(bool fromPrimarySelection) {
    const Pasteboard& source = fromPrimarySelection ? *primary_ : pasteboard_;
    const std::optional<PendingRestore>& pending =
        fromPrimarySelection ? pendingPrimary_ : pendingRestore_;
    if (stage_ != Stage::waitingForRead || !pending ||
        source.changeCount() != pending->changeCount) {
        return;  // not a read of the text in progress
    }
    // It may ask for another format next: count from its last request, but
    // never for longer than kAfterFirstRead from its first one. A read soon
    // after the text appeared may be a clipboard manager's, the application's
    // still to come.
    const Seconds held{clock_.monotonicSeconds() - pastedAt_};
    readTimer_ = runLoop_.after(std::max(kAfterLastRead, kHoldAfterPaste - held),
                                [this] { readWaitOver(true); });
    if (!firstReadTimer_.isActive()) {
        firstReadTimer_ = runLoop_.after(kAfterFirstRead, [this] { readWaitOver(true); });
    }
}

void TextInserter::readWaitOver(bool wasServed) {
    readTimer_.cancel();
    firstReadTimer_.cancel();
    if (!wasServed) {
        Log::error("text not read by the application in front: not pasted");
        restorePending();
    } else if (texts_.size() <= 1) {
        restorePending();
    }
    // Otherwise the next text carries the snapshot over.
    if (wasServed) {
        lastInsertion_ = LastInsertion{pastedApplication_, pastedText_, pastedAt_};
    }
    finishCurrent(wasServed ? PasteResult::served : PasteResult::notServed);
}

void TextInserter::finishCurrent(PasteResult result) {
    stage_ = Stage::idle;
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    std::weak_ptr<TextInserter*> weak = self_;
    if (onResult) {
        onResult(text, result);
    }
    if (weak.expired()) {
        return;
    }
    advance();
}

void TextInserter::finishNow() {
    modifierPoll_.cancel();
    modifierDeadline_.cancel();
    readTimer_.cancel();
    ++snapshotRequest_;  // a snapshot on its way is dropped
    stage_ = Stage::idle;
    texts_.clear();
    restorePending();
}

void TextInserter::leaveOnClipboard(const std::string& text) {
    // The text replaces whatever an earlier paste would have restored.
    pendingRestore_.reset();
    restorePrimarySelection();
    pasteboard_.writeText(text, ClipboardText::kept);
}

void TextInserter::restorePrimarySelection() {
    if (!pendingPrimary_) {
        return;
    }
    PendingRestore pending = std::move(*pendingPrimary_);
    pendingPrimary_.reset();
    if (primary_->changeCount() != pending.changeCount) {
        return;  // someone selected something after the paste: that wins
    }
    primary_->restore(pending.snapshot);
}

void TextInserter::restorePending() {
    restorePrimarySelection();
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
