#include "platform/fake/FakePasteboard.h"

#include <utility>

namespace murmel {

PasteboardSnapshot FakePasteboard::snapshot() {
    report("snapshot");
    return contents_;
}

void FakePasteboard::writeText(std::string_view text, ClipboardText use) {
    contents_ = PasteboardSnapshot{{{"text/plain", std::string(text)}}};
    textUse_ = use;
    ++changeCount_;
    report(use == ClipboardText::temporary ? "writeText temporary" : "writeText kept");
}

void FakePasteboard::restore(const PasteboardSnapshot& snapshot) {
    contents_ = snapshot;
    textUse_.reset();
    ++changeCount_;
    report("restore");
}

void FakePasteboard::copy(PasteboardSnapshot contents) {
    contents_ = std::move(contents);
    textUse_.reset();
    ++changeCount_;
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

}  // namespace murmel
