/*
 * Builds the wireframe in the constructor: the corners are laid down first, each round then
 * replaces the triangle list with a finer one while appending points, and the edges are gathered
 * from the last list alone. Faces refer to points by index, so existing points are never moved or
 * reordered. Both the splitting and the gathering rely on edgeKey to recognise a side shared by
 * two triangles.
 */
#include "orb/Icosphere.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace murmel {

namespace {

using Face = std::array<int, 3>;

// One key for the undirected edge between i and j.
std::uint64_t edgeKey(int i, int j) {
    const auto [low, high] = std::minmax(i, j);
    // Sorting makes (5, 1) and (1, 5) both give 1 << 32 | 5; indices must not be negative, or sign
    // extension would spill into the upper half.
    return (static_cast<std::uint64_t>(low) << 32) | static_cast<std::uint64_t>(high);
}

// Indices follow the order in which the constructor pushes the corners; changing one requires
// changing the other.
constexpr std::array<Face, 20> kBaseFaces{{
    {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
    {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
    {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1},
}};

}  // namespace

Icosphere::Icosphere(int subdivisions) {
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const std::size_t scale = std::size_t{1} << (2 * subdivisions);  // 4ⁿ
    vertices_.reserve(10 * scale + 2);
    for (const Vec3& corner : {Vec3{-1, t, 0}, Vec3{1, t, 0}, Vec3{-1, -t, 0}, Vec3{1, -t, 0},
                               Vec3{0, -1, t}, Vec3{0, 1, t}, Vec3{0, -1, -t}, Vec3{0, 1, -t},
                               Vec3{t, 0, -1}, Vec3{t, 0, 1}, Vec3{-t, 0, -1}, Vec3{-t, 0, 1}}) {
        vertices_.push_back(corner.normalized());
    }

    std::vector<Face> faces(kBaseFaces.begin(), kBaseFaces.end());
    for (int step = 0; step < subdivisions; ++step) {
        // Shared by all faces of one round, so neighbours reuse the same midpoint instead of
        // duplicating it.
        std::unordered_map<std::uint64_t, int> midpoints;
        auto midpoint = [&](int i, int j) {
            // The size before the push is the index the new point will get.
            const auto [it, isNew] =
                midpoints.try_emplace(edgeKey(i, j), static_cast<int>(vertices_.size()));
            if (isNew) {
                // A chord's midpoint lies inside the sphere; normalizing pushes it out to the
                // surface.
                vertices_.push_back(vertices_[i].midpoint(vertices_[j]).normalized());
            }
            return it->second;
        };
        std::vector<Face> next;
        next.reserve(faces.size() * 4);
        for (const auto& [a, b, c] : faces) {
            // Evaluated one after the other: this order numbers the new vertices.
            const int ab = midpoint(a, b);
            const int bc = midpoint(b, c);
            const int ca = midpoint(c, a);
            next.push_back({a, ab, ca});
            next.push_back({b, bc, ab});
            next.push_back({c, ca, bc});
            // The middle triangle; all four keep the parent's winding.
            next.push_back({ab, bc, ca});
        }
        faces = std::move(next);
    }

    std::unordered_set<std::uint64_t> seen;
    seen.reserve(faces.size() * 3 / 2);
    edges_.reserve(faces.size() * 3 / 2);
    for (const auto& [a, b, c] : faces) {
        for (const Edge& side : {Edge{a, b}, Edge{b, c}, Edge{c, a}}) {
            // Two faces share each side, so 320 faces give 960 sides but 480 edges; the first face
            // met sets the direction.
            if (seen.insert(edgeKey(side.first, side.second)).second) {
                edges_.push_back(side);
            }
        }
    }
}

}  // namespace murmel
