/*
 * Adds a product of three axis-aligned sine waves to two slanted ones; OrbWobbleField repeats the
 * same coefficients, so both must change together.
 */
#include "orb/OrbWobble.h"

#include <cmath>

namespace murmel {

double orbWobble(const Vec3& v, double phase) {
    const double s1 = std::sin(3.1 * v.x + 1.3 * phase);
    const double s2 = std::sin(2.7 * v.y + 1.1 * phase + 1.7);
    const double s3 = std::sin(2.3 * v.z + 0.9 * phase + 0.6);
    const double s4 = std::sin(4.3 * v.x + 3.7 * v.y - 1.5 * phase);
    const double s5 = std::sin(5.9 * v.z - 2.3 * v.x + 2.1 * phase);
    return 0.3 * s5 + (0.5 * s4 + s1 * s2 * s3);
}

}  // namespace murmel
