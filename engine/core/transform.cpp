// transform.cpp -- local poses, derived world poses and re-parenting.
#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/world.h"

namespace engine {

// Stores poses relative to the parent and works out world poses by walking up the parent chain on
// each request. World setters convert into the parent's space and end in the local setters, which
// stamp this transform with a new version from the world. Children are not stamped when an
// ancestor moves; they notice it through Version(), which looks up the same chain. Re-parenting
// keeps the parent's child list and the child's parent pointer in step.
void Transform::Touch() {
    m_version = m_object->GetWorld().NextTransformVersion();
}

std::uint64_t Transform::Version() const {
    std::uint64_t v = m_version;
    for (const Transform* p = m_parent; p; p = p->m_parent) {
        // The newest stamp in the chain counts: own stamp 5 under a parent stamped 9 gives 9, so a
        // moved parent changes the child's version too.
        v = std::max(v, p->m_version);
    }
    return v;
}

void Transform::SetLocalPosition(Vec3 p) {
    m_localPosition = p;
    Touch();
}

void Transform::SetLocalRotation(Quat q) {
    m_localRotation = math::Normalized(q);
    Touch();
}

void Transform::SetLocalScale(Vec3 s) {
    m_localScale = s;
    Touch();
}

Mat4 Transform::LocalToWorld() const {
    // Read right to left: scale first, then rotate, then translate, so the scale acts along the
    // object's own axes.
    Mat4 local = glm::translate(Mat4(1.0f), m_localPosition) * glm::mat4_cast(m_localRotation) *
                 glm::scale(Mat4(1.0f), m_localScale);
    return m_parent ? m_parent->LocalToWorld() * local : local;
}

Mat4 Transform::WorldToLocal() const {
    return glm::inverse(LocalToWorld());
}

Vec3 Transform::Position() const {
    return m_parent ? m_parent->TransformPoint(m_localPosition) : m_localPosition;
}

Quat Transform::Rotation() const {
    return m_parent ? math::Normalized(m_parent->Rotation() * m_localRotation) : m_localRotation;
}

Vec3 Transform::LossyScale() const {
    // Multiplies axis by axis and ignores rotations between levels. A parent scaled (2,1,1) with a
    // child turned 90 degrees about Z still reports (2,1,1), though the stretch now lies along the
    // child's Y.
    return m_parent ? m_parent->LossyScale() * m_localScale : m_localScale;
}

void Transform::SetPosition(Vec3 p) {
    SetLocalPosition(m_parent ? m_parent->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quat q) {
    SetLocalRotation(m_parent ? math::Inverse(m_parent->Rotation()) * q : q);
}

void Transform::SetPositionAndRotation(Vec3 p, Quat q) {
    SetPosition(p);
    SetRotation(q);
}

void Transform::LookAt(Vec3 target, Vec3 up) {
    const Vec3 forward = target - Position();
    // A target within about 1e-6 units gives no usable direction, so the rotation stays as it was.
    if (glm::dot(forward, forward) > 1e-12f) {
        SetRotation(math::LookRotation(forward, up));
    }
}

void Transform::Translate(Vec3 delta, bool worldSpace) {
    // A local delta is turned but not scaled, so the distance moved equals its length.
    SetPosition(Position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::Rotate(Vec3 eulerDegrees, bool worldSpace) {
    const Quat turn = math::Euler(eulerDegrees);
    if (worldSpace) {
        // Multiplying on the left turns about the world axes; on the right, as below, about the
        // object's own axes.
        SetRotation(turn * Rotation());
    } else {
        SetLocalRotation(m_localRotation * turn);
    }
}

void Transform::RotateAround(Vec3 point, Vec3 axis, float degrees) {
    const Quat turn = math::AngleAxis(degrees, axis);
    // Swings the offset from the point, then turns the object by the same amount. With the point
    // at the origin, 180 degrees about Y takes (1,0,0) to (-1,0,0).
    SetPosition(point + turn * (Position() - point));
    SetRotation(turn * Rotation());
}

Vec3 Transform::TransformPoint(Vec3 p) const {
    return Vec3(LocalToWorld() * Vec4(p, 1.0f));
}
Vec3 Transform::InverseTransformPoint(Vec3 p) const {
    return Vec3(WorldToLocal() * Vec4(p, 1.0f));
}
Vec3 Transform::TransformDirection(Vec3 d) const {
    return Rotation() * d;
}
Vec3 Transform::InverseTransformDirection(Vec3 d) const {
    return math::Inverse(Rotation()) * d;
}
Vec3 Transform::TransformVector(Vec3 v) const {
    // The zero fourth component drops the translation but keeps scale, unlike
    // TransformDirection(), which applies rotation alone.
    return Vec3(LocalToWorld() * Vec4(v, 0.0f));
}
Vec3 Transform::InverseTransformVector(Vec3 v) const {
    return Vec3(WorldToLocal() * Vec4(v, 0.0f));
}

Transform& Transform::Root() {
    Transform* t = this;
    while (t->m_parent) {
        t = t->m_parent;
    }
    return *t;
}

bool Transform::IsChildOf(const Transform& other) const {
    // Starts at this transform, so it counts as a child of itself.
    for (const Transform* t = this; t; t = t->m_parent) {
        if (t == &other) {
            return true;
        }
    }
    return false;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    // Refusing a parent from the own subtree keeps the chain free of loops, which the upward walks
    // need in order to end.
    if (parent == m_parent || parent == this || (parent && parent->IsChildOf(*this))) {
        return;
    }
    // The world pose must be read before the links change, because these getters go through
    // m_parent.
    const Vec3 position = Position();
    const Quat rotation = Rotation();
    const Vec3 scale = LossyScale();
    const bool wasActive = m_object->ActiveInHierarchy();
    if (m_parent) {
        std::erase(m_parent->m_children, this);
    }
    m_parent = parent;
    if (parent) {
        parent->m_children.push_back(this);
    }
    if (worldPositionStays) {
        m_localPosition = parent ? parent->InverseTransformPoint(position) : position;
        m_localRotation = parent ? math::Normalized(math::Inverse(parent->Rotation()) * rotation) : rotation;
        const Vec3 parentScale = parent ? parent->LossyScale() : Vec3{1.0f};
        // World scale 6 under a parent scale of 2 gives local 3; a zero parent axis keeps the
        // world value to avoid dividing by zero.
        m_localScale = Vec3{parentScale.x != 0 ? scale.x / parentScale.x : scale.x,
                            parentScale.y != 0 ? scale.y / parentScale.y : scale.y,
                            parentScale.z != 0 ? scale.z / parentScale.z : scale.z};
    }
    // Needed even when the local pose is kept, as the new parent changes the world pose.
    Touch();
    if (wasActive != m_object->ActiveInHierarchy()) {
        m_object->PropagateActive();
    }
}

// Descends one name per '/' and returns this transform for an empty path. The first live child
// with a matching name is taken without going back: if two children are called "a" and only the
// second holds "b", "a/b" finds nothing.
Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const Transform* next = nullptr;
        for (Transform* child : current->m_children) {
            if (child->m_object->Name() == name && !child->m_object->IsDestroyed()) {
                next = child;
                break;
            }
        }
        if (!next) {
            return nullptr;
        }
        current = next;
    }
    return const_cast<Transform*>(current);
}

std::size_t Transform::SiblingIndex() const {
    if (!m_parent) {
        return 0;
    }
    const auto& siblings = m_parent->m_children;
    return static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void Transform::SetSiblingIndex(std::size_t index) {
    if (!m_parent) {
        return;
    }
    auto& siblings = m_parent->m_children;
    std::erase(siblings, this);
    // The index is clamped after the removal: moving A in [A,B,C] to 5 leaves two siblings, so it
    // lands at 2, the end.
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(index, siblings.size())), this);
}

void Transform::SetAsLastSibling() {
    if (m_parent) {
        SetSiblingIndex(m_parent->m_children.size());
    }
}

}  // namespace engine
