// particles.cpp -- emitter simulation: emission, ageing and the interpolated look of each particle.
#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/core/random.h"
#include "engine/core/world.h"

namespace engine {

// Runs each emitter's particles from birth to removal. OnFrame hands the frame time to Simulate,
// which ages, moves and removes the living before it emits, so new particles start at age 0 and
// first move on the next step. Both the burst and the continuous share go through Emit, which
// enforces maxParticles. Colour and size are worked out from the age on request, not stored.
void ParticleEmitter::Play() {
    m_playing = true;
    m_rateCarry = 0.0f;
    Emit(settings.burst);
}

void ParticleEmitter::Stop() {
    m_playing = false;
}

void ParticleEmitter::Emit(int count) {
    const Transform& t = GetTransform();
    const Vec3 origin = t.Position();
    const Quat rotation = t.Rotation();
    const float spread = std::sin(math::Clamp(settings.spreadDegrees, 0.0f, 89.0f) * math::Deg2Rad);
    Random& rng = GetWorld().Rng();
    // The floor of 0 covers maxParticles being lowered below the number already alive.
    const int room = std::max(0, settings.maxParticles - static_cast<int>(m_particles.size()));
    for (int i = 0; i < std::min(count, room); ++i) {
        // A forward direction tilted by up to the cone's radius on the emitter's own x/y plane.
        const Vec3 tilt(rng.Range(-spread, spread), rng.Range(-spread, spread), 1.0f);
        Particle p;
        p.position = origin;
        p.velocity = rotation * math::Normalized(tilt) * settings.speed;
        m_particles.push_back(p);
        ++m_emitted;
    }
}

float ParticleEmitter::LifeFraction(const Particle& p) const {
    // A lifetime of 0 or less counts as fully aged, which avoids the division.
    return settings.lifetime > 0.0f ? math::Clamp(p.age / settings.lifetime, 0.0f, 1.0f) : 1.0f;
}

Color ParticleEmitter::ColorOf(const Particle& p) const {
    return math::Lerp(settings.startColor, settings.endColor, LifeFraction(p));
}

float ParticleEmitter::SizeOf(const Particle& p) const {
    return math::Lerp(settings.startSize, settings.endSize, LifeFraction(p));
}

void ParticleEmitter::Simulate(float dt) {
    // Written as a negation so that NaN is rejected too.
    if (!(dt > 0.0f)) {
        return;
    }
    for (Particle& p : m_particles) {
        p.age += dt;
        p.position += p.velocity * dt;
    }
    std::erase_if(m_particles, [&](const Particle& p) { return p.age >= settings.lifetime; });
    if (m_playing && m_emission && settings.rate > 0.0f) {
        // Carries the fraction between frames: rate 10 at 0.016 s adds 0.16 a frame, so the
        // seventh reaches 1.12, emits one and keeps 0.12.
        m_rateCarry += settings.rate * dt;
        const int whole = static_cast<int>(m_rateCarry);
        m_rateCarry -= static_cast<float>(whole);
        Emit(whole);
    }
}

void ParticleEmitter::OnFrame() {
    Simulate(GetWorld().GetTime().DeltaTime());
}

}  // namespace engine
