#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "orb/GlowBlur.h"
#include "orb/OrbRenderer.h"
#include "orb/SegmentRasterizer.h"

namespace murmel {
namespace {

double coverage(const SegmentRasterizer& r, int x, int y) {
    return r.coverage(x, y) / 255.0;
}

double total(const SegmentRasterizer& r) {
    double sum = 0.0;
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            sum += coverage(r, x, y);
        }
    }
    return sum;
}

class SegmentRasterizerTest : public testing::Test {
protected:
    SegmentRasterizerTest() { raster.resize(32, 24); }
    SegmentRasterizer raster;
};

TEST_F(SegmentRasterizerTest, HorizontalLineOnAPixelRow) {
    raster.addSegment(4.0f, 10.5f, 14.0f, 10.5f, 1.0f);
    for (int x = 4; x < 14; ++x) {
        EXPECT_NEAR(coverage(raster, x, 10), 1.0, 0.003) << "x " << x;
        EXPECT_EQ(raster.coverage(x, 9), 0) << "x " << x;
        EXPECT_EQ(raster.coverage(x, 11), 0) << "x " << x;
    }
    // The round caps reach half a width beyond the ends.
    EXPECT_NEAR(coverage(raster, 3, 10), 0.5, 0.003);
    EXPECT_NEAR(coverage(raster, 14, 10), 0.5, 0.003);
    EXPECT_EQ(raster.coverage(2, 10), 0);
    EXPECT_EQ(raster.coverage(15, 10), 0);
    // The bounds hold every covered pixel, with at most a pixel to spare.
    const PixelRect covered{3, 10, 15, 11};
    EXPECT_EQ(raster.bounds().united(covered), raster.bounds());
    EXPECT_EQ(raster.bounds().united(covered.expanded(1)), covered.expanded(1));
}

TEST_F(SegmentRasterizerTest, VerticalLineBetweenTwoColumnsSharesItsCoverage) {
    raster.addSegment(8.0f, 3.0f, 8.0f, 20.0f, 1.0f);
    for (int y = 3; y < 20; ++y) {
        EXPECT_NEAR(coverage(raster, 7, y), 0.5, 0.003) << "y " << y;
        EXPECT_NEAR(coverage(raster, 8, y), 0.5, 0.003) << "y " << y;
        EXPECT_EQ(raster.coverage(6, y), 0) << "y " << y;
        EXPECT_EQ(raster.coverage(9, y), 0) << "y " << y;
    }
}

TEST_F(SegmentRasterizerTest, ThinLineCoversLessThanAPixel) {
    raster.addSegment(2.0f, 5.5f, 20.0f, 5.5f, 0.8f);
    raster.addSegment(2.0f, 12.0f, 20.0f, 12.0f, 0.8f);
    EXPECT_NEAR(coverage(raster, 10, 5), 0.8, 0.003);
    EXPECT_NEAR(coverage(raster, 10, 11), 0.4, 0.003);
    EXPECT_NEAR(coverage(raster, 10, 12), 0.4, 0.003);
}

TEST_F(SegmentRasterizerTest, DiagonalLine) {
    raster.addSegment(2.0f, 2.0f, 18.0f, 18.0f, 1.5f);
    // Pixel centres on the line are covered; those √½ away, partly; those √2
    // away, not at all.
    const double side = std::min(0.5 + std::numbers::sqrt2 / 2.0, 0.75) -
                        std::max(std::numbers::sqrt2 / 2.0 - 0.5, -0.75);
    for (int i = 3; i < 17; ++i) {
        EXPECT_NEAR(coverage(raster, i, i), 1.0, 0.003) << i;
        EXPECT_NEAR(coverage(raster, i + 1, i), side, 0.003) << i;
        EXPECT_NEAR(coverage(raster, i, i + 1), side, 0.003) << i;
        EXPECT_EQ(raster.coverage(i + 2, i), 0) << i;
        EXPECT_EQ(raster.coverage(i, i + 2), 0) << i;
    }
}

