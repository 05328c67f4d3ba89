// scene_camera.h -- the room's third-person camera rig: drag to look, follow a character or a vehicle, and
// the wall-clip guard that pulls the camera in when something lies behind the player.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/physics/physics_types.h"
#include "engine/physics/rigidbody.h"

namespace game {

/// On the rig root. Pulls the camera (the first camera among the rig's descendants) along its parent's -z
/// axis towards the parent when something lies between them, at once; lets it out again smoothly over
/// returnTime; never shorter than closestDistance.
class ProtectCameraFromWallClip : public engine::Component {
public:
    float returnTime = 0.4f;
    float sphereCastRadius = 0.1f;
    bool visualiseInEditor = false;
    float closestDistance = 0.5f;
    bool protecting = false;
    /// Colliders of a body whose object has this tag (the local character) never pull the camera in.
    std::string dontClipTag = "Player";
    std::uint32_t layerMask = engine::DefaultRaycastLayers;

    /// The wanted arm length, m.
    float OriginalDistance() const { return m_OriginalDist; }
    void SetOriginalDistance(float distance) { m_OriginalDist = distance; }
    /// The arm length now, m.
    float CurrentDistance() const { return m_CurrentDist; }

protected:
    void OnStart() override;
    void OnAfterFrame() override;

private:
    bool Counts(const engine::Collider& c) const;

    float m_OriginalDist = 3.0f;
    engine::ObjectRef m_Cam;
    engine::ObjectRef m_Pivot;
    float m_MoveVelocity = 0.0f;
    float m_CurrentDist = 3.0f;
    bool m_found = false;
};

/// When the rig moves.
enum class UpdateType { PhysicsStep = 0, AfterFrame = 1, EveryFrame = 2 };

/// Rig root -> camPivot (first child, the arm's tilt) -> cam (first child of that). Yaw x and pitch y in
/// degrees, positive pitch looking down.
class SceneCamera : public engine::Component {
public:
    float moveSpeed = 3.0f;
    float turnSpeed = 1.0f;
    float rollSpeed = 0.2f;
    bool followVelocity = false;
    bool followTilt = false;
    float spinTurnLimit = 90.0f;
    float targetVelocityLowerLimit = 4.0f;
    float smoothTurnTime = 0.2f;
    int yMinLimit = -50;
    int yMaxLimit = 80;
    float freezeTime = 3.0f;
    engine::Ref<ProtectCameraFromWallClip> protectCameraFromWallClip;
    UpdateType m_UpdateType = UpdateType::AfterFrame;
    /// Runs after each move of the rig after a frame while a target is set: the placement preview's update.
    std::function<void()> itemsManager;
    bool playerMode = true;
    engine::ObjectRef cam;
    engine::ObjectRef pivot;
    engine::ObjectRef target;
    engine::Ref<engine::Rigidbody> targetRigidbody;
    float lastFlatAngle = 0.0f;
    float currentTurnAmount = 0.0f;
    float turnSpeedVelocityChange = 0.0f;
    engine::Vec3 rollUp{0.0f, 1.0f, 0.0f};
    float x = 0.0f;
    float y = 0.0f;
    bool isTouched = false;
    bool toRotate = false;
    float freezeTimer = 0.0f;
    engine::ObjectRef camPivot;
    /// Drag sensitivity: the preference "sensitivity", 1 when it is missing or not a number.
    float sens = 1.0f;

    void SetTarget(engine::Object* newTarget, engine::Object* newPivot);
    void SetCameraMode(bool mode, float distance);
    void SetRotation(engine::Quat rotation);
    /// Moves the camera's arm over the right shoulder while aiming, so the character never stands between
    /// the crosshair and what it points at; back to the pivot otherwise.
    void SetAimOffset(bool aiming);
    engine::Vec3 aimShoulder{0.8f, 0.15f, 0.0f};
    void SetTouched(bool touched) { isTouched = touched; }

    /// One tick of the rig with time step dt: drag rotation, then follow.
    void Tick(float dt);

protected:
    void OnCreate() override;
    void OnPhysicsStep() override;
    void OnFrame() override;
    void OnAfterFrame() override;

private:
    void DragRotation(float dt);
    void Follow(float dt);
};

/// Builds a rig: root with SceneCamera and the guard, "CamPivot", and "Camera" (tagged "MainCamera", with a
/// camera and an audio listener) at distance behind the pivot.
engine::Object& BuildSceneCamera(engine::World& world, float distance = 3.0f);

}  // namespace game
