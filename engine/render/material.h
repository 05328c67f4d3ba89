// material.h -- surface look (colour, transparency, one texture) and the component that draws a mesh with it.
#pragma once

#include <memory>
#include <string>

#include "engine/core/component_registry.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace engine {

struct Material {
    std::string name = "Default";
    /// Multiplies the vertex colour and the texture; alpha is used when transparent.
    Color color;
    /// Drawn after the opaque objects, blended, back to front.
    bool transparent = false;
    std::shared_ptr<const Texture> texture;
    /// Ignores lighting and fog (sky domes, markers).
    bool unlit = false;
};

/// Draws its mesh with the object's world transform while enabled and active.
class MeshRenderer : public Registered<MeshRenderer> {
public:
    MeshRenderer() = default;
    MeshRenderer(std::shared_ptr<const Mesh> mesh, std::shared_ptr<engine::Material> material);

    void SetMesh(std::shared_ptr<const Mesh> mesh) { m_mesh = std::move(mesh); }
    const std::shared_ptr<const Mesh>& GetMesh() const { return m_mesh; }

    /// The material shared with other renderers; changing it changes them all. Setting it drops this
    /// renderer's own instance.
    void SetSharedMaterial(std::shared_ptr<engine::Material> material);
    const std::shared_ptr<engine::Material>& SharedMaterial() const { return m_material; }
    /// This renderer's own material: a copy of the shared one made on first access, so changes stay local.
    engine::Material& Material();
    bool HasMaterialInstance() const { return m_instanced; }
    /// The material drawing uses (the instance once there is one); never null.
    const engine::Material& DrawMaterial() const;

private:
    std::shared_ptr<const Mesh> m_mesh;
    std::shared_ptr<engine::Material> m_material;
    bool m_instanced = false;
};

}  // namespace engine
