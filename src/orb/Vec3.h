#pragma once

#include <cmath>

namespace murmel {

// A point or direction in the orb's space: y up, z toward the viewer.
struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const Vec3&) const = default;

    double length() const { return std::sqrt(x * x + y * y + z * z); }

    // This vector scaled to length 1; undefined for the zero vector.
    Vec3 normalized() const {
        const double l = length();
        return {x / l, y / l, z / l};
    }

    // The point halfway between this vector and the other.
    Vec3 midpoint(const Vec3& other) const {
        return {(x + other.x) * 0.5, (y + other.y) * 0.5, (z + other.z) * 0.5};
    }
};

}  // namespace murmel
