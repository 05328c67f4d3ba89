// ray.h -- a half-line from an origin along a unit direction, as cameras hand it to ray casts.
#pragma once

#include "engine/math/math.h"

namespace engine {

struct Ray {
    Vec3 origin{0.0f};
    /// Unit length.
    Vec3 direction{0.0f, 0.0f, 1.0f};
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace engine
