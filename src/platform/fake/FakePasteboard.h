#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Pasteboard.h"

namespace murmel {

// An in-memory clipboard for unit tests.
class FakePasteboard final : public Pasteboard {
public:
    PasteboardSnapshot snapshot() override;
    void writeText(std::string_view text, ClipboardText use) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    std::uint64_t changeCount() const override { return changeCount_; }

    // Test control.
    // Another application copies something: the contents change and so does
    // the change count.
    void copy(PasteboardSnapshot contents);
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
    std::uint64_t changeCount_ = 0;
};

}  // namespace murmel
