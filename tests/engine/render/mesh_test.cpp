// mesh_test.cpp -- procedural shapes: sizes, bounds, unit normals and consistent outward winding.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/render/mesh.h"

namespace engine {
namespace {

// make is a function so that each mesh is built inside the test loop, under the trace with its
// name. A zero in either count turns that check off.
struct ShapeCase {
    const char* name;
    std::function<std::shared_ptr<const Mesh>()> make;
    Vec3 boundsMin, boundsMax;
    std::size_t vertices;  // 0: not checked
    std::size_t triangles;
    /// Whether every normal points away from the centre (closed convex shapes).
    bool convex;
};

// Gives heights 0, 1 and 2 across each row: column c is 0.5 * c * 2 = c high. Three columns and
// four rows of points span 2 by 3 cells, so the field measures 4 by 6.
HeightfieldDesc Slope() {
    HeightfieldDesc d;
    d.columns = 3;
    d.rows = 4;
    d.cellSize = 2.0f;
    for (int r = 0; r < d.rows; ++r) {
        for (int c = 0; c < d.columns; ++c) {
            d.heights.push_back(0.5f * static_cast<float>(c) * d.cellSize);  // rises 0.5 per metre along +x
        }
    }
    return d;
}

std::vector<ShapeCase> Cases() {
    // The counts follow from the construction. A box has 4 vertices and 2 triangles on each of 6
    // faces, because faces with different normals cannot share vertices. The cylinder has 16 * 2
    // side triangles and 16 for each cap. The sphere repeats its seam column, hence 21 * 11
    // vertices, and loses one triangle per segment at each pole: 400 - 40 = 360.
    return {
        {"box",
         [] {
             return Mesh::Box({2, 4, 6});
         },
         {-1, -2, -3},
         {1, 2, 3},
         24,
         12,
         true},
        {"cylinder",
         [] { return Mesh::Cylinder(0.5f, 2.0f, 16); },
         {-0.5f, -1, -0.5f},
         {0.5f, 1, 0.5f},
         0,
         16 * 2 + 16 * 2,
         true},
        {"sphere",
         [] { return Mesh::Sphere(1.5f, 20, 10); },
         {-1.5f, -1.5f, -1.5f},
         {1.5f, 1.5f, 1.5f},
         21 * 11,
         20 * 10 * 2 - 2 * 20,
         true},
        {"capsule",
         [] { return Mesh::Capsule(0.5f, 3.0f, 12, 4); },
         {-0.5f, -1.5f, -0.5f},
         {0.5f, 1.5f, 0.5f},
         0,
         0,
         true},
        {"plane",
         [] {
             // Three cells along each side need 4 * 4 = 16 vertices and 3 * 3 * 2 = 18 triangles.
             // The plane is not marked convex because its normals are at right angles to the way
             // from the centre, which gives 0 instead of a positive value.
             return Mesh::Plane({4, 2}, 3);
         },
         {-2, 0, -1},
         {2, 0, 1},
         16,
         18,
         false},
        {"heightfield", [] { return Mesh::Heightfield(Slope()); }, {0, 0, 0}, {4, 2, 6}, 12, 12, false},
    };
}

TEST(MeshTest, ShapesHaveExpectedSizeBoundsNormalsAndWinding) {
    for (const ShapeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto mesh = c.make();
        ASSERT_TRUE(mesh);
        if (c.vertices) {
            EXPECT_EQ(mesh->Vertices().size(), c.vertices);
        }
        if (c.triangles) {
            EXPECT_EQ(mesh->TriangleCount(), c.triangles);
        }
        // Needed for shapes whose triangle count is not checked: an empty mesh would pass the
        // loops below without testing anything.
        ASSERT_GT(mesh->TriangleCount(), 0u);
        ASSERT_EQ(mesh->Indices().size() % 3, 0u);
        const MeshBounds& b = mesh->GetBounds();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(b.min[axis], c.boundsMin[axis], 1e-4f) << "axis " << axis;
            EXPECT_NEAR(b.max[axis], c.boundsMax[axis], 1e-4f) << "axis " << axis;
        }
        for (const Vertex& v : mesh->Vertices()) {
            ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-4f);
            // Vertices on the outermost faces define the bounds, so Contains must count the border
            // as inside.
            ASSERT_TRUE(b.Contains(v.position));
            if (c.convex) {
                ASSERT_GT(glm::dot(v.normal, v.position - b.Center()), 0.0f) << "normal points inwards";
            }
        }
        const auto& vs = mesh->Vertices();
        const auto& is = mesh->Indices();
        for (std::size_t i = 0; i < is.size(); i += 3) {
            // Runs before the indices are used, so a bad index ends the test instead of reading
            // past the vertex array.
            ASSERT_LT(std::max({is[i], is[i + 1], is[i + 2]}), vs.size());
            const Vec3 a = vs[is[i]].position, bb = vs[is[i + 1]].position, cc = vs[is[i + 2]].position;
            // For a triangle wound counter-clockwise as seen from outside, this product points
            // outwards. Its length is twice the area, so 0 reveals a collapsed triangle, such as a
            // sphere would have if its poles were built from full quads.
            const Vec3 face = glm::cross(bb - a, cc - a);
            ASSERT_GT(glm::length(face), 0.0f) << "degenerate triangle " << i / 3;
            // The renderer culls on this winding: the face normal must agree with the surface normal.
            ASSERT_GT(glm::dot(face, vs[is[i]].normal), 0.0f) << "triangle " << i / 3 << " wound inwards";
        }
    }
}

