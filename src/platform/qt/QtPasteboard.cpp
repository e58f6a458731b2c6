#include "platform/qt/QtPasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <algorithm>
#include <memory>

namespace murmel {
namespace {

constexpr auto kQtImageFormat = u"application/x-qt-image";

QClipboard& clipboard() {
    return *QGuiApplication::clipboard();
}

void setContents(std::unique_ptr<QMimeData> data) {
    // The clipboard takes ownership of the data.
    clipboard().setMimeData(data.release(), QClipboard::Clipboard);
}

}  // namespace

QtPasteboard::QtPasteboard() {
    // Qt reports our own writes at once and other applications' from the event
    // loop (on X11 through XFixes selection events).
    QObject::connect(&clipboard(), &QClipboard::dataChanged, &context_, [this] { ++changeCount_; });
}

bool QtPasteboard::isMimeFormat(const QString& format) {
    // MIME types have a "/"; the selection's own targets and markers do not.
    return format.contains(u'/');
}

PasteboardSnapshot QtPasteboard::snapshot() {
    PasteboardSnapshot snapshot;
    const QMimeData* data = clipboard().mimeData(QClipboard::Clipboard);
    if (data == nullptr) {
        return snapshot;
    }
    const QStringList formats = data->formats();
    // Qt offers its own image format beside every real image format it reads.
    // Written back, it would make Qt advertise every image type it can encode,
    // all of them empty: keep the real formats only.
    const bool hasRealImage =
        std::any_of(formats.begin(), formats.end(),
                    [](const QString& format) { return format.startsWith(u"image/"); });
    for (const QString& format : formats) {
        if (!isMimeFormat(format) || (hasRealImage && format == kQtImageFormat)) {
            continue;
        }
        QByteArray bytes = data->data(format);
        if (bytes.isEmpty()) {
            continue;  // the owner could not produce it
        }
        snapshot.formats.push_back({format.toStdString(), bytes.toStdString()});
    }
    return snapshot;
}

void QtPasteboard::writeText(std::string_view text, ClipboardText use) {
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (use == ClipboardText::temporary) {
        data->setData(kManagerHintFormat, kManagerHintValue);
    }
    setContents(std::move(data));
}

void QtPasteboard::restore(const PasteboardSnapshot& snapshot) {
    if (snapshot.empty()) {
        clipboard().clear(QClipboard::Clipboard);
        return;
    }
    auto data = std::make_unique<QMimeData>();
    for (const auto& format : snapshot.formats) {
        data->setData(QString::fromStdString(format.mimeType),
                      QByteArray(format.bytes.data(), static_cast<qsizetype>(format.bytes.size())));
    }
    setContents(std::move(data));
}

}  // namespace murmel
