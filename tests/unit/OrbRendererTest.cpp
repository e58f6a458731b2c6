/*
 * Draws hand-built frames into a pixel buffer and checks the pixels: hard lines in shape-mask
 * mode, a glow that is gone at the image edge, and results that do not depend on earlier frames.
 * Most frames come from star() and go through render(), which uses a new renderer each time. The
 * last test keeps one renderer alive through a series of frames and takes the output of render()
 * as its reference.
 */
#include "orb/OrbRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

namespace murmel {
namespace {

constexpr int kSide = 120;

struct Image {
    // Starts out fully transparent. A pixel holds alpha in its top byte, then red, green and blue.
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kSide * kSide, 0u);

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * kSide + x)]; }
    int alpha(int x, int y) const { return static_cast<int>(at(x, y) >> 24); }
};

Image render(const OrbFrame& frame, double pixelRatio = 1.0) {
    // A new renderer has nothing kept from an earlier frame, so this result can serve as the
    // reference for one that has.
    OrbRenderer renderer;
    Image image;
    renderer.render(frame, pixelRatio, image.pixels.data(), kSide, kSide, kSide);
    return image;
}

// Lines in every direction through the middle, in one band.
OrbFrame star(OrbRenderMode mode, double lineWidth, Color color) {
    OrbFrame frame;
    frame.size = {kSide, kSide};
    frame.mode = mode;
    // The lines run from radius 10 to radius 45. Starting away from the centre keeps them apart:
    // at radius 10, neighbours 15° apart are still about 2.6 pixels from each other, so one-pixel
    // lines do not touch.
    for (int i = 0; i < 12; ++i) {
        const double angle = i * 0.2617993877991494 + 0.05;  // 15° apart, off the axes
        frame.bands[0].segments.push_back(
            {{60.0 + 10.0 * std::cos(angle), 60.0 + 10.0 * std::sin(angle)},
             {60.0 + 45.0 * std::cos(angle), 60.0 + 45.0 * std::sin(angle)}});
    }
    frame.bands[0].color = color;
    frame.bands[0].lineWidth = lineWidth;
    frame.glow = {color, mode == OrbRenderMode::shapeMask ? 0.0f : 0.8f, 3.0};
    return frame;
}

// The 8-connected groups of opaque pixels and the size of each.
std::vector<int> opaqueGroups(const Image& image) {
    std::vector<bool> seen(kSide * kSide, false);
    std::vector<int> groups;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (image.alpha(x, y) == 0 || seen[y * kSide + x]) {
                continue;
            }
            int size = 0;
            std::queue<std::pair<int, int>> open;
            open.emplace(x, y);
            // A pixel is marked when it is queued, not when it is taken out. Otherwise several
            // neighbours could queue it and the group would be counted too large.
            seen[y * kSide + x] = true;
            while (!open.empty()) {
                const auto [px, py] = open.front();
                open.pop();
                ++size;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx;
                        const int ny = py + dy;
                        // The bounds come first because at() does not check them; a neighbour of a
                        // border pixel would otherwise read outside the buffer.
                        if (nx >= 0 && ny >= 0 && nx < kSide && ny < kSide &&
                            image.alpha(nx, ny) != 0 && !seen[ny * kSide + nx]) {
                            seen[ny * kSide + nx] = true;
                            open.emplace(nx, ny);
                        }
                    }
                }
            }
            groups.push_back(size);
        }
    }
    return groups;
}

TEST(OrbRendererTest, ShapeMaskFramesAreSolidUnbrokenLinesInTheFullColour) {
    const Color colour{1.0, 0.4, 0.6, 1.0};
    const Image image = render(star(OrbRenderMode::shapeMask, 1.0, colour));
    // Full alpha, then 1.0, 0.4 and 0.6 of 255: FF, 66 (102) and 99 (153).
    const std::uint32_t solid = 0xFFFF6699u;
    int lit = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const std::uint32_t p = image.at(x, y);
            ASSERT_TRUE(p == 0u || p == solid) << std::hex << p << " at " << x << "," << y;
            lit += p == solid ? 1 : 0;
        }
    }
    // Twelve lines 35 long, one pixel wide: no gaps, so each is one piece.
    const auto groups = opaqueGroups(image);
    EXPECT_EQ(groups.size(), 12u);
    // The steepest diagonal here crosses only about 26 rows or columns, so 35 pixels also requires
    // the corners of its steps to be filled, not just a thin chain.
    for (int size : groups) {
        EXPECT_GE(size, 35);
    }
    EXPECT_GT(lit, 12 * 35);

    // The same lines blended at their own opacity: soft edges.
    const Image soft = render(star(OrbRenderMode::translucent, 1.0, colour));
    // In this mode star() adds a glow, so its pixels count here together with the softened line
    // edges.
    int partial = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            partial += soft.alpha(x, y) > 0 && soft.alpha(x, y) < 255 ? 1 : 0;
        }
    }
    EXPECT_GT(partial, lit);
}

