#pragma once

#include <QFont>
#include <memory>
#include <string>
#include <vector>

#include "platform/CaptionSurface.h"
#include "platform/qt/QtOverlayPanel.h"

namespace murmel {

// The caption bubble drawn with QPainter in a QtOverlayPanel: a rounded
// (radius 14), dark translucent background with a faint rim, and the text in
// the application font at 14 pixels, medium weight, in white (primary) or
// dimmed white (secondary). Main thread; needs a QApplication.
class QtCaptionSurface final : public CaptionSurface {
public:
    static constexpr double kCornerRadius = 14;

    // `hints` (may be null) outlives the surface. With an `overlaySurface`,
    // the bubble is shown on it rather than as a Qt window.
    explicit QtCaptionSurface(OverlayWindowHints* hints = nullptr,
                              std::unique_ptr<OverlaySurface> overlaySurface = nullptr);
    ~QtCaptionSurface() override;
    QtCaptionSurface(const QtCaptionSurface&) = delete;
    QtCaptionSurface& operator=(const QtCaptionSurface&) = delete;

    OverlayPanel& panel() override { return panel_; }
    std::optional<FontMetrics> fontMetrics() const override;
    double textWidth(std::string_view text) const override;
    void setText(std::vector<std::string> lines, CaptionTextColor color) override;
    void setTextFrame(const Rect& frame) override;

    QtOverlayPanel& overlayPanel() { return panel_; }

private:
    class Bubble;

    QFont font_;
    QtOverlayPanel panel_;
    Bubble* bubble_;  // the panel's content (Qt child of its window)
};

}  // namespace murmel
