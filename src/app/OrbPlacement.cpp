/*
 * Right and top corners subtract both side and margin from the far edge, since the frame's origin
 * is its lower left corner.
 */
#include "app/OrbPlacement.h"

namespace murmel {

Rect orbFrame(Corner corner, OrbSize size, const Rect& visibleFrame) {
    const double side = size.side();
    const double x = corner.isRight() ? visibleFrame.maxX() - side - kOrbMargin
                                      : visibleFrame.minX() + kOrbMargin;
    const double y =
        corner.isTop() ? visibleFrame.maxY() - side - kOrbMargin : visibleFrame.minY() + kOrbMargin;
    return Rect(x, y, side, side);
}

}  // namespace murmel
