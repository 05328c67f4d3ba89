// layer_table.h -- the names of the 32 object layers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

class LayerTable {
public:
    LayerTable();
    /// -1 for an unknown name.
    int NameToLayer(std::string_view name) const;
    const std::string& LayerToName(int layer) const;
    void SetName(int layer, std::string name);
    /// Bit mask of the named layers; unknown names are skipped.
    std::uint32_t Mask(std::initializer_list<std::string_view> names) const;

private:
    std::string m_names[32];
};

}  // namespace engine
