// material.cpp -- shared versus per-renderer materials.
#include "engine/render/material.h"

namespace engine {

namespace {
// Renderers share a material until Material() is first called on one of them, which swaps its
// pointer for a private copy, while drawing falls back to one static default when none is set.
const Material& DefaultMaterial() {
    static const Material material;
    return material;
}
}  // namespace

MeshRenderer::MeshRenderer(std::shared_ptr<const Mesh> mesh, std::shared_ptr<engine::Material> material)
    : m_mesh(std::move(mesh)), m_material(std::move(material)) {}

void MeshRenderer::SetSharedMaterial(std::shared_ptr<engine::Material> material) {
    m_material = std::move(material);
    // Makes the next Material() call copy the new shared material instead of editing it in place.
    m_instanced = false;
}

Material& MeshRenderer::Material() {
    if (!m_instanced) {
        m_material = m_material ? std::make_shared<engine::Material>(*m_material)
                                : std::make_shared<engine::Material>();
        m_material->name += " (Instance)";
        m_instanced = true;
    }
    return *m_material;
}

const Material& MeshRenderer::DrawMaterial() const {
    return m_material ? *m_material : DefaultMaterial();
}

}  // namespace engine
