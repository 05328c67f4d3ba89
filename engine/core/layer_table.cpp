// layer_table.cpp -- the built-in layer names and look-ups.
#include "engine/core/layer_table.h"

namespace engine {

LayerTable::LayerTable() {
    m_names[0] = "Default";
    m_names[1] = "TransparentFX";
    m_names[2] = "Ignore Raycast";
    m_names[4] = "Water";
    m_names[5] = "UI";
}

int LayerTable::NameToLayer(std::string_view name) const {
    for (int i = 0; i < 32; ++i) {
        // Unnamed slots are skipped, so an empty name yields -1 instead of an unused layer. If two
        // layers share a name, the lower index wins.
        if (!m_names[i].empty() && m_names[i] == name) {
            return i;
        }
    }
    return -1;
}

const std::string& LayerTable::LayerToName(int layer) const {
    // Static because a reference to it is returned for layers out of range.
    static const std::string none;
    return layer >= 0 && layer < 32 ? m_names[layer] : none;
}

void LayerTable::SetName(int layer, std::string name) {
    if (layer >= 0 && layer < 32) {
        m_names[layer] = std::move(name);
    }
}

std::uint32_t LayerTable::Mask(std::initializer_list<std::string_view> names) const {
    std::uint32_t mask = 0;
    for (auto name : names) {
        if (const int layer = NameToLayer(name); layer >= 0) {
            // Default (0) and Water (4) give 1 + 16 = 17. The unsigned 1 keeps the shift to bit 31
            // well defined.
            mask |= 1u << layer;
        }
    }
    return mask;
}

}  // namespace engine
