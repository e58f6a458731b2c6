#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "orb/OrbRenderer.h"
#include "platform/OrbCanvas.h"
#include "platform/qt/FramePresenter.h"
#include "platform/qt/ShapedContent.h"

namespace murmel {

// The orb's widget: paints each frame into one premultiplied ARGB image at
// the screen's pixel ratio and shows it with a single image draw. Only the
// orb's own pixels are painted, with their alpha, so the widget suits a
// translucent window. In a shaped window (no compositing manager) it draws
// crisp opaque lines instead and has the window take their shape with every
// frame. Frames go straight to the window where a presenter takes them, in
// both cases. Main thread only.
class QtOrbCanvas final : public QWidget, public OrbCanvas, public ShapedContent {
    Q_OBJECT

public:
    explicit QtOrbCanvas(QWidget* parent = nullptr);

    bool canBeSeen() const override;
    OrbViewSize viewSize() const override;
    double pixelRatio() const override;
    OrbRenderMode renderMode() const override;
    void draw(const OrbFrame& frame) override;
    QRegion opaqueRegion() const override;
    void setShaped(bool shaped) override { shaped_ = shaped; }

    // Frames go to the window through `presenter` (may be null; it must
    // outlive the canvas) when it takes them, else through Qt's painting.
    void setPresenter(FramePresenter* presenter) { presenter_ = presenter; }

    // The latest frame as painted, for tests and diagnostics.
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Repaints the canvas through Qt when `window`, which frames reach
    // without Qt, is exposed.
    void watchExposures(QWindow* window);

    OrbRenderer renderer_;
    QImage image_;
    FramePresenter* presenter_ = nullptr;
    bool shaped_ = false;
    QPointer<QWindow> watchedWindow_;
    // Kept between frames: no allocation per shape.
    mutable std::vector<QRect> runs_;
    mutable std::vector<int> edges_;
};

}  // namespace murmel
