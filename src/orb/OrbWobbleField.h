#pragma once

#include <array>
#include <vector>

#include "orb/Vec3.h"

namespace murmel {

// orbWobble over a fixed set of points, for every frame: each of its sine
// terms is the sine of a per-point part plus a per-frame phase part, so the
// per-point sines and cosines are computed once and each frame costs a few
// multiplications per point instead of five sines.
class OrbWobbleField {
public:
    explicit OrbWobbleField(const std::vector<Vec3>& points);

    // orbWobble(points[i], phase) for every point, into `out` (resized).
    void evaluate(double phase, std::vector<double>& out) const;

private:
    static constexpr int kTerms = 5;
    struct Term {
        double sine;
        double cosine;
    };
    std::vector<std::array<Term, kTerms>> terms_;  // per point
};

}  // namespace murmel
