#include "platform/qt/QtOverlayPanel.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QRegion>
#include <QResizeEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/qt/QtScreens.h"
#include "platform/qt/ShapedContent.h"

namespace murmel {
namespace {

// Shortest time between two shape updates after repaints of content that
// does not know its own shape: each renders the content once more.
constexpr qint64 kMinShapeIntervalMs = 100;

}  // namespace

// The top-level window: keeps the content filling it.
class QtOverlayPanel::Window final : public QWidget {
public:
    explicit Window(QtOverlayPanel& panel) : panel_(panel) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (panel_.content_) {
            panel_.content_->setGeometry(rect());
        }
    }

private:
    QtOverlayPanel& panel_;
};

// Sees the window and its content repaint, for the shaped window.
class QtOverlayPanel::ShapeWatcher final : public QObject {
public:
    explicit ShapeWatcher(QtOverlayPanel& panel) : panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint || event->type() == QEvent::Resize) {
            panel_.contentPainted();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QtOverlayPanel& panel_;
};

QtOverlayPanel::QtOverlayPanel(OverlayWindowHints* hints, std::unique_ptr<OverlaySurface> surface,
                               Size size)
    : hints_(hints),
      surface_(std::move(surface)),
      window_(std::make_unique<Window>(*this)),
      shapeWatcher_(std::make_unique<ShapeWatcher>(*this)) {
    window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                            Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setAttribute(Qt::WA_TransparentForMouseEvents);
    window_->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window_->setFocusPolicy(Qt::NoFocus);
    window_->setWindowTitle(QStringLiteral("Murmel"));
    window_->setGeometry(qtRectFromDesktop(Rect(Point{0, 0}, size)));
    window_->installEventFilter(shapeWatcher_.get());

    fade_ = new QVariantAnimation(window_.get());
    QObject::connect(fade_, &QVariantAnimation::valueChanged, window_.get(),
                     [this](const QVariant& value) { applyOpacity(value.toDouble()); });

    if (surface_) {
        // Never shown itself: the surface shows what it draws.
        surface_->setGeometry(window_->geometry());
        return;
    }
    // Make the native window now, so that the window system's hints are in
    // place before it is first mapped.
    window_->winId();
    window_->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    if (hints_) {
        hints_->prepare(*window_);
    }
}

QtOverlayPanel::~QtOverlayPanel() = default;

Rect QtOverlayPanel::frame() const {
    return desktopRectFromQt(window_->geometry());
}

void QtOverlayPanel::setFrame(const Rect& frame) {
    window_->setGeometry(qtRectFromDesktop(frame));
    if (surface_) {
        surface_->setGeometry(window_->geometry());
        scheduleRender();
        return;
    }
    if (window_->isVisible() && !isCompositing()) {
        // A shaped window changes size, shape and picture in one go: a
        // picture that waited for the next paint, or a shape that waited for
        // the one after, would show the new text cut by the old outline.
        updateShape(/*contentRepaints=*/true);
        window_->repaint();
        return;
    }
    window_->update();
}

void QtOverlayPanel::showWithoutActivating() {
    if (surface_) {
        surface_->setGeometry(window_->geometry());
        surface_->show();
        scheduleRender();
        return;
    }
    if (!window_->isVisible()) {
        // Shape the window before it appears, so that it never shows as a
        // square without a compositor.
        updateShape();
        window_->show();
    }
    window_->raise();
}

void QtOverlayPanel::hide() {
    if (surface_) {
        surface_->hide();
        return;
    }
    window_->hide();
}

bool QtOverlayPanel::isVisible() const {
    return surface_ ? surface_->isShown() : window_->isVisible();
}

double QtOverlayPanel::alpha() const {
    return alpha_;
}

void QtOverlayPanel::setAlpha(double alpha) {
    fade_->stop();
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    applyOpacity(alpha_);
}

void QtOverlayPanel::applyOpacity(double opacity) {
    opacity_ = opacity;
    if (surface_) {
        surface_->setOpacity(opacity);
    } else {
        window_->setWindowOpacity(opacity);
    }
}

void QtOverlayPanel::animateAlpha(double target, Seconds duration) {
    fade_->stop();
    alpha_ = std::clamp(target, 0.0, 1.0);
    fade_->setStartValue(opacity_);
    fade_->setEndValue(alpha_);
    fade_->setDuration(static_cast<int>(std::lround(std::max(0.0, duration.count()) * 1000)));
    fade_->start();
}

