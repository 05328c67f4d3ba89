// custom_character_controller.cpp -- owner input and animation, the eight-value stream, replica motion.
#include "game/character/custom_character_controller.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"

namespace game {

using engine::Quat;
using engine::Vec3;
namespace math = engine::math;

namespace {

// Drives a character in one of two ways, chosen by IsOwnerCopy. The owner's copy turns input into
// movement, rotation and animation, and SerializeState writes the result to the stream. On
// replicas SerializeState checks what arrives and stores it as targets; NetworkMove eases the pose
// towards them in physics steps, while DrawReplicaPose and NetworkAnimate smooth what is shown per
// frame. The writing and reading halves of SerializeState must keep the same values in the same
// order.
bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

/// The unit quaternion of q, or nothing when q is not finite or has no direction.
std::optional<Quat> Unit(Quat q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) {
        return std::nullopt;
    }
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A near-zero length would blow up in the division below.
    if (len < 1e-4f) {
        return std::nullopt;
    }
    // The constructor takes w first, unlike the x, y, z, w order of the checks above.
    return Quat(q.w / len, q.x / len, q.y / len, q.z / len);
}

/// An angle in degrees brought into [-180, 180].
float Wrap180(float a) {
    // For example 350 becomes -10. The angle must be finite: subtracting 360 from infinity changes
    // nothing and the loop would not end.
    while (a > 180.0f) {
        a -= 360.0f;
    }
    while (a < -180.0f) {
        a += 360.0f;
    }
    return a;
}

// Returns a reference so that the caller can assign to the chosen component.
float& AxisComponent(Vec3& v, Axis axis) {
    return axis == Axis::X ? v.x : axis == Axis::Y ? v.y : v.z;
}

}  // namespace

net::NetworkView* CustomCharacterController::View() const {
    return GetObject().GetComponent<net::NetworkView>();
}

bool CustomCharacterController::IsOwnerCopy() const {
    const net::NetworkView* view = View();
    // An object built outside the network (previews, tests) is run as the local one.
    return view == nullptr || !view->IsInstantiated() || view->IsMine();
}

void CustomCharacterController::OnPhysicsStep() {
    if (IsOwnerCopy()) {
        const kit::movement::CharacterMovement& movement = Movement();
        // Runs before Move, so it sees the grounding as it stood before this step's movement.
        m_underWorld.Step(GetObject(), movement.IsGrounded() && movement.Ground().isValidGround);
        Move();
    } else {
        NetworkMove();
    }
}

void CustomCharacterController::OnFrame() {
    if (IsOwnerCopy()) {
        // Input comes first because UpdateRotation may turn towards the move direction set here.
        HandleInput();
        UpdateRotation();
        Animate();
    } else {
        NetworkAnimate();
        DrawReplicaPose();
    }
}

void CustomCharacterController::HandleInput() {
    engine::Input& input = engine::GetInput(GetWorld());
    Vec3 direction{input.GetAxisRaw("Horizontal"), 0.0f, input.GetAxisRaw("Vertical")};
    _walk = input.GetButton("Fire3");
    SetJump(input.GetButton("Jump"));
    if (engine::Object* camera = playerCamera.Get()) {
        // The camera's forward is flattened so that looking up or down does not tilt the movement.
        // With the camera facing +X, pressing forward turns (0, 0, 1) into (1, 0, 0). Looking
        // straight up or down leaves no flat direction, and the input then stays in world axes.
        const Vec3 flat = math::ProjectOnPlane(camera->GetTransform().Forward(), math::Up);
        if (glm::length(flat) > 1e-4f) {
            direction = math::LookRotation(math::Normalized(flat), math::Up) * direction;
        }
    }
    SetMoveDirection(direction);
}

Vec3 CustomCharacterController::CalcDesiredVelocity() {
    // The speed is set first so that the base calculation uses this call's target speed.
    SetSpeed(GetTargetSpeed());
    return BaseCharacterController::CalcDesiredVelocity();
}

void CustomCharacterController::UpdateRotation() {
    engine::Object* camera = playerCamera.Get();
    // Aiming faces the camera, otherwise the character faces where it moves. Aiming without a
    // camera leaves the rotation as it is.
    if (aimMode && camera != nullptr) {
        RotateTowards(camera->GetTransform().Forward(), true);
    } else if (!aimMode) {
        RotateTowardsMoveDirection(true);
    }
}

