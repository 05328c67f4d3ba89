// physics_world.cpp -- the Bullet world behind PhysicsWorld: registration, syncing, stepping, events,
// queries.
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_internal.h"

namespace engine {

using namespace physics_detail;

namespace {

// Mirrors the engine's colliders and rigidbodies into a Bullet world and turns Bullet's results
// back into transforms, events and query hits. Changes on the engine side mostly just set dirty
// flags, and Sync later rebuilds shapes, then bodies, then applies properties and poses. Step runs
// Sync, applies drag and wheel forces, advances Bullet, writes poses back and finally compares
// contact pairs with the previous step to send enter and exit events. Queries call Sync without
// poses, so a transform moved since the last step is in general not seen until the next one. The
// pointers stored on Bullet objects and shapes lead from a Bullet result back to the collider.
constexpr float MaxQueryDistance = 100000.0f;
// Caps the points stored for one collider pair in ScanContacts. The pair's map entry is made
// before the cap is tested, so further points are dropped without affecting whether the pair
// counts as touching.
constexpr int MaxContactsPerPair = 8;

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Counts the ancestors: 0 for a root, 2 for a grandchild. Sync sorts bodies by this number so that
// WriteBack handles a parent before its descendants; in the other order, moving the parent would
// carry along a child whose world pose had already been written.
int Depth(const Transform& t) {
    int d = 0;
    for (const Transform* p = t.Parent(); p; p = p->Parent()) {
        ++d;
    }
    return d;
}

/// Broadphase pairs: layers, ignored pairs, and which kinds of objects interact at all.
class PairFilter : public btOverlapFilterCallback {
public:
    explicit PairFilter(const Impl& impl) : m_impl(impl) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        const auto* e0 = static_cast<const CollisionEntry*>(o0->getUserPointer());
        const auto* e1 = static_cast<const CollisionEntry*>(o1->getUserPointer());
        // An object without an entry cannot be traced to a collider, so it takes part in no pairs.
        if (!e0 || !e1) {
            return false;
        }
        return m_impl.ObjectsMayCollide(*e0, *e1);
    }

private:
    const Impl& m_impl;
};

}  // namespace

namespace physics_detail {

Impl::Impl(World& w) : world(w) {
    config = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    dynamics = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                         config.get());
    dynamics->setGravity(ToBt(gravity));
    // Bullet asks the filter when two bounding boxes first overlap and then keeps the accepted
    // pair in its cache. A later change of layers or ignored pairs therefore has no effect on
    // cached pairs until the objects are removed and added again.
    filter = std::make_unique<PairFilter>(*this);
    dynamics->getPairCache()->setOverlapFilterCallback(filter.get());
    // Bullet would refresh the bounds of every object each step, and re-filing an unchanged static box moves
    // it between broadphase trees with a fresh pair search: static colliders sleep and are refreshed only
    // when they move (Sync), bodies and triggers while they are active.
    dynamics->setForceUpdateAllAabbs(false);
    // Each row is the bit mask of layers that one layer collides with, so at the start everything
    // meets everything.
    for (auto& row : layerCollides) {
        row = AllLayers;
    }
}

Impl::~Impl() {
    // Joints go first because their constraints refer to the bodies, and static objects go while
    // the bodies still exist, since RemoveStatic may wake bodies nearby. Clearing the joint's
    // state pointer keeps the component from reaching into freed memory.
    for (auto& js : joints) {
        UnlinkJoint(*js);
        Access::State(*js->joint) = nullptr;
    }
    for (auto& cs : colliders) {
        RemoveStatic(*cs);
    }
    for (auto& bs : bodies) {
        if (bs->inWorld) {
            dynamics->removeRigidBody(bs->body.get());
        }
    }
}

// Marks the colliders at and below this transform for a fresh SyncCollider, which looks up the
// attached body again. It is used when a body appears or goes, because that changes which body the
// colliders below belong to. The work itself waits for the next Sync.
void Impl::MarkSubtreeDirty(Transform& t) {
    for (Collider* c : t.GetObject().GetComponentsInChildren<Collider>(true)) {
        if (ColliderState* cs = Access::State(*c)) {
            cs->dirty = true;
        }
    }
    structureDirty = true;
}

// Creates the bookkeeping for a collider but no Bullet shape or object yet; those follow in Sync
// once structureDirty is seen. A second call for a registered collider does nothing.
void Impl::Register(Collider& c) {
    if (Access::State(c)) {
        return;
    }
    auto cs = std::make_unique<ColliderState>();
    cs->collider = &c;
    if (dynamic_cast<BoxCollider*>(&c)) {
        cs->kind = ShapeKind::Box;
    } else if (dynamic_cast<SphereCollider*>(&c)) {
        cs->kind = ShapeKind::Sphere;
    } else if (dynamic_cast<CapsuleCollider*>(&c)) {
        cs->kind = ShapeKind::Capsule;
    } else if (dynamic_cast<MeshCollider*>(&c)) {
        cs->kind = ShapeKind::Mesh;
    } else if (dynamic_cast<TerrainCollider*>(&c)) {
        cs->kind = ShapeKind::Terrain;
    }
    // A wheel matches none of the shape types above, so it keeps the default kind and is listed
    // here for the wheel passes in Step.
    if (auto* wheel = dynamic_cast<WheelCollider*>(&c)) {
        wheels.push_back(wheel);
    }
    Access::State(c) = cs.get();
    colliders.push_back(std::move(cs));
    structureDirty = true;
}

void Impl::Unregister(Collider& c) {
    ColliderState* cs = Access::State(c);
    if (!cs) {
        return;
    }
    // Exit events go out while the collider is still registered, so handlers see both sides
    // intact. Handlers run game code that may unregister this same collider, which is why the
    // state is fetched again afterwards instead of using the old pointer.
    DropPairsOf(&c);
    cs = Access::State(c);  // exit handlers may not unregister it again, but be safe
    if (!cs) {
        return;
    }
    RemoveStatic(*cs);
    DetachFromBody(*cs);
    std::erase(wheels, dynamic_cast<WheelCollider*>(&c));
    // The component's pointer is cleared before erase_if destroys the state it points to.
    Access::State(c) = nullptr;
    std::erase_if(colliders, [cs](const auto& p) { return p.get() == cs; });
    structureDirty = true;
}

// Creates the body with an empty compound and a provisional inertia of 1 on each axis. RebuildBody
// later supplies the real shapes, mass properties and pose and puts the body into the world.
// Colliders already registered below it are marked so that they move from static objects into this
// body.
void Impl::Register(Rigidbody& r) {
    if (Access::State(r)) {
        return;
    }
    auto bs = std::make_unique<BodyState>();
    bs->rb = &r;
    bs->entry.kind = EntryKind::Body;
    bs->entry.body = bs.get();
    bs->compound = std::make_unique<btCompoundShape>(true);
    // Bullet treats zero mass as immovable, which is what a kinematic body needs.
    const float mass = r.IsKinematic() ? 0.0f : r.Mass();
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, bs->compound.get(), btVector3(1, 1, 1));
    bs->body = std::make_unique<btRigidBody>(info);
    bs->body->setUserPointer(&bs->entry);
    Access::State(r) = bs.get();
    bodies.push_back(std::move(bs));
    // The new body sits at the end of the list whatever its depth, so the parent-first order must
    // be restored before the next write-back.
    orderDirty = true;
    MarkSubtreeDirty(r.GetTransform());
}

void Impl::Unregister(Rigidbody& r) {
    BodyState* bs = Access::State(r);
    if (!bs) {
        return;
    }
    // The colliders stay registered and become static (or join a parent's body) at the next sync.
    for (auto& cs : colliders) {
        // This matches solid children, triggers and wheels alike, since all of them hold the body
        // pointer. The pointers must be cleared here because the state is freed below, and a
        // collider's entry would otherwise lead PairFilter to freed memory.
        if (cs->body == bs) {
            cs->body = nullptr;
            cs->entry.body = nullptr;
            cs->childIndex = -1;
            cs->dirty = true;
        }
    }
    // A constraint must leave before its body does, since the solver would otherwise follow a
    // pointer to a body that no longer exists.
    for (auto& js : joints) {
        if (js->a == bs->body.get() || js->b == bs->body.get()) {
            UnlinkJoint(*js);
        }
    }
    if (bs->inWorld) {
        dynamics->removeRigidBody(bs->body.get());
    }
    Access::State(r) = nullptr;
    std::erase_if(bodies, [bs](const auto& p) { return p.get() == bs; });
    MarkSubtreeDirty(r.GetTransform());
}

// Finds the objects whose bounding boxes come within 5 cm of this one and activates the sleeping
// dynamic bodies among them. The slack matters because a resting body may be separated from its
// support by a small gap. The callback returns true to continue the search after each object.
void Impl::WakeBodiesAround(const btCollisionObject& object) {
    struct Waker : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* proxy) override {
            // upcast gives null for plain collision objects, which is how static colliders and
            // triggers are passed over.
            auto* body = btRigidBody::upcast(static_cast<btCollisionObject*>(proxy->m_clientObject));
            if (body && !body->isStaticOrKinematicObject() && !body->isActive()) {
                body->activate(true);
            }
            return true;
        }
    } waker;
    btVector3 lo, hi;
    object.getCollisionShape()->getAabb(object.getWorldTransform(), lo, hi);
    const btVector3 slack(0.05f, 0.05f, 0.05f);
    broadphase->aabbTest(lo - slack, hi + slack, waker);
}