void QtOverlayPanel::setContent(QWidget* content) {
    if (content_ == content) {
        return;
    }
    delete content_;  // a Qt child of the window
    content_ = content;
    if (!content_) {
        return;
    }
    content_->setParent(window_.get());
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content_->setFocusPolicy(Qt::NoFocus);
    content_->setGeometry(window_->rect());
    content_->installEventFilter(shapeWatcher_.get());
    if (auto* shaped = dynamic_cast<ShapedContent*>(content_)) {
        // Content can reach the window without a paint event.
        shaped->onShown = [this] { contentPainted(); };
        // Shaped content has the shape follow each picture at once.
        shaped->onShapeChange = [this] { updateShape(/*contentRepaints=*/true); };
        shaped->setShaped(shaped_);
    }
    content_->show();
}

QWidget* QtOverlayPanel::content() const {
    return content_;
}

void QtOverlayPanel::contentChanged() {
    if (surface_) {
        scheduleRender();
    } else if (content_) {
        content_->update();
    }
}

void QtOverlayPanel::scheduleRender() {
    if (renderPending_) {
        return;
    }
    // Once for a burst of changes, after the caller has made them all.
    renderPending_ = true;
    QTimer::singleShot(0, window_.get(), [this] {
        renderPending_ = false;
        renderToSurface();
    });
}

void QtOverlayPanel::renderToSurface() {
    if (!surface_->isShown() || window_->width() <= 0 || window_->height() <= 0) {
        return;
    }
    const double ratio = window_->devicePixelRatioF();
    QImage image(window_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    window_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    surface_->present(0, image, image.rect(), QPoint());
}

QWidget& QtOverlayPanel::window() const {
    return *window_;
}

bool QtOverlayPanel::isCompositing() {
    return hints_ == nullptr || hints_->isCompositing();
}

void QtOverlayPanel::contentPainted() {
    if (renderingShape_ || !window_->isVisible()) {
        return;
    }
    if (hints_) {
        hints_->pictureShown(*window_);
    }
    if (isCompositing() && !shaped_) {
        return;
    }
    if (dynamic_cast<const ShapedContent*>(content_)) {
        // Content that knows its opaque pixels announces each picture while
        // the window is shaped; a paint here only shows whether a
        // compositing manager came or went.
        if (shaped_ == isCompositing()) {
            updateShape();
        }
        return;
    }
    if (shapePending_) {
        return;
    }
    // After the repaint, not inside it: rendering repaints the content.
    shapePending_ = true;
    const qint64 wait =
        lastShape_.isValid() ? std::max<qint64>(0, kMinShapeIntervalMs - lastShape_.elapsed()) : 0;
    QTimer::singleShot(std::chrono::milliseconds(wait), window_.get(), [this] {
        shapePending_ = false;
        updateShape();
    });
}

void QtOverlayPanel::updateShape(bool contentRepaints) {
    QWindow* native = window_->windowHandle();
    if (!native) {
        return;
    }
    auto* shaped = dynamic_cast<ShapedContent*>(content_);
    if (isCompositing()) {
        if (shaped_) {
            native->setMask(QRegion());
            shaped_ = false;
            if (shaped) {
                shaped->setShaped(false);
            }
        }
        return;
    }
    if (shaped) {
        shaped->setShaped(true);
    }
    // The window is shaped to the pixels its content draws at least half
    // opaque. The shape goes on the native window only, so that painting is
    // never clipped by it and the next shape can grow.
    lastShape_.start();
    QRegion shape;
    if (shaped && content_->geometry() == window_->rect()) {
        // Content that knows its opaque pixels saves painting it again.
        shape = shaped->opaqueRegion();
    } else {
        QImage image(window_->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        renderingShape_ = true;
        window_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        renderingShape_ = false;
        shape = QRegion(QBitmap::fromImage(image.createAlphaMask()));
    }
    if (shape.isEmpty()) {
        // An empty mask would mean "no shape" (the whole square): use a
        // single pixel outside the window instead.
        shape = QRegion(-1, -1, 1, 1);
    }
    // A still picture keeps its shape: nothing to tell the window system.
    if (!shaped_ || native->mask() != shape) {
        native->setMask(shape);
        if (shaped && !contentRepaints) {
            // What the new shape uncovers is filled from Qt's own copy of
            // the window, which content drawn straight to the window leaves
            // behind: bring it up to date.
            content_->update();
        }
    }
    shaped_ = true;
}

}  // namespace murmel
