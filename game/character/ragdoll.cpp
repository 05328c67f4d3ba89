// ragdoll.cpp -- bone bodies, hit boxes and joints of the humanoid skins, and their switch to a ragdoll.
#include "game/character/ragdoll.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics_world.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "game/character/health_manager.h"
#include "game/character/hit_box.h"

namespace game {

// Generated from content/characters/body_parts.json at configure time (see game/character/CMakeLists.txt).
extern const char* const BuiltInBodyPartTable;

namespace {

// Depth-first search below t; t itself is not tested. Each child is compared before its own
// subtree, and the first match wins, so with duplicate names the result depends on child order.
engine::Transform* FindChild(engine::Transform& t, std::string_view name) {
    for (engine::Transform* child : t.Children()) {
        if (child->GetObject().Name() == name) {
            return child;
        }
        if (engine::Transform* found = FindChild(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Looks one level down only, so a mesh of the same name under a deeper bone is not taken for this
// bone's mesh.
engine::Transform* FindDirectChild(engine::Transform& t, std::string_view name) {
    for (engine::Transform* child : t.Children()) {
        if (child->GetObject().Name() == name) {
            return child;
        }
    }
    return nullptr;
}

// The file is ours, but it is read as outside data: names and numbers are bounded.
constexpr std::size_t MaxParts = 32;
constexpr std::size_t MaxName = 64;
constexpr float MaxMultiplier = 10.0f;
constexpr float MaxMass = 500.0f;

// The result says whether the entry is still acceptable, not whether text was read. An absent
// optional key returns true and leaves out untouched; a present one must be a non-empty string of
// at most 64 bytes, optional or not.
bool ReadText(const nlohmann::json& entry, const char* key, std::string& out, bool required) {
    const auto it = entry.find(key);
    if (it == entry.end()) {
        return !required;
    }
    if (!it->is_string() || it->get_ref<const std::string&>().empty() ||
        it->get_ref<const std::string&>().size() > MaxName) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// The key is required and both bounds are inclusive. The range is checked as a double, before
// narrowing, so a huge number is refused rather than turned into a float infinity.
bool ReadNumber(const nlohmann::json& entry, const char* key, float lo, float hi, float& out) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number()) {
        return false;
    }
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < lo || v > hi) {
        return false;
    }
    out = static_cast<float>(v);
    return true;
}

// All or nothing: one bad field rejects the whole entry, so callers never see a half-filled part.
std::optional<BodyPart> ReadPart(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    BodyPart part;
    std::string joint;
    // A multiplier of 0 is allowed and makes a part whose hits do nothing, since HitBox ignores
    // damage that is not positive. Mass has to stay above zero for the rigid body.
    if (!ReadText(entry, "bone", part.bone, true) || !ReadText(entry, "mesh", part.mesh, true) ||
        !ReadNumber(entry, "multiplier", 0.0f, MaxMultiplier, part.multiplier) ||
        !ReadNumber(entry, "mass", 0.01f, MaxMass, part.mass) || !ReadText(entry, "joint", joint, false)) {
        return std::nullopt;
    }
    // Without a joint, "parent" and "limits" are not looked at, even when the entry has them.
    if (joint.empty()) {
        return part;
    }
    // An unknown word becomes None here and is refused by the check below, so a misspelt joint
    // rejects the entry instead of quietly leaving the part unjoined.
    part.joint = joint == "hinge" ? BodyJoint::Hinge : joint == "cone" ? BodyJoint::Cone : BodyJoint::None;
    const auto limits = entry.find("limits");
    // A hinge takes a lower and an upper limit, a cone three values; any other count rejects the
    // entry.
    const std::size_t wantLimits = part.joint == BodyJoint::Hinge ? 2 : 3;
    if (part.joint == BodyJoint::None || !ReadText(entry, "parent", part.parent, true) ||
        limits == entry.end() || !limits->is_array() || limits->size() != wantLimits) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < wantLimits; ++i) {
        const auto& v = (*limits)[i];
        if (!v.is_number() || !std::isfinite(v.get<double>()) || std::abs(v.get<double>()) > 180.0) {
            return std::nullopt;
        }
        part.limits[i] = v.get<float>();
    }
    return part;
}

}  // namespace

// Needs both ends: if either handle is empty, the bone keeps its present parent.
void BoneToReparent::Reparent() const {
    engine::Object* bone = m_Bone.Get();
    engine::Object* parent = m_NewParent.Get();
    if (bone != nullptr && parent != nullptr) {
        bone->GetTransform().SetParent(&parent->GetTransform(), true);
    }
}

// Hit boxes and bones are parallel lists in which one index means one body part. The shorter list
// bounds the loops: 11 boxes and 10 bones give 10, with a warning.
std::size_t Ragdoll::PairCount() const {
    if (m_Hitboxes.size() != m_Bones.size()) {
        GetWorld().GetLog().Warning("Ragdoll on '{}': {} hit boxes for {} bones; only pairs are used",
                                    GetObject().Name(), m_Hitboxes.size(), m_Bones.size());
    }
    return std::min(m_Hitboxes.size(), m_Bones.size());
}

// An unknown layer name returns before any box is touched, so all of them keep the layer they had.
void Ragdoll::SetHitboxLayers(const std::string& layerName) {
    const int layer = GetWorld().Layers().NameToLayer(layerName);
    if (layer < 0) {
        GetWorld().GetLog().Warning("Ragdoll on '{}': no layer '{}'", GetObject().Name(), layerName);
        return;
    }
    for (const auto& box : m_Hitboxes) {
        if (HitBox* h = box.Get()) {
            h->GetObject().SetLayer(layer);
        }
    }
}

// Ties the finished hit boxes to one character. The lists must be filled first, as AddRagdoll
// does, because a box added later gets neither the health nor the collision exceptions.
void Ragdoll::Setup(HealthManager& manager, bool isMine) {
    std::vector<engine::Collider*> own = manager.GetObject().GetComponents<engine::Collider>();
    engine::PhysicsWorld& physics = engine::GetPhysics(GetWorld());
    for (const auto& box : m_Hitboxes) {
        HitBox* h = box.Get();
        if (h == nullptr) {
            continue;
        }
        h->m_HealthManager = manager;
        if (auto* collider = h->GetComponent<engine::Collider>()) {
            // The boxes sit inside the character's own colliders and would otherwise collide with
            // them. Every pair is excluded: 11 boxes and 2 colliders make 22 calls.
            for (engine::Collider* c : own) {
                physics.IgnoreCollision(*collider, *c);
            }
        }
    }
    // The owner's boxes get a layer of their own, apart from those of replicas; Enable later moves
    // both kinds to m_RagdollLayer.
    SetHitboxLayers(isMine ? m_LocalLayer : m_NormalLayer);
}

// Called from HealthManager::Death. Until now the bones were kinematic and followed the animated
// pose; from here gravity, contacts and joints move them.
void Ragdoll::Enable() {
    const std::size_t n = PairCount();
    for (std::size_t i = 0; i < n; ++i) {
        if (engine::Rigidbody* bone = m_Bones[i].Get()) {
            bone->SetIsKinematic(false);
        }
    }
    SetHitboxLayers(m_RagdollLayer);
    for (const BoneToReparent& b : m_BonesToReparent) {
        b.Reparent();
    }
    m_enabled = true;
}

// Makes the bones kinematic again, the state in which AddRagdoll creates them, so forces no longer
// move them.
void Ragdoll::Disable() {
    const std::size_t n = PairCount();
    for (std::size_t i = 0; i < n; ++i) {
        if (engine::Rigidbody* bone = m_Bones[i].Get()) {
            bone->SetIsKinematic(true);
        }
    }
    SetHitboxLayers(m_NormalLayer);
    m_enabled = false;
}

// A broken list gives an empty result, a broken entry costs only itself. The order of the file is
// kept, and AddRagdoll relies on it.
std::vector<BodyPart> ParseBodyParts(const std::string& json, engine::Log& log) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an object and so fails the check below.
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    const auto parts = doc.is_object() ? doc.find("parts") : doc.end();
    if (!doc.is_object() || parts == doc.end() || !parts->is_array() || parts->size() > MaxParts) {
        log.Error("Body parts: not an object with a 'parts' list of at most {} entries", MaxParts);
        return {};
    }
    std::vector<BodyPart> out;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        std::optional<BodyPart> part = ReadPart((*parts)[i]);
        if (!part) {
            log.Warning("Body parts: entry {} is broken and left out", i);
            continue;
        }
        // Only accepted entries count as parents, so losses pass down a chain: if the spine is
        // broken, an arm joined to it is left out, and then the forearm joined to that arm.
        const bool known =
            part->joint == BodyJoint::None ||
            std::any_of(out.begin(), out.end(), [&](const BodyPart& p) { return p.bone == part->parent; });
        if (!known) {
            log.Warning("Body parts: entry {} joins '{}', which no earlier entry names; left out", i,
                        part->parent);
            continue;
        }
        out.push_back(std::move(*part));
    }
    return out;
}

