#include "platform/qt/QtOrbCanvas.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace murmel {
namespace {

// The widget's points that cover the image's pixels `pixels`.
QRect widgetArea(const PixelRect& pixels, double ratio) {
    return {QPoint(static_cast<int>(std::floor(pixels.left / ratio)),
                   static_cast<int>(std::floor(pixels.top / ratio))),
            QPoint(static_cast<int>(std::ceil(pixels.right / ratio)) - 1,
                   static_cast<int>(std::ceil(pixels.bottom / ratio)) - 1)};
}

}  // namespace

QtOrbCanvas::QtOrbCanvas(QWidget* parent) : QWidget(parent) {
    // Nothing but the orb is painted; what lies behind shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

bool QtOrbCanvas::canBeSeen() const {
    if (presenter_) {
        if (const auto shown = presenter_->surfaceVisible()) {
            return *shown;
        }
    }
    if (!isVisible()) {
        return false;
    }
    const QWidget* top = window();
    if (top->isMinimized()) {
        return false;
    }
    // Not exposed: unmapped, or (where the window system says so) covered.
    const QWindow* handle = top->windowHandle();
    return handle != nullptr && handle->isExposed();
}

OrbViewSize QtOrbCanvas::viewSize() const {
    return {static_cast<double>(width()), static_cast<double>(height())};
}

double QtOrbCanvas::pixelRatio() const {
    return devicePixelRatioF();
}

void QtOrbCanvas::draw(const OrbFrame& frame) {
    const double ratio = pixelRatio();
    const int pixelWidth = static_cast<int>(std::ceil(frame.size.width * ratio));
    const int pixelHeight = static_cast<int>(std::ceil(frame.size.height * ratio));
    if (pixelWidth <= 0 || pixelHeight <= 0) {
        return;
    }
    if (image_.width() != pixelWidth || image_.height() != pixelHeight) {
        image_ = QImage(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
        renderer_.forgetImage();
    }
    image_.setDevicePixelRatio(ratio);
    // One 32-bit 0xAARRGGBB value per pixel, as the renderer writes them.
    const PixelRect changed =
        renderer_.render(frame, ratio, reinterpret_cast<std::uint32_t*>(image_.bits()), pixelWidth,
                         pixelHeight, static_cast<int>(image_.bytesPerLine() / 4));
    if (changed.isEmpty()) {
        return;
    }
    // Only the part that changed goes to the window system: the orb fills a
    // small part of its window while idle. Straight to the window when the
    // presenter takes it, which spares Qt's paint cycle and its wait for the
    // server on every frame.
    // A presenter with a surface of its own needs no window.
    const QWidget* top = window();
    const bool ownSurface = presenter_ && presenter_->surfaceVisible().has_value();
    const bool direct = presenter_ && (ownSurface || top->windowHandle());
    const WId window = direct && !ownSurface ? top->winId() : 0;
    if (shaped_) {
        // The window takes the new shape first, then the new pixels arrive:
        // they fill whatever the new shape uncovers. Through Qt, when the
        // presenter declines, its copy of the window holds them too.
        if (direct) {
            presenter_->reshapeBeforeNextFrame(window);
        }
        if (onShapeChange) {
            onShapeChange();
        }
    }
    if (direct) {
        const QPoint offset = mapTo(top, QPoint(0, 0));
        const QPoint origin(static_cast<int>(std::lround(offset.x() * ratio)),
                            static_cast<int>(std::lround(offset.y() * ratio)));
        const QRect pixels(changed.left, changed.top, changed.width(), changed.height());
        if (presenter_->present(window, image_, pixels, origin)) {
            watchExposures(top->windowHandle());
            if (onShown) {
                onShown();
            }
            return;
        }
    }
    repaint(widgetArea(changed, ratio));
}

OrbRenderMode QtOrbCanvas::renderMode() const {
    return shaped_ ? OrbRenderMode::shapeMask : OrbRenderMode::translucent;
}

QRegion QtOrbCanvas::opaqueRegion() const {
    const PixelRect& painted = renderer_.painted();
    if (image_.isNull() || painted.isEmpty()) {
        return {};
    }
    // Each widget pixel takes the image pixel under its centre; runs of
    // opaque ones along a row become one rectangle each, in the row-by-row
    // order that QRegion takes as it is.
    const double ratio = image_.devicePixelRatio();
    const int widgetWidth = width();
    const int widgetHeight = height();
    const auto imageIndex = [ratio](int i, int size) {
        return std::min(size - 1, static_cast<int>((i + 0.5) * ratio));
    };
    const int top = std::max(0, static_cast<int>(std::floor(painted.top / ratio)));
    const int bottom = std::min(widgetHeight, static_cast<int>(std::ceil(painted.bottom / ratio)));
    const int left = std::max(0, static_cast<int>(std::floor(painted.left / ratio)));
    const int right = std::min(widgetWidth, static_cast<int>(std::ceil(painted.right / ratio)));
    runs_.clear();
    // Where a row turns opaque or clear, found without a branch per pixel:
    // each pixel's position is written, and kept only where it differs from
    // its left neighbour. Thin lines make runs short, and a branch on every
    // edge would mostly be guessed wrong.
    const auto columns = static_cast<std::size_t>(std::max(0, right - left));
    edges_.resize(columns + 1);
    for (int y = top; y < bottom; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            image_.constScanLine(imageIndex(y, image_.height())));
        std::size_t count = 0;
        std::uint32_t before = 0;
        for (int x = left; x < right; ++x) {
            // At one image pixel per widget pixel, straight along the row.
            const std::uint32_t pixel = ratio == 1.0 ? row[x] : row[imageIndex(x, image_.width())];
            const std::uint32_t opaque = (pixel >> 24) >= 128 ? 1u : 0u;
            edges_[count] = x;
            count += opaque ^ before;
            before = opaque;
        }
        edges_[count] = right;  // a run still open at the right edge ends there
        count += before;
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            runs_.emplace_back(edges_[i], y, edges_[i + 1] - edges_[i], 1);
        }
    }
    QRegion region;
    region.setRects(runs_.data(), static_cast<int>(runs_.size()));
    return region;
}

void QtOrbCanvas::watchExposures(QWindow* window) {
    if (window == nullptr || window == watchedWindow_) {
        return;
    }
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = window;
    window->installEventFilter(this);
}

bool QtOrbCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Expose) {
        // Frames shown straight in the window are missing from Qt's copy of
        // it, which Qt puts back where the window is uncovered: bring the
        // copy up to date first.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void QtOrbCanvas::paintEvent(QPaintEvent* event) {
    if (image_.isNull()) {
        return;
    }
    // Only the repainted part is copied: the clip keeps the rest of the
    // image out of the blend. What lies behind is transparent, so the image
    // replaces it.
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0.0, 0.0), image_);
}

}  // namespace murmel