// Takes the collider's own collision object out of the world and frees it. AddStatic calls it
// before making a new object, so it must accept a collider that has none, or one that was not
// added.
void Impl::RemoveStatic(ColliderState& cs) {
    if (cs.object && cs.inWorld) {
        // Sleeping bodies do not notice a static collider leaving from under them: wake those around it.
        if (!cs.isTrigger) {
            WakeBodiesAround(*cs.object);
        }
        dynamics->removeCollisionObject(cs.object.get());
    }
    cs.inWorld = false;
    cs.object.reset();
}

// Removes the collider from its body's lists. Losing a solid child leaves the compound out of
// date, so the body is marked for a rebuild; losing a trigger does not, because triggers have
// objects of their own.
void Impl::DetachFromBody(ColliderState& cs) {
    if (!cs.body) {
        return;
    }
    BodyState& bs = *cs.body;
    if (std::erase(bs.children, &cs)) {
        bs.dirty = true;
    }
    std::erase(bs.triggers, &cs);
    cs.body = nullptr;
    cs.entry.body = nullptr;
    cs.childIndex = -1;
}

// TransformPoint applies the object's scale to localCenter, so BuildShape must store the centre
// unscaled while baking the scale into the shape itself. A centre of (0, 1, 0) under a scale of 2
// ends up 2 units above the object.
btTransform Impl::ShapeWorldTransform(const ColliderState& cs) const {
    const Transform& t = cs.collider->GetTransform();
    return btTransform(ToBt(t.Rotation()), ToBt(t.TransformPoint(cs.localCenter)));
}

// Bullet places a body by its centre of mass, while the engine places it by the object's origin.
// With an object at (5, 0, 0), no rotation and com (0, 1, 0), the body sits at (5, 1, 0), and
// WriteBack subtracts the same offset to return to (5, 0, 0). Only rotation is applied to com, not
// scale.
btTransform Impl::BodyWorldTransform(const BodyState& bs) const {
    const Transform& t = bs.rb->GetTransform();
    const Quat rot = t.Rotation();
    return btTransform(ToBt(rot), ToBt(t.Position() + rot * bs.com));
}

// Builds the Bullet shape with the world scale baked in and records the scale and dynamic flag it
// was built for, which SyncCollider compares later. Unusable mesh or terrain data leaves the shape
// null, and the callers then skip the collider. The volume stored here is a weight for sharing out
// mass and finding the centre of mass.
void Impl::BuildShape(ColliderState& cs, Vec3 scale, bool forDynamic) {
    // A triangle mesh shape points at meshInterface, so the shape is released first.
    cs.shape.reset();
    cs.meshInterface.reset();
    const Vec3 s = glm::abs(scale);
    const float maxS = std::max({s.x, s.y, s.z});
    Collider& c = *cs.collider;
    switch (cs.kind) {
        case ShapeKind::None:
            break;
        case ShapeKind::Box: {
            auto& box = static_cast<BoxCollider&>(c);
            // Half extents are kept at 1 mm or more, so a size of zero or a negative size still
            // gives a valid box.
            const Vec3 half = glm::max(glm::abs(box.Size()) * s * 0.5f, Vec3{0.001f});
            cs.localCenter = box.Center();
            auto shape = std::make_unique<btBoxShape>(ToBt(half));
            // The margin is limited to half the thinnest half extent, or it would use up a thin
            // box. A size of (2, 0.1, 2) has half extents (1, 0.05, 1), so the margin is 0.025
            // rather than 0.04.
            shape->setMargin(std::min(0.04f, 0.5f * std::min({half.x, half.y, half.z})));
            cs.shape = std::move(shape);
            cs.volume = 8.0f * half.x * half.y * half.z;
            break;
        }
        case ShapeKind::Sphere: {
            auto& sphere = static_cast<SphereCollider&>(c);
            // A sphere cannot be stretched, so the largest axis scale sets its radius: a radius of
            // 0.5 under scale (1, 3, 2) becomes 1.5.
            const float r = std::max(0.001f, std::abs(sphere.Radius()) * maxS);
            cs.localCenter = sphere.Center();
            cs.shape = std::make_unique<btSphereShape>(r);
            cs.volume = 4.0f / 3.0f * math::Pi * r * r * r;
            break;
        }
        case ShapeKind::Capsule: {
            auto& cap = static_cast<CapsuleCollider&>(c);
            const int axis = std::clamp(cap.Direction(), 0, 2);
            // The radius follows the larger scale of the two axes across the capsule, and the
            // height follows the axis along it. With direction 1, radius 0.5, height 2 and scale
            // (1, 1.5, 2), r is 1, h is 3 and the cylinder part is 1.
            const float radialScale = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
            const float r = std::max(0.001f, std::abs(cap.Radius()) * radialScale);
            // The height includes both round caps, so it cannot be less than 2r; a shorter setting
            // collapses to a sphere with a cylinder length of 0. Bullet expects just the cylinder
            // part.
            const float h = std::max(2.0f * r, std::abs(cap.Height()) * s[axis]);
            const float cylinder = h - 2.0f * r;
            cs.localCenter = cap.Center();
            if (axis == 0) {
                cs.shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
            } else if (axis == 2) {
                cs.shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
            } else {
                cs.shape = std::make_unique<btCapsuleShape>(r, cylinder);
            }
            cs.volume = math::Pi * r * r * (cylinder + 4.0f / 3.0f * r);
            break;
        }
        case ShapeKind::Mesh: {
            auto& meshCollider = static_cast<MeshCollider&>(c);
            cs.localCenter = Vec3{0.0f};
            const auto& mesh = meshCollider.Mesh();
            if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3) {
                break;
            }
            btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
            for (Vec3 v : mesh->vertices) {
                lo.setMin(ToBt(v * s));
                hi.setMax(ToBt(v * s));
            }
            const btVector3 ext = hi - lo;
            // The mesh's volume is approximated by its scaled bounding box, with a tiny minimum so
            // that a flat mesh does not get a weight of zero.
            cs.volume = std::max(1e-6f, ext.x() * ext.y() * ext.z());
            // Bullet's triangle mesh shape is meant for objects that do not move under forces, so
            // a mesh on a dynamic body becomes a convex hull even when Convex is off. Hollows in
            // such a mesh are filled in.
            if (meshCollider.Convex() || forDynamic) {
                auto hull = std::make_unique<btConvexHullShape>();
                for (Vec3 v : mesh->vertices) {
                    // Passing false puts off the bounds update, which is then done once after the
                    // last point instead of once per vertex.
                    hull->addPoint(ToBt(v), false);
                }
                hull->recalcLocalAabb();
                hull->setLocalScaling(ToBt(s));
                hull->setMargin(0.01f);
                cs.shape = std::move(hull);
            } else {
                cs.meshVertices.clear();
                for (Vec3 v : mesh->vertices) {
                    cs.meshVertices.insert(cs.meshVertices.end(), {v.x, v.y, v.z});
                }
                const std::size_t triangles = mesh->indices.size() / 3;
                // Indices left over after the last full triangle are cut off, so 7 indices give 2
                // triangles from the first 6. The clamp below keeps a bad index from reading
                // outside the vertex array.
                cs.meshIndices.assign(mesh->indices.begin(), mesh->indices.begin() + triangles * 3);
                for (int& i : cs.meshIndices) {
                    i = std::clamp(i, 0, static_cast<int>(mesh->vertices.size()) - 1);
                }
                // The interface keeps pointers into meshIndices and meshVertices rather than
                // copies. Both vectors must stay unchanged for as long as the shape is in use.
                cs.meshInterface = std::make_unique<btTriangleIndexVertexArray>(
                    static_cast<int>(triangles), cs.meshIndices.data(), 3 * static_cast<int>(sizeof(int)),
                    static_cast<int>(mesh->vertices.size()), cs.meshVertices.data(),
                    3 * static_cast<int>(sizeof(btScalar)));
                auto shape = std::make_unique<btBvhTriangleMeshShape>(cs.meshInterface.get(), true);
                shape->setLocalScaling(ToBt(s));
                cs.shape = std::move(shape);
            }
            break;
        }
        case ShapeKind::Terrain: {
            auto& terrain = static_cast<TerrainCollider&>(c);
            const auto& data = terrain.Data();
            if (!data || data->resolution < 2 ||
                data->heights.size() < static_cast<std::size_t>(data->resolution * data->resolution)) {
                break;
            }
            const int n = data->resolution;
            // Bullet reads the heights through a pointer, so this array belongs to the collider
            // state and must live as long as the shape.
            cs.terrainHeights.resize(static_cast<std::size_t>(n * n));
            float lo = math::Infinity, hi = -math::Infinity;
            for (std::size_t i = 0; i < cs.terrainHeights.size(); ++i) {
                const float h = data->heights[i] * data->size.y;
                cs.terrainHeights[i] = h;
                lo = std::min(lo, h);
                hi = std::max(hi, h);
            }
            if (hi - lo < 1e-4f) {
                hi = lo + 1e-4f;  // a flat field still needs a thickness for its bounds
            }
            auto shape = std::make_unique<btHeightfieldTerrainShape>(n, n, cs.terrainHeights.data(), 1.0f, lo,
                                                                     hi, 1, PHY_FLOAT, false);
            // n samples span n - 1 cells. With 3 samples over a width of 100, the step is 0.5 and
            // the local scaling is 50 per cell; dividing by n would make the terrain too small.
            const float step = 1.0f / static_cast<float>(n - 1);
            shape->setLocalScaling(btVector3(data->size.x * step * s.x, s.y, data->size.z * step * s.z));
            shape->buildAccelerator();
            cs.shape = std::move(shape);
            // Bullet centres a heightfield on the middle of its bounds, while the terrain's data
            // starts at a corner. This offset brings the two together, using the same lo and hi
            // that were given to the shape.
            cs.localCenter = Vec3{data->size.x * 0.5f, 0.5f * (lo + hi), data->size.z * 0.5f};
            cs.volume = data->size.x * data->size.z * std::max(hi, 1e-3f);
            break;
        }
    }
    if (cs.shape) {
        // Resolve and ResolveShape read this pointer to get from a shape inside a compound back to
        // its collider.
        cs.shape->setUserPointer(&cs);
    }
    cs.builtScale = scale;
    cs.builtForDynamic = forDynamic;
    cs.shapeDirty = false;
}

