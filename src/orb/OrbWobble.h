#pragma once

#include "orb/Vec3.h"

namespace murmel {

// A smooth ripple over the unit sphere, in [-1.8, 1.8], that drifts as the
// phase advances. The orb view scales each vertex by 1 + amplitude × this.
double orbWobble(const Vec3& v, double phase);

}  // namespace murmel
