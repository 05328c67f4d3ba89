// custom_character_controller.h -- the player character's controller: input, turning, head look and
// animation on the owner's copy; the movement stream, glide-or-snap and drawn-pose smoothing on replicas.
#pragma once

#include <optional>

#include "engine/animation/animator.h"
#include "engine/core/handle.h"
#include "game/character/head_rotation.h"
#include "game/character/under_world_guard.h"
#include "kits/movement/base_character_controller.h"
#include "net/client/stream.h"

namespace net {
class NetworkView;
}

namespace game {

/// Runs as the owner's copy when its object has no network view or the view is this client's; otherwise as
/// a replica, moved only by the state stream.
class CustomCharacterController : public kit::movement::BaseCharacterController {
public:
    /// Replicas farther than this from the received position jump there, m.
    static constexpr float SnapDistance = 3.0f;
    /// Blend rate of replicas towards the received pose, and of head and aim smoothing, per second.
    static constexpr float BlendRate = 10.0f;
    static constexpr float HeadYawLimit = 75.0f;
    static constexpr float HeadPitchUp = -50.0f;
    static constexpr float HeadPitchDown = 40.0f;

    /// The scene camera's rig object; set on the local character at spawn. Replicas have none.
    engine::ObjectRef playerCamera;
    engine::ObjectRef headTransform;
    int invX = 1;
    int invY = 1;
    Axis axisX = Axis::X;
    Axis axisY = Axis::Y;
    bool aimMode = false;
    int weapon = -1;
    engine::Ref<engine::Animator> animator;

    // Received from the owner (replicas) or about to be sent (owner).
    bool networkIsGrounded = true;
    engine::Vec3 networkVelocity{0.0f};
    std::optional<engine::Vec3> correctPlayerPos;
    std::optional<engine::Quat> correctPlayerRot;
    std::optional<engine::Quat> correctHeadRot;
    engine::Vec3 correctAimMove{0.0f};
    float correctAimVerAngle = 0.0f;
    engine::Vec3 networkAimMove{0.0f};
    float networkAimVerAngle = 0.0f;
    float networkForwardAmount = 0.0f;
    engine::Quat networkHeadRot = engine::math::Identity;

    float walkSpeed() const { return _walkSpeed; }
    void setWalkSpeed(float v) { _walkSpeed = v > 0.0f ? v : 0.0f; }
    float runSpeed() const { return _runSpeed; }
    void setRunSpeed(float v) { _runSpeed = v > 0.0f ? v : 0.0f; }
    /// True while "Fire3" is held.
    bool walk() const { return _walk; }
    float GetTargetSpeed() const { return _walk ? _walkSpeed : _runSpeed; }

    void AimMode(bool mode);
    void SetWeapon(int i);
    void AnimateShot(bool shot);

    /// The character's share of the state stream: eight values. A reader applies them only when all eight
    /// read with their types and are finite, and (on a network object) only from the view's owner;
    /// quaternions are normalised. False (and a log line) when a received message was dropped.
    bool SerializeState(net::StreamBuffer& stream, net::MessageInfo& info);

    /// Whether this copy runs input and physics (no view, or the view is this client's).
    bool IsOwnerCopy() const;
    /// The replica's pose at the last physics step, which the drawn pose trails between steps.
    engine::Vec3 SimulatedPosition() const { return m_simPos; }

    // The controller's steps, public for the tests that drive one copy step by step.
    engine::Vec3 CalcDesiredVelocity() override;
    void HandleInput() override;
    void UpdateRotation() override;
    void Animate() override;
    void NetworkMove();
    void NetworkAnimate();

protected:
    void OnPhysicsStep() override;
    void OnFrame() override;

private:
    net::NetworkView* View() const;
    void DrawReplicaPose();

    float _walkSpeed = 2.5f;
    float _runSpeed = 5.0f;
    bool _walk = false;
    // Replica poses of the previous and the latest physics step.
    bool m_simValid = false;
    engine::Vec3 m_simPos{0.0f};
    engine::Quat m_simRot = engine::math::Identity;
    engine::Vec3 m_prevPos{0.0f};
    UnderWorldGuard m_underWorld;
    engine::Quat m_prevRot = engine::math::Identity;
};

}  // namespace game