// Gives a collider its own collision object, used for static colliders and for triggers, including
// triggers on bodies. Without a shape it stops after removing the old object, so the collider is
// then absent from the world.
void Impl::AddStatic(ColliderState& cs) {
    RemoveStatic(cs);
    if (!cs.shape) {
        return;
    }
    cs.object = std::make_unique<btCollisionObject>();
    cs.object->setCollisionShape(cs.shape.get());
    cs.object->setWorldTransform(ShapeWorldTransform(cs));
    cs.object->setFriction(cs.collider->Material().friction);
    cs.object->setRestitution(cs.collider->Material().restitution);
    cs.entry.collider = &cs;
    cs.entry.kind = cs.isTrigger ? EntryKind::Trigger : EntryKind::Static;
    // A trigger's entry names its body so that ObjectsMayCollide can keep the two apart and can
    // see that a moving side is involved. A static collider has no body to name.
    cs.entry.body = cs.isTrigger ? cs.body : nullptr;
    cs.object->setUserPointer(&cs.entry);
    if (cs.isTrigger) {
        cs.object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // A trigger has to stay active, because Bullet refreshes the bounds of active objects only
        // in this setup and may skip pairs in which both sides sleep.
        cs.object->setActivationState(DISABLE_DEACTIVATION);
    } else {
        cs.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        // Asleep, like Bullet's own static bodies: pairs with sleeping bodies are not re-tested every step.
        cs.object->forceActivationState(ISLAND_SLEEPING);
    }
    dynamics->addCollisionObject(cs.object.get(), btBroadphaseProxy::DefaultFilter,
                                 btBroadphaseProxy::AllFilter);
    cs.inWorld = true;
}

// Brings one collider in line with its component and decides where it lives: a wheel has no
// object, a trigger or a collider without a body gets its own, and a solid collider on a body
// becomes a child of the compound. It marks bodies dirty instead of rebuilding them, so several
// changed colliders cost one rebuild in Sync.
void Impl::SyncCollider(ColliderState& cs) {
    Collider& c = *cs.collider;
    cs.dirty = false;
    cs.layer = c.Layer();
    cs.isTrigger = c.IsTrigger();
    cs.version = c.GetTransform().Version();
    Rigidbody* rb = c.AttachedRigidbody();
    BodyState* target = rb ? Access::State(*rb) : nullptr;
    // This affects how meshes are built: under a kinematic body or as a trigger a mesh may keep
    // its triangles, while a dynamic body needs the hull.
    const bool dynamicTarget = target && !rb->IsKinematic() && !cs.isTrigger;
    const Vec3 scale = c.GetTransform().LossyScale();
    if (cs.shapeDirty || scale != cs.builtScale || dynamicTarget != cs.builtForDynamic) {
        BuildShape(cs, scale, dynamicTarget);
        if (cs.body) {
            // The compound holds a plain pointer to the shape that was just replaced, so the body
            // must be rebuilt before it is used again.
            cs.body->dirty = true;
        }
    }
    if (cs.kind == ShapeKind::None) {
        // Wheels: no shape, but they remember their body so the step can drive it.
        DetachFromBody(cs);
        RemoveStatic(cs);
        cs.body = target;
        return;
    }
    if (cs.isTrigger || !target) {
        DetachFromBody(cs);
        cs.body = cs.isTrigger ? target : nullptr;
        if (cs.body) {
            cs.body->triggers.push_back(&cs);
        }
        AddStatic(cs);
        return;
    }
    RemoveStatic(cs);
    if (cs.body != target) {
        DetachFromBody(cs);
        cs.body = target;
        target->children.push_back(&cs);
    }
    target->dirty = true;
}

// Applies the settings that can change without rebuilding the body. Sync calls it when propsDirty
// is set, and RebuildBody calls it once the mass is in place, because Bullet stores gravity as a
// force computed from the mass.
void Impl::ApplyBodyProps(BodyState& bs) {
    Rigidbody& rb = *bs.rb;
    btRigidBody& body = *bs.body;
    body.setGravity(rb.UseGravity() && !rb.IsKinematic() ? ToBt(gravity) : btVector3(0, 0, 0));
    // Bullet's damping stays at zero since Step applies the drag itself; with both, bodies would
    // be slowed twice.
    body.setDamping(0.0f, 0.0f);
    const std::uint32_t k = rb.Constraints();
    // A factor of 0 removes motion along that axis and 1 leaves it alone, so FreezePositionY gives
    // (1, 0, 1).
    body.setLinearFactor(btVector3((k & FreezePositionX) ? 0.0f : 1.0f, (k & FreezePositionY) ? 0.0f : 1.0f,
                                   (k & FreezePositionZ) ? 0.0f : 1.0f));
    body.setAngularFactor(btVector3((k & FreezeRotationX) ? 0.0f : 1.0f, (k & FreezeRotationY) ? 0.0f : 1.0f,
                                    (k & FreezeRotationZ) ? 0.0f : 1.0f));
    bs.propsDirty = false;
}

