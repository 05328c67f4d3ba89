// object.h -- scene objects: name, tag, layer, active flags, a transform hierarchy and components.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/handle.h"
#include "engine/math/math.h"

namespace engine {

class Object;
class Component;

namespace detail {
void AttachComponent(Object& object, std::unique_ptr<Component> component);
}

/// Position, rotation and scale relative to the parent, and the world pose derived from them.
class Transform {
public:
    Object& GetObject() const { return *m_object; }

    Vec3 LocalPosition() const { return m_localPosition; }
    Quat LocalRotation() const { return m_localRotation; }
    Vec3 LocalScale() const { return m_localScale; }
    Vec3 LocalEulerAngles() const { return math::EulerAngles(m_localRotation); }
    void SetLocalPosition(Vec3 p);
    void SetLocalRotation(Quat q);
    void SetLocalScale(Vec3 s);
    void SetLocalEulerAngles(Vec3 degrees) { SetLocalRotation(math::Euler(degrees)); }

    Vec3 Position() const;
    Quat Rotation() const;
    Vec3 EulerAngles() const { return math::EulerAngles(Rotation()); }
    /// World scale ignoring shear: the product of the local scales up the chain.
    Vec3 LossyScale() const;
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    void SetEulerAngles(Vec3 degrees) { SetRotation(math::Euler(degrees)); }
    void SetPositionAndRotation(Vec3 p, Quat q);

    Vec3 Forward() const { return Rotation() * math::Forward; }
    Vec3 Right() const { return Rotation() * math::Right; }
    Vec3 Up() const { return Rotation() * math::Up; }
    /// Turns the object so that +z points along forward (with +y towards up).
    void SetForward(Vec3 forward) { SetRotation(math::LookRotation(forward)); }
    void LookAt(Vec3 target, Vec3 up = math::Up);
    void Translate(Vec3 delta, bool worldSpace = false);
    /// Rotates by Euler angles, about the object's own axes unless worldSpace.
    void Rotate(Vec3 eulerDegrees, bool worldSpace = false);
    void RotateAround(Vec3 point, Vec3 axis, float degrees);

    Mat4 LocalToWorld() const;
    Mat4 WorldToLocal() const;
    Vec3 TransformPoint(Vec3 p) const;
    Vec3 InverseTransformPoint(Vec3 p) const;
    /// Rotation only.
    Vec3 TransformDirection(Vec3 d) const;
    Vec3 InverseTransformDirection(Vec3 d) const;
    /// Rotation and scale, no translation.
    Vec3 TransformVector(Vec3 v) const;
    Vec3 InverseTransformVector(Vec3 v) const;

    Transform* Parent() const { return m_parent; }
    Transform& Root();
    /// Re-parents (null: to the root). With worldPositionStays the world pose is kept, else the local one.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    std::size_t ChildCount() const { return m_children.size(); }
    Transform& Child(std::size_t i) const { return *m_children[i]; }
    const std::vector<Transform*>& Children() const { return m_children; }
    /// Finds a descendant by a path of names ("Panel/Button"); null when missing.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform& other) const;
    std::size_t SiblingIndex() const;
    void SetSiblingIndex(std::size_t index);
    void SetAsLastSibling();

    /// Changes whenever this transform or one of its parents is moved; lets others cache world poses.
    std::uint64_t Version() const;

private:
    friend class Object;
    friend class World;
    explicit Transform(Object* object) : m_object(object) {}
    void Touch();

    Object* m_object;
    Transform* m_parent = nullptr;
    std::vector<Transform*> m_children;
    Vec3 m_localPosition{0.0f};
    Quat m_localRotation = math::Identity;
    Vec3 m_localScale{1.0f};
    std::uint64_t m_version = 0;
};

class World;

class Object {
public:
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    World& GetWorld() const { return *m_world; }
    ObjectRef Handle() const { return ObjectRef(this); }
    const SlotId& Id() const { return m_id; }

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& Tag() const { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return m_tag == tag; }
    /// Layer 0..31; names come from the world's layer table.
    int Layer() const { return m_layer; }
    void SetLayer(int layer);
    void SetLayerRecursively(int layer);

    bool ActiveSelf() const { return m_activeSelf; }
    bool ActiveInHierarchy() const;
    /// Activating runs creation and enabling of components; deactivating disables them and stops their
    /// routines.
    void SetActive(bool active);

    Transform& GetTransform() { return m_transform; }
    const Transform& GetTransform() const { return m_transform; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        detail::AttachComponent(*this, std::move(component));
        return ref;
    }
    template <class T>
    T* GetComponent() const {
        for (const auto& c : m_components) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && !IsGone(*c)) {
                return t;
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : m_components) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && !IsGone(*c)) {
                out.push_back(t);
            }
        }
        return out;
    }
    /// This object's component or the first found depth-first below it; inactive objects only when asked.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) {
            return nullptr;
        }
        if (T* t = GetComponent<T>()) {
            return t;
        }
        for (Transform* child : m_transform.Children()) {
            if (T* t = child->GetObject().GetComponentInChildren<T>(includeInactive)) {
                return t;
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const Transform* t = &m_transform; t; t = t->Parent()) {
            if (T* found = t->GetObject().GetComponent<T>()) {
                return found;
            }
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return m_components; }

    /// Survives single-mode scene loads (with its whole hierarchy; the root's flag counts).
    void MarkPersistent();
    bool IsPersistent() const;
    /// True once destruction has been asked for with no delay, or has happened.
    bool IsDestroyed() const { return m_destroyRequested; }

private:
    friend class World;
    friend class Transform;
    friend class Component;
    friend void detail::AttachComponent(Object&, std::unique_ptr<Component>);
    Object(World& world, std::string name);
    static bool IsGone(const Component& c);
    void PropagateActive();
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !ActiveInHierarchy()) {
            return;
        }
        for (T* t : GetComponents<T>()) {
            out.push_back(t);
        }
        for (Transform* child : m_transform.Children()) {
            child->GetObject().CollectInChildren<T>(out, includeInactive);
        }
    }

    World* m_world;
    SlotId m_id;
    std::uint64_t m_serial = 0;  // creation order
    std::string m_name;
    std::string m_tag = "Untagged";
    int m_layer = 0;
    bool m_activeSelf = true;
    bool m_persistent = false;
    bool m_destroyRequested = false;
    Transform m_transform{this};
    std::vector<std::unique_ptr<Component>> m_components;
};

}  // namespace engine
