// joint.cpp -- joints as Bullet constraints: built once both bodies are simulated, rebuilt when a body's
// centre of mass moves, dropped when either body leaves.
#include "engine/physics/joint.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_internal.h"

namespace engine {

using namespace physics_detail;

namespace {

// Turns joint components into Bullet constraints. Setters store a value and flag the JointState as
// dirty; SyncJoints later compares each constraint with the bodies and centres of mass it was
// built from, then keeps, rebuilds or unlinks it. The JointState exists from enable to disable, so
// m_state is null outside that span. Rest frames are captured on the first build and outlive a
// rebuild, unless a setter goes through MarkDirty, which makes the current pose the new rest pose.
constexpr float DegToRad = 3.14159265358979f / 180.0f;

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

btTransform ObjectPose(const Transform& t) {
    return btTransform(ToBt(t.Rotation()), ToBt(t.Position()));
}

}  // namespace

Joint::~Joint() {
    if (m_state) {
        // Looks the service up instead of calling GetPhysics, which would create a new physics
        // world just to unregister from it.
        if (PhysicsWorld* physics = GetWorld().GetService<PhysicsWorld>()) {
            physics->Internal().Unregister(*this);
        }
    }
}

void Joint::OnEnable() {
    GetPhysics(GetWorld()).Internal().Register(*this);
}

void Joint::OnDisable() {
    if (PhysicsWorld* physics = GetWorld().GetService<PhysicsWorld>()) {
        physics->Internal().Unregister(*this);
    }
}

void Joint::MarkDirty() {
    if (m_state) {
        m_state->dirty = true;
        // Dropping the rest frames makes the next BuildJoint measure them again from the poses at
        // that time.
        m_state->hasRest = false;
    }
}

Rigidbody* Joint::ConnectedBody() const {
    return m_connected.Get();
}

void Joint::SetConnectedBody(Rigidbody* body) {
    m_connected = body;
    MarkDirty();
}

void Joint::SetAnchor(Vec3 localAnchor) {
    if (!Finite(localAnchor)) {
        return;
    }
    m_anchor = localAnchor;
    MarkDirty();
}

void Joint::SetAxis(Vec3 localAxis) {
    // A non-finite axis counts as length zero and so takes the +x fallback. {0, 0, 2} is stored as
    // {0, 0, 1}.
    const float length = Finite(localAxis) ? glm::length(localAxis) : 0.0f;
    m_axis = length > 1e-6f ? localAxis / length : Vec3{1.0f, 0.0f, 0.0f};
    MarkDirty();
}

void Joint::SetEnableCollision(bool enable) {
    m_enableCollision = enable;
    if (m_state) {
        // Sets the flag directly instead of calling MarkDirty: the constraint must be re-added
        // with the new collision setting, but the rest pose has to stay.
        m_state->dirty = true;
    }
}

bool Joint::IsLinked() const {
    return m_state != nullptr && m_state->constraint != nullptr;
}

void HingeJoint::SetLimits(float lowerDegrees, float upperDegrees) {
    if (!std::isfinite(lowerDegrees) || !std::isfinite(upperDegrees)) {
        return;
    }
    // SetLimits(30, -45) stores -45 as lower and 30 as upper.
    m_lower = std::min(lowerDegrees, upperDegrees);
    m_upper = std::max(lowerDegrees, upperDegrees);
    MarkDirty();
}

void HingeJoint::SetUseLimits(bool use) {
    m_useLimits = use;
    MarkDirty();
}

float HingeJoint::Angle() const {
    if (!IsLinked()) {
        return 0.0f;
    }
    JointState* js = Access::State(const_cast<HingeJoint&>(*this));
    // The downcast holds because BuildJoint creates a btHingeConstraint for a HingeJoint.
    auto* hinge = static_cast<btHingeConstraint*>(js->constraint.get());
    return hinge->getHingeAngle() / DegToRad;
}

void ConeTwistJoint::SetLimits(float swing1Degrees, float swing2Degrees, float twistDegrees) {
    if (!std::isfinite(swing1Degrees) || !std::isfinite(swing2Degrees) || !std::isfinite(twistDegrees)) {
        return;
    }
    m_swing1 = std::clamp(swing1Degrees, 0.0f, 180.0f);
    m_swing2 = std::clamp(swing2Degrees, 0.0f, 180.0f);
    m_twist = std::clamp(twistDegrees, 0.0f, 180.0f);
    MarkDirty();
}

namespace physics_detail {

void Impl::Register(Joint& j) {
    if (Access::State(j)) {
        return;
    }
    auto js = std::make_unique<JointState>();
    js->joint = &j;
    // The raw pointer stays valid when the vector grows, because the state itself lives on the
    // heap.
    Access::State(j) = js.get();
    joints.push_back(std::move(js));
}

void Impl::Unregister(Joint& j) {
    JointState* js = Access::State(j);
    if (!js) {
        return;
    }
    UnlinkJoint(*js);
    Access::State(j) = nullptr;
    std::erase_if(joints, [js](const auto& p) { return p.get() == js; });
}

void Impl::UnlinkJoint(JointState& js) {
    if (js.constraint) {
        // Bullet keeps a raw pointer to the constraint, so it has to leave the world before it is
        // freed.
        dynamics->removeConstraint(js.constraint.get());
        js.constraint.reset();
    }
    js.a = nullptr;
    js.b = nullptr;
}

void Impl::SyncJoints() {
    for (auto& jsPtr : joints) {
        JointState& js = *jsPtr;
        Joint& joint = *js.joint;
        Rigidbody* self = joint.GetObject().GetComponent<Rigidbody>();
        BodyState* a = self != nullptr ? Access::State(*self) : nullptr;
        const Ref<Rigidbody>& connectedRef = Access::Connected(joint);
        Rigidbody* connected = connectedRef.Get();
        BodyState* b = connected != nullptr ? Access::State(*connected) : nullptr;
        // A connected body that was set but is gone (or switched off) breaks the link; it never falls back
        // to the world.
        const bool wantsBody = connectedRef.Id().generation != 0;
        // The a != b test rejects a joint connected to its own body. With no connected body, b is
        // null and the test passes.
        const bool ready =
            a != nullptr && a->inWorld && (!wantsBody || (b != nullptr && b->inWorld)) && a != b;
        if (!ready) {
            // hasRest is kept, so a link that returns later with the same settings resumes its old
            // rest pose.
            UnlinkJoint(js);
            continue;
        }
        btRigidBody* bodyB = b != nullptr ? b->body.get() : &btTypedConstraint::getFixedBody();
        // The btRigidBody pointer can stay the same while RebuildBody moves the centre of mass,
        // which would leave the constraint frames off by that shift.
        const bool same = js.constraint && js.a == a->body.get() && js.b == bodyB && js.comA == a->com &&
                          js.comB == (b != nullptr ? b->com : Vec3{0.0f});
        if (same && !js.dirty) {
            continue;
        }
        UnlinkJoint(js);
        BuildJoint(js, *a, b);
    }
}

void Impl::BuildJoint(JointState& js, BodyState& a, BodyState* b) {
    Joint& joint = *js.joint;
    const btTransform poseA = ObjectPose(a.rb->GetTransform());
    const btTransform poseB = b != nullptr ? ObjectPose(b->rb->GetTransform()) : btTransform::getIdentity();
    if (!js.hasRest) {
        // Bullet's hinge turns about the frame's z axis, its cone-twist twists about x.
        const bool hinge = dynamic_cast<HingeJoint*>(&joint) != nullptr;
        const Quat axisFrame = math::FromToRotation(hinge ? Vec3{0, 0, 1} : Vec3{1, 0, 0}, joint.Axis());
        const btTransform local(ToBt(axisFrame), ToBt(joint.Anchor()));
        js.restA = local;
        // Chosen so that poseB * restB equals poseA * local now. With A at (0,2,0), B at (0,5,0),
        // no rotation and a zero anchor, restB sits at (0,-3,0).
        js.restB = poseB.inverse() * (poseA * local);
        js.hasRest = true;
    }
    // Bullet measures frames from the centre of mass, the rest frames from the object's origin. An
    // anchor at (0,3,0) with com (0,1,0) becomes (0,2,0).
    const btTransform frameA = btTransform(btQuaternion::getIdentity(), ToBt(-a.com)) * js.restA;
    const btTransform frameB =
        b != nullptr ? btTransform(btQuaternion::getIdentity(), ToBt(-b->com)) * js.restB : js.restB;
    btRigidBody& bodyA = *a.body;
    btRigidBody& bodyB = b != nullptr ? *b->body : btTypedConstraint::getFixedBody();

    if (auto* h = dynamic_cast<HingeJoint*>(&joint)) {
        auto c = std::make_unique<btHingeConstraint>(bodyA, bodyB, frameA, frameB);
        if (h->UseLimits()) {
            c->setLimit(h->LowerLimit() * DegToRad, h->UpperLimit() * DegToRad);
        }
        js.constraint = std::move(c);
    } else if (auto* ct = dynamic_cast<ConeTwistJoint*>(&joint)) {
        auto c = std::make_unique<btConeTwistConstraint>(bodyA, bodyB, frameA, frameB);
        c->setLimit(ct->SwingLimit1() * DegToRad, ct->SwingLimit2() * DegToRad, ct->TwistLimit() * DegToRad);
        js.constraint = std::move(c);
    } else {
        // Every axis locked: a six-degree constraint with zero ranges holds stiffer than Bullet's fixed one.
        auto c = std::make_unique<btGeneric6DofConstraint>(bodyA, bodyB, frameA, frameB, true);
        // Equal lower and upper limits lock an axis in this constraint; a lower limit above the
        // upper one would free it.
        c->setLinearLowerLimit(btVector3(0, 0, 0));
        c->setLinearUpperLimit(btVector3(0, 0, 0));
        c->setAngularLowerLimit(btVector3(0, 0, 0));
        c->setAngularUpperLimit(btVector3(0, 0, 0));
        js.constraint = std::move(c);
    }
    // The second argument turns collisions between the linked bodies off, hence the negation.
    dynamics->addConstraint(js.constraint.get(), !joint.EnableCollision());
    js.a = &bodyA;
    js.b = &bodyB;
    // SyncJoints compares against these values to decide whether the constraint still fits.
    js.comA = a.com;
    js.comB = b != nullptr ? b->com : Vec3{0.0f};
    js.dirty = false;
    // A sleeping body would not react to the new constraint until something else woke it.
    bodyA.activate(true);
    bodyB.activate(true);
}

}  // namespace physics_detail
}  // namespace engine
