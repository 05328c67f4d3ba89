// skin_model.h -- the animated figure of a skin: a humanoid rig built from the skin's look.
#pragma once

#include <memory>
#include <string>

#include "engine/animation/humanoid_rig.h"
#include "game/building/item_database.h"

namespace engine {
class World;
class Object;
}  // namespace engine

namespace game {

/// The humanoid motion, except that the head keeps the rotation the controller gave it while not aiming
/// (head look); the aim layer poses the head itself.
class CharacterMotion : public engine::HumanoidMotion {
public:
    void Evaluate(engine::Animator& animator, float deltaTime) override;
};

/// Template name of a skin's animated model.
std::string SkinModelTemplate(const ItemData& skin);

/// Builds the figure of look: root (Animator with the humanoid avatar and CharacterMotion, "WeaponHolder"
/// child of the right forearm) -> Hips -> Spine -> Chest -> Head (with HeadRotation) and limbs, every bone a
/// mesh child coloured and proportioned by the look; feet at the origin, facing +z, look.height tall. The
/// body parts carry kinematic bodies, hit boxes and joints, listed by a Ragdoll on the root.
engine::Object& BuildSkinModel(engine::World& world, const SkinLook& look, const std::string& name);

/// Registers the animated model of every usable skin under SkinModelTemplate; returns how many.
int RegisterSkinModels(engine::World& world, const std::shared_ptr<const ItemDatabase>& db);

}  // namespace game
