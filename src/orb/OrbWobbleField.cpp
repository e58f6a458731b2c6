/*
 * Splits each sine of orbWobble by the angle-sum identity: the constructor stores sine and cosine
 * of every point's spatial part, and evaluate combines them with those of the phase part, computed
 * once per call.
 */
#include "orb/OrbWobbleField.h"

#include <cmath>

namespace murmel {

// The terms of orbWobble: sin(spatial(v) + phase part).
OrbWobbleField::OrbWobbleField(const std::vector<Vec3>& points) {
    terms_.reserve(points.size());
    for (const Vec3& v : points) {
        const std::array<double, kTerms> spatial{3.1 * v.x, 2.7 * v.y, 2.3 * v.z,
                                                 4.3 * v.x + 3.7 * v.y, 5.9 * v.z - 2.3 * v.x};
        std::array<Term, kTerms> row{};
        for (int t = 0; t < kTerms; ++t) {
            row[t] = {std::sin(spatial[t]), std::cos(spatial[t])};
        }
        terms_.push_back(row);
    }
}

void OrbWobbleField::evaluate(double phase, std::vector<double>& out) const {
    // Slot order must match `spatial` in the constructor: slot 3 here joins slot 3 there to give
    // 4.3x + 3.7y − 1.5 phase.
    const std::array<double, kTerms> shift{1.3 * phase, 1.1 * phase + 1.7, 0.9 * phase + 0.6,
                                           -1.5 * phase, 2.1 * phase};
    std::array<Term, kTerms> phaseTerms{};
    for (int t = 0; t < kTerms; ++t) {
        phaseTerms[t] = {std::sin(shift[t]), std::cos(shift[t])};
    }
    out.resize(terms_.size());
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        double s[kTerms];
        for (int t = 0; t < kTerms; ++t) {
            // sin(a + b) = sin a cos b + cos a sin b
            s[t] =
                terms_[i][t].sine * phaseTerms[t].cosine + terms_[i][t].cosine * phaseTerms[t].sine;
        }
        // Weighted as in orbWobble; the two may differ by rounding.
        out[i] = 0.3 * s[4] + (0.5 * s[3] + s[0] * s[1] * s[2]);
    }
}

}  // namespace murmel