// Makes the compound, centre of mass, inertia and flags anew and puts the body back into the world
// at its object's pose. The body is taken out first so that Bullet sorts it by its new flags and
// searches for its pairs again. The child shapes must be up to date, which is why Sync handles
// colliders before bodies.
void Impl::RebuildBody(BodyState& bs) {
    Rigidbody& rb = *bs.rb;
    const bool kinematic = rb.IsKinematic();
    btRigidBody& body = *bs.body;
    // The velocities are read now and restored at the end for a dynamic body, so adding or
    // removing a collider does not stop it.
    const btVector3 v = body.getLinearVelocity();
    const btVector3 w = body.getAngularVelocity();
    if (bs.inWorld) {
        dynamics->removeRigidBody(&body);
        bs.inWorld = false;
    }
    const Transform& t = rb.GetTransform();
    const Quat objRot = t.Rotation();
    const Vec3 objPos = t.Position();

    // Centre of mass: the volume-weighted centre of the shapes unless set.
    float totalVolume = 0.0f;
    Vec3 centroid{0.0f};
    for (ColliderState* cs : bs.children) {
        if (!cs->shape) {
            continue;
        }
        // The position is taken back into the object's axes by rotation alone, so the result is in
        // world units with the scale already included.
        const Vec3 local = math::Inverse(objRot) * (ToVec(ShapeWorldTransform(*cs).getOrigin()) - objPos);
        centroid += local * cs->volume;
        totalVolume += cs->volume;
    }
    if (totalVolume > 0.0f) {
        // As an example, volume 1 at x = 0 and volume 3 at x = 4 give a centre at x = 3. Without
        // any volume the centroid stays at the object's origin.
        centroid /= totalVolume;
    }
    bs.com = Access::CenterOfMass(rb).value_or(centroid);

    bs.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(bs.children.size()));
    const Quat invRot = math::Inverse(objRot);
    const Vec3 comWorld = objPos + objRot * bs.com;
    glm::mat3 inertia(0.0f);
    const float mass = std::max(rb.Mass(), 1e-7f);
    int index = 0;
    for (ColliderState* cs : bs.children) {
        // Children without a shape are left out of the compound, so their index stays -1 and the
        // later ones move up. The position in the children list is therefore not the compound
        // index, and Resolve goes through the shape's user pointer instead.
        cs->childIndex = -1;
        if (!cs->shape) {
            continue;
        }
        const btTransform shapePose = ShapeWorldTransform(*cs);
        const Vec3 relPos = invRot * (ToVec(shapePose.getOrigin()) - comWorld);
        const Quat relRot = invRot * ToQuat(shapePose.getRotation());
        bs.compound->addChildShape(btTransform(ToBt(relRot), ToBt(relPos)), cs->shape.get());
        cs->childIndex = index++;
        // Mass is shared out by volume. Of a mass of 8, a child with volume 1 out of 4 gets 2.
        const float m = totalVolume > 0.0f ? mass * cs->volume / totalVolume : 0.0f;
        btVector3 li(0, 0, 0);
        // Other shapes, such as triangle meshes, do not supply a usable inertia of their own, so
        // they contribute just the offset term below.
        if (cs->shape->isConvex() || cs->shape->isCompound()) {
            cs->shape->calculateLocalInertia(m, li);
        }
        const glm::mat3 r = glm::mat3_cast(relRot);
        const glm::mat3 local =
            r * glm::mat3(glm::vec3(li.x(), 0, 0), glm::vec3(0, li.y(), 0), glm::vec3(0, 0, li.z())) *
            glm::transpose(r);
        // The parallel axis theorem moves the child's inertia to the common centre of mass. A mass
        // of 1 at (3, 0, 0) adds nothing about x and 9 about both y and z.
        const glm::mat3 parallel =
            m * (glm::dot(relPos, relPos) * glm::mat3(1.0f) - glm::outerProduct(relPos, relPos));
        inertia += local + parallel;
    }
    // Bullet takes inertia as three values along the body's axes, so the off-diagonal terms are
    // dropped.
    Vec3 diag{inertia[0][0], inertia[1][1], inertia[2][2]};
    if (index == 0) {
        // Without shapes, a tenth of the mass is used, which equals a solid ball of radius 0.5.
        // The minimum below prevents a division by zero when Bullet inverts the values.
        diag = Vec3{mass * 0.1f};
    }
    diag = glm::max(diag, Vec3{1e-5f});
    bs.inertia = Access::Inertia(rb).value_or(diag);

    body.setCollisionShape(bs.compound.get());
    if (kinematic) {
        body.setMassProps(0.0f, btVector3(0, 0, 0));
        // The flags come after setMassProps because a mass of zero makes Bullet set the static
        // flag. The kinematic flag must replace it, or the body would be added as a static object.
        body.setCollisionFlags((body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                               ~btCollisionObject::CF_STATIC_OBJECT);
        body.setActivationState(DISABLE_DEACTIVATION);
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        body.setMassProps(mass, ToBt(bs.inertia));
        body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        if (body.getActivationState() == DISABLE_DEACTIVATION) {
            // Bullet's ordinary setter ignores changes once deactivation is disabled, so a body
            // that was kinematic needs the forced call before it can fall asleep again.
            body.forceActivationState(ACTIVE_TAG);
        }
        body.setLinearVelocity(v);
        body.setAngularVelocity(w);
    }
    // Without this flag, adding the body to the world would overwrite its gravity with the
    // world's, and UseGravity would have no effect.
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body.setSleepingThresholds(0.1f, 0.1f);
    body.updateInertiaTensor();
    const Collider* first = bs.children.empty() ? nullptr : bs.children.front()->collider;
    // A Bullet body has one friction and one restitution for the whole compound, so the first
    // child's material stands for all children.
    body.setFriction(first ? first->Material().friction : 0.6f);
    body.setRestitution(first ? first->Material().restitution : 0.0f);
    const btTransform pose = BodyWorldTransform(bs);
    body.setWorldTransform(pose);
    // With both poses equal, a kinematic body shows no movement for this rebuild, and Bullet
    // derives no velocity from it.
    body.setInterpolationWorldTransform(pose);
    dynamics->addRigidBody(&body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    bs.inWorld = true;
    bs.kinematicInWorld = kinematic;
    ApplyBodyProps(bs);
    body.activate(true);
    bs.comDirty = false;
    // The recorded versions match the poses just used. Otherwise Sync would take them for outside
    // moves and teleport or rebuild the body again.
    bs.version = t.Version();
    for (ColliderState* cs : bs.children) {
        cs->version = cs->collider->GetTransform().Version();
    }
    bs.dirty = false;
}

// Moves the centre of mass without a rebuild, leaving the object where it is. The children shift
// by -delta inside the compound and the body's origin by +delta in world axes, so the two cancel
// for each shape. If com goes from (0, 0, 0) to (0, -1, 0), a child at the origin moves to (0, 1,
// 0) while the body drops by 1.
void Impl::ShiftCenterOfMass(BodyState& bs) {
    bs.comDirty = false;
    const std::optional<Vec3>& want = Access::CenterOfMass(*bs.rb);
    if (bs.dirty || !want || !bs.compound) {
        return;  // a rebuild takes the setting as it is
    }
    const Vec3 delta = *want - bs.com;
    bs.com = *want;
    if (delta == Vec3{0.0f}) {
        return;
    }
    // Children sit relative to the centre of mass in the body's axes.
    for (int i = 0; i < bs.compound->getNumChildShapes(); ++i) {
        btTransform t = bs.compound->getChildTransform(i);
        t.setOrigin(t.getOrigin() - ToBt(delta));
        bs.compound->updateChildTransform(i, t, false);
    }
    bs.compound->recalculateLocalAabb();
    btRigidBody& body = *bs.body;
    const btVector3 shift = body.getWorldTransform().getBasis() * ToBt(delta);
    btTransform pose = body.getWorldTransform();
    pose.setOrigin(pose.getOrigin() + shift);
    body.setWorldTransform(pose);
    btTransform interp = body.getInterpolationWorldTransform();
    interp.setOrigin(interp.getOrigin() + shift);
    body.setInterpolationWorldTransform(interp);
    if (!bs.rb->IsKinematic()) {
        // The object keeps its motion; the new centre moves as that point of the body did.
        body.setLinearVelocity(body.getLinearVelocity() + body.getAngularVelocity().cross(shift));
    }
    body.activate(true);
    dynamics->updateSingleAabb(&body);
}

// Moves a body to where its object's transform was put from outside. The velocity is left alone,
// so a dynamic body goes on moving after the jump. The bounds are refreshed here so that the
// broadphase knows the new place at once.
void Impl::TeleportBody(BodyState& bs) {
    btRigidBody& body = *bs.body;
    const btTransform pose = BodyWorldTransform(bs);
    body.setWorldTransform(pose);
    if (!bs.rb->IsKinematic()) {
        // Kinematic bodies keep the previous pose so Bullet derives the velocity that pushes others.
        body.setInterpolationWorldTransform(pose);
    }
    body.activate(true);
    dynamics->updateSingleAabb(&body);
    bs.version = bs.rb->GetTransform().Version();
}

// Carries out all pending changes. With poses true, as in Step, it also looks for moved
// transforms; with false, as in queries, it handles structural and property changes only. The
// order matters: the pose scan can raise structureDirty, colliders can mark bodies dirty, and
// triggers follow last, once their bodies are in place.
void Impl::Sync(bool poses) {
    if (orderDirty) {
        for (auto& bs : bodies) {
            bs->depth = Depth(bs->rb->GetTransform());
        }
        std::stable_sort(bodies.begin(), bodies.end(),
                         [](const auto& a, const auto& b) { return a->depth < b->depth; });
        orderDirty = false;
    }
    if (poses) {
        for (auto& cs : colliders) {
            ColliderState& c = *cs;
            if (c.dirty) {
                continue;
            }
            const std::uint64_t v = c.collider->GetTransform().Version();
            if (v == c.version) {
                continue;
            }
            c.version = v;
            const Vec3 scale = c.collider->GetTransform().LossyScale();
            Rigidbody* rb = c.collider->AttachedRigidbody();
            // A different scale needs a new shape and a different body needs a new home, so both
            // go through SyncCollider. Otherwise just the pose has changed, and the cheaper paths
            // below are enough.
            if (scale != c.builtScale || (rb ? Access::State(*rb) : nullptr) != c.body) {
                c.dirty = true;
                structureDirty = true;
                continue;
            }
            if (c.object && !c.body) {
                if (!c.isTrigger) {
                    WakeBodiesAround(*c.object);  // what rested on it, before it moves away
                }
                c.object->setWorldTransform(ShapeWorldTransform(c));
                dynamics->updateSingleAabb(c.object.get());
            } else if (c.body && c.childIndex >= 0 && &c.collider->GetObject() != &c.body->rb->GetObject()) {
                c.body->dirty = true;  // a child collider moved relative to its body
                structureDirty = true;
            }
        }
    }
    if (structureDirty) {
        // Cleared before the work starts, so that a flag raised during the rebuilds is kept for
        // the next Sync.
        structureDirty = false;
        for (auto& cs : colliders) {
            if (cs->dirty || cs->shapeDirty) {
                SyncCollider(*cs);
            }
        }
        for (auto& bs : bodies) {
            // The second test catches a body whose kinematic setting has changed since it was
            // added, as mass, flags and activation all depend on it.
            if (bs->dirty || bs->kinematicInWorld != bs->rb->IsKinematic()) {
                RebuildBody(*bs);
            }
        }
    }
    for (auto& bs : bodies) {
        if (bs->comDirty) {
            ShiftCenterOfMass(*bs);
        }
        if (bs->propsDirty) {
            ApplyBodyProps(*bs);
        }
        // A body that was just rebuilt has recorded its current version, so it is not moved a
        // second time here.
        if (poses && bs->rb->GetTransform().Version() != bs->version) {
            TeleportBody(*bs);
        }
    }
    if (poses) {
        UpdateTriggerPoses();
    }
}

// Triggers on bodies have separate objects that Bullet does not move with the body, so they are
// placed by hand from their transforms. Step calls this again after WriteBack, so that queries
// after the step find them at the new poses.
void Impl::UpdateTriggerPoses() {
    for (auto& bs : bodies) {
        for (ColliderState* cs : bs->triggers) {
            if (cs->object) {
                cs->object->setWorldTransform(ShapeWorldTransform(*cs));
                dynamics->updateSingleAabb(cs->object.get());
                cs->version = cs->collider->GetTransform().Version();
            }
        }
    }
}

bool Impl::PairAllowed(ColliderState* a, ColliderState* b) const {
    if (!LayersCollide(a->layer, b->layer)) {
        return false;
    }
    return ignoredPairs.empty() || !ignoredPairs.count(MakeKey(a->collider, b->collider));
}

// Applies the rules to whole objects: a trigger pair needs at least one side with a body, and a
// solid pair needs at least one dynamic body, so two kinematic bodies do not collide. After that,
// one allowed pair of colliders is enough to let both objects through. ScanContacts checks the
// individual pairs again before it reports them.
bool Impl::ObjectsMayCollide(const CollisionEntry& a, const CollisionEntry& b) const {
    if (a.body && a.body == b.body) {
        return false;  // a body never meets its own triggers
    }
    const bool trigger = a.kind == EntryKind::Trigger || b.kind == EntryKind::Trigger;
    if (trigger) {
        if (!a.body && !b.body) {
            return false;
        }
    } else {
        const bool aDynamic = a.kind == EntryKind::Body && !a.body->rb->IsKinematic();
        const bool bDynamic = b.kind == EntryKind::Body && !b.body->rb->IsKinematic();
        if (!aDynamic && !bDynamic) {
            return false;
        }
    }
    // Runs fn on each child of a body, or on the single collider of any other object, and stops at
    // the first true. A body without children yields false and meets nothing.
    auto forEach = [](const CollisionEntry& e, auto&& fn) {
        if (e.kind == EntryKind::Body) {
            for (ColliderState* cs : e.body->children) {
                if (fn(cs)) {
                    return true;
                }
            }
            return false;
        }
        return fn(e.collider);
    };
    return forEach(a, [&](ColliderState* ca) {
        return forEach(b, [&](ColliderState* cb) { return PairAllowed(ca, cb); });
    });
}

// Finds the collider behind a Bullet result. Static objects and triggers stand for one collider,
// so the index, which may be a triangle number for a mesh, is ignored for them. For a body it
// picks the compound child, and an index that is missing or out of range falls back to the first.
ColliderState* Impl::Resolve(const btCollisionObject* obj, int childIndex) const {
    const auto* e = obj ? static_cast<const CollisionEntry*>(obj->getUserPointer()) : nullptr;
    if (!e) {
        return nullptr;
    }
    if (e->kind != EntryKind::Body) {
        return e->collider;
    }
    const btCompoundShape& compound = *e->body->compound;
    if (compound.getNumChildShapes() == 0) {
        return nullptr;
    }
    if (childIndex < 0 || childIndex >= compound.getNumChildShapes()) {
        childIndex = 0;
    }
    return static_cast<ColliderState*>(compound.getChildShape(childIndex)->getUserPointer());
}

// Prefers the shape that was actually touched, since contact tests hand over the child shape
// itself. A shape without a user pointer falls back to the object and index.
ColliderState* Impl::ResolveShape(const btCollisionObject* obj, const btCollisionShape* shape,
                                  int index) const {
    if (shape && shape->getUserPointer()) {
        return static_cast<ColliderState*>(shape->getUserPointer());
    }
    return Resolve(obj, index);
}

bool Impl::Accept(const ColliderState* cs, const QueryFilter& f) const {
    // For layer 2 and the default mask, the shift brings the cleared bit to the front and the
    // collider is rejected. The cheap tests come before the walk up the hierarchy.
    if (!cs || cs->kind == ShapeKind::None || !((f.layerMask >> cs->layer) & 1u)) {
        return false;
    }
    if (cs->isTrigger) {
        const bool hit = f.triggers == QueryTriggerInteraction::UseGlobal
                             ? queriesHitTriggers
                             : f.triggers == QueryTriggerInteraction::Collide;
        if (!hit) {
            return false;
        }
    }
    if (f.ignoreBody && cs->body && cs->body->rb == f.ignoreBody) {
        return false;
    }
    return !(f.ignoreHierarchy && cs->collider->GetTransform().IsChildOf(*f.ignoreHierarchy));
}

// A coarse test made once per object, before any shape is tested. For a body it does not look at
// layers or triggers, since these can differ between children; Accept decides on those for each
// hit.
bool Impl::AcceptObject(const btCollisionObject* obj, const QueryFilter& f) const {
    const auto* e = static_cast<const CollisionEntry*>(obj->getUserPointer());
    if (!e) {
        return false;
    }
    if (e->kind == EntryKind::Body) {
        // Every collider of a body sits on the body's object or below it: an ignored body object skips them
        // all; otherwise each child is checked as it is hit.
        const Rigidbody& rb = *e->body->rb;
        return !(f.ignoreBody == &rb ||
                 (f.ignoreHierarchy && rb.GetTransform().IsChildOf(*f.ignoreHierarchy)));
    }
    return Accept(e->collider, f);
}

// Copies the simulated poses to the transforms and undoes the centre-of-mass offset. Sleeping
// dynamic bodies are skipped, so their transforms and versions stay as they were. The new versions
// are recorded at once; without that, the next Sync would treat the engine's own writes as moves
// from outside.
void Impl::WriteBack() {
    for (auto& bsPtr : bodies) {
        BodyState& bs = *bsPtr;
        Transform& t = bs.rb->GetTransform();
        if (bs.rb->IsKinematic()) {
            // A kinematic body's transform is written only when a move was requested, and the
            // request is then used up. In other cases the transform is what drives the body.
            if (bs.movePosition || bs.moveRotation) {
                const btTransform& pose = bs.body->getWorldTransform();
                const Quat rot = ToQuat(pose.getRotation());
                t.SetPositionAndRotation(ToVec(pose.getOrigin()) - rot * bs.com, rot);
                bs.movePosition.reset();
                bs.moveRotation.reset();
            }
        } else if (bs.body->isActive()) {
            const btTransform& pose = bs.body->getWorldTransform();
            const Quat rot = ToQuat(pose.getRotation());
            t.SetPositionAndRotation(ToVec(pose.getOrigin()) - rot * bs.com, rot);
        } else {
            continue;
        }
        bs.version = t.Version();
        for (ColliderState* cs : bs.children) {
            cs->version = cs->collider->GetTransform().Version();
        }
    }
    // Wheels and other shapeless colliders under moved bodies.
    for (WheelCollider* w : wheels) {
        if (ColliderState* cs = Access::State(*w)) {
            cs->version = w->GetTransform().Version();
        }
    }
}

// Runs one fixed step. Sync comes first so that Bullet starts from the current scene, forces are
// applied before the simulation, and events come last because handlers may change, disable or
// destroy objects while they run.
void Impl::Step(float dt) {
    Sync(true);
    SyncJoints();
    for (auto& bsPtr : bodies) {
        BodyState& bs = *bsPtr;
        btRigidBody& body = *bs.body;
        Rigidbody& rb = *bs.rb;
        if (rb.IsKinematic()) {
            if (bs.movePosition || bs.moveRotation) {
                const btTransform current = body.getWorldTransform();
                const Quat rot = bs.moveRotation.value_or(ToQuat(current.getRotation()));
                const Vec3 pos =
                    bs.movePosition ? *bs.movePosition + rot * bs.com : ToVec(current.getOrigin());
                // Just the world pose is set, not the interpolation pose. Bullet takes the
                // difference between the two over the step as the body's velocity, which lets a
                // moving platform push and carry what it touches.
                body.setWorldTransform(btTransform(ToBt(rot), ToBt(pos)));
            }
            continue;
        }
        // Recorded before drag and before the sleep test, so ScanContacts also has correct values
        // for a body that is woken during this step.
        bs.preStepVelocity = ToVec(body.getLinearVelocity());
        bs.preStepAngularVelocity = ToVec(body.getAngularVelocity());
        bs.preStepCom = ToVec(body.getCenterOfMassPosition());
        if (!body.isActive()) {
            continue;
        }
        // The game's drag: a division per step, independent of Bullet's exponential damping.
        if (rb.Drag() > 0.0f) {
            // A drag of 1 with dt 0.02 turns a speed of 10 into 10 / 1.02, about 9.8. Dividing
            // cannot reverse the direction, however large the drag or the step.
            body.setLinearVelocity(body.getLinearVelocity() / (1.0f + rb.Drag() * dt));
        }
        if (rb.AngularDrag() > 0.0f) {
            body.setAngularVelocity(body.getAngularVelocity() / (1.0f + rb.AngularDrag() * dt));
        }
    }
    // Wheels: cast first, then drive, so each knows how many wheels share its body's load.
    std::map<const BodyState*, std::pair<int, int>> grounded;  // grounded, and of those locked by brakes
    for (WheelCollider* w : wheels) {
        w->CastGround();
        if (w->IsGrounded()) {
            if (ColliderState* cs = Access::State(*w); cs && cs->body) {
                auto& counts = grounded[cs->body];
                ++counts.first;
                counts.second += w->WillLock(dt) ? 1 : 0;
            }
        }
    }
    for (WheelCollider* w : wheels) {
        ColliderState* cs = Access::State(*w);
        // A wheel without a body counts as zero. For a body with no grounded wheels, the lookup
        // adds an entry of two zeros, so the wheel still receives valid counts.
        const auto counts = cs && cs->body ? grounded[cs->body] : std::pair<int, int>{0, 0};
        w->ApplyForces(dt, counts.first, counts.second);
    }
    // With 0 substeps Bullet advances exactly once by dt, without its own clock or interpolation.
    // The poses read afterwards are therefore the simulated ones.
    dynamics->stepSimulation(dt, 0, dt);
    // Transforms are written before events are sent, so handlers see objects where the step left
    // them.
    WriteBack();
    UpdateTriggerPoses();
    ScanContacts();
}

// Collects the touching pairs of this step and compares them with those of the last one: new keys
// become enter events and missing keys exit events. Several manifolds can belong to one pair, as
// with compounds and meshes, and the map merges them under one key.
void Impl::ScanContacts() {
    std::map<PairKey, PairContact> now;
    const int count = dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0) {
            continue;
        }
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            ColliderState* c0 = Resolve(m->getBody0(), pt.m_index0);
            ColliderState* c1 = Resolve(m->getBody1(), pt.m_index1);
            if (!c0 || !c1 || c0 == c1 || !PairAllowed(c0, c1)) {
                continue;
            }
            const bool trigger = c0->isTrigger || c1->isTrigger;
            // Bullet also keeps points with a small gap between the surfaces. A trigger requires
            // real overlap, while for solid pairs such points count, so a body resting just above
            // the floor does not flicker between enter and exit.
            if (trigger && pt.getDistance() > 0.0f) {
                continue;
            }
            const PairKey key = MakeKey(c0->collider, c1->collider);
            PairContact& pc = now[key];
            pc.trigger = trigger;
            if (!trigger && static_cast<int>(pc.points.size()) < MaxContactsPerPair) {
                // Bullet's normal points from body1 to body0; store it as seen from key.a.
                const bool aIs0 = key.a == c0->collider;
                ContactPoint cp;
                cp.point = ToVec(aIs0 ? pt.getPositionWorldOnA() : pt.getPositionWorldOnB());
                cp.normal = ToVec(pt.m_normalWorldOnB) * (aIs0 ? 1.0f : -1.0f);
                cp.separation = pt.getDistance();
                cp.thisCollider = key.a;
                cp.otherCollider = key.b;
                pc.points.push_back(cp);
            }
        }
    }

    // Events hold references that can be tested instead of plain pointers, because a handler for
    // an earlier event may destroy a collider named in a later one.
    struct Event {
        bool enter;
        bool trigger;
        Ref<Collider> a, b;
        std::vector<ContactPoint> points;
        Vec3 relativeVelocity;
    };
    // Velocities from before the step: the solver has already stopped what just hit.
    auto velocityAt = [](ColliderState* cs, Vec3 p) {
        const BodyState* bs = cs->body;
        // The recorded values are filled in for dynamic bodies only. A kinematic body uses
        // Bullet's derived velocity, which contacts do not alter, and static colliders count as
        // standing still.
        if (!bs || cs->isTrigger || bs->rb->IsKinematic()) {
            return bs && !cs->isTrigger ? ToVec(bs->body->getVelocityInLocalPoint(
                                              ToBt(p) - bs->body->getCenterOfMassPosition()))
                                        : Vec3{0.0f};
        }
        // The velocity of a point is that of the centre plus the share due to spin, so a body
        // turning on the spot still has speed at its edge.
        return bs->preStepVelocity + glm::cross(bs->preStepAngularVelocity, p - bs->preStepCom);
    };
    std::vector<Event> events;
    for (auto& [key, pc] : now) {
        if (!contacts.count(key)) {
            Vec3 rel{0.0f};
            if (!pc.trigger) {
                ColliderState* sa = Access::State(*key.a);
                ColliderState* sb = Access::State(*key.b);
                const Vec3 at =
                    pc.points.empty() ? key.a->GetTransform().Position() : pc.points.front().point;
                // If a falls at (0, -5, 0) onto a static b, the result is 0 minus that, (0, 5, 0):
                // seen from a, the floor comes up at 5.
                rel = velocityAt(sb, at) - velocityAt(sa, at);
            }
            events.push_back({true, pc.trigger, key.a, key.b, pc.points, rel});
        }
    }
    for (auto& [key, pc] : contacts) {
        if (!now.count(key)) {
            events.push_back({false, pc.trigger, key.a, key.b, pc.points, Vec3{0.0f}});
        }
    }
    // The new set is stored before any handler runs. If a handler disables a collider, DropPairsOf
    // then works on the current pairs, and an exit already queued here is not sent again since its
    // pair is gone from the set.
    contacts = std::move(now);

    for (Event& e : events) {
        Collider* a = e.a.Get();
        Collider* b = e.b.Get();
        if (!a || !b) {
            continue;
        }
        if (e.enter && !contacts.count(MakeKey(a, b))) {
            continue;  // an earlier handler separated them (disabled or destroyed one side)
        }
        DeliverPairEvent(*a, *b, e.enter, e.trigger, e.points, e.relativeVelocity);
    }
}

}  // namespace physics_detail