void CustomCharacterController::Animate() {
    engine::Animator* anim = animator.Get();
    // Returning here also skips the updates of networkHeadRot, networkAimMove and
    // networkAimVerAngle, so without an animator the stream repeats their last values.
    if (anim == nullptr) {
        return;
    }
    const float dt = GetWorld().GetTime().DeltaTime();
    engine::Object* camera = playerCamera.Get();
    if (engine::Object* head = headTransform.Get()) {
        engine::Transform& bone = head->GetTransform();
        if (aimMode) {
            // The head is held straight while aiming, and the streamed value is reset with it so
            // replicas do not receive an old turn.
            bone.SetLocalRotation(math::Identity);
            networkHeadRot = math::Identity;
        } else if (camera != nullptr) {
            const Vec3 d = camera->GetTransform().LocalEulerAngles() - GetTransform().LocalEulerAngles();
            // Wrapping has to come before clamping. With the camera at 350 and the body at 10 the
            // difference is 340, which really is a turn of -20; clamped unwrapped it would turn
            // the head to the opposite limit.
            const float yaw = math::Clamp(Wrap180(d.y), -HeadYawLimit, HeadYawLimit);
            const float pitch = math::Clamp(Wrap180(d.x), HeadPitchUp, HeadPitchDown);
            Vec3 euler{0.0f};
            AxisComponent(euler, axisX) = pitch * static_cast<float>(invX);
            AxisComponent(euler, axisY) = yaw * static_cast<float>(invY);  // the yaw wins on a shared axis
            bone.SetLocalRotation(math::Lerp(bone.LocalRotation(), math::Euler(euler), dt * BlendRate));
            // Sends the blended rotation the owner shows, not the target it is moving to.
            networkHeadRot = bone.LocalRotation();
        }
    }
    kit::movement::CharacterMovement& movement = Movement();
    // Scales the speed to a share of the run speed, so half of it gives 0.5. The stream carries
    // the same share.
    anim->SetFloat("Forward", math::InverseLerp(0.0f, _runSpeed, movement.ForwardSpeed()), 0.1f, dt);
    anim->SetBool("OnGround", movement.IsGrounded());
    anim->SetBool("Aim", aimMode);
    if (aimMode) {
        engine::Input& input = engine::GetInput(GetWorld());
        const float h = input.GetAxisRaw("Horizontal");
        const float v = input.GetAxisRaw("Vertical");
        networkAimMove = Vec3{h, 0.0f, v};
        anim->SetFloat("X", h);
        anim->SetFloat("Z", v);
        const float c = camera != nullptr ? camera->GetTransform().LocalEulerAngles().x : 0.0f;
        // Brings the pitch into a signed range and flips it: 350 becomes -10 and is stored as 10,
        // while 20 is stored as -20.
        const float p = c > 180.0f ? c - 360.0f : c < -180.0f ? c + 360.0f : c;
        networkAimVerAngle = -p;
        anim->SetFloat("VerAimAngle", networkAimVerAngle);
    }
    // On the ground the parameter keeps its last airborne value.
    if (!movement.IsGrounded()) {
        anim->SetFloat("Jump", movement.Velocity().y, 0.1f, dt);
    }
}

bool CustomCharacterController::SerializeState(net::StreamBuffer& stream, net::MessageInfo& info) {
    if (stream.IsWriting()) {
        const engine::Transform& t = GetTransform();
        kit::movement::CharacterMovement& movement = Movement();
        stream.SendNext(t.Position());
        stream.SendNext(t.Rotation());
        stream.SendNext(math::InverseLerp(0.0f, _runSpeed, movement.ForwardSpeed()));
        stream.SendNext(movement.IsGrounded());
        stream.SendNext(movement.Velocity());
        stream.SendNext(networkHeadRot);
        stream.SendNext(networkAimMove);
        stream.SendNext(networkAimVerAngle);
        return true;
    }
    engine::Log& log = GetWorld().GetLog();
    const net::NetworkView* view = View();
    // Checked before anything is read, so a state from another player cannot touch the targets.
    if (view != nullptr && view->IsInstantiated() && info.senderActor != view->OwnerActorNr()) {
        log.Warning("Character stream of '{}': dropped a state from player {}, not the owner",
                    net::EscapeForLog(GetObject().Name()), info.senderActor);
        return false;
    }
    const auto pos = stream.ReceiveNext<Vec3>();
    const auto rot = stream.ReceiveNext<Quat>();
    const auto forward = stream.ReceiveNext<float>();
    const auto grounded = stream.ReceiveNext<bool>();
    const auto velocity = stream.ReceiveNext<Vec3>();
    const auto headRot = stream.ReceiveNext<Quat>();
    const auto aimMove = stream.ReceiveNext<Vec3>();
    const auto aimAngle = stream.ReceiveNext<float>();
    // This test has to stay ahead of the dereferences below, which rely on the values being there.
    if (stream.Failed() || !aimAngle) {
        log.Warning("Character stream of '{}': dropped a malformed state ({})",
                    net::EscapeForLog(GetObject().Name()), stream.Error());
        return false;
    }
    const std::optional<Quat> unitRot = Unit(*rot);
    const std::optional<Quat> unitHead = Unit(*headRot);
    // Everything is checked before the first assignment, so a rejected state leaves the previous
    // targets whole instead of mixing old and new values.
    if (!Finite(*pos) || !Finite(*velocity) || !Finite(*aimMove) || !std::isfinite(*forward) ||
        !std::isfinite(*aimAngle) || !unitRot || !unitHead) {
        log.Warning("Character stream of '{}': dropped a state with a value that is not a number",
                    net::EscapeForLog(GetObject().Name()));
        return false;
    }
    correctPlayerPos = *pos;
    correctPlayerRot = *unitRot;
    networkForwardAmount = *forward;
    networkIsGrounded = *grounded;
    networkVelocity = *velocity;
    correctHeadRot = *unitHead;
    networkAimMove = *aimMove;
    networkAimVerAngle = *aimAngle;
    return true;
}

