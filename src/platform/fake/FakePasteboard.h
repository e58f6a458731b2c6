#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Pasteboard.h"

namespace murmel {

// An in-memory clipboard for unit tests. Snapshots answer at once unless the
// test holds them back to play a slow or hung owner.
class FakePasteboard final : public Pasteboard {
public:
    void snapshot(std::function<void(SnapshotResult)> done) override;
    void writeText(std::string_view text, ClipboardText use) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    std::uint64_t changeCount() const override { return changeCount_; }
    std::uint64_t servedCount() const override { return servedCount_; }
    void whenTakenUp(std::function<void()> ready) override;

    // Test control.
    // Another application copies something: the contents change and so does
    // the change count.
    void copy(PasteboardSnapshot contents);
    // Another application reads the contents (a paste): counts as served when
    // the contents are ours.
    void serve();
    // While held, snapshots wait for `answerSnapshot`.
    void holdSnapshots(bool hold) { holdSnapshots_ = hold; }
    bool isSnapshotWaiting() const { return !waitingSnapshots_.empty(); }
    // Answers the waiting snapshots with the current contents (or with `status`
    // and only the first `formatsRead` formats, as a hung owner would).
    void answerSnapshot(SnapshotStatus status = SnapshotStatus::complete,
                        std::size_t formatsRead = SIZE_MAX);
    // While held, the desktop has not taken written contents up: the
    // callbacks wait for `takeUp`.
    void holdTakeUp(bool hold) { holdTakeUp_ = hold; }
    void takeUp();
    const PasteboardSnapshot& contents() const { return contents_; }
    // The text/plain data, empty when there is none.
    std::string text() const;
    // How the current contents were written by writeText; absent when they came
    // from copy or restore.
    std::optional<ClipboardText> textUse() const { return textUse_; }
    // Called with "snapshot", "writeText temporary", "writeText kept" or
    // "restore" after each operation.
    std::function<void(std::string_view operation)> onOperation;

private:
    void report(std::string_view operation) const;

    PasteboardSnapshot contents_;
    std::optional<ClipboardText> textUse_;
    bool ownContents_ = false;
    std::uint64_t changeCount_ = 0;
    std::uint64_t servedCount_ = 0;
    bool holdSnapshots_ = false;
    std::vector<std::function<void(SnapshotResult)>> waitingSnapshots_;
    bool holdTakeUp_ = false;
    std::vector<std::function<void()>> waitingTakeUps_;
};

}  // namespace murmel