namespace physics_detail {

namespace {

// Calls the handlers of one object. The component list is copied into references first, because a
// handler may add or remove components, which would upset a loop over the live list. Each
// component is checked again right before its call, so one that was disabled by an earlier handler
// gets nothing.
void DeliverTo(Object& target, Collider& other, bool enter, bool trigger,
               const std::vector<ContactPoint>& pointsFromSelf, Vec3 relativeVelocity) {
    std::vector<Ref<Component>> recipients;
    for (const auto& c : target.Components()) {
        recipients.emplace_back(c.get());
    }
    Collision collision;
    if (!trigger) {
        collision.collider = &other;
        collision.rigidbody = other.AttachedRigidbody();
        collision.transform = &other.GetTransform();
        collision.object = &other.GetObject();
        collision.contacts = pointsFromSelf;
        collision.relativeVelocity = relativeVelocity;
    }
    for (const Ref<Component>& ref : recipients) {
        Component* c = ref.Get();
        if (!c || !c->IsActiveAndEnabled()) {
            continue;
        }
        if (trigger) {
            enter ? c->OnTriggerEnter(other) : c->OnTriggerExit(other);
        } else {
            enter ? c->OnCollisionEnter(collision) : c->OnCollisionExit(collision);
        }
    }
}

// Tells the collider's own object and then, if the body sits on a different object, that one too.
// A hit on a limb thus reaches both the limb and the character that owns the body.
void DeliverSide(Collider& self, Collider& other, bool enter, bool trigger,
                 const std::vector<ContactPoint>& points, Vec3 relativeVelocity) {
    Object& own = self.GetObject();
    // No events while the world is torn down: their recipients may already be gone.
    if (own.IsDestroyed() || own.GetWorld().IsTearingDown()) {
        return;
    }
    Rigidbody* body = self.AttachedRigidbody();
    Ref<Collider> selfRef(self), otherRef(other);
    DeliverTo(own, other, enter, trigger, points, relativeVelocity);
    if (body && &body->GetObject() != &own && selfRef && otherRef && !body->GetObject().IsDestroyed()) {
        DeliverTo(body->GetObject(), other, enter, trigger, points, relativeVelocity);
    }
}

// Produces the other side's view of the contacts: normals are reversed and the two colliders
// swapped, while point and separation are the same from both sides.
std::vector<ContactPoint> Flip(const std::vector<ContactPoint>& points) {
    std::vector<ContactPoint> out = points;
    for (ContactPoint& p : out) {
        p.normal = -p.normal;
        std::swap(p.thisCollider, p.otherCollider);
    }
    return out;
}

}  // namespace

// Informs a first and then b, with contacts and relative velocity turned round for b. If the
// handlers of a destroy either collider, b hears nothing of this event.
void DeliverPairEvent(Collider& a, Collider& b, bool enter, bool trigger,
                      const std::vector<ContactPoint>& pointsFromA, Vec3 relativeVelocityOfBSeenFromA) {
    Ref<Collider> aRef(a), bRef(b);
    DeliverSide(a, b, enter, trigger, pointsFromA, relativeVelocityOfBSeenFromA);
    if (aRef && bRef) {
        DeliverSide(b, a, enter, trigger, Flip(pointsFromA), -relativeVelocityOfBSeenFromA);
    }
}

// Sends exit events for the pairs of a collider that is leaving. The pairs are taken out of the
// map before the first handler runs, since handlers may change the map themselves and would
// invalidate the iterator.
void Impl::DropPairsOf(Collider* c) {
    std::vector<std::pair<PairKey, PairContact>> dropped;
    for (auto it = contacts.begin(); it != contacts.end();) {
        if (it->first.a == c || it->first.b == c) {
            dropped.emplace_back(it->first, std::move(it->second));
            it = contacts.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, pc] : dropped) {
        DeliverPairEvent(*key.a, *key.b, false, pc.trigger, pc.points, Vec3{0.0f});
    }
}

}  // namespace physics_detail

