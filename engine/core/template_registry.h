// template_registry.h -- named builders of object trees; network instantiation looks them up by name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/math.h"

namespace engine {

class World;
class Object;
class Log;

class TemplateRegistry {
public:
    /// Builds the object tree of a template and returns its root.
    using Builder = std::function<Object&(World&)>;
    /// Refusals are written to log when one is given.
    explicit TemplateRegistry(Log* log = nullptr) : m_log(log) {}

    /// Registers builder under name. A taken name keeps its first builder: the second registration is
    /// refused (false), logged as an error and remembered in Refused(), so no part of the game can silently
    /// replace what another registered.
    bool Register(std::string name, Builder builder);
    bool Has(std::string_view name) const;
    /// The built root placed at position and rotation, or null for an unknown name.
    Object* Instantiate(World& world, std::string_view name, Vec3 position, Quat rotation) const;
    std::vector<std::string> Names() const;
    /// Every name a registration was refused for, in the order of the refusals.
    const std::vector<std::string>& Refused() const { return m_refused; }

private:
    Log* m_log = nullptr;
    std::map<std::string, Builder, std::less<>> m_builders;
    std::vector<std::string> m_refused;
};

}  // namespace engine
