#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/Pasteboard.h"
#include "platform/qt/NativeClipboard.h"

namespace murmel {

// The desktop clipboard (QClipboard, Clipboard mode; on X11 the CLIPBOARD
// selection), or the primary selection (Selection mode: on X11 PRIMARY, what
// the mouse selected). Needs a QGuiApplication. Qt answers requests for our own
// contents from the event loop, so the main thread must never block while the
// clipboard is ours; another application's contents are read through the
// windowing system's `NativeClipboard`, off the main thread.
class QtPasteboard final : public Pasteboard {
public:
    // The format that tells clipboard managers to keep an entry out of their
    // history, and its value.
    static constexpr const char* kManagerHintFormat = "x-kde-passwordManagerHint";
    static constexpr const char* kManagerHintValue = "secret";

    // `native`, not owned, outlives the pasteboard. Without one, another
    // application's contents are read through QClipboard, which waits for it.
    // `primarySelection`: the primary selection instead of the clipboard (the
    // native clipboard must then read PRIMARY).
    explicit QtPasteboard(NativeClipboard* native = nullptr, bool primarySelection = false);
    ~QtPasteboard() override;

    void snapshot(std::function<void(SnapshotResult)> done) override;
    void writeText(std::string_view text, ClipboardText use) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    std::uint64_t changeCount() const override { return changeCount_; }
    std::uint64_t servedCount() const override { return servedCount_; }
    void whenTakenUp(std::function<void()> ready) override;

    // How long a paste waits at most for a compositor to ask for the formats
    // of new contents.
    static constexpr int kTakeUpLimitMs = 500;

    // The contents as Qt holds them when this process owns the clipboard (or
    // reads another owner's through QClipboard): every format, empty ones too.
    static PasteboardSnapshot readQtContents(bool primarySelection = false);

private:
    QObject context_;  // scope of the clipboard connection
    NativeClipboard* native_;
    bool primarySelection_;
    std::uint64_t changeCount_ = 0;
    std::uint64_t servedCount_ = 0;
    // Whether someone asked for the formats since this process last wrote.
    bool formatsAsked_ = false;
    // Waiting for that: the callback, and which wait it is (a timer of an
    // earlier one may still come).
    std::function<void()> takenUp_;
    std::uint64_t takeUpWait_ = 0;
    void takeUpOver(std::uint64_t wait);
};

}  // namespace murmel
