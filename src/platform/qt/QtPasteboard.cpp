#include "platform/qt/QtPasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace murmel {
namespace {

constexpr auto kQtImageFormat = u"application/x-qt-image";

QClipboard& clipboard() {
    return *QGuiApplication::clipboard();
}

QClipboard::Mode modeOf(bool primarySelection) {
    return primarySelection ? QClipboard::Selection : QClipboard::Clipboard;
}

void setContents(std::unique_ptr<QMimeData> data, bool primarySelection) {
    // The clipboard takes ownership of the data.
    clipboard().setMimeData(data.release(), modeOf(primarySelection));
}

// The X selection's names for plain text that Qt always offers beside
// "text/plain" and answers from it.
bool isQtTextAlias(const QString& format) {
    return format == u"UTF8_STRING" || format == u"STRING" || format == u"TEXT";
}

// The selection's own targets: questions about the contents, not contents.
bool isSelectionTarget(const QString& format) {
    return format == u"TARGETS" || format == u"MULTIPLE" || format == u"TIMESTAMP" ||
           format == u"SAVE_TARGETS";
}

}  // namespace

QtPasteboard::QtPasteboard(NativeClipboard* native, bool primarySelection)
    : native_(native), primarySelection_(primarySelection) {
    // Qt reports our own writes at once and other applications' from the event
    // loop (on X11 through XFixes selection events).
    QObject::connect(&clipboard(), &QClipboard::changed, &context_, [this](QClipboard::Mode mode) {
        if (mode == modeOf(primarySelection_)) {
            ++changeCount_;
        }
    });
    if (native_ != nullptr) {
        native_->onDataRequest = [this] {
            ++servedCount_;
            if (onServed) {
                onServed();
            }
        };
        native_->onFormatsRequest = [this] {
            formatsAsked_ = true;
            takeUpOver(takeUpWait_);
        };
    }
}

QtPasteboard::~QtPasteboard() {
    if (native_ != nullptr) {
        native_->onDataRequest = nullptr;
        native_->onFormatsRequest = nullptr;
    }
}

void QtPasteboard::whenTakenUp(std::function<void()> ready) {
    if (native_ == nullptr || !native_->handedOnByCompositor() || formatsAsked_) {
        ready();
        return;
    }
    // The compositor asks for the formats before it offers the contents to
    // its windows; a paste before that would find the earlier ones.
    takenUp_ = std::move(ready);
    const std::uint64_t wait = ++takeUpWait_;
    QTimer::singleShot(kTakeUpLimitMs, &context_, [this, wait] { takeUpOver(wait); });
}

void QtPasteboard::takeUpOver(std::uint64_t wait) {
    if (wait != takeUpWait_ || !takenUp_) {
        return;  // an earlier wait's timer, or nobody waits
    }
    std::function<void()> ready = std::move(takenUp_);
    takenUp_ = nullptr;
    ready();
}

PasteboardSnapshot QtPasteboard::readQtContents(bool primarySelection) {
    PasteboardSnapshot snapshot;
    const QMimeData* data = clipboard().mimeData(modeOf(primarySelection));
    if (data == nullptr) {
        return snapshot;
    }
    for (const QString& format : data->formats()) {
        if (isSelectionTarget(format)) {
            continue;  // listed by Qt when it reads another owner
        }
        QByteArray bytes = data->data(format);
        snapshot.formats.push_back({format.toStdString(), bytes.toStdString()});
    }
    return snapshot;
}

void QtPasteboard::snapshot(std::function<void(SnapshotResult)> done) {
    // Our own contents are at hand; another application's are asked for.
    const bool owned =
        primarySelection_ ? clipboard().ownsSelection() : clipboard().ownsClipboard();
    if (owned || native_ == nullptr) {
        done(SnapshotResult{readQtContents(primarySelection_), SnapshotStatus::complete});
        return;
    }
    native_->read(std::move(done));
}

void QtPasteboard::writeText(std::string_view text, ClipboardText use) {
    formatsAsked_ = false;
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (use == ClipboardText::temporary) {
        data->setData(kManagerHintFormat, kManagerHintValue);
    }
    setContents(std::move(data), primarySelection_);
}

void QtPasteboard::restore(const PasteboardSnapshot& snapshot) {
    formatsAsked_ = false;
    if (snapshot.empty()) {
        clipboard().clear(modeOf(primarySelection_));
        return;
    }
    const auto has = [&](auto&& test) {
        return std::any_of(snapshot.formats.begin(), snapshot.formats.end(),
                           [&](const PasteboardFormat& format) {
                               return test(QString::fromStdString(format.mimeType));
                           });
    };
    // Qt's own image format stands for a QImage: with it, Qt would offer every
    // image type it can encode beside the real ones, and could produce none
    // of them from raw bytes. When a real image format is there, it carries the
    // image.
    const bool hasRealImage =
        has([](const QString& format) { return format.startsWith(u"image/"); });
    const QString plainText = QStringLiteral("text/plain");
    const bool hasPlainText = has([&](const QString& format) { return format == plainText; });

    auto data = std::make_unique<QMimeData>();
    for (const auto& format : snapshot.formats) {
        const QString name = QString::fromStdString(format.mimeType);
        const QByteArray bytes(format.bytes.data(), static_cast<qsizetype>(format.bytes.size()));
        if (hasRealImage && name == kQtImageFormat) {
            continue;
        }
        if (isQtTextAlias(name)) {
            // Qt answers these from "text/plain"; an owner that offered them
            // without "text/plain" gets its UTF-8 text there.
            if (!hasPlainText && !data->hasFormat(plainText)) {
                data->setData(plainText, bytes);
            }
            continue;
        }
        data->setData(name, bytes);
    }
    setContents(std::move(data), primarySelection_);
}

}  // namespace murmel
