// building_space.h -- sets of building spaces as bit masks, for socket occupancy checks.
#pragma once

#include <cstdint>

#include "game/building/item_database.h"

namespace game {

/// Bit per BuildingSpace value (all values are below 64).
using SpaceMask = std::uint64_t;

constexpr SpaceMask SpaceBit(BuildingSpace space) {
    const auto v = static_cast<std::uint32_t>(space);
    return v < 64 ? SpaceMask{1} << v : 0;
}

constexpr bool HasSpace(SpaceMask mask, BuildingSpace space) {
    return (mask & SpaceBit(space)) != 0;
}

}  // namespace game
