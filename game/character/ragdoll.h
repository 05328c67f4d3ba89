// ragdoll.h -- a skin's bone bodies and hit boxes: kinematic while the character lives, a linked figure
// that falls when it dies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/physics/rigidbody.h"

namespace engine {
class Log;
}

namespace game {

class HealthManager;
class HitBox;

/// A bone to move under another parent when the ragdoll starts, keeping its world pose.
struct BoneToReparent {
    engine::ObjectRef m_Bone;
    engine::ObjectRef m_NewParent;
    void Reparent() const;
};

/// On the skin model. m_Hitboxes and m_Bones are parallel: hit box i belongs to bone i.
class Ragdoll : public engine::Component {
public:
    engine::Ref<engine::Rigidbody> m_Pelvis;
    std::string m_NormalLayer = "Hitbox";
    std::string m_LocalLayer = "Ignore Raycast";
    std::string m_RagdollLayer = "TransparentFX";
    std::vector<BoneToReparent> m_BonesToReparent;
    std::vector<engine::Ref<HitBox>> m_Hitboxes;
    std::vector<engine::Ref<engine::Rigidbody>> m_Bones;

    /// Gives every hit box the health and puts it on the local layer (the owner's own shots pass through
    /// his body) or the normal layer. The hit boxes stop touching the character's own colliders.
    void Setup(HealthManager& manager, bool isMine);
    /// Bones dynamic and hit boxes on the ragdoll layer, then the re-parenting.
    void Enable();
    /// Bones kinematic and hit boxes back on the normal layer.
    void Disable();
    bool IsEnabled() const { return m_enabled; }

private:
    /// Pairs up to the shorter list (with a log line when they differ).
    std::size_t PairCount() const;
    void SetHitboxLayers(const std::string& layerName);

    bool m_enabled = false;
};

enum class BodyJoint { None, Hinge, Cone };

/// One body part of the humanoid skins, as content/characters/body_parts.json describes it.
struct BodyPart {
    std::string bone;
    std::string mesh;  ///< the bone's mesh child whose box becomes the hit box
    float multiplier = 1.0f;
    float mass = 1.0f;
    BodyJoint joint = BodyJoint::None;
    std::string parent;
    float limits[3] = {0.0f, 0.0f, 0.0f};  ///< cone: swing, swing, twist; hinge: lower, upper (degrees)
};

/// Reads a body part table; a broken entry is left out with a log line, a broken file gives none.
std::vector<BodyPart> ParseBodyParts(const std::string& json, engine::Log& log);
/// The table shipped with the game, read once.
const std::vector<BodyPart>& BuiltInBodyParts(engine::Log& log);

/// Gives the skin model under root a kinematic body, a hit box and a joint to its parent part per body
/// part found, and a Ragdoll listing them. Parts whose bone or mesh is missing are skipped.
Ragdoll& AddRagdoll(engine::Object& root, const std::vector<BodyPart>& parts);

}  // namespace game
