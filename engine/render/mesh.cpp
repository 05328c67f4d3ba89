// mesh.cpp -- procedural shapes; every generator goes through MeshBuilder so winding stays consistent.
#include "engine/render/mesh.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Builds indexed triangle meshes for boxes, surfaces of revolution, planes and height grids. A
// generator adds vertices, keeps or recomputes the returned indices, joins them with triangles or
// quads, then builds. Vertex normals must point outwards, because they alone decide which way a
// triangle winds; callers may therefore pass corners in either order. Building moves both arrays
// into the finished mesh, whose constructor measures the bounds, so it has to be the last call on
// a builder.
class MeshBuilder {
public:
    // The normal may have any length except zero, since normalising a zero vector gives no usable
    // direction. The returned index is the vertex's position in insertion order, which the grid
    // shapes rely on when they compute indices instead of storing them.
    std::uint32_t Add(Vec3 position, Vec3 normal, Vec2 uv, Color color) {
        m_vertices.push_back({position, glm::normalize(normal), uv, color});
        return static_cast<std::uint32_t>(m_vertices.size() - 1);
    }
    /// Orients the triangle so its face normal agrees with the vertex normals; drops degenerate ones
    /// (the poles of a sphere produce them).
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Vec3 pa = m_vertices[a].position;
        const Vec3 face = glm::cross(m_vertices[b].position - pa, m_vertices[c].position - pa);
        // The squared length of the cross product is compared, so a triangle goes when that
        // product is shorter than 1e-7, an area below 5e-8. Its vertices stay in the mesh, which
        // keeps the indices already handed out valid.
        if (glm::dot(face, face) < 1e-14f) {
            return;
        }
        // The sum stands in for the average normal; only the sign of the dot product matters, so
        // it needs no scaling.
        const Vec3 normals = m_vertices[a].normal + m_vertices[b].normal + m_vertices[c].normal;
        if (glm::dot(face, normals) < 0.0f) {
            std::swap(b, c);
        }
        m_indices.insert(m_indices.end(), {a, b, c});
    }
    // The cut runs from a to c, so the choice of first corner picks the diagonal. Each half is
    // tested separately: where two corners coincide, one half is dropped and the other still
    // closes the surface.
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    std::shared_ptr<const Mesh> Build() {
        return std::make_shared<const Mesh>(std::move(m_vertices), std::move(m_indices));
    }

private:
    std::vector<Vertex> m_vertices;
    std::vector<std::uint32_t> m_indices;
};

/// Rows of a surface of revolution about y: for each row, a radius factor, a height and a normal's y/xz
/// split.
struct RevolutionRow {
    // Distance from the y axis in mesh units, already scaled by the shape's radius; 0 shrinks the
    // ring to a point.
    float radius;
    float y;
    float normalXz;  // radial share of the normal
    float normalY;
    float v;
};

// Joins each row's ring of vertices to the one before it, so rows must be listed in order along
// the surface. With 3 segments, two rows give 8 vertices and 3 quads.
void Revolve(MeshBuilder& builder, const std::vector<RevolutionRow>& rows, int segments, Color color) {
    std::vector<std::uint32_t> previous;
    for (const RevolutionRow& row : rows) {
        std::vector<std::uint32_t> current;
        // Runs one past the last segment: the closing vertex repeats the first position but has u
        // = 1 instead of 0. Sharing a single vertex would squeeze the whole texture backwards into
        // the last segment.
        for (int j = 0; j <= segments; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(segments);
            const float phi = u * 2.0f * math::Pi;
            const Vec3 radial{std::cos(phi), 0.0f, std::sin(phi)};
            const Vec3 normal = radial * row.normalXz + Vec3{0.0f, row.normalY, 0.0f};
            current.push_back(
                builder.Add(radial * row.radius + Vec3{0.0f, row.y, 0.0f}, normal, {u, row.v}, color));
        }
        if (!previous.empty()) {
            for (int j = 0; j < segments; ++j) {
                builder.Quad(previous[j], previous[j + 1], current[j + 1], current[j]);
            }
        }
        previous = std::move(current);
    }
}

