// physics_internal.h -- Bullet-side state behind the physics API; only engine/physics sources include it.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace engine::physics_detail {

inline btVector3 ToBt(Vec3 v) {
    return btVector3(v.x, v.y, v.z);
}
inline Vec3 ToVec(const btVector3& v) {
    return Vec3{v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(Quat q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Quat ToQuat(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}

struct BodyState;
struct ColliderState;

enum class EntryKind { Body, Static, Trigger };

/// The user pointer of every collision object the world owns.
struct CollisionEntry {
    EntryKind kind = EntryKind::Static;
    BodyState* body = nullptr;          // Body: the owner; Trigger: the body it follows, if any
    ColliderState* collider = nullptr;  // Static and Trigger: their collider
};

enum class ShapeKind { None, Box, Sphere, Capsule, Mesh, Terrain };

struct ColliderState {
    Collider* collider = nullptr;
    ShapeKind kind = ShapeKind::None;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
    std::vector<int> meshIndices;
    std::vector<btScalar> meshVertices;
    std::vector<float> terrainHeights;
    Vec3 localCenter{0.0f};  // shape centre in the collider object's local (unscaled) space
    float volume = 0.0f;
    Vec3 builtScale{0.0f};
    bool builtForDynamic = false;
    bool shapeDirty = true;
    bool dirty = true;  // attachment or filtering must be re-resolved

    std::unique_ptr<btCollisionObject> object;  // static or trigger object
    CollisionEntry entry;
    BodyState* body = nullptr;  // the body whose compound holds this shape, or that a trigger follows
    int childIndex = -1;
    std::uint64_t version = 0;
    int layer = 0;
    bool isTrigger = false;
    bool inWorld = false;
};

struct BodyState {
    Rigidbody* rb = nullptr;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    CollisionEntry entry;
    std::vector<ColliderState*> children;  // shapes in the compound, in child order
    std::vector<ColliderState*> triggers;
    Vec3 com{0.0f};  // local centre of mass in use
    Vec3 inertia{1.0f};
    std::uint64_t version = 0;
    int depth = 0;
    bool dirty = true;       // compound and mass properties must be rebuilt
    bool propsDirty = true;  // gravity, damping, factors
    bool comDirty = false;   // only the centre of mass moved: shift it in place (see ShiftCenterOfMass)
    bool inWorld = false;
    bool kinematicInWorld = false;
    Vec3 preStepVelocity{0.0f};
    Vec3 preStepAngularVelocity{0.0f};
    Vec3 preStepCom{0.0f};
    std::optional<Vec3> movePosition;
    std::optional<Quat> moveRotation;
};

/// A joint's constraint and the frames it was built from.
struct JointState {
    Joint* joint = nullptr;
    std::unique_ptr<btTypedConstraint> constraint;
    btRigidBody* a = nullptr;  // bodies the constraint holds; b is Bullet's fixed body for the world
    btRigidBody* b = nullptr;
    Vec3 comA{0.0f};
    Vec3 comB{0.0f};
    // Rest frames in the unscaled local space of each side's object (the world for no connected body).
    bool hasRest = false;
    btTransform restA;
    btTransform restB;
    bool dirty = true;
};

struct PairKey {
    Collider* a;
    Collider* b;
    friend bool operator<(const PairKey& x, const PairKey& y) {
        return x.a != y.a ? std::less<Collider*>()(x.a, y.a) : std::less<Collider*>()(x.b, y.b);
    }
    friend bool operator==(const PairKey&, const PairKey&) = default;
};
inline PairKey MakeKey(Collider* a, Collider* b) {
    return std::less<Collider*>()(a, b) ? PairKey{a, b} : PairKey{b, a};
}

struct PairContact {
    bool trigger = false;
    std::vector<ContactPoint> points;  // as seen from key.a
};

struct Impl;

/// Lets the physics sources reach the private state of the components.
struct Access {
    static ColliderState*& State(Collider& c) { return c.m_state; }
    static BodyState*& State(Rigidbody& r) { return r.m_state; }
    static std::optional<Vec3>& CenterOfMass(Rigidbody& r) { return r.m_centerOfMass; }
    static std::optional<Vec3>& Inertia(Rigidbody& r) { return r.m_inertia; }
    static JointState*& State(Joint& j) { return j.m_state; }
    static const Ref<Rigidbody>& Connected(const Joint& j) { return j.m_connected; }
};

struct Impl {
    explicit Impl(World& w);
    ~Impl();

    World& world;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamics;
    std::unique_ptr<btOverlapFilterCallback> filter;

    std::vector<std::unique_ptr<ColliderState>> colliders;  // registered (enabled) colliders
    std::vector<std::unique_ptr<BodyState>> bodies;         // registered (enabled) bodies, parents first
    std::vector<WheelCollider*> wheels;
    std::vector<std::unique_ptr<JointState>> joints;  // registered (enabled) joints
    bool structureDirty = true;
    bool orderDirty = true;

    Vec3 gravity{0.0f, -9.81f, 0.0f};
    bool queriesHitTriggers = true;
    std::uint32_t layerCollides[32];
    std::set<PairKey> ignoredPairs;
    std::map<PairKey, PairContact> contacts;  // pairs touching after the last step

    // Registration, from the components' enable and disable.
    void Register(Collider& c);
    void Unregister(Collider& c);
    void Register(Rigidbody& r);
    void Unregister(Rigidbody& r);
    void MarkSubtreeDirty(Transform& t);
    void Register(Joint& j);
    void Unregister(Joint& j);
    /// Builds, rebuilds or drops constraints after the bodies are in line (called from Step).
    void SyncJoints();
    void BuildJoint(JointState& js, BodyState& a, BodyState* b);
    void UnlinkJoint(JointState& js);

    /// Brings Bullet in line with the components: attachment, shapes, compounds, and (with poses) moved
    /// transforms.
    void Sync(bool poses);
    void SyncCollider(ColliderState& cs);
    void RebuildBody(BodyState& bs);
    void ApplyBodyProps(BodyState& bs);
    void BuildShape(ColliderState& cs, Vec3 scale, bool forDynamic);
    btTransform ShapeWorldTransform(const ColliderState& cs) const;
    btTransform BodyWorldTransform(const BodyState& bs) const;
    void AddStatic(ColliderState& cs);
    void RemoveStatic(ColliderState& cs);
    void WakeBodiesAround(const btCollisionObject& object);
    void DetachFromBody(ColliderState& cs);
    void TeleportBody(BodyState& bs);
    /// Moves the centre of mass to the Rigidbody's setting without rebuilding the body: the compound's
    /// children and the body pose shift by the difference, the inertia tensor stays.
    void ShiftCenterOfMass(BodyState& bs);
    void UpdateTriggerPoses();

    void Step(float dt);
    void WriteBack();
    void ScanContacts();
    void DropPairsOf(Collider* c);

    bool LayersCollide(int a, int b) const { return (layerCollides[a] >> b) & 1u; }
    bool PairAllowed(ColliderState* a, ColliderState* b) const;
    bool ObjectsMayCollide(const CollisionEntry& a, const CollisionEntry& b) const;
    ColliderState* Resolve(const btCollisionObject* obj, int childIndex) const;
    ColliderState* ResolveShape(const btCollisionObject* obj, const btCollisionShape* shape, int index) const;
    bool Accept(const ColliderState* cs, const QueryFilter& f) const;
    bool AcceptObject(const btCollisionObject* obj, const QueryFilter& f) const;
};

/// Raises enter or exit on both sides' objects (and their bodies' objects); pointsFromA are seen from a.
void DeliverPairEvent(Collider& a, Collider& b, bool enter, bool trigger,
                      const std::vector<ContactPoint>& pointsFromA, Vec3 relativeVelocityOfBSeenFromA);

}  // namespace engine::physics_detail
