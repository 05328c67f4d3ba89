// collider.cpp -- collider components: registration with the physics world and shape parameters.
#include "engine/physics/collider.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_internal.h"

namespace engine {

using namespace physics_detail;

// Links collider components to the physics world and handles changes to their shape parameters.
// Enabling registers a collider, and disabling or destroying it unregisters it; in between,
// m_state points at its physics record. Setters store the value and then mark that record and
// structureDirty, leaving the rebuild to the physics side, while GetBounds asks for a Sync before
// it reads the shape. Without a record a setter changes just the stored field.
// TerrainData::SampleHeight stands apart: it reads the height grid directly and needs no physics
// world.
Collider::~Collider() {
    if (PhysicsWorld* physics = GetWorld().GetService<PhysicsWorld>()) {
        Impl& impl = physics->Internal();
        if (m_state) {
            impl.Unregister(*this);
        }
        // Ignored pairs hold raw collider pointers and are purged even if the collider has no
        // state, since a pair left behind would point at a destroyed object.
        std::erase_if(impl.ignoredPairs, [this](const PairKey& k) { return k.a == this || k.b == this; });
    }
}

void Collider::OnEnable() {
    GetPhysics(GetWorld()).Internal().Register(*this);
}

void Collider::OnDisable() {
    // The physics service may be absent here, so it's looked up and tested for null.
    if (PhysicsWorld* physics = GetWorld().GetService<PhysicsWorld>()) {
        physics->Internal().Unregister(*this);
    }
}

void Collider::OnLayerChanged() {
    // Queries read the cached layer, and broadphase pairs were accepted under the old one: resync now.
    if (m_state) {
        m_state->layer = Layer();
        m_state->dirty = true;
        if (m_state->body) {
            m_state->body->dirty = true;
        }
        GetPhysics(GetWorld()).Internal().structureDirty = true;
    }
}

void Collider::MarkShapeDirty() {
    if (m_state) {
        m_state->shapeDirty = true;
        m_state->dirty = true;
        GetPhysics(GetWorld()).Internal().structureDirty = true;
    }
}

void Collider::SetIsTrigger(bool trigger) {
    if (trigger == m_isTrigger) {
        return;
    }
    m_isTrigger = trigger;
    MarkShapeDirty();
}

void Collider::SetMaterial(PhysicsMaterial material) {
    m_material = material;
    if (m_state) {
        // A material doesn't alter geometry, so shapeDirty stays untouched; the collider and its
        // body are marked instead.
        m_state->dirty = true;
        if (m_state->body) {
            m_state->body->dirty = true;
        }
        GetPhysics(GetWorld()).Internal().structureDirty = true;
    }
}

Rigidbody* Collider::AttachedRigidbody() const {
    for (const Transform* t = &GetTransform(); t; t = t->Parent()) {
        for (Rigidbody* rb : t->GetObject().GetComponents<Rigidbody>()) {
            if (rb->IsActiveAndEnabled()) {
                return rb;
            }
        }
    }
    return nullptr;
}

Bounds Collider::GetBounds() const {
    Bounds b;
    b.center = GetTransform().Position();
    // Wheels are answered first, from their own centre and radius, so their bounds need neither a
    // state nor a Sync.
    if (const auto* wheel = dynamic_cast<const WheelCollider*>(this)) {
        b.center = GetTransform().TransformPoint(wheel->Center());
        b.extents = Vec3{wheel->Radius()};
        return b;
    }
    if (!m_state) {
        return b;
    }
    Impl& impl = GetPhysics(GetWorld()).Internal();
    // Applies pending changes so the box reflects the latest setters. The state and its shape are
    // tested after this call, before they're used.
    impl.Sync(false);
    if (!m_state || !m_state->shape) {
        return b;
    }
    btVector3 lo, hi;
    m_state->shape->getAabb(impl.ShapeWorldTransform(*m_state), lo, hi);
    b.center = ToVec((lo + hi) * 0.5f);
    b.extents = ToVec((hi - lo) * 0.5f);
    return b;
}

void BoxCollider::SetCenter(Vec3 c) {
    m_center = c;
    MarkShapeDirty();
}
void BoxCollider::SetSize(Vec3 s) {
    m_size = s;
    MarkShapeDirty();
}
void SphereCollider::SetCenter(Vec3 c) {
    m_center = c;
    MarkShapeDirty();
}
void SphereCollider::SetRadius(float r) {
    m_radius = r;
    MarkShapeDirty();
}
void CapsuleCollider::SetCenter(Vec3 c) {
    m_center = c;
    MarkShapeDirty();
}
void CapsuleCollider::SetRadius(float r) {
    m_radius = r;
    MarkShapeDirty();
}
void CapsuleCollider::SetHeight(float h) {
    m_height = h;
    MarkShapeDirty();
}
void CapsuleCollider::SetDirection(int axis) {
    // Out-of-range axes are pulled to the nearest valid one: -1 becomes 0 and 5 becomes 2.
    m_direction = std::clamp(axis, 0, 2);
    MarkShapeDirty();
}
void MeshCollider::SetMesh(std::shared_ptr<const CollisionMesh> mesh) {
    m_mesh = std::move(mesh);
    MarkShapeDirty();
}
void MeshCollider::SetConvex(bool convex) {
    m_convex = convex;
    MarkShapeDirty();
}
void TerrainCollider::SetData(std::shared_ptr<const TerrainData> data) {
    m_data = std::move(data);
    MarkShapeDirty();
}

float TerrainData::SampleHeight(float x, float z) const {
    const int n = resolution;
    if (n < 2 || heights.size() < static_cast<std::size_t>(n * n) || size.x <= 0.0f || size.z <= 0.0f) {
        return 0.0f;
    }
    // Converts to grid units: x = 3 on a size of 10 with 5 samples gives 0.3 * 4 = 1.2, which is
    // cell 1 with u = 0.2.
    const float fx = std::clamp(x / size.x, 0.0f, 1.0f) * static_cast<float>(n - 1);
    const float fz = std::clamp(z / size.z, 0.0f, 1.0f) * static_cast<float>(n - 1);
    // At the far edge fx equals n - 1. Capping the cell at n - 2 gives u = 1 there and keeps the
    // neighbour at ix + 1 inside the grid.
    const int ix = std::min(static_cast<int>(fx), n - 2);
    const int iz = std::min(static_cast<int>(fz), n - 2);
    const float u = fx - static_cast<float>(ix), v = fz - static_cast<float>(iz);
    auto h = [&](int dx, int dz) {
        return heights[static_cast<std::size_t>((iz + dz) * n + ix + dx)] * size.y;
    };
    // Same split as the collision grid: each cell is cut along its (1,0)-(0,1) diagonal.
    if (u + v <= 1.0f) {
        return h(0, 0) + (h(1, 0) - h(0, 0)) * u + (h(0, 1) - h(0, 0)) * v;
    }
    // The far triangle is measured back from corner (1,1). Where u + v = 1 both formulas give
    // h(1,0) * u + h(0,1) * v, so the surface has no step along the diagonal.
    return h(1, 1) + (h(0, 1) - h(1, 1)) * (1.0f - u) + (h(1, 0) - h(1, 1)) * (1.0f - v);
}

}  // namespace engine
