#include "orb/GlowBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace murmel {
namespace {

struct BlurCase {
    int width;
    int height;
    PixelRect content;
    double sigma;
};

// One box pass done plainly over `lines` lines of `length` values each:
// every value becomes the mean of its whole window, with everything past the
// line's ends 0. `at(line, i)` is where value i of a line lies in the plane.
template <typename At>
std::vector<double> plainPass(const std::vector<double>& plane, int boxWidth, int lines, int length,
                              At at) {
    const int r = boxWidth / 2;
    std::vector<double> out(plane.size(), 0.0);
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i) {
            for (int k = std::max(0, i - r); k <= std::min(length - 1, i + r); ++k) {
                out[at(line, i)] += plane[at(line, k)] / boxWidth;
            }
        }
    }
    return out;
}

// The blur done plainly, in double: the three boxes across, then down.
std::vector<double> plainBlur(std::vector<double> plane, int width, int height, double sigma) {
    for (int boxWidth : GlowBlur::boxWidths(sigma)) {
        plane = plainPass(plane, boxWidth, height, width,
                          [width](int y, int x) { return y * width + x; });
    }
    for (int boxWidth : GlowBlur::boxWidths(sigma)) {
        plane = plainPass(plane, boxWidth, width, height,
                          [width](int x, int y) { return y * width + x; });
    }
    return plane;
}

class GlowBlurPlaneTest : public testing::TestWithParam<BlurCase> {};

TEST_P(GlowBlurPlaneTest, MatchesPlainBoxPassesIntoAnotherPlaneOrInPlace) {
    const BlurCase c = GetParam();
    const auto size = static_cast<std::size_t>(c.width * c.height);
    std::vector<float> source(size, 0.0f);
    std::vector<double> exact(size, 0.0);
    std::uint32_t seed = 12345;
    for (int y = c.content.top; y < c.content.bottom; ++y) {
        for (int x = c.content.left; x < c.content.right; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const float value = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
            source[y * c.width + x] = value;
            exact[y * c.width + x] = value;
        }
    }
    const std::vector<double> expected = plainBlur(exact, c.width, c.height, c.sigma);
    const PixelRect region =
        c.content.expanded(GlowBlur::reach(c.sigma)).intersected({0, 0, c.width, c.height});

    GlowBlur blur;
    const std::vector<float> untouched = source;
    std::vector<float> target(size, -1.0f);
    EXPECT_EQ(blur.apply(source.data(), target.data(), c.width, c.height, c.content, c.sigma),
              region);
    EXPECT_EQ(source, untouched);
    // The same blur object again, now in place.
    std::vector<float> plane = source;
    EXPECT_EQ(blur.apply(plane.data(), c.width, c.height, c.content, c.sigma), region);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * c.width + x);
            if (region.intersected({x, y, x + 1, y + 1}).isEmpty()) {
                ASSERT_EQ(target[i], -1.0f) << "written outside at " << x << ", " << y;
                ASSERT_EQ(plane[i], 0.0f) << "written outside at " << x << ", " << y;
                continue;
            }
            ASSERT_NEAR(target[i], expected[i], 1e-5) << "at " << x << ", " << y;
            ASSERT_EQ(plane[i], target[i]) << "at " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ContentAndRadii, GlowBlurPlaneTest,
    testing::Values(
        // Rows in whole groups and one partial group, away from the edges.
        BlurCase{40, 34, {5, 3, 35, 27}, 1.5}, BlurCase{40, 34, {6, 4, 33, 29}, 4.0},
        // A single row and a single pixel in a corner: the spread is cut.
        BlurCase{40, 30, {10, 10, 13, 11}, 4.0}, BlurCase{20, 20, {0, 0, 1, 1}, 3.0},
        // Content to the plane's edges, and a reach beyond the whole plane.
        BlurCase{64, 50, {0, 1, 64, 50}, 11.3}, BlurCase{12, 40, {2, 0, 10, 40}, 27.0},
        // Narrow boxes, some of width 1, and none at all.
        BlurCase{30, 30, {3, 3, 27, 20}, 0.7}, BlurCase{16, 16, {4, 4, 12, 12}, 0.0}));

}  // namespace
}  // namespace murmel
