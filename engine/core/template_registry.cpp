// template_registry.cpp -- template registration and instantiation.
#include "engine/core/template_registry.h"

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

// Keeps named builders and runs the matching one afresh for each Instantiate call, so every call
// yields its own object tree, while an unknown name yields null.
bool TemplateRegistry::Register(std::string name, Builder builder) {
    if (m_builders.find(name) != m_builders.end()) {
        if (m_log != nullptr) {
            m_log->Error("Template {} is registered already; the second registration is refused", name);
        }
        // Moving the name empties it, so this has to follow the log line that prints it.
        m_refused.push_back(std::move(name));
        return false;
    }
    m_builders.emplace(std::move(name), std::move(builder));
    return true;
}

bool TemplateRegistry::Has(std::string_view name) const {
    return m_builders.find(name) != m_builders.end();
}

Object* TemplateRegistry::Instantiate(World& world, std::string_view name, Vec3 position,
                                      Quat rotation) const {
    const auto it = m_builders.find(name);
    if (it == m_builders.end()) {
        return nullptr;
    }
    Object& root = it->second(world);
    // The pose is applied after the builder has returned, so it replaces whatever pose the builder
    // gave the root.
    root.GetTransform().SetPositionAndRotation(position, rotation);
    return &root;
}

std::vector<std::string> TemplateRegistry::Names() const {
    std::vector<std::string> names;
    for (const auto& [name, builder] : m_builders) {
        // The map is ordered, so the names come out sorted, not in registration order.
        names.push_back(name);
    }
    return names;
}

}  // namespace engine