TEST_F(SegmentRasterizerTest, CoverageAddsUpToTheLinesArea) {
    struct Line {
        float x0, y0, x1, y1, width;
    };
    const Line lines[] = {{3.3f, 4.1f, 27.7f, 9.6f, 1.4f},
                          {5.0f, 20.2f, 11.9f, 2.5f, 2.8f},
                          {16.0f, 12.0f, 16.3f, 12.2f, 1.0f},
                          {4.4f, 17.7f, 28.1f, 16.9f, 0.8f}};
    for (const Line& l : lines) {
        raster.clear();
        raster.addSegment(l.x0, l.y0, l.x1, l.y1, l.width);
        const double length = std::hypot(l.x1 - l.x0, l.y1 - l.y0);
        const double area = length * l.width + std::numbers::pi * l.width * l.width / 4.0;
        // The round caps come out a little heavy; they matter only for short lines.
        EXPECT_NEAR(total(raster), area, 0.05 * area + 0.5 * l.width * l.width)
            << "line of length " << length;
    }
}

TEST_F(SegmentRasterizerTest, OverlappingLinesCoverAPixelOnce) {
    raster.addSegment(4.0f, 10.5f, 14.0f, 10.5f, 1.0f);
    raster.addSegment(4.0f, 10.5f, 14.0f, 10.5f, 1.0f);
    raster.addSegment(14.0f, 10.5f, 20.0f, 4.5f, 1.0f);
    EXPECT_NEAR(coverage(raster, 8, 10), 1.0, 0.003);
    // Where the two lines meet, the corner pixel keeps the larger of its
    // coverages (0.5 from the end cap, 0.646 from the slanted line).
    EXPECT_NEAR(coverage(raster, 14, 10), 0.5 + 0.5 - 0.5 / std::numbers::sqrt2, 0.003);
}

TEST_F(SegmentRasterizerTest, LinesLeavingTheMaskAreCut) {
    raster.addSegment(-50.0f, -20.0f, 80.0f, 40.0f, 3.0f);
    raster.addSegment(1e30f, 0.0f, 5.0f, 5.0f, 1.0f);
    raster.addSegment(NAN, 0.0f, 5.0f, 5.0f, 1.0f);
    const PixelRect& b = raster.bounds();
    EXPECT_GE(b.left, 0);
    EXPECT_GE(b.top, 0);
    EXPECT_LE(b.right, 32);
    EXPECT_LE(b.bottom, 24);
    EXPECT_GT(total(raster), 30.0);

    raster.clear();
    EXPECT_EQ(total(raster), 0.0);
    EXPECT_TRUE(raster.bounds().isEmpty());
}

TEST_F(SegmentRasterizerTest, LinesAtTheRightAndBottomEdgesStayInTheirRows) {
    // Short, medium and long lines running out over the last column, on a
    // middle row and on the last row: the edge pixels are covered, and
    // nothing spills over onto the start of the next row.
    struct Line {
        float x0, y0, x1, y1;
    };
    const Line lines[] = {{29.5f, 10.5f, 40.0f, 10.5f}, {26.5f, 10.5f, 40.0f, 10.5f},
                          {18.5f, 10.5f, 40.0f, 10.5f}, {29.5f, 23.5f, 40.0f, 23.5f},
                          {26.5f, 23.5f, 40.0f, 23.5f}, {18.5f, 23.5f, 40.0f, 23.5f}};
    for (const Line& l : lines) {
        raster.clear();
        raster.addSegment(l.x0, l.y0, l.x1, l.y1, 1.0f);
        const int row = static_cast<int>(l.y0);
        for (int x = static_cast<int>(l.x0); x < 32; ++x) {
            EXPECT_NEAR(coverage(raster, x, row), 1.0, 0.003) << "from " << l.x0 << ", x " << x;
        }
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(raster.coverage(x, y), 0) << "from " << l.x0 << " at " << x << ", " << y;
            }
        }
    }
}

TEST(GlowBlurTest, BoxWidthsMatchTheGaussianVariance) {
    for (double sigma : {1.5, 3.0, 4.7, 13.5, 27.0}) {
        double variance = 0.0;
        for (int width : GlowBlur::boxWidths(sigma)) {
            EXPECT_EQ(width % 2, 1);
            variance += (width * width - 1) / 12.0;
        }
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.1 * sigma) << "sigma " << sigma;
    }
    EXPECT_EQ(GlowBlur::boxWidths(0.0), (std::array<int, 3>{1, 1, 1}));
}