// ---- queries ----

namespace {

struct RayHits : btCollisionWorld::RayResultCallback {
    RayHits(const Impl& impl, const QueryFilter& f, btVector3 from, btVector3 to, bool closest)
        : m_impl(impl), m_filter(f), m_from(from), m_to(to), m_closest(closest) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!m_impl.AcceptObject(obj, m_filter)) {
            return false;
        }
        // Bullet's GJK ray cast loses precision on large boxes (floors hundreds of metres wide): standalone
        // boxes get an exact slab test instead.
        const auto* entry = static_cast<const CollisionEntry*>(obj->getUserPointer());
        if (entry->kind != EntryKind::Body &&
            obj->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            // The test runs inside the broadphase filter, and returning false then stops Bullet
            // from testing the box again. Because this callback is const, hits is mutable and the
            // fraction is lowered through a cast.
            SlabTest(*obj, entry->collider);
            return false;
        }
        return true;
    }
    // Clips the ray against the box's three pairs of faces in the box's own axes. For a half
    // extent of 1 and a ray from x = -5 to x = 5, o is -5 and d is 10, so it enters at 0.4 and
    // leaves at 0.6. The hit fraction is 0.4, and the normal points towards -x, back at the
    // origin.
    void SlabTest(const btCollisionObject& obj, ColliderState* cs) const {
        const auto* box = static_cast<const btBoxShape*>(obj.getCollisionShape());
        const btVector3 half = box->getHalfExtentsWithMargin();
        const btTransform inv = obj.getWorldTransform().inverse();
        const btVector3 o = inv * m_from;
        const btVector3 d = inv.getBasis() * (m_to - m_from);
        float tMin = -BT_LARGE_FLOAT, tMax = BT_LARGE_FLOAT;
        int axis = -1;
        for (int i = 0; i < 3; ++i) {
            // A ray parallel to these faces cannot be divided by its zero component. It misses if
            // it starts outside them, and otherwise this axis sets no limit.
            if (std::abs(d[i]) < 1e-12f) {
                if (o[i] < -half[i] || o[i] > half[i]) {
                    return;
                }
                continue;
            }
            float t0 = (-half[i] - o[i]) / d[i];
            float t1 = (half[i] - o[i]) / d[i];
            if (t0 > t1) {
                std::swap(t0, t1);
            }
            // The ray is inside the box only after entering all three slabs, so the latest entry
            // counts, and its axis gives the face that was hit.
            if (t0 > tMin) {
                tMin = t0;
                axis = i;
            }
            tMax = std::min(tMax, t1);
        }
        if (axis < 0 || tMin > tMax || tMin < 0.0f || tMin > m_closestHitFraction) {
            return;  // missed, starts inside, or beyond what was already found
        }
        btVector3 n(0, 0, 0);
        n[axis] = d[axis] > 0.0f ? -1.0f : 1.0f;
        hits.push_back({cs, tMin, obj.getWorldTransform().getBasis() * n});
        if (m_closest) {
            const_cast<RayHits*>(this)->m_closestHitFraction = tMin;
        }
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderState* cs = m_impl.Resolve(r.m_collisionObject, child);
        if (!m_impl.Accept(cs, m_filter)) {
            // Returning the unchanged fraction lets the ray carry on behind a collider that the
            // filter rejects.
            return m_closestHitFraction;
        }
        btVector3 n = r.m_hitNormalLocal;
        if (!normalInWorldSpace) {
            n = r.m_collisionObject->getWorldTransform().getBasis() * n;
        }
        hits.push_back({cs, r.m_hitFraction, n});
        // Lowering the fraction makes Bullet skip anything farther away. When all hits are wanted
        // it stays at its start value, so later objects are still tested.
        if (m_closest) {
            m_closestHitFraction = r.m_hitFraction;
        }
        m_collisionObject = r.m_collisionObject;
        return m_closestHitFraction;
    }

    struct Hit {
        ColliderState* cs;
        float fraction;
        btVector3 normal;
    };
    mutable std::vector<Hit> hits;