TEST(MeshTest, SphereAndCapsuleVerticesLieOnTheirSurfaces) {
    const auto sphere = Mesh::Sphere(2.0f, 12, 8);
    for (const Vertex& v : sphere->Vertices()) {
        ASSERT_NEAR(glm::length(v.position), 2.0f, 1e-4f);
        // Both vectors have unit length, so a product of 1 means that the normal points straight
        // away from the centre.
        ASSERT_NEAR(glm::dot(v.normal, glm::normalize(v.position)), 1.0f, 1e-4f);
    }
    // The height of 3 includes both caps. Half of it less the radius is 1.5 - 0.5 = 1, which is
    // where the straight core segment ends.
    const auto capsule = Mesh::Capsule(0.5f, 3.0f, 12, 4);
    for (const Vertex& v : capsule->Vertices()) {
        // Distance to the capsule's core segment (y from -1 to 1) is the radius.
        const Vec3 core{0.0f, std::clamp(v.position.y, -1.0f, 1.0f), 0.0f};
        // The one check covers caps and sides: between y = -1 and 1 the nearest core point is
        // level with the vertex, and beyond that it is the end of the core.
        ASSERT_NEAR(glm::distance(v.position, core), 0.5f, 1e-4f);
    }
}

TEST(MeshTest, HeightfieldNormalsFollowTheSlopeAndKeepColours) {
    HeightfieldDesc d = Slope();
    // Heights run from 0 to 2, so red runs from 0 to 1, and each vertex's colour can be checked
    // against its own height.
    d.colorOf = [](float h, Vec3) { return Color{h / 2.0f, 0.0f, 0.0f, 1.0f}; };
    const auto mesh = Mesh::Heightfield(d);
    // On a surface that rises 0.5 per unit of x, the normal leans back by the same 0.5. Border
    // vertices must match as well, although they have a neighbour on one side only.
    const Vec3 expected = glm::normalize(Vec3{-0.5f, 1.0f, 0.0f});
    for (const Vertex& v : mesh->Vertices()) {
        EXPECT_NEAR(glm::dot(v.normal, expected), 1.0f, 1e-5f);
        EXPECT_NEAR(v.color.r, v.position.y / 2.0f, 1e-6f);
        EXPECT_GE(v.uv.x, 0.0f);
        EXPECT_LE(v.uv.x, 1.0f);
    }
    // Row-major: the heights of row r sit at z = r * cellSize.
    EXPECT_FLOAT_EQ(mesh->Vertices()[d.columns * 2 + 1].position.z, 4.0f);
    // Index 3 * 2 + 1 = 7 is row 2, column 1, so x = 1 * 2 = 2. Swapping rows and columns would
    // exchange the two coordinates.
    EXPECT_FLOAT_EQ(mesh->Vertices()[d.columns * 2 + 1].position.x, 2.0f);
}

TEST(MeshTest, HeightfieldWithWrongHeightCountIsEmpty) {
    HeightfieldDesc d = Slope();
    // 11 heights remain where 3 * 4 = 12 are needed. The result is still a mesh object, just one
    // without triangles.
    d.heights.pop_back();
    EXPECT_EQ(Mesh::Heightfield(d)->TriangleCount(), 0u);
    d = Slope();
    // 1 * 12 matches the 12 heights that Slope supplies, so the count is right here. The mesh is
    // empty because a single column encloses no cell.
    d.columns = 1;
    d.rows = 12;
    EXPECT_EQ(Mesh::Heightfield(d)->TriangleCount(), 0u);
}

}  // namespace
}  // namespace engine
