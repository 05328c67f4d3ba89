// collider.h -- collision shapes on objects: box, sphere, capsule, triangle mesh and heightfield terrain.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/physics/physics_types.h"

namespace engine {

class Rigidbody;
class PhysicsWorld;
namespace physics_detail {
struct ColliderState;
struct Access;
}  // namespace physics_detail

/// Base of every collider. A collider belongs to the Rigidbody on its object or nearest parent (its shapes
/// join that body's compound); without one it is static. Size follows the transform's lossy scale; the
/// layer is the owning object's.
class Collider : public Component {
public:
    ~Collider() override;

    bool IsTrigger() const { return m_isTrigger; }
    void SetIsTrigger(bool trigger);
    const PhysicsMaterial& Material() const { return m_material; }
    void SetMaterial(PhysicsMaterial material);
    int Layer() const { return GetObject().Layer(); }
    /// The enabled Rigidbody on this object or the nearest parent that has one; null when static.
    Rigidbody* AttachedRigidbody() const;
    /// World-space box around the collider (empty at the object's position while it is disabled).
    Bounds GetBounds() const;

protected:
    void OnEnable() final;
    void OnDisable() final;
    void OnLayerChanged() final;
    /// Call after a shape parameter changed; the physics world rebuilds the shape before its next use.
    void MarkShapeDirty();

private:
    friend struct physics_detail::Access;
    bool m_isTrigger = false;
    PhysicsMaterial m_material;
    physics_detail::ColliderState* m_state = nullptr;  // owned by the physics world while enabled
};

class BoxCollider : public Collider {
public:
    Vec3 Center() const { return m_center; }
    void SetCenter(Vec3 c);
    /// Full edge lengths in local units.
    Vec3 Size() const { return m_size; }
    void SetSize(Vec3 s);

private:
    Vec3 m_center{0.0f};
    Vec3 m_size{1.0f};
};

class SphereCollider : public Collider {
public:
    Vec3 Center() const { return m_center; }
    void SetCenter(Vec3 c);
    /// Scaled by the largest axis of the lossy scale.
    float Radius() const { return m_radius; }
    void SetRadius(float r);

private:
    Vec3 m_center{0.0f};
    float m_radius = 0.5f;
};

class CapsuleCollider : public Collider {
public:
    Vec3 Center() const { return m_center; }
    void SetCenter(Vec3 c);
    float Radius() const { return m_radius; }
    void SetRadius(float r);
    /// Total height including both caps; never shorter than the diameter.
    float Height() const { return m_height; }
    void SetHeight(float h);
    /// Axis of the capsule in local space: 0 = x, 1 = y, 2 = z.
    int Direction() const { return m_direction; }
    void SetDirection(int axis);

private:
    Vec3 m_center{0.0f};
    float m_radius = 0.5f;
    float m_height = 2.0f;
    int m_direction = 1;
};

/// Triangles in the object's local space; shared between colliders.
struct CollisionMesh {
    std::vector<Vec3> vertices;
    /// Three indices per triangle.
    std::vector<std::uint32_t> indices;
};

class MeshCollider : public Collider {
public:
    const std::shared_ptr<const CollisionMesh>& Mesh() const { return m_mesh; }
    void SetMesh(std::shared_ptr<const CollisionMesh> mesh);
    /// Convex colliders use the hull of the vertices; only they may move on a non-kinematic body (a concave
    /// mesh on one is treated as its hull).
    bool Convex() const { return m_convex; }
    void SetConvex(bool convex);

private:
    std::shared_ptr<const CollisionMesh> m_mesh;
    bool m_convex = false;
};

/// A square grid of heights over the terrain object's local x/z plane, starting at its origin.
struct TerrainData {
    /// Samples per side (at least 2).
    int resolution = 2;
    /// Extent in x and z; y is the height of a sample value of 1.
    Vec3 size{1.0f, 1.0f, 1.0f};
    /// resolution * resolution normalised heights (0..1), row by row along z: heights[z * resolution + x].
    std::vector<float> heights;

    /// Interpolated local height at local (x, z), clamped to the grid.
    float SampleHeight(float x, float z) const;
};

class TerrainCollider : public Collider {
public:
    const std::shared_ptr<const TerrainData>& Data() const { return m_data; }
    void SetData(std::shared_ptr<const TerrainData> data);

private:
    std::shared_ptr<const TerrainData> m_data;
};

}  // namespace engine
