// skin_model.cpp -- rigged procedural figures: proportions and colours from the skin's look.
#include "game/character/skin_model.h"

#include "engine/core/world.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "game/character/head_rotation.h"
#include "game/character/ragdoll.h"
#include "game/character/weapon_holder.h"

namespace game {

using engine::Color;
using engine::HumanBone;
using engine::Object;
using engine::Transform;
using engine::Vec3;

void CharacterMotion::Evaluate(engine::Animator& animator, float deltaTime) {
    Transform* head = animator.Bone(HumanBone::Head);
    // The rotation has to be saved before the base class runs, since that call poses the bones and
    // would overwrite the head look.
    const engine::Quat look = head != nullptr ? head->LocalRotation() : engine::math::Identity;
    HumanoidMotion::Evaluate(animator, deltaTime);
    // Layer 1 is the aim layer. At any weight above zero its head pose stands; at zero the saved
    // rotation goes back.
    if (head != nullptr && animator.GetLayerWeight(1) <= 0.0f) {
        head->SetLocalRotation(look);
    }
}

// Registration and lookup must both build the key here, or a skin's model will not be found.
std::string SkinModelTemplate(const ItemData& skin) {
    return "Skin Models/" + skin.m_Name;
}

Object& BuildSkinModel(engine::World& world, const SkinLook& s, const std::string& name) {
    // All joint heights are written for 1.8 m: a look of 1.8 gives k = 1 and one of 0.9 gives 0.5.
    // Widths follow build instead, so a taller figure does not get broader.
    const float k = s.height / 1.8f;
    const float w = s.build;
    // Each call makes new materials, shared by the meshes of this one figure, so recolouring it
    // leaves other figures alone.
    const auto material = [](Color color) {
        auto m = std::make_shared<engine::Material>();
        m->color = color;
        return m;
    };
    const auto skin = material(s.skin);
    const auto hair = material(s.hair);
    const auto shirt = material(s.shirt);
    const auto trousers = material(s.trousers);
    const auto shoes = material(s.shoes);
    const auto eyes = material(Color{0.08f, 0.08f, 0.1f, 1.0f});

    Object& root = world.CreateObject(name);
    // Positions are relative to the parent bone, so offsets add up: at k = 1 the hips stand at
    // 0.95, the spine at 1.05, the chest at 1.35 and the head at 1.67.
    const auto bone = [&](HumanBone b, Transform& parent, Vec3 at) -> Transform& {
        Object& o = world.CreateObject(engine::HumanBoneName(b), &parent);
        o.GetTransform().SetLocalPosition(at);
        return o.GetTransform();
    };
    // The mesh names matter beyond display: a body part refers to its mesh child by name, and
    // AddRagdoll skips a part whose mesh is missing.
    const auto mesh = [&](Transform& parent, const char* meshName, std::shared_ptr<const engine::Mesh> m,
                          Vec3 centre, std::shared_ptr<engine::Material> mat) {
        Object& o = world.CreateObject(meshName, &parent);
        o.GetTransform().SetLocalPosition(centre);
        o.AddComponent<engine::MeshRenderer>(std::move(m), std::move(mat));
    };
    const auto box = [](Vec3 size) { return engine::Mesh::Box(size); };

    // Heights of the joints for a 1.8 m figure, scaled by k; widths scaled by the build.
    Transform& hips = bone(HumanBone::Hips, root.GetTransform(), Vec3(0.0f, 0.95f * k, 0.0f));
    mesh(hips, "HipsMesh", box(Vec3(0.34f * w, 0.2f * k, 0.22f * w)), Vec3(0.0f), trousers);
    Transform& spine = bone(HumanBone::Spine, hips, Vec3(0.0f, 0.1f * k, 0.0f));
    mesh(spine, "SpineMesh", box(Vec3(0.32f * w, 0.3f * k, 0.2f * w)), Vec3(0.0f, 0.15f * k, 0.0f), shirt);
    Transform& chest = bone(HumanBone::Chest, spine, Vec3(0.0f, 0.3f * k, 0.0f));
    mesh(chest, "ChestMesh", box(Vec3(0.42f * w, 0.3f * k, 0.24f * w)), Vec3(0.0f, 0.15f * k, 0.0f), shirt);

    Transform& head = bone(HumanBone::Head, chest, Vec3(0.0f, 0.32f * k, 0.0f));
    const float headSize = 0.26f * k;
    const float capHeight = 0.05f * k;
    // The shape starts as a cube and also places the hair and eyes. A round head keeps the cube's
    // measures, since its diameter equals headSize; a tall one at k = 1 becomes 0.234 by 0.338 by
    // 0.234.
    Vec3 headShape(headSize);
    if (s.head == HeadShape::Tall) {
        headShape = Vec3(headSize * 0.9f, headSize * 1.3f, headSize * 0.9f);
    }
    // The head bone sits at the neck end, so the mesh is raised by half its height to turn about
    // its lower edge.
    const float headCentre = headShape.y * 0.5f;
    if (s.head == HeadShape::Round) {
        mesh(head, "HeadMesh", engine::Mesh::Sphere(headSize * 0.5f), Vec3(0.0f, headCentre, 0.0f), skin);
    } else {
        mesh(head, "HeadMesh", box(headShape), Vec3(0.0f, headCentre, 0.0f), skin);
    }
    // The cap is five percent wider than the head, so their sides do not coincide, and it is
    // centred on the top, half sunk in.
    mesh(head, "Hair", box(Vec3(headShape.x * 1.05f, capHeight, headShape.z * 1.05f)),
         Vec3(0.0f, headShape.y, 0.0f), hair);
    for (float x : {-1.0f, 1.0f}) {
        mesh(head, "Eye", box(Vec3(0.04f * k, 0.04f * k, 0.02f)),
             Vec3(0.055f * k * x, headCentre + 0.03f * k, headShape.z * 0.5f), eyes);
    }
    head.GetObject().AddComponent<HeadRotation>();

    for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        const float x = left ? -1.0f : 1.0f;
        Transform& upperArm = bone(left ? HumanBone::LeftUpperArm : HumanBone::RightUpperArm, chest,
                                   Vec3(0.27f * w * x, 0.27f * k, 0.0f));
        // The box reaches from 0.01k above the shoulder to 0.29k below it, exactly where the elbow
        // bone is placed next; change both together or a gap opens.
        mesh(upperArm, "UpperArmMesh", box(Vec3(0.11f * w, 0.3f * k, 0.11f * w)),
             Vec3(0.0f, -0.14f * k, 0.0f), shirt);
        Transform& lowerArm = bone(left ? HumanBone::LeftLowerArm : HumanBone::RightLowerArm, upperArm,
                                   Vec3(0.0f, -0.29f * k, 0.0f));
        mesh(lowerArm, "LowerArmMesh", box(Vec3(0.09f * w, 0.28f * k, 0.09f * w)),
             Vec3(0.0f, -0.14f * k, 0.0f), skin);
        // Only the right forearm carries weapons. The forearm box ends at -0.28k, so the holder
        // lies just past it.
        if (!left) {
            Object& holder = world.CreateObject("WeaponHolder", &lowerArm);
            holder.GetTransform().SetLocalPosition(Vec3(0.0f, -0.3f * k, 0.05f));
            AddWeapons(holder);
        }
        Transform& upperLeg = bone(left ? HumanBone::LeftUpperLeg : HumanBone::RightUpperLeg, hips,
                                   Vec3(0.1f * w * x, -0.05f * k, 0.0f));
        mesh(upperLeg, "UpperLegMesh", box(Vec3(0.14f * w, 0.42f * k, 0.14f * w)),
             Vec3(0.0f, -0.21f * k, 0.0f), trousers);
        Transform& lowerLeg = bone(left ? HumanBone::LeftLowerLeg : HumanBone::RightLowerLeg, upperLeg,
                                   Vec3(0.0f, -0.42f * k, 0.0f));
        mesh(lowerLeg, "LowerLegMesh", box(Vec3(0.12f * w, 0.4f * k, 0.12f * w)), Vec3(0.0f, -0.2f * k, 0.0f),
             trousers);
        // The foot closes the chain at the ground: hip at 0.9k, knee at 0.48k, foot centre at
        // 0.035k with half its 0.07k height below, so the sole is at y = 0.
        mesh(lowerLeg, "Foot", box(Vec3(0.13f * w, 0.07f * k, 0.24f * k)), Vec3(0.0f, -0.445f * k, 0.05f * k),
             shoes);
    }