class GlowBlurSpreadTest : public testing::TestWithParam<double> {};

TEST_P(GlowBlurSpreadTest, KeepsTheTotalAndSpreadsEvenly) {
    const double sigma = GetParam();
    const int reach = GlowBlur::reach(sigma);
    const int kCentre = reach + 4;
    const int kSize = 2 * kCentre + 1;
    std::vector<float> plane(kSize * kSize, 0.0f);
    const auto at = [&plane, kSize](int x, int y) -> float& { return plane[y * kSize + x]; };
    at(kCentre, kCentre) = 1.0f;
    at(kCentre + 1, kCentre) = 0.5f;
    at(kCentre - 1, kCentre) = 0.5f;
    at(kCentre, kCentre + 1) = 0.5f;
    at(kCentre, kCentre - 1) = 0.5f;

    GlowBlur blur;
    const PixelRect written = blur.apply(
        plane.data(), kSize, kSize, {kCentre - 1, kCentre - 1, kCentre + 2, kCentre + 2}, sigma);
    EXPECT_EQ(written, (PixelRect{kCentre - 1 - reach, kCentre - 1 - reach, kCentre + 2 + reach,
                                  kCentre + 2 + reach}));

    double sum = 0.0;
    double spread = 0.0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            sum += at(x, y);
            spread += at(x, y) * (x - kCentre) * (x - kCentre);
            // Mirror images across both axes and the diagonal agree.
            const float value = at(x, y);
            EXPECT_NEAR(at(kSize - 1 - x, y), value, 1e-6f);
            EXPECT_NEAR(at(x, kSize - 1 - y), value, 1e-6f);
            EXPECT_NEAR(at(y, x), value, 1e-6f);
            if (!written.intersected({x, y, x + 1, y + 1}).isEmpty()) {
                continue;
            }
            EXPECT_EQ(value, 0.0f) << "outside the written area at " << x << ", " << y;
        }
    }
    EXPECT_NEAR(sum, 3.0, 1e-4);
    // The spread grows by the blur's variance (the start had 0.5 + 0.5 at ±1).
    EXPECT_NEAR(std::sqrt(spread / sum), std::sqrt(sigma * sigma + 1.0 / 3.0), 0.1 * sigma);
    // Highest in the middle, falling off outward.
    EXPECT_GT(at(kCentre, kCentre), at(kCentre + reach / 2, kCentre));
    EXPECT_GT(at(kCentre + reach / 2, kCentre), at(kCentre + reach, kCentre));
}

INSTANTIATE_TEST_SUITE_P(Radii, GlowBlurSpreadTest, testing::Values(1.5, 4.0, 11.3, 27.0));

TEST(GlowBlurTest, SpreadPastTheEdgeIsLost) {
    std::vector<float> plane(20 * 20, 0.0f);
    plane[0] = 1.0f;
    GlowBlur blur;
    EXPECT_EQ(blur.apply(plane.data(), 20, 20, {0, 0, 1, 1}, 3.0).left, 0);
    double sum = 0.0;
    for (float v : plane) {
        sum += v;
    }
    EXPECT_GT(sum, 0.05);
    EXPECT_LT(sum, 0.5);
}

// A frame with one horizontal line per band, all bands the same colour.
OrbFrame frameWithLines(const std::vector<OrbSegment>& lines, int band, double alpha,
                        float glowOpacity) {
    OrbFrame frame;
    frame.size = {40.0, 30.0};
    for (OrbBand& b : frame.bands) {
        b.color = {1.0, 0.5, 0.0, 0.3};
        b.lineWidth = 1.0;
    }
    frame.bands[band].segments = lines;
    frame.bands[band].color.alpha = alpha;
    frame.glow = {{1.0, 0.5, 0.0, 1.0}, glowOpacity, 2.0};
    return frame;
}

std::uint32_t alphaOf(std::uint32_t pixel) {
    return pixel >> 24;
}

