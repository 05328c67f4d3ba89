// humanoid_rig.cpp -- box character and its procedural walk, run, jump, aim and recoil poses.
#include "engine/animation/humanoid_rig.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/render/material.h"

namespace engine {

namespace {

/// Euler offsets in degrees per bone; rotation about +x swings a hanging limb backwards.
using Pose = std::array<Vec3, HumanBoneCount>;

Vec3& At(Pose& pose, HumanBone bone) {
    return pose[static_cast<std::size_t>(bone)];
}

// Mixes each Euler component linearly and does not clamp t, so callers pass weights within 0..1.
Pose Blend(const Pose& a, const Pose& b, float t) {
    Pose out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = a[i] + (b[i] - a[i]) * t;
    }
    return out;
}

}  // namespace

void HumanoidMotion::Evaluate(Animator& animator, float deltaTime) {
    using B = HumanBone;
    const float forward = math::Clamp(animator.GetFloat("Forward"), -1.0f, 1.0f);
    const float speed = std::abs(forward);
    const bool onGround = animator.GetBool("OnGround");
    const float jump = animator.GetFloat("Jump");
    const float aim = animator.GetLayerWeight(1);
    const float shoot = animator.GetLayerWeight(2);
    const float verAim = math::Clamp(animator.GetFloat("VerAimAngle"), -80.0f, 80.0f);

    // Cadence rises from a stroll to a sprint; the cycle runs backwards when walking backwards.
    const float cyclesPerSecond = speed < 1e-3f ? 0.0f : math::Lerp(0.9f, 1.5f, speed);
    m_phase = math::Repeat(m_phase + deltaTime * cyclesPerSecond * 2.0f * math::Pi * math::Sign(forward),
                           2.0f * math::Pi);
    m_airborne =
        math::SmoothDamp(m_airborne, onGround ? 0.0f : 1.0f, m_airVelocity, 0.08f, math::Infinity, deltaTime);

    const float swing = speed <= 0.5f ? math::Lerp(0.0f, 30.0f, speed / 0.5f)
                                      : math::Lerp(30.0f, 55.0f, (speed - 0.5f) / 0.5f);
    const float s = std::sin(m_phase);
    const float c = std::cos(m_phase);

    Pose ground{};
    At(ground, B::LeftUpperLeg).x = -s * swing;
    At(ground, B::RightUpperLeg).x = s * swing;
    // Knees bend while the leg swings through, never forwards.
    At(ground, B::LeftLowerLeg).x = std::max(0.0f, c) * swing * 1.2f;
    At(ground, B::RightLowerLeg).x = std::max(0.0f, -c) * swing * 1.2f;
    At(ground, B::LeftUpperArm).x = s * swing * 0.8f;
    At(ground, B::RightUpperArm).x = -s * swing * 0.8f;
    At(ground, B::LeftLowerArm).x = -swing * 0.6f;
    At(ground, B::RightLowerArm).x = -swing * 0.6f;
    At(ground, B::Spine).x = speed * 12.0f;
    At(ground, B::Hips).y = s * swing * 0.15f;

    // Rising: knees tucked and arms up; falling: legs reach down and arms spread.
    const float rising = math::Clamp(jump / 4.0f, -1.0f, 1.0f);
    Pose air{};
    At(air, B::LeftUpperLeg).x = -35.0f - 15.0f * rising;
    At(air, B::RightUpperLeg).x = -15.0f - 10.0f * rising;
    At(air, B::LeftLowerLeg).x = 60.0f + 20.0f * rising;
    At(air, B::RightLowerLeg).x = 35.0f + 15.0f * rising;
    At(air, B::LeftUpperArm) = {-60.0f - 40.0f * rising, 0.0f, -25.0f};
    At(air, B::RightUpperArm) = {-60.0f - 40.0f * rising, 0.0f, 25.0f};
    At(air, B::LeftLowerArm).x = -30.0f;
    At(air, B::RightLowerArm).x = -30.0f;
    At(air, B::Spine).x = -5.0f;

    Pose pose = Blend(ground, air, m_airborne);

    // Aim layer: both arms raised to the aim line, the chest following part of the vertical aim. The angle
    // is positive looking up, and a positive turn about +x swings a limb back (and a bone that points up
    // forwards, down): looking up takes the arms further up and leans the chest and head back. The arms hang
    // from the chest, so they add only what its lean leaves to reach the aim line.
    if (aim > 0.0f) {
        Pose aimed = pose;
        At(aimed, B::RightUpperArm) = {-90.0f - verAim * 0.7f, 0.0f, 0.0f};
        At(aimed, B::RightLowerArm) = {0.0f, 0.0f, 0.0f};
        At(aimed, B::LeftUpperArm) = {-85.0f - verAim * 0.7f, 35.0f, 0.0f};
        At(aimed, B::LeftLowerArm) = {-20.0f, 0.0f, 0.0f};
        At(aimed, B::Chest) = {-verAim * 0.3f, 0.0f, 0.0f};
        At(aimed, B::Head) = {-verAim * 0.5f, 0.0f, 0.0f};
        pose = Blend(pose, aimed, aim);
    }

    // Recoil layer: a kick that decays over a shot cycle and repeats while shooting.
    if (animator.ConsumeTrigger("Shot")) {
        m_recoilTime = 0.0f;
    }
    m_recoilTime += deltaTime;
    if (shoot > 0.0f) {
        constexpr float Cycle = 0.2f;
        const float t = std::fmod(m_recoilTime, Cycle) / Cycle;
        const float kick = shoot * std::exp(-5.0f * t);
        At(pose, B::RightUpperArm).x -= kick * 18.0f;
        At(pose, B::LeftUpperArm).x -= kick * 12.0f;
        At(pose, B::Chest).x -= kick * 6.0f;
    }

    for (int i = 0; i < HumanBoneCount; ++i) {
        const auto bone = static_cast<HumanBone>(i);
        if (Transform* t = animator.Bone(bone)) {
            t->SetLocalRotation(animator.RestRotation(bone) * math::Euler(pose[static_cast<std::size_t>(i)]));
        }
    }
    if (Transform* hips = animator.Bone(B::Hips)) {
        const float bob = std::abs(s) * 0.05f * speed * (1.0f - m_airborne);
        hips->SetLocalPosition(animator.RestPosition(B::Hips) + Vec3{0.0f, bob, 0.0f});
    }
}

