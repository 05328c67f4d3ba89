// scene_camera.cpp -- drag look with pitch limits, on-foot and vehicle following, and the wall-clip guard.
#include "game/character/scene_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"

namespace game {

using engine::Quat;
using engine::Vec3;
namespace math = engine::math;

// ---- wall-clip guard ----

void ProtectCameraFromWallClip::OnStart() {
    auto* camera = GetObject().GetComponentInChildren<engine::Camera>(true);
    // The arm is measured from the camera's parent, so a camera without one leaves m_found false
    // and the guard idle.
    if (camera == nullptr || camera->GetTransform().Parent() == nullptr) {
        return;
    }
    m_Cam = camera->GetObject();
    m_Pivot = camera->GetTransform().Parent()->GetObject();
    // The camera's local offset sets the full arm length: (0, 0, -4) gives 4.
    m_OriginalDist = m_CurrentDist = glm::length(camera->GetTransform().LocalPosition());
    m_found = true;
}

// Decides what may shorten the arm. Triggers never do, colliders without a body do, and those with
// a body do unless its object carries dontClipTag.
bool ProtectCameraFromWallClip::Counts(const engine::Collider& c) const {
    if (c.IsTrigger()) {
        return false;
    }
    const engine::Rigidbody* body = c.AttachedRigidbody();
    return body == nullptr || !body->GetObject().CompareTag(dontClipTag);
}

void ProtectCameraFromWallClip::OnAfterFrame() {
    engine::Object* cam = m_Cam.Get();
    engine::Object* pivotObject = m_Pivot.Get();
    if (!m_found || cam == nullptr || pivotObject == nullptr) {
        return;
    }
    const engine::Transform& pivot = pivotObject->GetTransform();
    engine::PhysicsWorld& physics = engine::GetPhysics(GetWorld());
    // Triggers are returned by these queries too; Counts() filters them out afterwards.
    const engine::QueryFilter filter{layerMask, engine::QueryTriggerInteraction::Collide, nullptr, nullptr};
    // Starting one radius in front of the pivot adds that radius to each swept distance, so it is
    // subtracted again below. With radius 0.2, a hit after 2.2 puts the sphere's centre 2.0 behind
    // the pivot.
    Vec3 origin = pivot.Position() + pivot.Forward() * sphereCastRadius;
    const Vec3 direction = -pivot.Forward();

    std::vector<engine::RaycastHit> hits;
    bool swept = false;
    const std::vector<engine::Collider*> inside = physics.OverlapSphere(origin, sphereCastRadius, filter);
    const bool blockedAtStart =
        std::any_of(inside.begin(), inside.end(), [this](const engine::Collider* c) { return Counts(*c); });
    if (blockedAtStart) {
        // The sphere already touches something: a sweep would not report it, so cast a ray from a little
        // further forward instead.
        origin += pivot.Forward() * sphereCastRadius;
        hits = physics.RaycastAll(origin, direction, m_OriginalDist - sphereCastRadius, filter);
    } else {
        hits = physics.SphereCastAll(origin, sphereCastRadius, direction, m_OriginalDist + sphereCastRadius,
                                     filter);
        swept = true;
    }
    // The loop below stops at the first collider that counts, so the nearest hit must come first.
    std::sort(hits.begin(), hits.end(), [](const engine::RaycastHit& a, const engine::RaycastHit& b) {
        return a.distance < b.distance;
    });
    float targetDist = m_OriginalDist;
    protecting = false;
    // If nothing counts, the target stays the full arm. For a ray hit the point is taken into
    // pivot space, where behind is negative z: z -1.5 with radius 0.2 gives 1.3.
    for (const engine::RaycastHit& hit : hits) {
        if (hit.collider != nullptr && Counts(*hit.collider)) {
            // The camera stops where the sphere's centre stopped, a radius off the surface, not at the
            // point it touched: met at a slant (the ground behind him while he looks up), that point lies
            // further along the arm than the centre and under the surface. The near plane stays within the
            // radius, so nothing is cut open.
            targetDist = swept ? hit.distance - sphereCastRadius
                               : -pivot.InverseTransformPoint(hit.point).z - sphereCastRadius;
            protecting = true;
            break;
        }
    }
    // In at once, out smoothly: an arm eased in lags behind a ground that rises while he walks or a drag
    // that swings it down, and the camera sits inside the ground for those frames.
    if (targetDist < m_CurrentDist) {
        m_CurrentDist = targetDist;
        // Clears the speed left from an earlier move out, so the next return starts from rest.
        m_MoveVelocity = 0.0f;
    } else {
        m_CurrentDist = math::SmoothDamp(m_CurrentDist, targetDist, m_MoveVelocity, returnTime,
                                         math::Infinity, GetWorld().GetTime().DeltaTime());
    }
    // The inner max keeps the range valid when the arm is shorter than closestDistance: 0.3
    // against 0.5 gives 0.5 for both ends.
    m_CurrentDist = math::Clamp(m_CurrentDist, closestDistance, std::max(closestDistance, m_OriginalDist));
    cam->GetTransform().SetLocalPosition(Vec3(0.0f, 0.0f, -m_CurrentDist));
}

// ---- rig ----

void SceneCamera::OnCreate() {
    // Takes the first child as the arm and that child's first child as the camera, so both must
    // exist before this runs. BuildSceneCamera creates them before it adds the component.
    engine::Transform& t = GetTransform();
    if (t.ChildCount() > 0) {
        camPivot = t.Child(0).GetObject();
        if (t.Child(0).ChildCount() > 0) {
            cam = t.Child(0).Child(0).GetObject();
        }
    }
    engine::Prefs& prefs = GetWorld().GetPrefs();
    const float stored = prefs.GetFloat("sensitivity", 1.0f);
    // A missing or non-finite setting falls back to 1; a NaN here would spread through x and y
    // into the rig's rotation.
    sens = prefs.HasKey("sensitivity") && std::isfinite(stored) ? stored : 1.0f;
    if (!protectCameraFromWallClip) {
        protectCameraFromWallClip = GetComponent<ProtectCameraFromWallClip>();
    }
}

// The three step methods share one Tick, and m_UpdateType picks which of them runs it, so the rig
// is not advanced twice. Each passes the time step of its own phase.
void SceneCamera::OnPhysicsStep() {
    if (m_UpdateType == UpdateType::PhysicsStep) {
        Tick(GetWorld().GetTime().FixedDeltaTime());
    }
}

void SceneCamera::OnFrame() {
    if (m_UpdateType == UpdateType::EveryFrame) {
        Tick(GetWorld().GetTime().DeltaTime());
    }
}

void SceneCamera::OnAfterFrame() {
    if (m_UpdateType == UpdateType::AfterFrame) {
        Tick(GetWorld().GetTime().DeltaTime());
    }
    // Runs after every frame while there is a target, whatever the update type; in AfterFrame mode
    // it comes after the rig has moved.
    if (target && itemsManager) {
        itemsManager();
    }
}

// The drag goes first because it refills freezeTimer, which Follow reads in the same tick to leave
// the rotation alone.
void SceneCamera::Tick(float dt) {
    DragRotation(dt);
    Follow(dt);
}

void SceneCamera::DragRotation(float dt) {
    engine::Input& input = engine::GetInput(GetWorld());
    // x is yaw and y is pitch, in degrees. Both gather input even when isTouched is false, but the
    // rig turns from them only while it is true.
    x += input.GetAxis("Touch X") * sens;
    y -= input.GetAxis("Touch Y") * sens;
    // Pitch read back from a rotation comes in 0..360: 350 is 10 degrees up, so keep the sign (y - 360).
    if (y > 180.0f) {
        y -= 360.0f;
    }
    y = math::Clamp(y, static_cast<float>(yMinLimit), static_cast<float>(yMaxLimit));
    if (isTouched) {
        GetTransform().SetRotation(math::Euler(y, x, 0.0f));
        // Refilled on every touched tick, so the countdown starts at release and delays the follow
        // rotation by freezeTime.
        freezeTimer = freezeTime;
    } else if (freezeTimer > 0.0f) {
        freezeTimer -= dt;
    }
}

void SceneCamera::Follow(float dt) {
    engine::Object* targetObject = target.Get();
    engine::Object* pivotObject = pivot.Get();
    // The spin speed below divides by dt, so a zero step must not get through.
    if (dt <= 0.0f || targetObject == nullptr) {
        return;
    }
    const engine::Transform& p =
        pivotObject != nullptr ? pivotObject->GetTransform() : targetObject->GetTransform();
    Vec3 wantedForward = p.Forward();
    Vec3 wantedUp = p.Up();
    if (followVelocity) {
        const engine::Rigidbody* body = targetRigidbody.Get();
        const Vec3 velocity = body != nullptr ? body->Velocity() : Vec3(0.0f);
        // Below the limit the direction of travel is too unsteady to steer by, so the pivot's own
        // forward stays in use.
        if (glm::length(velocity) > targetVelocityLowerLimit) {
            wantedForward = math::Normalized(velocity);
            wantedUp = math::Up;
            toRotate = true;
        } else {
            wantedUp = math::Up;
            // A drag at low speed switches turning off, and it stays off after the timer ends
            // until the target exceeds the speed limit again.
            if (freezeTimer > 0.0f) {
                toRotate = false;
            }
        }
        currentTurnAmount = math::SmoothDamp(currentTurnAmount, 1.0f, turnSpeedVelocityChange, smoothTurnTime,
                                             math::Infinity, dt);
    } else {
        const float flatAngle = std::atan2(wantedForward.x, wantedForward.z) * math::Rad2Deg;
        if (spinTurnLimit > 0.0f) {
            // The shortest way between the two headings: a turn across the +-180 seam is a small one.
            const float spinSpeed = std::abs(math::DeltaAngle(lastFlatAngle, flatAngle)) / dt;
            // Turning fades out as the target spins faster. With a limit of 90 degrees per second,
            // 67.5 gives 1, 78.75 gives 0.5 and 90 gives 0.
            const float desired = math::InverseLerp(spinTurnLimit, spinTurnLimit * 0.75f, spinSpeed);
            // A shorter smoothing time on the way down lets go of a spinning target quickly and
            // picks it up again gently.
            const float smooth = currentTurnAmount > desired ? 0.1f : 1.0f;
            currentTurnAmount = math::SmoothDamp(currentTurnAmount, desired, turnSpeedVelocityChange, smooth,
                                                 math::Infinity, dt);
        } else {
            currentTurnAmount = 1.0f;
        }
        lastFlatAngle = flatAngle;
    }
    engine::Transform& rig = GetTransform();
    // In player mode the rig sits exactly on the pivot and its rotation is left to DragRotation
    // and SetRotation.
    if (playerMode) {
        rig.SetPosition(p.Position());
        return;
    }
    // Covers a share of the remaining gap per tick: moveSpeed 10 with a 0.02 s step closes a fifth
    // of it.
    rig.SetPosition(math::Lerp(rig.Position(), p.Position(), moveSpeed * dt));
    if (freezeTimer > 0.0f || !toRotate) {
        return;
    }
    // Without tilt only the heading is followed. A forward pointing almost straight up or down
    // flattens to nearly nothing, so the rig's own forward stands in.
    if (!followTilt) {
        wantedForward.y = 0.0f;
        if (glm::length(wantedForward) < 1e-4f) {
            wantedForward = rig.Forward();
        }
    }
    const Quat targetRotation = glm::length(wantedForward) < 1e-4f
                                    ? math::Identity
                                    : math::LookRotation(math::Normalized(wantedForward), rollUp);
    // Updated after targetRotation was built, so a change of roll shows from the next tick. A
    // rollSpeed of 0 keeps the world's up.
    rollUp =
        rollSpeed > 0.0f
            ? math::Slerp(Quat(1, 0, 0, 0), math::FromToRotation(rollUp, wantedUp), rollSpeed * dt) * rollUp
            : math::Up;
    rig.SetRotation(math::Lerp(rig.Rotation(), targetRotation, turnSpeed * currentTurnAmount * dt));
    const Vec3 e = rig.EulerAngles();
    // Reading the angles back lets the next drag continue from where following left the rig
    // instead of jumping to old values.
    x = e.y;
    y = e.x;
}

// A null pivot is allowed, as Follow then uses the target itself. The body is looked up once here,
// so a target whose body is added later must be set again.
void SceneCamera::SetTarget(engine::Object* newTarget, engine::Object* newPivot) {
    target = newTarget;
    pivot = newPivot;
    targetRigidbody = newTarget != nullptr ? newTarget->GetComponent<engine::Rigidbody>() : nullptr;
}

// Switches between on-foot (true) and following with rotation (false), dropping any drag in
// progress. Call SetTarget first, since rollUp is seeded from the current target.
void SceneCamera::SetCameraMode(bool mode, float distance) {
    freezeTimer = 0.0f;
    playerMode = mode;
    if (engine::Object* t = target.Get()) {
        rollUp = t->GetTransform().Up();
    }
    isTouched = false;
    engine::Object* arm = camPivot.Get();
    if (mode) {
        yMinLimit = -60;
        if (arm != nullptr) {
            arm->GetTransform().SetLocalEulerAngles(Vec3(0.0f));
        }
        const Vec3 e = GetTransform().LocalEulerAngles();
        // Removes roll left over from following, which player mode would not level until the next
        // drag.
        GetTransform().SetLocalEulerAngles(Vec3(e.x, e.y, 0.0f));
    } else {
        yMinLimit = -40;
        if (arm != nullptr) {
            arm->GetTransform().SetLocalEulerAngles(Vec3(5.0f, 0.0f, 0.0f));
        }
    }
    if (ProtectCameraFromWallClip* guard = protectCameraFromWallClip.Get()) {
        // The guard writes the camera's distance every frame, so a new arm length has to go
        // through it.
        guard->SetOriginalDistance(distance);
    }
}

void SceneCamera::SetAimOffset(bool aiming) {
    if (engine::Object* arm = camPivot.Get()) {
        // In the rig from BuildSceneCamera this arm is also the guard's pivot, so the wall check
        // starts from the shoulder while aiming.
        arm->GetTransform().SetLocalPosition(aiming ? aimShoulder : Vec3(0.0f));
    }
}

void SceneCamera::SetRotation(Quat rotation) {
    const Vec3 e = math::EulerAngles(rotation);
    x = e.y;
    // Folds the pitch as DragRotation does, 350 becoming -10, and storing both angles lets the
    // next drag start from this view. Roll is discarded.
    y = e.x > 180.0f ? e.x - 360.0f : e.x;
    GetTransform().SetRotation(math::Euler(y, x, 0.0f));
}

// Builds root, arm and camera as a chain, the shape OnCreate and the guard look for. The rig
// follows nothing until SetTarget is called.
engine::Object& BuildSceneCamera(engine::World& world, float distance) {
    engine::Object& root = world.CreateObject("SceneCamera");
    engine::Object& arm = world.CreateObject("CamPivot", &root.GetTransform());
    engine::Object& camera = world.CreateObject("Camera", &arm.GetTransform());
    camera.SetTag("MainCamera");
    camera.GetTransform().SetLocalPosition(Vec3(0.0f, 0.0f, -distance));
    // Inside the wall-clip guard's sphere: the near plane never reaches into what the guard keeps it from.
    camera.AddComponent<engine::Camera>().SetNearClipPlane(0.05f);
    camera.AddComponent<engine::AudioListener>();
    auto& rig = root.AddComponent<SceneCamera>();
    // The guard is added after the rig, so it is assigned directly rather than left to the lookup
    // in OnCreate.
    rig.protectCameraFromWallClip = root.AddComponent<ProtectCameraFromWallClip>();
    return root;
}

}  // namespace game