TEST(OrbRendererTest, LinesInColourTheRightWayUp) {
    // A line 5 points above the bottom edge, at 2 pixels per point: it lies
    // 10 pixels above the bottom of the 60-pixel-high image, on rows 49 and 50.
    const OrbFrame frame = frameWithLines({{{10.0, 5.0}, {30.0, 5.0}}}, 0, 0.8, 0.0f);
    std::vector<std::uint32_t> image(80 * 60, 0xdeadbeef);
    OrbRenderer renderer;
    renderer.render(frame, 2.0, image.data(), 80, 60, 80);

    const std::uint32_t onLine = image[49 * 80 + 40];
    EXPECT_EQ(alphaOf(onLine), 204u);  // 0.8 × 255
    EXPECT_EQ((onLine >> 16) & 0xff, 204u);
    EXPECT_EQ((onLine >> 8) & 0xff, 102u);
    EXPECT_EQ(onLine & 0xff, 0u);
    EXPECT_EQ(image[50 * 80 + 40], 0xcc6600u << 0 | 204u << 24);
    EXPECT_EQ(image[48 * 80 + 40], 0u);
    EXPECT_EQ(image[51 * 80 + 40], 0u);
    // Everything else is cleared, whatever the image held.
    EXPECT_EQ(image[10 * 80 + 40], 0u);
    EXPECT_EQ(image[0], 0u);
    const PixelRect covered{19, 49, 61, 51};
    EXPECT_EQ(renderer.lineBounds().united(covered), renderer.lineBounds());
    EXPECT_EQ(renderer.lineBounds().united(covered.expanded(1)), covered.expanded(1));
}

TEST(OrbRendererTest, NearerBandsLieOverFartherOnes) {
    OrbFrame frame = frameWithLines({{{10.0, 15.5}, {30.0, 15.5}}}, 4, 0.5, 0.0f);
    frame.bands[0].segments = {{{20.5, 5.0}, {20.5, 25.0}}};
    frame.bands[0].color.alpha = 0.6;
    std::vector<std::uint32_t> image(40 * 30);
    OrbRenderer renderer;
    renderer.render(frame, 1.0, image.data(), 40, 30, 40);
    EXPECT_NEAR(renderer.lineOpacity(20, 14), 0.6 + 0.5 * 0.4, 0.01);
    EXPECT_NEAR(renderer.lineOpacity(25, 14), 0.5, 0.01);
    EXPECT_NEAR(renderer.lineOpacity(20, 20), 0.6, 0.01);
}

TEST(OrbRendererTest, GlowSurroundsTheLinesBehindThem) {
    const OrbFrame frame = frameWithLines({{{10.0, 15.5}, {30.0, 15.5}}}, 0, 1.0, 0.5f);
    std::vector<std::uint32_t> image(40 * 30);
    OrbRenderer renderer;
    renderer.render(frame, 1.0, image.data(), 40, 30, 40);
    const auto at = [&image](int x, int y) { return image[y * 40 + x]; };
    EXPECT_EQ(alphaOf(at(20, 14)), 255u) << "an opaque line hides its glow";
    EXPECT_GT(alphaOf(at(20, 16)), 10u);
    EXPECT_GT(alphaOf(at(20, 16)), alphaOf(at(20, 18)));
    EXPECT_GT(alphaOf(at(20, 18)), 0u);
    EXPECT_EQ(alphaOf(at(20, 16)), alphaOf(at(20, 12))) << "the glow is even on both sides";
    EXPECT_LT(alphaOf(at(20, 16)), 128u);
    EXPECT_EQ(at(2, 2), 0u);

    // The next frame without glow leaves none of it behind.
    const OrbFrame plain = frameWithLines({{{10.0, 15.5}, {30.0, 15.5}}}, 0, 1.0, 0.0f);
    renderer.render(plain, 1.0, image.data(), 40, 30, 40);
    EXPECT_EQ(at(20, 16), 0u);
}

