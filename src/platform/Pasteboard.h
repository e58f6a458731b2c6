#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

// One format of the clipboard's contents: its name and its raw bytes. Names
// are what the owner offered: MIME types ("text/plain", "image/png") and any
// other name an application uses ("UTF8_STRING", "x-special-marker"). Bytes
// may be empty: an empty format is still a format.
struct PasteboardFormat {
    std::string mimeType;
    std::string bytes;  // raw data, not necessarily text

    bool operator==(const PasteboardFormat&) const = default;
};

// A copy of everything the clipboard held at one moment: every format it
// could produce, in the order it offered them. Empty when the clipboard was
// empty.
struct PasteboardSnapshot {
    std::vector<PasteboardFormat> formats;

    bool empty() const { return formats.empty(); }
    bool operator==(const PasteboardSnapshot&) const = default;
};

// How a snapshot went.
enum class SnapshotStatus {
    // Every format the owner offered was read (or the owner said it could not
    // produce it).
    complete,
    // The owner did not answer every request in time, or offered more than a
    // snapshot may hold: the snapshot has only the formats read by then.
    partial,
};

struct SnapshotResult {
    PasteboardSnapshot snapshot;
    SnapshotStatus status = SnapshotStatus::complete;
};

// How long text written to the clipboard is meant to stay there.
enum class ClipboardText {
    // Put there for a moment (to be pasted, then replaced by what was there
    // before): marked so that clipboard managers leave it out of their history.
    temporary,
    // Left there for the user, like any copied text.
    kept,
};

// The system-wide copy-and-paste clipboard. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Reads every format of the current contents eagerly, so that the copy
    // survives later writes. Another application's contents are read without
    // blocking the main thread and within a bounded time; `done` is called
    // once on the main thread, possibly before this returns (when the contents
    // are this process's own). Formats whose data cannot be produced are left
    // out. Not called after the pasteboard is gone.
    virtual void snapshot(std::function<void(SnapshotResult)> done) = 0;

    // Replaces the contents with `text` (UTF-8) as plain text.
    virtual void writeText(std::string_view text, ClipboardText use) = 0;

    // Replaces the contents with every format of `snapshot`, byte for byte, in
    // its order. An empty snapshot leaves the clipboard empty.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;

    // A number that changes whenever anyone (this process included) changes the
    // contents.
    virtual std::uint64_t changeCount() const = 0;

    // How many times another application asked for the data of contents this
    // process wrote (a paste reading the text; questions about the contents
    // themselves, such as which formats they have, do not count).
    virtual std::uint64_t servedCount() const = 0;

    // Called on the main thread after servedCount went up. Skipped when empty.
    std::function<void()> onServed;

    // Calls `ready` once on the main thread when the desktop has taken up the
    // contents this process wrote last, so that a paste finds them: at once,
    // unless a compositor hands the clipboard on to its own windows; then
    // once it has asked for their formats, or after a short limit. Possibly
    // before this returns. A call while an earlier one still waits may drop
    // the earlier one.
    virtual void whenTakenUp(std::function<void()> ready) { ready(); }
};

}  // namespace murmel