// Parsed once, on the first call, and kept for the rest of the program. Warnings go to the log of
// that first caller; later calls do not use theirs.
const std::vector<BodyPart>& BuiltInBodyParts(engine::Log& log) {
    static const std::vector<BodyPart> parts = ParseBodyParts(BuiltInBodyPartTable, log);
    return parts;
}

// Builds one box, hit box and kinematic body per part, in list order, and joins each to a body
// built earlier. Call Setup afterwards to connect the health.
Ragdoll& AddRagdoll(engine::Object& root, const std::vector<BodyPart>& parts) {
    auto& ragdoll = root.AddComponent<Ragdoll>();
    std::vector<std::pair<std::string, engine::Rigidbody*>> bodies;
    for (const BodyPart& part : parts) {
        engine::Transform* bone = FindChild(root.GetTransform(), part.bone);
        engine::Transform* meshObject = bone != nullptr ? FindDirectChild(*bone, part.mesh) : nullptr;
        auto* renderer =
            meshObject != nullptr ? meshObject->GetObject().GetComponent<engine::MeshRenderer>() : nullptr;
        // A skin without this bone or mesh simply goes without the part; the other parts are still
        // built.
        if (renderer == nullptr || renderer->GetMesh() == nullptr) {
            continue;
        }
        engine::Object& o = bone->GetObject();
        const engine::MeshBounds& bounds = renderer->GetMesh()->GetBounds();
        auto& box = o.AddComponent<engine::BoxCollider>();
        // The bounds are relative to the mesh object but the box sits on the bone, so the mesh's
        // offset is added: offset (0, 0.1, 0) and centre (0, 0.2, 0) give (0, 0.3, 0).
        box.SetCenter(meshObject->LocalPosition() + bounds.Center());
        box.SetSize(bounds.Size());
        auto& hit = o.AddComponent<HitBox>();
        hit.m_DamageMultiplier = part.multiplier;
        auto& body = o.AddComponent<engine::Rigidbody>();
        body.SetMass(part.mass);
        body.SetIsKinematic(true);
        body.SetAngularDrag(0.5f);
        if (part.joint != BodyJoint::None) {
            const auto parent = std::find_if(bodies.begin(), bodies.end(),
                                             [&](const auto& b) { return b.first == part.parent; });
            // The parent may be in the table yet have been skipped for this skin. The part then
            // keeps its body but gets no joint.
            if (parent != bodies.end()) {
                // Limbs hang down from their joint, the spine and head rise from theirs.
                const bool rises = bone->LocalPosition().y > 0.0f;
                if (part.joint == BodyJoint::Hinge) {
                    auto& hinge = o.AddComponent<engine::HingeJoint>();
                    hinge.SetConnectedBody(parent->second);
                    hinge.SetAxis(engine::Vec3{1, 0, 0});
                    hinge.SetLimits(part.limits[0], part.limits[1]);
                    hinge.SetUseLimits(true);
                } else {
                    auto& cone = o.AddComponent<engine::ConeTwistJoint>();
                    cone.SetConnectedBody(parent->second);
                    // The twist axis runs along the limb, away from the joint: a bone at local y
                    // 0.25 gets (0, 1, 0), one at -0.1 gets (0, -1, 0). Exactly 0 counts as
                    // hanging.
                    cone.SetAxis(engine::Vec3{0, rises ? 1.0f : -1.0f, 0});
                    cone.SetLimits(part.limits[0], part.limits[1], part.limits[2]);
                }
            }
        }
        // The first part actually built becomes the pelvis, whatever its name, so the table has to
        // list the pelvis first.
        if (!ragdoll.m_Pelvis) {
            ragdoll.m_Pelvis = body;
        }
        // Both lists grow together, which keeps the indices paired for PairCount.
        ragdoll.m_Hitboxes.emplace_back(hit);
        ragdoll.m_Bones.emplace_back(body);
        bodies.emplace_back(part.bone, &body);
    }
    return ragdoll;
}

}  // namespace game