    auto& animator = root.AddComponent<engine::Animator>();
    animator.SetAvatar(engine::Avatar::Humanoid());
    animator.SetController(std::make_unique<CharacterMotion>());
    animator.SetBool("OnGround", true);
    animator.SetFloat("Forward", 0.0f);
    // The rig is bound once the whole bone hierarchy and the avatar are in place. The parameters
    // set before it start the figure standing still on the ground.
    animator.Rebind();
    // This comes last because bodies, hit boxes and joints are made only for bones and meshes that
    // already exist.
    AddRagdoll(root, BuiltInBodyParts(world.GetLog()));
    return root;
}

int RegisterSkinModels(engine::World& world, const std::shared_ptr<const ItemDatabase>& db) {
    const ItemCategory* skins = db->FindCategory(ItemDatabase::SkinCategory);
    if (skins == nullptr) {
        return 0;
    }
    int count = 0;
    for (const ItemData& item : skins->m_Items) {
        // Refused items and items without a look get no template and are not counted.
        if (item.m_Refused || !item.m_Skin) {
            continue;
        }
        // The look and name are copied into the template function, which may run long after this
        // loop, so it does not depend on the database staying alive. The world is passed in at
        // build time for the same reason.
        const SkinLook look = *item.m_Skin;
        const std::string name = item.m_Name;
        world.Templates().Register(SkinModelTemplate(item), [look, name](engine::World& w) -> Object& {
            return BuildSkinModel(w, look, name);
        });
        ++count;
    }
    return count;
}

}  // namespace game