// A flat cap facing up for normalY = 1 and down for -1; the same ring order serves both, as the
// builder flips the winding. It adds its own rim vertices because a side wall needs different
// normals there.
void Disc(MeshBuilder& builder, float radius, float y, float normalY, int segments, Color color) {
    const std::uint32_t centre = builder.Add({0.0f, y, 0.0f}, {0.0f, normalY, 0.0f}, {0.5f, 0.5f}, color);
    std::vector<std::uint32_t> ring;
    for (int j = 0; j <= segments; ++j) {
        const float phi = static_cast<float>(j) / static_cast<float>(segments) * 2.0f * math::Pi;
        const Vec3 p{std::cos(phi) * radius, y, std::sin(phi) * radius};
        ring.push_back(builder.Add(p, {0.0f, normalY, 0.0f},
                                   {0.5f + std::cos(phi) * 0.5f, 0.5f + std::sin(phi) * 0.5f}, color));
    }
    for (int j = 0; j < segments; ++j) {
        builder.Triangle(centre, ring[j], ring[j + 1]);
    }
}

}  // namespace

bool MeshBounds::Contains(Vec3 p, float slack) const {
    return p.x >= min.x - slack && p.y >= min.y - slack && p.z >= min.z - slack && p.x <= max.x + slack &&
           p.y <= max.y + slack && p.z <= max.z + slack;
}

Mesh::Mesh(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices)
    : m_vertices(std::move(vertices)), m_indices(std::move(indices)) {
    // Starting from the first vertex rather than from zero keeps the origin out of the box when
    // the mesh lies away from it. An empty mesh keeps the default bounds.
    if (!m_vertices.empty()) {
        m_bounds.min = m_bounds.max = m_vertices.front().position;
        for (const Vertex& v : m_vertices) {
            m_bounds.min = glm::min(m_bounds.min, v.position);
            m_bounds.max = glm::max(m_bounds.max, v.position);
        }
    }
}

std::shared_ptr<const Mesh> Mesh::Box(Vec3 size, Color color) {
    struct Face {
        Vec3 normal, u, v;  // cross(u, v) == normal
    };
    static constexpr Face Faces[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    const Vec3 half = size * 0.5f;
    MeshBuilder builder;
    for (const Face& f : Faces) {
        std::uint32_t corner[4];
        const Vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const float su[4] = {-1, 1, 1, -1};
        const float sv[4] = {-1, -1, 1, 1};
        for (int i = 0; i < 4; ++i) {
            // Each component of the sum is 1 or -1, then scaled by the half size. For size (2, 4,
            // 6), the first corner of the +x face is (1, -1, -1) * (1, 2, 3) = (1, -2, -3).
            const Vec3 p = (f.normal + f.u * su[i] + f.v * sv[i]) * half;
            corner[i] = builder.Add(p, f.normal, uvs[i], color);
        }
        builder.Quad(corner[0], corner[1], corner[2], corner[3]);
    }
    return builder.Build();
}

std::shared_ptr<const Mesh> Mesh::Cylinder(float radius, float height, int segments, Color color) {
    segments = std::max(segments, 3);
    const float h = height * 0.5f;
    MeshBuilder builder;
    Revolve(builder, {{radius, -h, 1.0f, 0.0f, 0.0f}, {radius, h, 1.0f, 0.0f, 1.0f}}, segments, color);
    Disc(builder, radius, h, 1.0f, segments, color);
    Disc(builder, radius, -h, -1.0f, segments, color);
    return builder.Build();
}

std::shared_ptr<const Mesh> Mesh::Sphere(float radius, int segments, int rings, Color color) {
    segments = std::max(segments, 3);
    // A single ring would leave only the two poles and no surface between them.
    rings = std::max(rings, 2);
    std::vector<RevolutionRow> rows;
    for (int i = 0; i <= rings; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(rings);
        // Runs from the top pole (0) to the bottom one (pi), so v = 0 is at the top. With 4 rings,
        // the second row sits at 45 degrees, about 0.707 * radius both out and up.
        const float theta = v * math::Pi;
        rows.push_back(
            {std::sin(theta) * radius, std::cos(theta) * radius, std::sin(theta), std::cos(theta), v});
    }
    MeshBuilder builder;
    Revolve(builder, rows, segments, color);
    return builder.Build();
}

std::shared_ptr<const Mesh> Mesh::Capsule(float radius, float height, int segments, int capRings,
                                          Color color) {
    segments = std::max(segments, 3);
    capRings = std::max(capRings, 1);
    // Height includes both caps: radius 0.5 and height 2 put the cap centres at y = 0.5 and -0.5.
    // A height below twice the radius gives 0, hence a plain sphere.
    const float offset = std::max(height * 0.5f - radius, 0.0f);
    std::vector<RevolutionRow> rows;
    for (int cap = 0; cap < 2; ++cap) {
        const float y = cap == 0 ? offset : -offset;
        for (int k = 0; k <= capRings; ++k) {
            // The upper cap covers 0 to pi/2 and the lower one pi/2 to pi. Both include the
            // equator row, and the band between those two rows is the straight wall.
            const float theta =
                (static_cast<float>(k) / static_cast<float>(capRings) + static_cast<float>(cap)) * math::Pi *
                0.5f;
            const float py = std::cos(theta) * radius + y;
            // Here v follows height, not angle. With radius 0.5 and height 2, the top (py = 1)
            // gets 0, the upper equator (py = 0.5) gets 0.25 and the bottom gets 1.
            rows.push_back({std::sin(theta) * radius, py, std::sin(theta), std::cos(theta),
                            0.5f - py / std::max(height, 2.0f * radius)});
        }
    }
    MeshBuilder builder;
    Revolve(builder, rows, segments, color);
    return builder.Build();
}

std::shared_ptr<const Mesh> Mesh::Plane(Vec2 size, int subdivisions, Color color) {
    subdivisions = std::max(subdivisions, 1);
    // Vertices per side, one more than the cells: 2 subdivisions make 9 vertices and 8 triangles.
    const int n = subdivisions + 1;
    MeshBuilder builder;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const Vec2 uv{static_cast<float>(c) / static_cast<float>(subdivisions),
                          static_cast<float>(r) / static_cast<float>(subdivisions)};
            builder.Add({(uv.x - 0.5f) * size.x, 0.0f, (uv.y - 0.5f) * size.y}, math::Up, uv, color);
        }
    }
    for (int r = 0; r < subdivisions; ++r) {
        for (int c = 0; c < subdivisions; ++c) {
            // Must match the row-by-row order in which the vertices were added; with n = 3, row 1
            // column 2 is index 5.
            const auto at = [n](int rr, int cc) { return static_cast<std::uint32_t>(rr * n + cc); };
            builder.Quad(at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c));
        }
    }
    return builder.Build();
}

