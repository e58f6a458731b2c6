#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "platform/Pasteboard.h"

namespace murmel {

// The desktop clipboard (QClipboard, Clipboard mode; on X11 the CLIPBOARD
// selection). Needs a QGuiApplication. Reading another application's contents
// asks that application for each format; Qt answers requests for our own
// contents from the event loop, so the main thread must never block while the
// clipboard is ours.
class QtPasteboard final : public Pasteboard {
public:
    // The format that tells clipboard managers to keep an entry out of their
    // history, and its value.
    static constexpr const char* kManagerHintFormat = "x-kde-passwordManagerHint";
    static constexpr const char* kManagerHintValue = "secret";

    QtPasteboard();

    PasteboardSnapshot snapshot() override;
    void writeText(std::string_view text, ClipboardText use) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    std::uint64_t changeCount() const override { return changeCount_; }

    // Whether a format name that the clipboard reports is a real MIME type
    // ("text/plain;charset=utf-8", "image/png") rather than one of the X
    // selection's own targets (TARGETS, TIMESTAMP, MULTIPLE, SAVE_TARGETS, …) or
    // a private marker.
    static bool isMimeFormat(const QString& format);

private:
    QObject context_;  // scope of the clipboard connection
    std::uint64_t changeCount_ = 0;
};

}  // namespace murmel