private:
    const Impl& m_impl;
    QueryFilter m_filter;
    btVector3 m_from, m_to;
    bool m_closest;
};

struct SweepHits : btCollisionWorld::ConvexResultCallback {
    SweepHits(const Impl& impl, const QueryFilter& f, bool closest)
        : m_impl(impl), m_filter(f), m_closest(closest) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return m_impl.AcceptObject(static_cast<const btCollisionObject*>(proxy->m_clientObject), m_filter);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderState* cs = m_impl.Resolve(r.m_hitCollisionObject, child);
        if (!m_impl.Accept(cs, m_filter)) {
            return m_closestHitFraction;
        }
        btVector3 n = r.m_hitNormalLocal;
        if (!normalInWorldSpace) {
            n = r.m_hitCollisionObject->getWorldTransform().getBasis() * n;
        }
        // Despite its name, Bullet fills the hit point of a sweep in world space, so unlike the
        // normal it needs no conversion.
        hits.push_back({cs, r.m_hitFraction, n, r.m_hitPointLocal});
        if (m_closest) {
            m_closestHitFraction = r.m_hitFraction;
        }
        return m_closestHitFraction;
    }

    struct Hit {
        ColliderState* cs;
        float fraction;
        btVector3 normal;
        btVector3 point;
    };
    std::vector<Hit> hits;

private:
    const Impl& m_impl;
    QueryFilter m_filter;
    bool m_closest;
};

struct OverlapHits : btCollisionWorld::ContactResultCallback {
    OverlapHits(const Impl& impl, const QueryFilter& f, const btCollisionObject* probe)
        : m_impl(impl), m_filter(f), m_probe(probe) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return obj != m_probe && m_impl.AcceptObject(obj, m_filter);
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        // Bullet also reports points that are only near (within its contact threshold, a few centimetres):
        // those shapes do not overlap.
        if (point.getDistance() > 0.0f) {
            return 0;
        }
        const bool probeIs0 = w0->getCollisionObject() == m_probe;
        const btCollisionObjectWrapper* other = probeIs0 ? w1 : w0;
        const int index = probeIs0 ? i1 : i0;
        ColliderState* cs =
            m_impl.ResolveShape(other->getCollisionObject(), other->getCollisionShape(), index);
        // A collider can give many contact points, so it is added just once. The return value of
        // this callback does not steer the search.
        if (m_impl.Accept(cs, m_filter) && std::find(found.begin(), found.end(), cs) == found.end()) {
            found.push_back(cs);
        }
        return 0;
    }

    std::vector<ColliderState*> found;

private:
    const Impl& m_impl;
    QueryFilter m_filter;
    const btCollisionObject* m_probe;
};

RaycastHit MakeHit(ColliderState* cs, Vec3 point, Vec3 normal, float distance) {
    RaycastHit h;
    h.point = point;
    h.normal = math::Normalized(normal);
    h.distance = distance;
    h.collider = cs->collider;
    h.rigidbody = cs->body && !cs->isTrigger ? cs->body->rb : cs->collider->AttachedRigidbody();
    h.transform = &cs->collider->GetTransform();
    return h;
}

/// Keeps the nearest hit of each collider, sorted by distance.
std::vector<RaycastHit> Unique(std::vector<RaycastHit> hits) {
    // After sorting, the first hit met for a collider is its nearest. Hits on a mesh at 7 and 3
    // and on another collider at 5 come out as 3 and 5.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    std::vector<RaycastHit> out;
    for (const RaycastHit& h : hits) {
        if (std::none_of(out.begin(), out.end(),
                         [&](const RaycastHit& o) { return o.collider == h.collider; })) {
            out.push_back(h);
        }
    }
    return out;
}

}  // namespace

PhysicsWorld::PhysicsWorld(World& world) : m_world(world), m_impl(std::make_unique<Impl>(world)) {
    // The world drives the simulation through this hook, which captures this object's pointer; the
    // destructor must remove it or the world would call into a destroyed object.
    m_hook = world.AddHook(Phase::PhysicsStep, [this] { Simulate(m_world.GetTime().FixedDeltaTime()); });
}

PhysicsWorld::~PhysicsWorld() {
    m_world.RemoveHook(m_hook);
}

// Creates the physics service at the first request and returns the same one afterwards, so a world
// that is not asked for physics has none.
PhysicsWorld& GetPhysics(World& world) {
    if (PhysicsWorld* p = world.GetService<PhysicsWorld>()) {
        return *p;
    }
    return world.SetService(std::make_unique<PhysicsWorld>(world));
}

Vec3 PhysicsWorld::Gravity() const {
    return m_impl->gravity;
}

void PhysicsWorld::SetGravity(Vec3 gravity) {
    m_impl->gravity = gravity;
    m_impl->dynamics->setGravity(ToBt(gravity));
    for (auto& bs : m_impl->bodies) {
        // Bodies ignore the world's gravity and carry their own, so each must have it applied
        // again, which the next Sync does. Sleeping bodies are woken, or they would hang in place
        // under the new gravity.
        bs->propsDirty = true;
        bs->body->activate(true);
    }
}

