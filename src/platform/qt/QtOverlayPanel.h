#pragma once

#include <QElapsedTimer>
#include <memory>

#include "platform/OverlayPanel.h"
#include "platform/qt/OverlaySurface.h"
#include "platform/qt/OverlayWindowHints.h"

class QObject;
class QTimer;
class QVariantAnimation;
class QWidget;

namespace murmel {

// The overlay panel as a frameless, translucent, always-on-top Qt tool window
// that bypasses the window manager: never focused, never activating, not in a
// task bar, on every desktop, transparent to the mouse. It shows one content
// widget that always fills it. Without a compositing manager the window is
// shaped to the opaque pixels of its content, so that the desktop shows
// around it instead of black: content that knows its opaque pixels
// announces each new picture and the shape follows at once; other content
// is reshaped together with every new frame (size), and after other repaints
// at most 10 times a second. Where the windowing system shows overlays on surfaces of its own,
// the Qt window stays off screen: its content is rendered into an image after
// every change and shown on that surface instead. Main thread.
class QtOverlayPanel final : public OverlayPanel {
public:
    // `hints` (may be null) outlives the panel. With a `surface`, the panel
    // is shown on it rather than as a Qt window.
    explicit QtOverlayPanel(OverlayWindowHints* hints = nullptr,
                            std::unique_ptr<OverlaySurface> surface = nullptr,
                            Size size = Size{100, 100});
    ~QtOverlayPanel() override;
    QtOverlayPanel(const QtOverlayPanel&) = delete;
    QtOverlayPanel& operator=(const QtOverlayPanel&) = delete;

    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    void showWithoutActivating() override;
    void hide() override;
    bool isVisible() const override;
    double alpha() const override;
    void setAlpha(double alpha) override;
    void animateAlpha(double target, Seconds duration) override;

    // Makes `content` the panel's content, replacing (and deleting) the one
    // before. The panel takes it over as a Qt child and keeps it filling the
    // panel. It should leave transparent what is not part of the drawing.
    void setContent(QWidget* content);
    QWidget* content() const;
    // Tells the panel that its content looks different and must be drawn
    // again. Content calls this rather than update(), which does not reach a
    // panel shown on a surface of the windowing system's own.
    void contentChanged();
    // The surface the panel is shown on, if not its Qt window: content that
    // presents its own frames sends them there.
    OverlaySurface* surface() const { return surface_.get(); }
    // The top-level window, for inspection.
    QWidget& window() const;

private:
    class Window;
    class ShapeWatcher;

    bool isCompositing();
    void contentPainted();
    // `contentRepaints`: the caller repaints the content right after.
    void updateShape(bool contentRepaints = false);
    void applyOpacity(double opacity);
    void scheduleRender();
    void renderToSurface();

    OverlayWindowHints* hints_;
    std::unique_ptr<OverlaySurface> surface_;
    std::unique_ptr<Window> window_;
    QWidget* content_ = nullptr;         // child of window_
    QVariantAnimation* fade_ = nullptr;  // child of window_
    std::unique_ptr<ShapeWatcher> shapeWatcher_;
    double alpha_ = 1;
    double opacity_ = 1;  // as shown now, during a fade too
    bool shaped_ = false;
    bool shapePending_ = false;
    bool renderingShape_ = false;
    bool renderPending_ = false;
    QElapsedTimer lastShape_;
};

}  // namespace murmel
