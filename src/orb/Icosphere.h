#pragma once

#include <utility>
#include <vector>

#include "orb/Vec3.h"

namespace murmel {

// A subdivided icosahedron on the unit sphere, kept as its points and the
// lines between them (the wireframe of the orb).
class Icosphere {
public:
    // Two indices into vertices(), in the order of the face they came from.
    using Edge = std::pair<int, int>;

    // Splits every triangle of the icosahedron into four, `subdivisions` times
    // (0 or more): 10·4ⁿ + 2 vertices and 30·4ⁿ edges.
    explicit Icosphere(int subdivisions);

    // Every point, each of length 1; the twelve corners of the icosahedron first.
    const std::vector<Vec3>& vertices() const { return vertices_; }
    // Every undirected edge exactly once.
    const std::vector<Edge>& edges() const { return edges_; }

private:
    std::vector<Vec3> vertices_;
    std::vector<Edge> edges_;
};

}  // namespace murmel