void CustomCharacterController::NetworkMove() {
    engine::Transform& t = GetTransform();
    // The first step starts from the pose the object already has, so there is no jump from a
    // default position.
    if (!m_simValid) {
        m_simPos = m_prevPos = t.Position();
        m_simRot = m_prevRot = t.Rotation();
        m_simValid = true;
    }
    // Until a first state has arrived the replica stays where it was created.
    if (!correctPlayerPos || !correctPlayerRot) {
        return;
    }
    // The step works on m_simPos and m_simRot, not on the transform, because DrawReplicaPose
    // overwrites the transform with in-between poses.
    m_prevPos = m_simPos;
    m_prevRot = m_simRot;
    if (glm::length(*correctPlayerPos - m_simPos) > SnapDistance) {
        // The previous pose is moved as well; otherwise DrawReplicaPose would sweep the character
        // across the gap.
        m_simPos = m_prevPos = *correctPlayerPos;
        m_simRot = m_prevRot = *correctPlayerRot;
    } else {
        // Each step covers the share k of what is left. If k is 0.1, a gap of 1 shrinks to 0.9,
        // then 0.81.
        const float k = GetWorld().GetTime().FixedDeltaTime() * BlendRate;
        m_simPos = math::Lerp(m_simPos, *correctPlayerPos, k);
        m_simRot = math::Lerp(m_simRot, *correctPlayerRot, k);
    }
    t.SetPositionAndRotation(m_simPos, m_simRot);
}

void CustomCharacterController::DrawReplicaPose() {
    if (!m_simValid) {
        return;
    }
    // The share of a physics step that has passed since the last one: draw that far from the previous
    // step's pose towards the latest, so replicas move smoothly at any frame rate.
    const engine::Time& time = GetWorld().GetTime();
    const double sinceStep = time.TimeSinceStart() - time.FixedTime();
    // With steps of 0.02 and 0.005 passed, alpha is 0.25. The clamp stops at the latest pose
    // rather than guessing beyond it, so the drawn pose trails the simulated one by up to a step.
    const float alpha = math::Clamp01(static_cast<float>(sinceStep / time.FixedDeltaTime()));
    GetTransform().SetPositionAndRotation(math::Lerp(m_prevPos, m_simPos, alpha),
                                          math::Lerp(m_prevRot, m_simRot, alpha));
}

void CustomCharacterController::NetworkAnimate() {
    engine::Animator* anim = animator.Get();
    if (anim == nullptr) {
        return;
    }
    const float dt = GetWorld().GetTime().DeltaTime();
    const float k = dt * BlendRate;
    anim->SetBool("Aim", aimMode);
    anim->SetInteger("Weapon", weapon);
    if (aimMode) {
        // The owner feeds its raw input to the animator; here it arrives in separate states, so it
        // is eased to hide the jumps between them.
        correctAimMove = math::Lerp(correctAimMove, networkAimMove, k);
        anim->SetFloat("X", correctAimMove.x);
        anim->SetFloat("Z", correctAimMove.z);
        correctAimVerAngle = math::Lerp(correctAimVerAngle, networkAimVerAngle, k);
        // The head is turned in the other branch alone, and not before a first state has set
        // correctHeadRot.
        anim->SetFloat("VerAimAngle", correctAimVerAngle);
    } else if (engine::Object* head = headTransform.Get(); head != nullptr && correctHeadRot) {
        engine::Transform& bone = head->GetTransform();
        bone.SetLocalRotation(math::Lerp(bone.LocalRotation(), *correctHeadRot, k));
    }
    anim->SetFloat("Forward", networkForwardAmount, 0.1f, dt);
    anim->SetBool("OnGround", networkIsGrounded);
    if (!networkIsGrounded) {
        anim->SetFloat("Jump", networkVelocity.y, 0.1f, dt);
    }
}

void CustomCharacterController::AimMode(bool mode) {
    if (engine::Animator* anim = animator.Get()) {
        // Animate and NetworkAnimate write this angle just while aiming, so without the reset the
        // last one would remain after aiming ends.
        anim->SetFloat("VerAimAngle", 0.0f);
        anim->SetLayerWeight(1, mode ? 1.0f : 0.0f);
    }
    // Stored even without an animator, since UpdateRotation depends on it too.
    aimMode = mode;
}

void CustomCharacterController::SetWeapon(int i) {
    if (engine::Animator* anim = animator.Get()) {
        anim->SetInteger("Weapon", i);
    }
    // NetworkAnimate writes this field to the animator each frame, so a replica would fall back to
    // the old weapon if it were not kept.
    weapon = i;
}

// The state is not stored, so a call made while there is no animator has no later effect.
void CustomCharacterController::AnimateShot(bool shot) {
    if (engine::Animator* anim = animator.Get()) {
        anim->SetBool("IsShoot", shot);
        anim->SetLayerWeight(2, shot ? 1.0f : 0.0f);
    }
}

}  // namespace game
