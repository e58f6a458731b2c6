/*
 * Draws the caption bubble in a child widget of an overlay panel and answers the text measurements
 * needed to lay it out. Measuring and painting use the same font, so widths computed beforehand
 * fit what is drawn. The setters only store lines, colour or frame in the widget and then notify
 * the panel; the drawing itself happens in paintEvent.
 */
#include "platform/qt/QtCaptionSurface.h"

#include <QApplication>
#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace murmel {
namespace {

// The fourth number is the opacity out of 255: 214 lets about a sixth of what lies behind show
// through.
const QColor kBackground(30, 30, 34, 214);
const QColor kRim(255, 255, 255, 36);
const QColor kPrimaryText(255, 255, 255, 240);
const QColor kSecondaryText(255, 255, 255, 140);

// The length is passed along because a string_view need not end in a null character.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Paints the background and the lines, top aligned in the text frame.
class QtCaptionSurface::Bubble final : public QWidget {
public:
    explicit Bubble(const QFont& font) : font_(font) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
    }

    void setLines(std::vector<std::string> lines, CaptionTextColor color) {
        lines_.clear();
        for (const auto& line : lines) {
            lines_.push_back(toQString(line));
        }
        color_ = color;
    }

    // Frame in the bubble with the origin at its bottom left.
    void setTextFrame(const Rect& frame) { textFrame_ = frame; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Source mode overwrites the old pixels with transparent ones; painting transparent in
        // SourceOver mode would leave them unchanged.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

        // The rim's pen is 1 wide and centred on the outline, so half a pixel of inset keeps it
        // whole inside the widget.
        const QRectF bubble = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(bubble, kCornerRadius, kCornerRadius);
        painter.fillPath(outline, kBackground);
        painter.setPen(QPen(kRim, 1));
        painter.drawPath(outline);

        // Bottom-left origin to Qt's top-left origin.
        const QRectF text(textFrame_.minX(), height() - textFrame_.maxY(), textFrame_.width(),
                          textFrame_.height());
        // Text reaching beyond the frame is cut off, not wrapped.
        painter.setClipRect(text);
        painter.setFont(font_);
        painter.setPen(color_ == CaptionTextColor::secondary ? kSecondaryText : kPrimaryText);
        const QFontMetricsF metrics(font_);
        // drawText takes the baseline, not the top: with an ascent of 13 and a line spacing of 17,
        // baselines lie 13 and 30 below the top.
        double baseline = text.top() + metrics.ascent();
        for (const QString& line : lines_) {
            painter.drawText(QPointF(text.left(), baseline), line);
            baseline += metrics.lineSpacing();
        }
    }

private:
    QFont font_;
    std::vector<QString> lines_;
    CaptionTextColor color_ = CaptionTextColor::primary;
    Rect textFrame_;
};

QtCaptionSurface::QtCaptionSurface(OverlayWindowHints* hints,
                                   std::unique_ptr<OverlaySurface> overlaySurface)
    : font_(QApplication::font()), panel_(hints, std::move(overlaySurface)) {
    // The font must be complete before the bubble is made, which keeps its own copy.
    font_.setPixelSize(14);
    font_.setWeight(QFont::Medium);
    bubble_ = new Bubble(font_);  // owned by the panel's window
    panel_.setContent(bubble_);
}

QtCaptionSurface::~QtCaptionSurface() = default;

std::optional<FontMetrics> QtCaptionSurface::fontMetrics() const {
    const QFontMetricsF metrics(font_);
    // Descent is negated, as a position below the baseline: 4 becomes -4.
    return FontMetrics{metrics.ascent(), -metrics.descent(), metrics.leading()};
}

double QtCaptionSurface::textWidth(std::string_view text) const {
    return QFontMetricsF(font_).horizontalAdvance(toQString(text));
}

void QtCaptionSurface::setText(std::vector<std::string> lines, CaptionTextColor color) {
    bubble_->setLines(std::move(lines), color);
    // Comes after the lines are stored, so that the panel finds the new content.
    panel_.contentChanged();
}

void QtCaptionSurface::setTextFrame(const Rect& frame) {
    bubble_->setTextFrame(frame);
    panel_.contentChanged();
}

}  // namespace murmel