TEST(OrbRendererTest, WideGlowFadesOutBeforeTheImageEdge) {
    // A ring close to the edges with a glow far wider than the gap.
    OrbFrame frame;
    frame.size = {kSide, kSide};
    // Around the centre at 60 the ring reaches from 8 to 112, which leaves 8 pixels to the edge
    // for a glow radius of 12.5.
    const double r = 52.0;
    for (int i = 0; i < 64; ++i) {
        const double a = i * 2 * M_PI / 64;
        const double b = (i + 1) * 2 * M_PI / 64;
        frame.bands[0].segments.push_back({{60.0 + r * std::cos(a), 60.0 + r * std::sin(a)},
                                           {60.0 + r * std::cos(b), 60.0 + r * std::sin(b)}});
    }
    frame.bands[0].color = {0.2, 0.6, 1.0, 0.9};
    frame.bands[0].lineWidth = 1.4;
    frame.glow = {frame.bands[0].color, 0.85f, 12.5};
    for (const double ratio : {1.0, 2.0}) {
        // Every length is divided by the ratio, so both passes describe the same picture in
        // pixels: at ratio 2 the ring's radius is 26 points, again 52 pixels. The copy keeps the
        // original unscaled for the next pass.
        OrbFrame scaled = frame;
        scaled.size = {kSide / ratio, kSide / ratio};
        for (auto& s : scaled.bands[0].segments) {
            s.from = {s.from.x / ratio, s.from.y / ratio};
            s.to = {s.to.x / ratio, s.to.y / ratio};
        }
        scaled.bands[0].lineWidth /= ratio;
        scaled.glow.radius /= ratio;
        const Image image = render(scaled, ratio);
        int edge = 0;
        int inside = 0;
        for (int i = 0; i < kSide; ++i) {
            edge = std::max({edge, image.alpha(i, 0), image.alpha(0, i), image.alpha(i, kSide - 1),
                             image.alpha(kSide - 1, i)});
            // Row 4 lies halfway between the edge and the ring.
            inside = std::max(inside, image.alpha(i, 4));
        }
        EXPECT_EQ(edge, 0) << "ratio " << ratio;
        EXPECT_GT(inside, 0) << "the glow still reaches toward the edge, ratio " << ratio;
        // No step: the glow rises gently from the edge toward the ring (at 8).
        for (int d = 0; d + 1 < 6; ++d) {
            EXPECT_LE(image.alpha(60, d + 1) - image.alpha(60, d), 24) << "ratio " << ratio;
        }
    }
}

TEST(OrbRendererTest, EachFrameLooksTheSameWhateverCameBefore) {
    // The renderer keeps what it worked out for one frame for the next; a
    // frame must look the same whichever frames came before it.
    struct Step {
        double centreX;  // moves the lines, and with them the glow
        double glowRadius;
        float glowOpacity;
        Color lines;
        Color glow;
        OrbRenderMode mode;
    };
    const Color blue{0.3, 0.7, 1.0, 1.0};
    const Color orange{1.0, 0.5, 0.2, 1.0};
    const Step steps[] = {
        {60.0, 2.5, 0.8f, blue, blue, OrbRenderMode::translucent},      // full-resolution glow
        {50.0, 1.0, 0.8f, blue, blue, OrbRenderMode::translucent},      // narrower, moved
        {65.0, 1.0, 0.8f, blue, orange, OrbRenderMode::translucent},    // glow in its own colour
        {65.0, 6.0, 0.6f, blue, blue, OrbRenderMode::translucent},      // reduced and enlarged glow
        {60.0, 1.5, 0.8f, blue, blue, OrbRenderMode::translucent},      // back to full resolution
        {58.0, 1.5, 0.0f, blue, blue, OrbRenderMode::translucent},      // no glow
        {58.0, 1.5, 0.0f, blue, blue, OrbRenderMode::shapeMask},        // through a window shape
        {62.0, 2.0, 0.9f, orange, orange, OrbRenderMode::translucent},  // another colour
    };
    OrbRenderer renderer;
    // The buffer is reused as well and not cleared, so each frame must also replace the pixels the
    // previous one left.
    Image image;
    // The renderer lives on across the ratios, so the first step at ratio 2 follows the last one
    // at ratio 1.
    for (double ratio : {1.0, 2.0}) {
        for (const Step& step : steps) {
            OrbFrame frame = star(step.mode, 1.0, step.lines);
            for (OrbSegment& s : frame.bands[0].segments) {
                s.from.x += step.centreX - 60.0;
                // The shift is in pixels and has to come before the division below: a centreX of
                // 65 moves the lines right by 5 pixels at either ratio.
                s.to.x += step.centreX - 60.0;
            }
            frame.size = {kSide / ratio, kSide / ratio};
            for (OrbSegment& s : frame.bands[0].segments) {
                s.from = {s.from.x / ratio, s.from.y / ratio};
                s.to = {s.to.x / ratio, s.to.y / ratio};
            }
            // Unlike the positions, the glow radius and the line width are not divided by the
            // ratio, so the second pass draws them wider in pixels.
            frame.glow.radius = step.glowRadius;
            frame.glow.opacity = step.glowOpacity;
            frame.glow.color = step.glow;
            renderer.render(frame, ratio, image.pixels.data(), kSide, kSide, kSide);
            const Image fresh = render(frame, ratio);
            ASSERT_EQ(image.pixels, fresh.pixels)
                << "ratio " << ratio << ", glow radius " << step.glowRadius;
        }
    }
}

}  // namespace
}  // namespace murmel
