// humanoid_rig.h -- a blocky character built from boxes and the procedural motion that poses it.
#pragma once

#include "engine/animation/animator.h"
#include "engine/math/math.h"

namespace engine {

class World;
class Object;

struct HumanoidRigSettings {
    std::string name = "Humanoid";
    Color bodyColor{0.20f, 0.45f, 0.85f, 1.0f};
    Color limbColor{0.90f, 0.75f, 0.60f, 1.0f};
    Color legColor{0.25f, 0.25f, 0.30f, 1.0f};
    Color headColor{0.95f, 0.80f, 0.65f, 1.0f};
};

/// Reads the character parameters and layers:
///   "Forward" (0..1; walk up to 0.5, run towards 1), "OnGround", "Jump" (vertical speed while airborne),
///   layer 1 weight with "VerAimAngle" (degrees, positive aims down) for the aim pose,
///   layer 2 weight (and the "Shot" trigger, which restarts the kick) for shot recoil.
/// Poses are offsets from the rest pose captured at the animator's last Rebind.
class HumanoidMotion : public AnimatorController {
public:
    void Evaluate(Animator& animator, float deltaTime) override;

    /// Position in the step cycle, radians (one cycle is two steps).
    float Phase() const { return m_phase; }
    /// 0 on the ground .. 1 fully in the airborne pose.
    float Airborne() const { return m_airborne; }

private:
    float m_phase = 0.0f;
    float m_airborne = 0.0f;
    float m_airVelocity = 0.0f;
    float m_recoilTime = 10.0f;
};

class HumanoidRig {
public:
    /// Builds Root (with an Animator holding the humanoid avatar and a HumanoidMotion) -> Hips -> Spine ->
    /// Chest
    /// -> Head and arms, Hips -> legs, each bone with a box mesh child; the root sits at the feet, about 1.8
    /// m tall, facing +z. "OnGround" starts true.
    static Object& Build(World& world, const HumanoidRigSettings& settings = {});
};

}  // namespace engine
