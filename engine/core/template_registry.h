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

class TemplateRegistry {
public:
    /// Builds the object tree of a template and returns its root.
    using Builder = std::function<Object&(World&)>;
    void Register(std::string name, Builder builder);
    bool Has(std::string_view name) const;
    /// The built root placed at position and rotation, or null for an unknown name.
    Object* Instantiate(World& world, std::string_view name, Vec3 position, Quat rotation) const;
    std::vector<std::string> Names() const;

private:
    std::map<std::string, Builder, std::less<>> m_builders;
};

}  // namespace engine
