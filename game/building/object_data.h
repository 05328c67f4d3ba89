// object_data.h -- the item identity on the root of every networked item object.
#pragma once

#include <cstdint>

#include "engine/core/component.h"

namespace game {

/// Authored into each item template; never assigned at run time. The saved-map writer reads it.
class ObjectData : public engine::Component {
public:
    ObjectData() = default;
    ObjectData(std::int32_t item, std::int32_t category) : itemID(item), categoryID(category) {}

    std::int32_t itemID = 0;
    std::int32_t categoryID = 0;
    bool changed = false;
};

}  // namespace game
