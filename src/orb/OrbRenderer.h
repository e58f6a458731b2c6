#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "orb/GlowBlur.h"
#include "orb/OrbFrame.h"
#include "orb/PixelRect.h"
#include "orb/SegmentRasterizer.h"

namespace murmel {

// Paints orb frames into premultiplied 32-bit ARGB pixels (0xAARRGGBB in one
// integer, rows top down): the five bands of lines, each covering a pixel
// once, the nearest in front, and behind them their blurred outline as glow.
// Everything outside the orb is fully transparent. The glow fades out before
// the image's edges. A frame for a window shape (OrbRenderMode::shapeMask) is
// painted as fully opaque line pixels on a clear ground, nothing in between.
//
// The bands share one colour, as the orb view draws them: the lines take the
// colour of band 0 with each band's own opacity. View coordinates (origin at
// the bottom left, y up) become pixel rows here.
class OrbRenderer {
public:
    // Paints `frame` into `pixels`, an image `width` × `height` pixels with
    // rows `stride` pixels apart, at `pixelRatio` pixels per point. Returns
    // the pixels it rewrote; the rest of the image is left as it was.
    //
    // Only the part of the image that the previous frame painted and this one
    // paints is rewritten, so between two calls of the same size `pixels` must
    // hold what the previous call left there. The first call, a call with
    // another size and the first call after `forgetImage` rewrite every pixel.
    PixelRect render(const OrbFrame& frame, double pixelRatio, std::uint32_t* pixels, int width,
                     int height, int stride);

    // The next render rewrites the whole image (after the caller replaced it).
    void forgetImage() { painted_ = {0, 0, width_, height_}; }
    // After render: outside this rectangle the image is fully transparent.
    const PixelRect& painted() const { return painted_; }

    // The three steps of render, for measurements.
    // 1. The lines' combined opacity per pixel.
    void rasterizeLines(const OrbFrame& frame, double pixelRatio, int width, int height);
    // 2. The glow: the lines' opacity blurred.
    void blurGlow(const OrbFrame& frame, double pixelRatio);
    // 3. Both in colour into the image; returns the pixels rewritten.
    PixelRect compose(const OrbFrame& frame, std::uint32_t* pixels, int stride);

    // After rasterizeLines: the lines' opacity (0…1) at a pixel, and where the
    // lines are.
    float lineOpacity(int x, int y) const;
    const PixelRect& lineBounds() const { return lineBounds_; }

    // Pixels of the image per pixel of the glow: a wide glow is blurred at a
    // lower resolution and smoothly enlarged, which looks the same and costs
    // a fraction.
    static int glowScale(double sigma);

private:
    void resize(int width, int height);

    int width_ = 0;
    int height_ = 0;
    SegmentRasterizer mask_;
    GlowBlur blur_;
    std::vector<float> lines_;  // opacity of the lines per pixel
    PixelRect lineBounds_;
    // What the previous frame left non-transparent in the caller's image.
    PixelRect painted_;

    int glowScale_ = 1;
    int glowWidth_ = 0;
    int glowHeight_ = 0;
    // The lines' opacity blurred; with a glow scale above 1 reduced first.
    // Zero outside glowBounds_.
    std::vector<float> glow_;
    PixelRect glowBounds_;  // where glow_ may be non-zero, in its own pixels

    // What compose needs per image column and row, kept while the sizes,
    // colours and glow stay the same.
    void updateFades(double sigma);
    void updateGlowColumns();
    void updateOpacityColours(float red, float green, float blue);
    // Enlarging a reduced glow: per image column, the two glow columns it lies
    // between and its share of the second.
    std::vector<int> glowLeftColumn_;
    std::vector<int> glowRightColumn_;
    std::vector<float> glowRightShare_;
    int glowColumnsScale_ = 0;  // the glow scale they are for
    // A glow row spread over the painted columns: at each, the row's value
    // in its left and its right glow column. The last two rows are kept, as
    // each serves several image rows.
    struct SpreadRow {
        int row = -1;
        std::vector<float> left;
        std::vector<float> right;
    };
    std::array<SpreadRow, 2> spread_;
    // Glow row `row` spread, computed unless kept; keeps row `keep`.
    const SpreadRow& spreadRow(int row, int keep, const PixelRect& painted);
    // Per image column and row: the glow kept near the image's edges.
    std::vector<float> columnFade_;
    std::vector<float> rowFade_;
    double fadeSigma_ = -1.0;  // the glow's standard deviation they are for
    // With lines and glow in one colour: the pixel per opacity step.
    std::array<std::uint32_t, 256> byOpacity_{};
    std::array<float, 3> byOpacityColour_{-1.0f, -1.0f, -1.0f};
    // One row of compose: the glow over each pixel, and the opacity step.
    std::vector<float> glowLine_;
    std::vector<int> opacityLine_;
    double pixelRatio_ = 1.0;  // of the frame being rendered
};

}  // namespace murmel
