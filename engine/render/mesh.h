// mesh.h -- immutable triangle meshes with normals, UVs and vertex colours, and the procedural shapes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/math/math.h"

namespace engine {

struct Vertex {
    Vec3 position{0.0f};
    Vec3 normal{0.0f, 1.0f, 0.0f};
    Vec2 uv{0.0f};
    Color color;
};

/// Axis-aligned box of a mesh in its own space, as min and max corners (physics bounds are centre/extents).
struct MeshBounds {
    Vec3 min{0.0f};
    Vec3 max{0.0f};
    Vec3 Center() const { return (min + max) * 0.5f; }
    Vec3 Size() const { return max - min; }
    bool Contains(Vec3 p, float slack = 1e-4f) const;
};

/// Heights on a grid of columns (x) by rows (z), row-major, spaced cellSize apart; the grid starts at the
/// local origin and grows along +x and +z.
struct HeightfieldDesc {
    int columns = 2;
    int rows = 2;
    float cellSize = 1.0f;
    std::vector<float> heights;
    /// Colour of a vertex from its height and normal; white when empty.
    std::function<Color(float height, Vec3 normal)> colorOf;
};

/// Triangles are wound so that cross(b - a, c - a) points along the outward normal.
class Mesh {
public:
    Mesh(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices);

    const std::vector<Vertex>& Vertices() const { return m_vertices; }
    const std::vector<std::uint32_t>& Indices() const { return m_indices; }
    std::size_t TriangleCount() const { return m_indices.size() / 3; }
    const MeshBounds& GetBounds() const { return m_bounds; }

    /// Centred on the origin.
    static std::shared_ptr<const Mesh> Box(Vec3 size = Vec3{1.0f}, Color color = {});
    /// Along y, centred on the origin, with caps.
    static std::shared_ptr<const Mesh> Cylinder(float radius = 0.5f, float height = 2.0f, int segments = 24,
                                                Color color = {});
    static std::shared_ptr<const Mesh> Sphere(float radius = 0.5f, int segments = 24, int rings = 16,
                                              Color color = {});
    /// Along y, centred on the origin; height is the whole length including both caps (at least 2 * radius).
    static std::shared_ptr<const Mesh> Capsule(float radius = 0.5f, float height = 2.0f, int segments = 24,
                                               int capRings = 8, Color color = {});
    /// In the xz plane facing +y, centred on the origin, split into subdivisions x subdivisions quads.
    static std::shared_ptr<const Mesh> Plane(Vec2 size = Vec2{10.0f}, int subdivisions = 1, Color color = {});
    /// Empty when the description's heights do not match columns x rows (or fewer than 2 x 2).
    static std::shared_ptr<const Mesh> Heightfield(const HeightfieldDesc& desc);

private:
    std::vector<Vertex> m_vertices;
    std::vector<std::uint32_t> m_indices;
    MeshBounds m_bounds;
};

}  // namespace engine
