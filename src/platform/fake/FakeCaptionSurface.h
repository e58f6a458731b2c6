#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/CaptionSurface.h"
#include "platform/fake/FakeOverlayPanel.h"

namespace murmel {

// A caption surface with a monospaced font: every character (code point) is
// 7 points wide, and a line is 18 points high (ascender 14, descender -4, no
// leading), so three lines take 54 points.
class FakeCaptionSurface final : public CaptionSurface {
public:
    static constexpr double kCharacterWidth = 7;

    OverlayPanel& panel() override { return panel_; }
    std::optional<FontMetrics> fontMetrics() const override { return metrics_; }
    double textWidth(std::string_view text) const override;
    void setText(std::vector<std::string> lines, CaptionTextColor color) override {
        lines_ = std::move(lines);
        color_ = color;
    }
    void setTextFrame(const Rect& frame) override { textFrame_ = frame; }

    // Test control.
    FakeOverlayPanel& fakePanel() { return panel_; }
    const std::vector<std::string>& lines() const { return lines_; }
    // The lines joined with line feeds.
    std::string text() const;
    std::optional<CaptionTextColor> color() const { return color_; }
    const Rect& textFrame() const { return textFrame_; }
    void setFontMetrics(std::optional<FontMetrics> metrics) { metrics_ = metrics; }

private:
    FakeOverlayPanel panel_;
    std::optional<FontMetrics> metrics_ = FontMetrics{14, -4, 0};
    std::vector<std::string> lines_;
    std::optional<CaptionTextColor> color_;
    Rect textFrame_;
};

}  // namespace murmel
