#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

// One format of the clipboard's contents: a MIME type and its raw bytes.
struct PasteboardFormat {
    std::string mimeType;  // "text/plain", "text/html", "image/png", …
    std::string bytes;     // raw data, not necessarily text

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
    // survives later writes. Formats whose data cannot be produced are left out.
    virtual PasteboardSnapshot snapshot() = 0;

    // Replaces the contents with `text` (UTF-8) as plain text.
    virtual void writeText(std::string_view text, ClipboardText use) = 0;

    // Replaces the contents with every format of `snapshot`, byte for byte, in
    // its order. An empty snapshot leaves the clipboard empty.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;

    // A number that changes whenever anyone (this process included) changes the
    // contents.
    virtual std::uint64_t changeCount() const = 0;
};

}  // namespace murmel
