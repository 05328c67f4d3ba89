// random.h -- the world's seedable uniform random source.
#pragma once

#include <cstdint>
#include <random>

#include "engine/math/math.h"

namespace engine {

class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}

    void Seed(std::uint64_t seed) { m_engine.seed(seed); }
    /// Integer in [min, maxExclusive); min when the range is empty.
    int Range(int min, int maxExclusive);
    /// Float in [min, max] (either order).
    float Range(float min, float max);
    /// Float in [0, 1].
    float Value();
    Vec3 InsideUnitSphere();
    Vec3 OnUnitSphere();
    Vec2 InsideUnitCircle();

private:
    std::mt19937_64 m_engine;
};

}  // namespace engine
