// animator.h -- named animation parameters, layer weights, avatars bound to skeletons, and pose controllers.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/math.h"

namespace engine {

enum class HumanBone {
    Hips,
    Spine,
    Chest,
    Head,
    LeftUpperArm,
    LeftLowerArm,
    RightUpperArm,
    RightLowerArm,
    LeftUpperLeg,
    LeftLowerLeg,
    RightUpperLeg,
    RightLowerLeg,
};
constexpr int HumanBoneCount = 12;
/// "Hips", "LeftUpperArm", ...: the object names of the humanoid rig.
const char* HumanBoneName(HumanBone bone);

/// Which object of a skeleton plays each humanoid bone, by object name. Shared between animators, so one
/// skeleton can be driven by another animator after a rebind.
class Avatar {
public:
    explicit Avatar(std::array<std::string, HumanBoneCount> boneNames) : m_names(std::move(boneNames)) {}
    /// Bones named as HumanBoneName says.
    static std::shared_ptr<const Avatar> Humanoid();
    const std::string& BoneName(HumanBone bone) const { return m_names[static_cast<std::size_t>(bone)]; }

private:
    std::array<std::string, HumanBoneCount> m_names;
};

class Animator;

/// Poses an animator's bound skeleton from its parameters; owned by one animator (it may keep cycle state).
class AnimatorController {
public:
    virtual ~AnimatorController() = default;
    /// Once a frame, after game code has set this frame's parameters. deltaTime is game time x the animator's
    /// speed.
    virtual void Evaluate(Animator& animator, float deltaTime) = 0;
};

/// Parameters are created by their first Set; reading an unknown one gives 0 / false. Layer 0 is the base
/// layer (weight 1); further layers start at weight 0 and are created by SetLayerWeight.
class Animator : public Component {
public:
    void SetFloat(std::string_view name, float value);
    /// Damped: moves the parameter towards value with math::SmoothDamp (smooth time dampTime, no speed limit,
    /// step deltaTime), keeping a velocity per parameter, so repeated calls approach value like a critically
    /// damped spring without overshooting. dampTime <= 0 sets the value at once.
    void SetFloat(std::string_view name, float value, float dampTime, float deltaTime);
    float GetFloat(std::string_view name) const;
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name) const;
    /// A trigger stays set until the controller state that uses it consumes it, or ResetTrigger.
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool GetTrigger(std::string_view name) const;
    /// For controllers: true (and clears it) when the trigger was set.
    bool ConsumeTrigger(std::string_view name);
    bool HasParameter(std::string_view name) const;

    int LayerCount() const { return static_cast<int>(m_layerWeights.size()); }
    /// w is clamped to 0..1; the base layer always weighs 1. Indices up to 31 create the layer.
    void SetLayerWeight(int layer, float w);
    /// 0 for a layer that does not exist.
    float GetLayerWeight(int layer) const;

    void SetAvatar(std::shared_ptr<const Avatar> avatar) { m_avatar = std::move(avatar); }
    const std::shared_ptr<const Avatar>& GetAvatar() const { return m_avatar; }
    /// Finds the avatar's bones among this object's descendants (depth first, by name) and records their
    /// current local poses as the rest pose. Returns the number of bones found.
    int Rebind();
    /// Null when unbound, missing, or destroyed since.
    Transform* Bone(HumanBone bone) const;
    Quat RestRotation(HumanBone bone) const { return m_rest[static_cast<std::size_t>(bone)].rotation; }
    Vec3 RestPosition(HumanBone bone) const { return m_rest[static_cast<std::size_t>(bone)].position; }

    void SetController(std::unique_ptr<AnimatorController> controller) {
        m_controller = std::move(controller);
    }
    AnimatorController* Controller() const { return m_controller.get(); }
    /// Playback speed of the controller.
    float speed = 1.0f;

protected:
    void OnStart() override;
    void OnAfterFrame() override;

private:
    enum class Kind { Float, Bool, Int, Trigger };
    struct Parameter {
        Kind kind = Kind::Float;
        float value = 0.0f;  // bools, ints and triggers too
        float velocity = 0.0f;
    };
    struct Rest {
        Vec3 position{0.0f};
        Quat rotation = math::Identity;
    };
    Parameter& Slot(std::string_view name, Kind kind);
    const Parameter* Find(std::string_view name) const;

    std::map<std::string, Parameter, std::less<>> m_parameters;
    std::vector<float> m_layerWeights{1.0f, 0.0f, 0.0f};
    std::shared_ptr<const Avatar> m_avatar;
    std::array<ObjectRef, HumanBoneCount> m_bones{};
    std::array<Rest, HumanBoneCount> m_rest{};
    bool m_bound = false;
    std::unique_ptr<AnimatorController> m_controller;
};

}  // namespace engine
