#pragma once

#include <array>
#include <vector>

#include "orb/PixelRect.h"

namespace murmel {

// A soft blur close to a Gaussian: three box blurs across, then three down,
// each a running sum, so its cost does not grow with the radius.
class GlowBlur {
public:
    // Widths (odd) of the three boxes whose succession has the variance of a
    // Gaussian with standard deviation `sigma` pixels, as near as odd widths
    // allow. A width of 1 leaves the values as they are.
    static std::array<int, 3> boxWidths(double sigma);
    // How many pixels the blur spreads a value in each direction.
    static int reach(double sigma);

    // Blurs `plane`, `width` × `height` values in rows `width` apart, taking
    // every value outside `content` to be 0. Writes the result into the
    // returned rectangle, `content` grown by the reach and cut to the plane;
    // what would spread past the plane's edges is lost.
    PixelRect apply(float* plane, int width, int height, const PixelRect& content, double sigma);

private:
    std::vector<float> lineA_;
    std::vector<float> lineB_;
    std::vector<float> scratch_;
    std::vector<float> sums_;
};

}  // namespace murmel
