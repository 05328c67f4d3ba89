// random.cpp -- uniform draws over a 64-bit Mersenne twister.
#include "engine/core/random.h"

namespace engine {

// Draws numbers and points from one seeded engine, so the same seed and the same calls give the
// same sequence. Float ranges scale Value(), and the sphere and circle points are built from float
// ranges.
int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) {
        return min;
    }
    std::uniform_int_distribution<int> dist(min, maxExclusive - 1);
    return dist(m_engine);
}

float Random::Range(float min, float max) {
    if (max < min) {
        std::swap(min, max);
    }
    return min + (max - min) * Value();
}

float Random::Value() {
    // 24 random bits give every float step in [0, 1] including both ends.
    const std::uint64_t bits = m_engine() >> 40;
    // The divisor 16777215 is the largest 24-bit value, so the highest draw gives exactly 1.
    return static_cast<float>(bits) / static_cast<float>((1u << 24) - 1);
}

// Draws from the enclosing cube until a point falls inside; about 52% do.
Vec3 Random::InsideUnitSphere() {
    for (;;) {
        const Vec3 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (glm::dot(p, p) <= 1.0f) {
            return p;
        }
    }
}

Vec3 Random::OnUnitSphere() {
    for (;;) {
        const Vec3 p = InsideUnitSphere();
        const float sqr = glm::dot(p, p);
        // Rejects points within 0.001 of the centre, where the division would be unreliable.
        if (sqr > 1e-6f) {
            return p / std::sqrt(sqr);
        }
    }
}

Vec2 Random::InsideUnitCircle() {
    for (;;) {
        const Vec2 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (glm::dot(p, p) <= 1.0f) {
            return p;
        }
    }
}

}  // namespace engine
