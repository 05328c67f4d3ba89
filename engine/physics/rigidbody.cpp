// rigidbody.cpp -- Rigidbody: properties, forces and torques passed to its Bullet body.
#include "engine/physics/rigidbody.h"

#include <algorithm>

#include "engine/physics/physics_internal.h"

namespace engine {

using namespace physics_detail;

namespace {
// Stores the settings of a simulated body and carries them, with velocities, forces and torques,
// to the Bullet body behind m_state. Setters write the member first, so values set while there is
// no body are kept, and the helper here then flags a live body for a rebuild or for a lighter
// property update and wakes it. Everything that reads or pushes the body goes through Body(),
// which lets the physics world sync before the pointer is used. Without a body, getters fall back
// to stored or neutral values and pushes do nothing. Velocities and pushes are also ignored on
// kinematic bodies, which move by target poses.
void MarkDirty(Rigidbody& rb, BodyState* bs, bool rebuild) {
    if (!bs) {
        return;
    }
    if (rebuild) {
        bs->dirty = true;
        GetPhysics(rb.GetWorld()).Internal().structureDirty = true;
    } else {
        bs->propsDirty = true;
    }
    bs->body->activate(true);
}
}  // namespace

// A state still held here means the body is registered, so the world must drop its reference
// before this object goes. The service is looked up by pointer because the physics world may
// already be gone during teardown.
Rigidbody::~Rigidbody() {
    if (m_state) {
        if (PhysicsWorld* physics = GetWorld().GetService<PhysicsWorld>()) {
            physics->Internal().Unregister(*this);
        }
    }
}

void Rigidbody::OnEnable() {
    GetPhysics(GetWorld()).Internal().Register(*this);
}

void Rigidbody::OnDisable() {
    if (PhysicsWorld* physics = GetWorld().GetService<PhysicsWorld>()) {
        physics->Internal().Unregister(*this);
    }
}

// Returns null while unregistered, which each caller has to handle. m_state is read again after
// the sync, so the caller gets the pointer as the sync left it. Code that only flags changes uses
// m_state directly and so does not force a sync per setter.
BodyState* Rigidbody::Body() const {
    if (!m_state) {
        return nullptr;
    }
    GetPhysics(GetWorld()).Internal().Sync(false);
    return m_state;
}

void Rigidbody::SetMass(float mass) {
    // The floor keeps the inverse mass finite.
    m_mass = std::max(mass, 1e-7f);
    MarkDirty(*this, m_state, true);
}

void Rigidbody::SetDrag(float drag) {
    // A negative drag would make the factor 1 / (1 + drag * step) exceed 1 and speed the body up.
    // With drag 2 and a step of 0.02 s the factor is 1 / 1.04, about 0.96.
    m_drag = std::max(drag, 0.0f);
}
void Rigidbody::SetAngularDrag(float drag) {
    m_angularDrag = std::max(drag, 0.0f);
}

void Rigidbody::SetUseGravity(bool use) {
    m_useGravity = use;
    MarkDirty(*this, m_state, false);
}

void Rigidbody::SetIsKinematic(bool kinematic) {
    // Setting the same mode again costs no rebuild and does not wake the body.
    if (kinematic == m_kinematic) {
        return;
    }
    m_kinematic = kinematic;
    if (m_state) {
        // Shapes may differ (concave meshes are allowed on kinematic bodies only).
        GetPhysics(GetWorld()).Internal().MarkSubtreeDirty(GetTransform());
    }
    MarkDirty(*this, m_state, true);
}

void Rigidbody::SetConstraints(std::uint32_t constraints) {
    m_constraints = constraints;
    MarkDirty(*this, m_state, false);
}

void Rigidbody::SetFreezeRotation(bool freeze) {
    // Clearing removes all the rotation bits, including one set singly through SetConstraints; the
    // other constraint bits survive both ways.
    SetConstraints(freeze ? (m_constraints | FreezeRotation)
                          : (m_constraints & ~std::uint32_t{FreezeRotation}));
}

Vec3 Rigidbody::CenterOfMass() const {
    if (BodyState* bs = Body()) {
        return bs->com;
    }
    return m_centerOfMass.value_or(Vec3{0.0f});
}

void Rigidbody::SetCenterOfMass(Vec3 local) {
    // Must be read before m_inertia is filled in below, since it tells whether the tensor was
    // already fixed by an earlier call.
    const bool keptTensor = m_inertia.has_value();
    if (!keptTensor) {
        m_inertia = InertiaTensor();  // keep the tensor the body has now
    }
    m_centerOfMass = local;
    // The first call on a body takes the rebuild path because it has just pinned the tensor; later
    // calls take this cheap path. A body already waiting for a rebuild needs no shift, as its new
    // centre is stored in m_centerOfMass.
    if (m_state && keptTensor && !m_state->dirty) {
        // Vehicles move their centre of mass every frame: shift it in place instead of a rebuild.
        m_state->comDirty = true;
        m_state->body->activate(true);
        return;
    }
    MarkDirty(*this, m_state, true);
}

void Rigidbody::ResetCenterOfMass() {
    m_centerOfMass.reset();
    MarkDirty(*this, m_state, true);
}

Vec3 Rigidbody::WorldCenterOfMass() const {
    // Only rotation and position are applied, not scale: a local centre of (0, 1, 0) on an
    // unrotated object at (5, 0, 0) gives (5, 1, 0) at any scale.
    return GetTransform().Position() + GetTransform().Rotation() * CenterOfMass();
}

Vec3 Rigidbody::InertiaTensor() const {
    if (BodyState* bs = Body()) {
        return bs->inertia;
    }
    return m_inertia.value_or(Vec3{1.0f});
}

void Rigidbody::SetInertiaTensor(Vec3 inertia) {
    // Clamped per axis, so that no axis ends up with a zero or negative moment to invert.
    m_inertia = glm::max(inertia, Vec3{1e-7f});
    MarkDirty(*this, m_state, true);
}

Vec3 Rigidbody::Velocity() const {
    BodyState* bs = Body();
    return bs ? ToVec(bs->body->getLinearVelocity()) : Vec3{0.0f};
}

void Rigidbody::SetVelocity(Vec3 v) {
    if (BodyState* bs = Body(); bs && !m_kinematic) {
        bs->body->setLinearVelocity(ToBt(v));
        // Setting zero does not wake the body, so code that stops it every frame still lets it
        // fall asleep.
        if (v != Vec3{0.0f}) {
            bs->body->activate(true);
        }
    }
}

Vec3 Rigidbody::AngularVelocity() const {
    BodyState* bs = Body();
    return bs ? ToVec(bs->body->getAngularVelocity()) : Vec3{0.0f};
}

void Rigidbody::SetAngularVelocity(Vec3 w) {
    if (BodyState* bs = Body(); bs && !m_kinematic) {
        bs->body->setAngularVelocity(ToBt(w));
        if (w != Vec3{0.0f}) {
            bs->body->activate(true);
        }
    }
}

Vec3 Rigidbody::GetPointVelocity(Vec3 worldPoint) const {
    BodyState* bs = Body();
    if (!bs) {
        return Vec3{0.0f};
    }
    // Bullet wants the offset from the centre of mass, not from the object's origin. It returns v
    // + w x rel: at rest linearly, with w = (0, 2, 0) and rel = (3, 0, 0), the point moves at (0,
    // 0, -6).
    const btVector3 rel = ToBt(worldPoint) - bs->body->getCenterOfMassPosition();
    return ToVec(bs->body->getVelocityInLocalPoint(rel));
}

float Rigidbody::InverseMassAt(Vec3 worldPoint, Vec3 direction) const {
    BodyState* bs = Body();
    if (!bs || m_kinematic) {
        // Zero stands for infinite mass, so callers that divide by the result must guard against
        // it, as the wheel solver does with a floor of 1e-6.
        return 0.0f;
    }
    // The direction is normalized because the result grows with the square of its length. A push
    // through the centre of mass meets 1 / mass; off centre the rotational part adds to it.
    return bs->body->computeImpulseDenominator(ToBt(worldPoint), ToBt(math::Normalized(direction)));
}

void Rigidbody::AddForce(Vec3 force, ForceMode mode) {
    BodyState* bs = Body();
    // Nothing pushed wakes nothing: a resting body left alone gets to sleep.
    if (!bs || m_kinematic || force == Vec3{0.0f} ||
        !(force.x == force.x && force.y == force.y && force.z == force.z)) {
        return;
    }
    btRigidBody& b = *bs->body;
    // Forces accumulate and act over the step, impulses change velocity at once. The two
    // mass-independent modes multiply by m_mass to cancel Bullet's division: with mass 2, a
    // VelocityChange of 3 becomes an impulse of 6 and adds 3 m/s.
    switch (mode) {
        case ForceMode::Force:
            b.applyCentralForce(ToBt(force));
            break;
        case ForceMode::Acceleration:
            b.applyCentralForce(ToBt(force * m_mass));
            break;
        case ForceMode::Impulse:
            b.applyCentralImpulse(ToBt(force));
            break;
        case ForceMode::VelocityChange:
            b.applyCentralImpulse(ToBt(force * m_mass));
            break;
    }
    b.activate(true);
}

void Rigidbody::AddRelativeForce(Vec3 force, ForceMode mode) {
    AddForce(Rotation() * force, mode);
}

void Rigidbody::AddTorque(Vec3 torque, ForceMode mode) {
    BodyState* bs = Body();
    // Nothing pushed wakes nothing: a resting body left alone gets to sleep.
    if (!bs || m_kinematic || torque == Vec3{0.0f} ||
        !(torque.x == torque.x && torque.y == torque.y && torque.z == torque.z)) {
        return;
    }
    btRigidBody& b = *bs->body;
    switch (mode) {
        case ForceMode::Force:
            b.applyTorque(ToBt(torque));
            break;
        case ForceMode::Acceleration: {
            // Torque = I * alpha with the world-space tensor.
            const btMatrix3x3& r = b.getWorldTransform().getBasis();
            // Builds R * diag(I) * R^T, since scaled() multiplies the columns of R. Unrotated with
            // inertia (1, 2, 3), an acceleration of (0, 4, 0) needs a torque of (0, 8, 0).
            const btMatrix3x3 inertia = r.scaled(ToBt(bs->inertia)) * r.transpose();
            b.applyTorque(inertia * ToBt(torque));
            break;
        }
        case ForceMode::Impulse:
            b.applyTorqueImpulse(ToBt(torque));
            break;
        case ForceMode::VelocityChange:
            // Writing the velocity directly bypasses Bullet's angular factor, so it is applied
            // here; without it a frozen axis would start to turn.
            b.setAngularVelocity(b.getAngularVelocity() + ToBt(torque) * b.getAngularFactor());
            break;
    }
    b.activate(true);
}

void Rigidbody::AddRelativeTorque(Vec3 torque, ForceMode mode) {
    AddTorque(Rotation() * torque, mode);
}

void Rigidbody::AddForceAtPosition(Vec3 force, Vec3 worldPosition, ForceMode mode) {
    BodyState* bs = Body();
    // Nothing pushed wakes nothing: a resting body left alone gets to sleep.
    if (!bs || m_kinematic || force == Vec3{0.0f} ||
        !(force.x == force.x && force.y == force.y && force.z == force.z)) {
        return;
    }
    btRigidBody& b = *bs->body;
    const btVector3 rel = ToBt(worldPosition) - b.getCenterOfMassPosition();
    // Same mode scaling as AddForce, but the offset adds a torque of rel x force: (0, 0, 10)
    // applied at rel (1, 0, 0) also twists by (0, -10, 0).
    switch (mode) {
        case ForceMode::Force:
            b.applyForce(ToBt(force), rel);
            break;
        case ForceMode::Acceleration:
            b.applyForce(ToBt(force * m_mass), rel);
            break;
        case ForceMode::Impulse:
            b.applyImpulse(ToBt(force), rel);
            break;
        case ForceMode::VelocityChange:
            b.applyImpulse(ToBt(force * m_mass), rel);
            break;
    }
    b.activate(true);
}

Vec3 Rigidbody::Position() const {
    return GetTransform().Position();
}
Quat Rigidbody::Rotation() const {
    return GetTransform().Rotation();
}

void Rigidbody::MovePosition(Vec3 position) {
    BodyState* bs = Body();
    if (bs && m_kinematic) {
        // Only records the target; the transform does not change in this call, so Position() still
        // gives the old place right after it.
        bs->movePosition = position;
    } else {
        GetTransform().SetPosition(position);
    }
}

void Rigidbody::MoveRotation(Quat rotation) {
    BodyState* bs = Body();
    if (bs && m_kinematic) {
        bs->moveRotation = math::Normalized(rotation);
    } else {
        GetTransform().SetRotation(rotation);
    }
}

bool Rigidbody::IsSleeping() const {
    BodyState* bs = Body();
    // Kinematic bodies and objects without a body never count as sleeping.
    return bs && !m_kinematic && !bs->body->isActive();
}

void Rigidbody::WakeUp() {
    if (BodyState* bs = Body()) {
        bs->body->activate(true);
    }
}

void Rigidbody::Sleep() {
    if (BodyState* bs = Body(); bs && !m_kinematic) {
        // Velocities are cleared first, or the body would carry its old motion on when it next
        // wakes.
        bs->body->setLinearVelocity(btVector3(0, 0, 0));
        bs->body->setAngularVelocity(btVector3(0, 0, 0));
        bs->body->setActivationState(ISLAND_SLEEPING);
    }
}

}  // namespace engine
