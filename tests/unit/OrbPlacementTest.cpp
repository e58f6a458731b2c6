/*
 * Checks where orbFrame puts the orb's square inside a visible area for a given corner and size.
 * One test compares whole rectangles with expected ones, the other loops over allCases() of
 * corners and sizes and measures the gaps, so a value added to those lists is covered there
 * without a new row. In these coordinates y grows upward, so a top corner lies at maxY.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/OrbPlacement.h"
#include "support/GeometryPrinting.h"

namespace murmel {
namespace {

struct PlacementCase {
    Corner corner;
    OrbSize size;
    Rect visibleFrame;
    Rect expected;
};

TEST(OrbPlacementTest, SquareOfTheSizeTwelvePointsInsideTheCorner) {
    const Rect laptop(0, 0, 1440, 875);
    // A screen left of and above the menu-bar screen, its visible area not at
    // the origin.
    const Rect secondary(-1920, 40, 1920, 1000);
    // On the laptop area, top right and medium gives x = 1440 - 12 - 170 = 1258 and y = 875 - 12 -
    // 170 = 693. The second area ends at x = -1920 + 1920 = 0, so medium on its right side gives 0
    // - 12 - 170 = -182.
    const std::vector<PlacementCase> cases = {
        {Corner::bottomRight, OrbSize::medium, laptop, Rect(1258, 12, 170, 170)},
        {Corner::topRight, OrbSize::medium, laptop, Rect(1258, 693, 170, 170)},
        {Corner::bottomLeft, OrbSize::medium, laptop, Rect(12, 12, 170, 170)},
        {Corner::topLeft, OrbSize::medium, laptop, Rect(12, 693, 170, 170)},
        {Corner::bottomRight, OrbSize::small, laptop, Rect(1298, 12, 130, 130)},
        {Corner::topLeft, OrbSize::small, laptop, Rect(12, 733, 130, 130)},
        {Corner::bottomLeft, OrbSize::large, laptop, Rect(12, 12, 240, 240)},
        {Corner::topRight, OrbSize::large, laptop, Rect(1188, 623, 240, 240)},
        {Corner::bottomRight, OrbSize::medium, secondary, Rect(-182, 52, 170, 170)},
        {Corner::topRight, OrbSize::small, secondary, Rect(-142, 898, 130, 130)},
        {Corner::bottomLeft, OrbSize::large, secondary, Rect(-1908, 52, 240, 240)},
        {Corner::topLeft, OrbSize::medium, secondary, Rect(-1908, 858, 170, 170)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.corner.rawValue() << " " << c.size.rawValue());
        EXPECT_EQ(orbFrame(c.corner, c.size, c.visibleFrame), c.expected);
    }
}

TEST(OrbPlacementTest, EveryCornerAndSizeKeepsTheMarginOnBothSides) {
    const Rect visible(100, 50, 800, 600);
    for (Corner corner : Corner::allCases()) {
        for (OrbSize size : OrbSize::allCases()) {
            SCOPED_TRACE(testing::Message() << corner.rawValue() << " " << size.rawValue());
            const Rect frame = orbFrame(corner, size, visible);
            EXPECT_EQ(frame.size, (Size{size.side(), size.side()}));
            // Only the two sides that meet in the corner are measured, which is why the size is
            // checked on its own above.
            const double horizontalGap =
                corner.isRight() ? visible.maxX() - frame.maxX() : frame.minX() - visible.minX();
            const double verticalGap =
                corner.isTop() ? visible.maxY() - frame.maxY() : frame.minY() - visible.minY();
            EXPECT_EQ(horizontalGap, 12);
            EXPECT_EQ(verticalGap, 12);
        }
    }
}

}  // namespace
}  // namespace murmel
