/*
 * Holds clipboard contents in memory and bumps the change count with each write, restore or copy.
 * Snapshot and take-up callbacks run at once, or queue while the matching hold flag is set.
 * Clearing a hold flag does not run what is queued; answerSnapshot and takeUp do that.
 */
#include "platform/fake/FakePasteboard.h"

#include <algorithm>
#include <utility>

namespace murmel {

void FakePasteboard::snapshot(std::function<void(SnapshotResult)> done) {
    report("snapshot");
    if (holdSnapshots_) {
        waitingSnapshots_.push_back(std::move(done));
        return;
    }
    done(SnapshotResult{contents_, SnapshotStatus::complete});
}

void FakePasteboard::answerSnapshot(SnapshotStatus status, std::size_t formatsRead) {
    // Emptying the queue first means a callback that asks for another held snapshot waits for the
    // next answer.
    auto waiting = std::exchange(waitingSnapshots_, {});
    for (auto& done : waiting) {
        PasteboardSnapshot read = contents_;
        // The minimum keeps resize from adding blank formats: with three formats, formatsRead 1
        // keeps the first and SIZE_MAX keeps all three.
        read.formats.resize(std::min(formatsRead, read.formats.size()));
        done(SnapshotResult{std::move(read), status});
    }
}

void FakePasteboard::writeText(std::string_view text, ClipboardText use) {
    contents_ = PasteboardSnapshot{{{"text/plain", std::string(text)}}};
    textUse_ = use;
    ownContents_ = true;
    ++changeCount_;
    report(use == ClipboardText::temporary ? "writeText temporary" : "writeText kept");
}

void FakePasteboard::restore(const PasteboardSnapshot& snapshot) {
    contents_ = snapshot;
    textUse_.reset();
    // Restoring an empty snapshot leaves nothing to serve, so a later serve does not count.
    ownContents_ = !snapshot.empty();
    ++changeCount_;
    report("restore");
}

void FakePasteboard::copy(PasteboardSnapshot contents) {
    contents_ = std::move(contents);
    textUse_.reset();
    ownContents_ = false;
    ++changeCount_;
}

void FakePasteboard::serve() {
    if (!ownContents_) {
        return;  // another application answers for its own contents
    }
    ++servedCount_;
    if (onServed) {
        onServed();
    }
}

std::string FakePasteboard::text() const {
    for (const auto& format : contents_.formats) {
        if (format.mimeType == "text/plain") {
            return format.bytes;
        }
    }
    return {};
}

void FakePasteboard::report(std::string_view operation) const {
    if (onOperation) {
        onOperation(operation);
    }
}

void FakePasteboard::whenTakenUp(std::function<void()> ready) {
    if (!holdTakeUp_) {
        ready();
        return;
    }
    waitingTakeUps_.push_back(std::move(ready));
}

void FakePasteboard::takeUp() {
    // Callbacks queued while these run wait for the next takeUp.
    auto waiting = std::move(waitingTakeUps_);
    waitingTakeUps_.clear();
    for (auto& ready : waiting) {
        ready();
    }
}

}  // namespace murmel