bool PhysicsWorld::QueriesHitTriggers() const {
    return m_impl->queriesHitTriggers;
}
void PhysicsWorld::SetQueriesHitTriggers(bool hit) {
    m_impl->queriesHitTriggers = hit;
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        return;
    }
    const std::uint32_t bitA = 1u << a, bitB = 1u << b;
    Impl& impl = *m_impl;
    if (ignore) {
        // Both rows are changed so the matrix stays symmetric: for layers 3 and 5, row 3 loses bit
        // 5 and row 5 loses bit 3. The result then does not depend on the order in which a pair is
        // tested.
        impl.layerCollides[a] &= ~bitB;
        impl.layerCollides[b] &= ~bitA;
    } else {
        impl.layerCollides[a] |= bitB;
        impl.layerCollides[b] |= bitA;
    }
    // Cached broadphase pairs were accepted under the old matrix: re-add everything.
    for (auto& cs : impl.colliders) {
        cs->dirty = true;
    }
    for (auto& bs : impl.bodies) {
        bs->dirty = true;
    }
    impl.structureDirty = true;
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        return false;
    }
    return !m_impl->LayersCollide(a, b);
}

void PhysicsWorld::IgnoreCollision(const Collider& a, const Collider& b, bool ignore) {
    if (&a == &b) {
        return;
    }
    Impl& impl = *m_impl;
    const PairKey key = MakeKey(const_cast<Collider*>(&a), const_cast<Collider*>(&b));
    if (ignore) {
        impl.ignoredPairs.insert(key);
    } else {
        impl.ignoredPairs.erase(key);
    }
    // Pairs already cached by the broadphase were judged by the old rule. Marking both colliders
    // and their bodies has them added again at the next Sync, and the filter is then asked anew.
    for (const Collider* c : {&a, &b}) {
        if (ColliderState* cs = Access::State(const_cast<Collider&>(*c))) {
            cs->dirty = true;
            if (cs->body) {
                cs->body->dirty = true;
            }
        }
    }
    impl.structureDirty = true;
}

bool PhysicsWorld::GetIgnoreCollision(const Collider& a, const Collider& b) const {
    return m_impl->ignoredPairs.count(MakeKey(const_cast<Collider*>(&a), const_cast<Collider*>(&b))) != 0;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                                 const QueryFilter& filter) {
    const Vec3 dir = math::Normalized(direction);
    // The negated comparison also rejects a NaN distance, which a plain test for <= 0 would let
    // through.
    if (dir == Vec3{0.0f} || !Finite(origin) || !(maxDistance > 0.0f)) {
        return {};
    }
    m_impl->Sync(false);
    // An infinite distance is legal input, but Bullet needs a finite end point. Fractions are
    // relative to this shortened length, so distances must be computed from it and not from
    // maxDistance.
    const float length = std::min(maxDistance, MaxQueryDistance);
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);
    RayHits cb(*m_impl, filter, from, to, false);
    m_impl->dynamics->rayTest(from, to, cb);
    std::vector<RaycastHit> hits;
    for (const auto& h : cb.hits) {
        hits.push_back(
            MakeHit(h.cs, origin + dir * (length * h.fraction), ToVec(h.normal), length * h.fraction));
    }
    return Unique(std::move(hits));
}

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                                const QueryFilter& filter) {
    const Vec3 dir = math::Normalized(direction);
    if (dir == Vec3{0.0f} || !Finite(origin) || !(maxDistance > 0.0f)) {
        return std::nullopt;
    }
    m_impl->Sync(false);
    const float length = std::min(maxDistance, MaxQueryDistance);
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);
    RayHits cb(*m_impl, filter, from, to, true);
    m_impl->dynamics->rayTest(from, to, cb);
    const RayHits::Hit* best = nullptr;
    for (const auto& h : cb.hits) {
        // The list can hold more than one hit even in closest mode, because each nearer find is
        // appended after those before it. The smallest fraction is the answer.
        if (!best || h.fraction < best->fraction) {
            best = &h;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return MakeHit(best->cs, origin + dir * (length * best->fraction), ToVec(best->normal),
                   length * best->fraction);
}

std::optional<RaycastHit> PhysicsWorld::Linecast(Vec3 start, Vec3 end, const QueryFilter& filter) {
    // Equal end points give a length of zero, which Raycast answers with no hit.
    return Raycast(start, end - start, glm::length(end - start), filter);
}

std::vector<RaycastHit> PhysicsWorld::SphereCastAll(Vec3 origin, float radius, Vec3 direction,
                                                    float maxDistance, const QueryFilter& filter) {
    const Vec3 dir = math::Normalized(direction);
    if (dir == Vec3{0.0f} || !Finite(origin) || !(maxDistance > 0.0f) || !(radius > 0.0f)) {
        return {};
    }
    m_impl->Sync(false);
    const float length = std::min(maxDistance, MaxQueryDistance);
    btSphereShape sphere(radius);
    const btTransform from(btQuaternion::getIdentity(), ToBt(origin));
    const btTransform to(btQuaternion::getIdentity(), ToBt(origin + dir * length));
    SweepHits cb(*m_impl, filter, false);
    m_impl->dynamics->convexSweepTest(&sphere, from, to, cb);
    std::vector<RaycastHit> hits;
    for (const auto& h : cb.hits) {
        // Bullet reports colliders that already overlap the start at fraction 0; a sweep skips those.
        if (h.fraction <= 0.0f) {
            continue;
        }
        // The fraction measures the path of the sphere's centre, so the distance is not that from
        // the origin to the contact point.
        hits.push_back(MakeHit(h.cs, ToVec(h.point), ToVec(h.normal), length * h.fraction));
    }
    return Unique(std::move(hits));
}

std::optional<RaycastHit> PhysicsWorld::SphereCast(Vec3 origin, float radius, Vec3 direction,
                                                   float maxDistance, const QueryFilter& filter) {
    auto hits = SphereCastAll(origin, radius, direction, maxDistance, filter);
    if (hits.empty()) {
        return std::nullopt;
    }
    return hits.front();
}

namespace {
// Places a temporary object at the pose and asks Bullet what it touches. The probe is not added to
// the world, so it causes no events and PairFilter is not consulted for it.
std::vector<Collider*> Overlap(Impl& impl, btCollisionShape& shape, const btTransform& pose,
                               const QueryFilter& f) {
    impl.Sync(false);
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(pose);
    OverlapHits cb(impl, f, &probe);
    impl.dynamics->contactTest(&probe, cb);
    std::vector<Collider*> out;
    out.reserve(cb.found.size());
    for (ColliderState* cs : cb.found) {
        out.push_back(cs->collider);
    }
    return out;
}
}  // namespace

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3 center, float radius, const QueryFilter& filter) {
    if (!(radius > 0.0f) || !Finite(center)) {
        return {};
    }
    btSphereShape sphere(radius);
    return Overlap(*m_impl, sphere, btTransform(btQuaternion::getIdentity(), ToBt(center)), filter);
}

std::vector<Collider*> PhysicsWorld::OverlapBox(Vec3 center, Vec3 halfExtents, Quat rotation,
                                                const QueryFilter& filter) {
    const Vec3 half = glm::abs(halfExtents);
    // A box may be flat along one or two axes, but not along all three. Half extents of (1, 0, 1)
    // are accepted and thickened to 0.0001 below, with a margin of half that.
    if (!Finite(center) || !Finite(half) || half.x + half.y + half.z <= 0.0f) {
        return {};
    }
    btBoxShape box(ToBt(glm::max(half, Vec3{1e-4f})));
    box.setMargin(std::min(0.01f, 0.5f * std::max(1e-4f, std::min({half.x, half.y, half.z}))));
    return Overlap(*m_impl, box, btTransform(ToBt(math::Normalized(rotation)), ToBt(center)), filter);
}

bool PhysicsWorld::CheckSphere(Vec3 center, float radius, const QueryFilter& filter) {
    // Runs the full overlap query and tests for an empty result, so invalid input counts as
    // nothing there.
    return !OverlapSphere(center, radius, filter).empty();
}

bool PhysicsWorld::CheckBox(Vec3 center, Vec3 halfExtents, Quat rotation, const QueryFilter& filter) {
    return !OverlapBox(center, halfExtents, rotation, filter).empty();
}

void PhysicsWorld::Simulate(float dt) {
    // A step of zero, a negative one or NaN is ignored; drag, wheels and Bullet all work with dt.
    if (dt > 0.0f) {
        m_impl->Step(dt);
    }
}

bool Bounds::Contains(Vec3 p) const {
    const Vec3 lo = Min(), hi = Max();
    // Points on the faces count as inside, so a box with zero extents still contains its own
    // centre.
    return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

bool Bounds::Intersects(const Bounds& o) const {
    const Vec3 lo = Min(), hi = Max(), olo = o.Min(), ohi = o.Max();
    // Two boxes meet if their ranges overlap on all three axes. Touching counts, so ranges 0 to 1
    // and 1 to 2 intersect.
    return lo.x <= ohi.x && hi.x >= olo.x && lo.y <= ohi.y && hi.y >= olo.y && lo.z <= ohi.z && hi.z >= olo.z;
}

}  // namespace engine