TEST(OrbRendererTest, NextFrameRewritesOnlyWhatChanged) {
    // Frames that move about: each image, painted over the previous one,
    // equals the frame painted alone into a fresh image, and the pixels
    // outside the returned rectangle were not touched.
    const std::vector<OrbFrame> frames = {
        frameWithLines({{{5.0, 5.0}, {15.0, 8.0}}}, 0, 1.0, 0.8f),
        frameWithLines({{{25.0, 20.0}, {35.0, 25.0}}}, 2, 0.7, 0.5f),
        frameWithLines({}, 0, 1.0, 0.5f),
        frameWithLines({{{20.0, 2.0}, {20.0, 28.0}}}, 1, 0.9, 0.0f),
    };
    std::vector<std::uint32_t> image(40 * 30, 0xdeadbeef);
    OrbRenderer renderer;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::vector<std::uint32_t> before = image;
        const PixelRect changed = renderer.render(frames[i], 1.0, image.data(), 40, 30, 40);

        std::vector<std::uint32_t> alone(40 * 30, 0xdeadbeef);
        OrbRenderer fresh;
        fresh.render(frames[i], 1.0, alone.data(), 40, 30, 40);
        EXPECT_EQ(image, alone) << "frame " << i;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= changed.left && x < changed.right && y >= changed.top &&
                                    y < changed.bottom;
                if (!inside) {
                    ASSERT_EQ(image[y * 40 + x], before[y * 40 + x]) << x << "," << y;
                }
            }
        }
    }

    // A replaced image is painted whole again.
    std::vector<std::uint32_t> replaced(40 * 30, 0xdeadbeef);
    renderer.forgetImage();
    const PixelRect whole = renderer.render(frames[0], 1.0, replaced.data(), 40, 30, 40);
    EXPECT_EQ(whole, (PixelRect{0, 0, 40, 30}));
    EXPECT_EQ(replaced[0], 0u);
}

class OrbRendererGlowTest : public testing::TestWithParam<double> {};

TEST_P(OrbRendererGlowTest, GlowFollowsAGaussianOfTheRadius) {
    // A solid block of lines 11 points tall across a 80 × 60 point frame, at 2
    // pixels per point: 22 pixels tall, with a glow whose standard deviation
    // is its radius (a wide one is blurred at a reduced resolution).
    std::vector<OrbSegment> lines;
    for (int i = 0; i <= 10; ++i) {
        const double y = 25.0 + i;
        lines.push_back({{2.0, y}, {78.0, y}});
    }
    OrbFrame frame = frameWithLines(lines, 0, 1.0, 1.0f);
    frame.size = {80.0, 60.0};
    frame.glow.radius = GetParam();
    std::vector<std::uint32_t> image(160 * 120);
    OrbRenderer renderer;
    renderer.render(frame, 2.0, image.data(), 160, 120, 160);

    // The block covers rows 49 … 70 (y 24.5 … 35.5 points); beyond its edge
    // the glow is the share of a Gaussian that overlaps the block.
    const auto normal = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
    const double sigma = 2.0 * GetParam();
    for (int d = 0; d <= 36; d += 2) {
        const double centre = d + 0.5;
        const double expected = normal((centre + 22.0) / sigma) - normal(centre / sigma);
        const std::uint32_t below = alphaOf(image[(71 + d) * 160 + 80]);
        const std::uint32_t above = alphaOf(image[(48 - d) * 160 + 80]);
        EXPECT_NEAR(below / 255.0, expected, 0.02) << d << " pixels below";
        EXPECT_NEAR(above / 255.0, expected, 0.02) << d << " pixels above";
    }
    // Smooth: no steps along a row where glow pixels meet.
    for (int x = 1; x < 159; ++x) {
        const int left = static_cast<int>(alphaOf(image[85 * 160 + x - 1]));
        const int here = static_cast<int>(alphaOf(image[85 * 160 + x]));
        const int right = static_cast<int>(alphaOf(image[85 * 160 + x + 1]));
        EXPECT_LE(std::abs(2 * here - left - right), 2) << "column " << x;
    }
}

// Radii whose glow is blurred at full, half and quarter resolution.
INSTANTIATE_TEST_SUITE_P(Radii, OrbRendererGlowTest, testing::Values(0.7, 1.5, 3.0, 6.0, 11.3));

}  // namespace
}  // namespace murmel
