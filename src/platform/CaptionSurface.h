#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.h"
#include "platform/OverlayPanel.h"

namespace murmel {

// Which of the system's text colours the caption text is drawn in.
enum class CaptionTextColor {
    primary,    // ordinary text
    secondary,  // dimmed text, for placeholders
};

// Vertical metrics of the caption font, in points.
struct FontMetrics {
    double ascender = 0;
    double descender = 0;  // below the baseline: negative
    double leading = 0;

    bool operator==(const FontMetrics&) const = default;
};

// The caption bubble as the platform draws it: an overlay panel whose whole
// area is a rounded, translucent background, with a text area inside that
// shows the given lines, top aligned, one under the other. The caption font is
// the system font at 14 points, medium weight. Main thread only.
class CaptionSurface {
public:
    virtual ~CaptionSurface() = default;

    // The bubble's window.
    virtual OverlayPanel& panel() = 0;

    // Metrics of the caption font; none when no font is available.
    virtual std::optional<FontMetrics> fontMetrics() const = 0;
    // Width in points of `text` (UTF-8) set on one line in the caption font.
    virtual double textWidth(std::string_view text) const = 0;

    // The lines to show (UTF-8, already wrapped) and their colour.
    virtual void setText(std::vector<std::string> lines, CaptionTextColor color) = 0;
    // Where the text goes inside the bubble (origin at the bubble's bottom left).
    virtual void setTextFrame(const Rect& frame) = 0;
};

}  // namespace murmel
