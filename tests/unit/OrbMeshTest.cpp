/*
 * Pins down the orb's geometry and its wobble: vector arithmetic, the subdivided icosahedron and
 * the function that displaces its points. The mesh is checked both for exact numbering and order
 * of vertices and edges and for general soundness at several subdivision levels. The wobble
 * function is compared with fixed values, and then serves as the reference for the field that
 * evaluates a whole mesh at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "orb/Icosphere.h"
#include "orb/OrbWobble.h"
#include "orb/OrbWobbleField.h"
#include "orb/Vec3.h"

namespace murmel {
namespace {

using Edge = Icosphere::Edge;

// Expected values are written to six decimals, so they can be off by up to half a unit in the last
// place, which is this tolerance.
void expectNear(const Vec3& actual, const Vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 5e-7);
    EXPECT_NEAR(actual.y, expected.y, 5e-7);
    EXPECT_NEAR(actual.z, expected.z, 5e-7);
}

TEST(OrbMeshTest, VectorOperations) {
    expectNear(Vec3{3, 0, 4}.normalized(), {0.6, 0, 0.8});
    // The midpoint is the plain average and is not pushed out to the sphere; the halves are exact,
    // so equality can be strict.
    EXPECT_EQ((Vec3{1, -2, 3}.midpoint({3, 4, -5})), (Vec3{2, 1, -1}));
    EXPECT_DOUBLE_EQ((Vec3{2, 3, 6}).length(), 7.0);
}

// Each subdivision adds one vertex per edge and quadruples the edges: 12 + 30 = 42 vertices and 4
// * 30 = 120 edges, then 42 + 120 = 162 and 480. An empty firstEdges leaves only the sizes to
// check.
struct Level {
    int subdivisions;
    std::size_t vertexCount;
    std::size_t edgeCount;
    std::vector<Edge> firstEdges;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Level; without it
// failures would show raw bytes.
void PrintTo(const Level& level, std::ostream* os) {
    *os << "Icosphere(" << level.subdivisions << ")";
}

class IcosphereLevelTest : public testing::TestWithParam<Level> {};

TEST_P(IcosphereLevelTest, SizesAndFirstEdges) {
    const Level& level = GetParam();
    const Icosphere mesh(level.subdivisions);
    EXPECT_EQ(mesh.vertices().size(), level.vertexCount);
    EXPECT_EQ(mesh.edges().size(), level.edgeCount);
    // Must stop the test here, since the range below would otherwise run past the end of the
    // edges.
    ASSERT_GE(mesh.edges().size(), level.firstEdges.size());
    const std::vector<Edge> first(mesh.edges().begin(),
                                  mesh.edges().begin() + level.firstEdges.size());
    EXPECT_EQ(first, level.firstEdges);
}

TEST_P(IcosphereLevelTest, WellFormedUnitSphereWireframe) {
    const Icosphere mesh(GetParam().subdivisions);
    const auto& vertices = mesh.vertices();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_NEAR(vertices[i].length(), 1.0, 1e-12) << "vertex " << i;
    }

    // Pairs are stored smaller index first, so a-b and b-a count as the same edge and a line drawn
    // twice is caught.
    std::set<std::pair<int, int>> undirected;
    std::vector<int> degree(vertices.size(), 0);
    for (const auto& [a, b] : mesh.edges()) {
        // These two are assertions because a and b index degree a few lines down.
        ASSERT_GE(std::min(a, b), 0);
        ASSERT_LT(static_cast<std::size_t>(std::max(a, b)), vertices.size());
        EXPECT_NE(a, b);
        EXPECT_TRUE(undirected.insert(std::minmax(a, b)).second) << a << "-" << b << " twice";
        ++degree[a];
        ++degree[b];
    }
    // The twelve corners of the icosahedron meet five neighbours, every
    // vertex added by subdivision six.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_EQ(degree[i], i < 12 ? 5 : 6) << "vertex " << i;
    }
}

// The edge lists fix the order: triangle 0, 11, 5 gets midpoints 12, 13 and 14, so level 1 begins
// with the corner triangle 0, 12, 14 and goes on with 11, 13, 12. An edge shared with an earlier
// triangle isn't listed again, which is why 5-1 follows 5-0 directly at level 0.
INSTANTIATE_TEST_SUITE_P(
    Levels, IcosphereLevelTest,
    testing::Values(
        Level{0, 12, 30, {{0, 11}, {11, 5}, {5, 0}, {5, 1}, {1, 0}, {1, 7}}},
        Level{1, 42, 120, {{0, 12}, {12, 14}, {14, 0}, {11, 13}, {13, 12}, {12, 11}}},
        Level{2, 162, 480, {}},
        Level{3, 642, 1920, {{0, 162}, {162, 164}, {164, 0}, {42, 163}, {163, 162}, {162, 42}}}),
    [](const testing::TestParamInfo<Level>& info) {
        // Test names may hold only letters, digits and underscores, so the label is built without
        // spaces or brackets.
        return "Subdivisions" + std::to_string(info.param.subdivisions);
    });

TEST(OrbMeshTest, BaseVerticesAndFirstMidpoint) {
    const Icosphere base(0);
    expectNear(base.vertices()[0], {-0.525731, 0.850651, 0});
    expectNear(base.vertices()[11], {-0.850651, 0, 0.525731});

    // New vertices are averaged, then scaled to length 1. Between 0 and 11 the average is about
    // (-0.688, 0.425, 0.263) with length 0.851, which scales to (-0.809, 0.5, 0.309).
    const Icosphere once(1);
    expectNear(once.vertices()[12], {-0.809017, 0.5, 0.309017});  // between 0 and 11
    expectNear(once.vertices()[13], {-0.5, 0.309017, 0.809017});  // between 11 and 5
    expectNear(once.vertices()[14], {-0.309017, 0.809017, 0.5});  // between 5 and 0
}

TEST(OrbMeshTest, EachLevelKeepsTheVerticesOfTheLevelBefore) {
    const Icosphere coarse(2);
    const Icosphere fine(3);
    for (std::size_t i = 0; i < coarse.vertices().size(); ++i) {
        // Strict equality: subdividing only appends vertices, so an index keeps meaning the same
        // point at finer levels.
        EXPECT_EQ(fine.vertices()[i], coarse.vertices()[i]) << "vertex " << i;
    }
}

TEST(OrbMeshTest, WobbleValues) {
    struct Row {
        Vec3 v;
        double phase;
        double expected;
    };
    // Unit vectors along the axes test each coordinate alone, and the origin at phase 1 shows that
    // phase moves even a point with no position. The values have nine decimals, matching the
    // tolerance.
    for (const Row& row : {
             Row{{0, 0, 0}, 0, 0.0},
             Row{{1, 0, 0}, 0, -0.658512019},
             Row{{0, 1, 0}, 0, -0.264918070},
             Row{{0, 0, 1}, 0, -0.112162999},
             Row{{0, 0, 0}, 1, 0.082187321},
             Row{{1, 0, 0}, 2.5, 0.299933875},
             Row{{0.6, -0.8, 0}, -1, 0.706612884},
             Row{{0.57735, 0.57735, 0.57735}, 10, -0.643864454},
         }) {
        EXPECT_NEAR(orbWobble(row.v, row.phase), row.expected, 1e-9)
            << "(" << row.v.x << ", " << row.v.y << ", " << row.v.z << ") phase " << row.phase;
    }
}

}  // namespace
}  // namespace murmel

namespace murmel {
namespace {

TEST(OrbWobbleFieldTest, MatchesTheWobbleAtEveryVertexAndPhase) {
    const Icosphere mesh(3);
    const OrbWobbleField field(mesh.vertices());
    std::vector<double> values;
    // Zero, negative and large phases all go through one field and one reused vector, so results
    // left from an earlier phase would show up.
    for (double phase : {0.0, 0.37, 2.5, -4.0, 1234.5}) {
        field.evaluate(phase, values);
        ASSERT_EQ(values.size(), mesh.vertices().size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Asserting stops at the first mismatch instead of printing up to 642 failures for
            // each phase.
            ASSERT_NEAR(values[i], orbWobble(mesh.vertices()[i], phase), 1e-9)
                << "vertex " << i << " phase " << phase;
        }
    }
}

}  // namespace
}  // namespace murmel