// Creates the bones from the hips outwards, since each needs its parent's transform, and adds the
// animator last so that Rebind finds the finished skeleton. Bone names must match those of
// Avatar::Humanoid, or Rebind leaves them unbound.
Object& HumanoidRig::Build(World& world, const HumanoidRigSettings& settings) {
    const auto material = [](Color color) {
        auto m = std::make_shared<Material>();
        m->color = color;
        return m;
    };
    // Each material is made once and passed by shared pointer to the boxes that use it.
    const auto body = material(settings.bodyColor);
    const auto limb = material(settings.limbColor);
    const auto leg = material(settings.legColor);
    const auto head = material(settings.headColor);
    const auto visor = material(Color{0.1f, 0.1f, 0.12f, 1.0f});

    Object& root = world.CreateObject(settings.name);
    // Positions are relative to the parent. The returned references are used while more objects
    // are created, so this relies on CreateObject leaving existing transforms in place.
    const auto bone = [&](const char* name, Transform& parent, Vec3 position) -> Transform& {
        Object& o = world.CreateObject(name, &parent);
        o.GetTransform().SetLocalPosition(position);
        return o.GetTransform();
    };
    // The mesh sits on a child of the bone, so its centre can be offset while the bone's origin
    // stays the joint it turns about.
    const auto box = [&](Transform& parent, const char* name, Vec3 size, Vec3 centre,
                         std::shared_ptr<Material> m) {
        Object& o = world.CreateObject(name, &parent);
        o.GetTransform().SetLocalPosition(centre);
        o.AddComponent<MeshRenderer>(Mesh::Box(size), std::move(m));
    };

    Transform& hips = bone("Hips", root.GetTransform(), {0.0f, 0.95f, 0.0f});
    box(hips, "HipsMesh", {0.34f, 0.2f, 0.22f}, {0.0f, 0.0f, 0.0f}, leg);
    Transform& spine = bone("Spine", hips, {0.0f, 0.1f, 0.0f});
    box(spine, "SpineMesh", {0.32f, 0.3f, 0.2f}, {0.0f, 0.15f, 0.0f}, body);
    Transform& chest = bone("Chest", spine, {0.0f, 0.3f, 0.0f});
    box(chest, "ChestMesh", {0.42f, 0.3f, 0.24f}, {0.0f, 0.15f, 0.0f}, body);
    Transform& headBone = bone("Head", chest, {0.0f, 0.32f, 0.0f});
    box(headBone, "HeadMesh", {0.24f, 0.26f, 0.24f}, {0.0f, 0.13f, 0.0f}, head);
    box(headBone, "Visor", {0.18f, 0.06f, 0.02f}, {0.0f, 0.16f, 0.125f}, visor);
    for (int side = 0; side < 2; ++side) {
        // Mirrors the limb offsets: left shoulders and hips get negative x, right ones positive.
        const float x = side == 0 ? -1.0f : 1.0f;
        Transform& upperArm =
            bone(side == 0 ? "LeftUpperArm" : "RightUpperArm", chest, {0.27f * x, 0.27f, 0.0f});
        box(upperArm, "UpperArmMesh", {0.11f, 0.3f, 0.11f}, {0.0f, -0.14f, 0.0f}, body);
        Transform& lowerArm =
            bone(side == 0 ? "LeftLowerArm" : "RightLowerArm", upperArm, {0.0f, -0.29f, 0.0f});
        box(lowerArm, "LowerArmMesh", {0.09f, 0.28f, 0.09f}, {0.0f, -0.14f, 0.0f}, limb);
        Transform& upperLeg =
            bone(side == 0 ? "LeftUpperLeg" : "RightUpperLeg", hips, {0.1f * x, -0.05f, 0.0f});
        box(upperLeg, "UpperLegMesh", {0.14f, 0.42f, 0.14f}, {0.0f, -0.21f, 0.0f}, leg);
        // The knee sits at the lower end of the thigh box, at height 0.95 - 0.05 - 0.42 = 0.48
        // above the root.
        Transform& lowerLeg =
            bone(side == 0 ? "LeftLowerLeg" : "RightLowerLeg", upperLeg, {0.0f, -0.42f, 0.0f});
        box(lowerLeg, "LowerLegMesh", {0.12f, 0.4f, 0.12f}, {0.0f, -0.2f, 0.0f}, leg);
        box(lowerLeg, "Foot", {0.13f, 0.07f, 0.24f}, {0.0f, -0.41f, 0.05f}, visor);
    }

    Animator& animator = root.AddComponent<Animator>();
    animator.SetAvatar(Avatar::Humanoid());
    animator.SetController(std::make_unique<HumanoidMotion>());
    animator.SetBool("OnGround", true);
    animator.SetFloat("Forward", 0.0f);
    // Binds now, while the limbs hang straight, so this becomes the rest pose and OnStart does not
    // capture another.
    animator.Rebind();
    return root;
}

}  // namespace engine