std::shared_ptr<const Mesh> Mesh::Heightfield(const HeightfieldDesc& desc) {
    const int cols = desc.columns;
    const int rows = desc.rows;
    // Bad input yields an empty mesh, not null. Two columns and rows at least also keep the
    // divisors in the slope and uv calculations below from being zero.
    if (cols < 2 || rows < 2 ||
        desc.heights.size() != static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)) {
        return std::make_shared<const Mesh>(std::vector<Vertex>{}, std::vector<std::uint32_t>{});
    }
    const auto height = [&](int c, int r) {
        c = std::clamp(c, 0, cols - 1);
        r = std::clamp(r, 0, rows - 1);
        return desc.heights[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                            static_cast<std::size_t>(c)];
    };
    MeshBuilder builder;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Central differences, one-sided at the border.
            const int c0 = std::max(c - 1, 0), c1 = std::min(c + 1, cols - 1);
            const int r0 = std::max(r - 1, 0), r1 = std::min(r + 1, rows - 1);
            // Rise over run along x: heights 1 and 3 on either side with cellSize 2 give 2 / (2 *
            // 2) = 0.5. At the border the run is one cell. cellSize must not be zero.
            const float dx = (height(c1, r) - height(c0, r)) / (static_cast<float>(c1 - c0) * desc.cellSize);
            const float dz = (height(c, r1) - height(c, r0)) / (static_cast<float>(r1 - r0) * desc.cellSize);
            // Perpendicular to the slopes along x and z. The fixed y of 1 keeps it pointing up and
            // never zero length.
            const Vec3 normal = glm::normalize(Vec3{-dx, 1.0f, -dz});
            const float h = height(c, r);
            const Color color = desc.colorOf ? desc.colorOf(h, normal) : Color{};
            // The grid starts at the origin and extends along +x and +z, whereas Plane is centred.
            builder.Add({static_cast<float>(c) * desc.cellSize, h, static_cast<float>(r) * desc.cellSize},
                        normal,
                        {static_cast<float>(c) / static_cast<float>(cols - 1),
                         static_cast<float>(r) / static_cast<float>(rows - 1)},
                        color);
        }
    }
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < cols; ++c) {
            const auto at = [cols](int rr, int cc) { return static_cast<std::uint32_t>(rr * cols + cc); };
            // Cut along the (c + 1, r)-(c, r + 1) diagonal, as the physics terrain does: the ground drawn is
            // the ground stood on.
            builder.Quad(at(r, c + 1), at(r + 1, c + 1), at(r + 1, c), at(r, c));
        }
    }
    return builder.Build();
}

}  // namespace engine
