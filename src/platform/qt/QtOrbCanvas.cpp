#include "platform/qt/QtOrbCanvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>
#include <cstdint>

namespace murmel {

QtOrbCanvas::QtOrbCanvas(QWidget* parent) : QWidget(parent) {
    // Nothing but the orb is painted; what lies behind shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

bool QtOrbCanvas::canBeSeen() const {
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
    // Only the part of the widget that changed is repainted and sent to the
    // window system: the orb fills a small part of its window while idle.
    const QRect area(QPoint(static_cast<int>(std::floor(changed.left / ratio)),
                            static_cast<int>(std::floor(changed.top / ratio))),
                     QPoint(static_cast<int>(std::ceil(changed.right / ratio)) - 1,
                            static_cast<int>(std::ceil(changed.bottom / ratio)) - 1));
    update(area);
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
