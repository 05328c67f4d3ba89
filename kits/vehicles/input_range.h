// input_range.h -- the models' guard for values from buttons, sticks and streams: never NaN or infinite.
#pragma once

#include <cmath>

#include "engine/math/math.h"

namespace kit::vehicles {

/// A non-finite value reads as 0.
inline float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

/// A control axis: finite and within -1..1.
inline float Axis(float v) {
    return engine::math::Clamp(Finite(v), -1.0f, 1.0f);
}

}  // namespace kit::vehicles
