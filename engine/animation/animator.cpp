// animator.cpp -- parameter storage, damping and skeleton binding.
#include "engine/animation/animator.h"

#include <cmath>

#include "engine/core/world.h"

namespace engine {

namespace {
// Stores named parameters as floats tagged with a kind, and ties the avatar's bone names to
// objects under this animator. Game code writes parameters through Slot, Rebind captures the bones
// and their rest pose, and OnAfterFrame then hands the animator to its controller, which reads
// both. The controller runs only once Rebind has been called, directly or from OnStart. This table
// is indexed by HumanBone, so its order must match the enum.
constexpr const char* BoneNames[HumanBoneCount] = {
    "Hips",          "Spine",         "Chest",        "Head",         "LeftUpperArm",  "LeftLowerArm",
    "RightUpperArm", "RightLowerArm", "LeftUpperLeg", "LeftLowerLeg", "RightUpperLeg", "RightLowerLeg",
};

// Tests a child, then its whole subtree, before the next sibling, so the first match in that order
// wins when names repeat. The root itself is not tested.
Transform* FindDescendant(Transform& root, const std::string& name) {
    for (Transform* child : root.Children()) {
        if (child->GetObject().Name() == name) {
            return child;
        }
        if (Transform* found = FindDescendant(*child, name)) {
            return found;
        }
    }
    return nullptr;
}
}  // namespace

const char* HumanBoneName(HumanBone bone) {
    return BoneNames[static_cast<int>(bone)];
}

std::shared_ptr<const Avatar> Avatar::Humanoid() {
    std::array<std::string, HumanBoneCount> names;
    for (int i = 0; i < HumanBoneCount; ++i) {
        names[static_cast<std::size_t>(i)] = BoneNames[i];
    }
    return std::make_shared<const Avatar>(std::move(names));
}

// Overwrites the kind on every write, so the last setter decides it: SetBool on a trigger's name
// makes GetTrigger answer false. The returned reference survives later insertions because map
// nodes do not move.
Animator::Parameter& Animator::Slot(std::string_view name, Kind kind) {
    auto it = m_parameters.find(name);
    if (it == m_parameters.end()) {
        it = m_parameters.emplace(std::string(name), Parameter{kind, 0.0f, 0.0f}).first;
    }
    it->second.kind = kind;
    return it->second;
}

const Animator::Parameter* Animator::Find(std::string_view name) const {
    const auto it = m_parameters.find(name);
    return it == m_parameters.end() ? nullptr : &it->second;
}

void Animator::SetFloat(std::string_view name, float value) {
    Parameter& p = Slot(name, Kind::Float);
    p.value = value;
    // Drops any leftover damping speed, so a later damped call starts from rest at this value.
    p.velocity = 0.0f;
}

void Animator::SetFloat(std::string_view name, float value, float dampTime, float deltaTime) {
    if (dampTime <= 0.0f) {
        SetFloat(name, value);
        return;
    }
    // A parameter created here starts at 0, so the first damped call eases from 0 rather than
    // jumping to value.
    Parameter& p = Slot(name, Kind::Float);
    p.value = math::SmoothDamp(p.value, value, p.velocity, dampTime, math::Infinity, deltaTime);
}

float Animator::GetFloat(std::string_view name) const {
    const Parameter* p = Find(name);
    return p ? p->value : 0.0f;
}

void Animator::SetBool(std::string_view name, bool value) {
    Slot(name, Kind::Bool).value = value ? 1.0f : 0.0f;
}

bool Animator::GetBool(std::string_view name) const {
    const Parameter* p = Find(name);
    return p && p->value != 0.0f;
}

void Animator::SetInteger(std::string_view name, int value) {
    // A float holds whole numbers exactly only up to 16777216; larger ones may be rounded.
    Slot(name, Kind::Int).value = static_cast<float>(value);
}

int Animator::GetInteger(std::string_view name) const {
    const Parameter* p = Find(name);
    return p ? static_cast<int>(std::lround(p->value)) : 0;
}

void Animator::SetTrigger(std::string_view name) {
    Slot(name, Kind::Trigger).value = 1.0f;
}

void Animator::ResetTrigger(std::string_view name) {
    // Goes through Slot, so resetting an unknown trigger creates it and HasParameter then answers
    // true.
    Slot(name, Kind::Trigger).value = 0.0f;
}

bool Animator::GetTrigger(std::string_view name) const {
    const Parameter* p = Find(name);
    return p && p->kind == Kind::Trigger && p->value != 0.0f;
}

bool Animator::ConsumeTrigger(std::string_view name) {
    const auto it = m_parameters.find(name);
    if (it == m_parameters.end() || it->second.kind != Kind::Trigger || it->second.value == 0.0f) {
        return false;
    }
    it->second.value = 0.0f;
    return true;
}

bool Animator::HasParameter(std::string_view name) const {
    return Find(name) != nullptr;
}

void Animator::SetLayerWeight(int layer, float w) {
    // Layer 0 is rejected here, which keeps its weight at 1.
    if (layer <= 0 || layer > 31) {
        return;
    }
    if (layer >= LayerCount()) {
        // Gaps are filled with weight 0: setting layer 5 on three layers grows the list to six,
        // with 3 and 4 silent.
        m_layerWeights.resize(static_cast<std::size_t>(layer) + 1, 0.0f);
    }
    m_layerWeights[static_cast<std::size_t>(layer)] = math::Clamp01(w);
}

float Animator::GetLayerWeight(int layer) const {
    return layer >= 0 && layer < LayerCount() ? m_layerWeights[static_cast<std::size_t>(layer)] : 0.0f;
}

int Animator::Rebind() {
    m_bones = {};
    m_rest = {};
    // Set even without an avatar or any match, so OnStart will not bind again; an avatar assigned
    // afterwards needs its own Rebind.
    m_bound = true;
    if (!m_avatar) {
        return 0;
    }
    int found = 0;
    for (int i = 0; i < HumanBoneCount; ++i) {
        const auto bone = static_cast<HumanBone>(i);
        const std::string& name = m_avatar->BoneName(bone);
        Transform* t = GetObject().Name() == name ? &GetTransform() : FindDescendant(GetTransform(), name);
        if (t) {
            m_bones[static_cast<std::size_t>(i)] = ObjectRef(t->GetObject());
            // Takes the pose as it stands now, so rebinding in mid-motion makes that posed limb
            // the new rest.
            m_rest[static_cast<std::size_t>(i)] = {t->LocalPosition(), t->LocalRotation()};
            ++found;
        }
    }
    return found;
}

Transform* Animator::Bone(HumanBone bone) const {
    Object* o = m_bones[static_cast<std::size_t>(bone)].Get();
    return o ? &o->GetTransform() : nullptr;
}

void Animator::OnStart() {
    // An earlier explicit Rebind is kept, along with the rest pose it recorded.
    if (!m_bound && m_avatar) {
        Rebind();
    }
}

void Animator::OnAfterFrame() {
    if (m_controller && m_bound) {
        m_controller->Evaluate(*this, GetWorld().GetTime().DeltaTime() * speed);
    }
}

}  // namespace engine
