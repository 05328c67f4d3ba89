// particles.h -- particle emitters: bursts and continuous emission with colour and size over each particle's
// life.
#pragma once

#include <vector>

#include "engine/core/component_registry.h"
#include "engine/math/math.h"

namespace engine {

/// How an emitter makes and ages its particles. Plain data so effect descriptions can hold it.
struct ParticleSettings {
    /// Seconds each particle lives.
    float lifetime = 0.25f;
    /// Particles a second while emission is on and the emitter plays; 0 for bursts only.
    float rate = 0.0f;
    /// Particles made at once by Play().
    int burst = 12;
    /// Start speed in m/s along the emitter's forward, spread inside a cone of this half-angle (degrees).
    float speed = 2.0f;
    float spreadDegrees = 25.0f;
    Color startColor{1.0f, 0.9f, 0.5f, 1.0f};
    Color endColor{1.0f, 0.3f, 0.0f, 0.0f};
    /// Size in metres at birth and at death, interpolated linearly over the particle's life.
    float startSize = 0.08f;
    float endSize = 0.02f;
    /// Particles beyond this many are not made.
    int maxParticles = 64;
};

struct Particle {
    Vec3 position{0.0f};
    Vec3 velocity{0.0f};
    float age = 0.0f;
};

/// Simulates its particles once a frame in world space. Drawing is additive; a headless world keeps
/// only the state.
class ParticleEmitter : public Registered<ParticleEmitter> {
public:
    ParticleSettings settings;

    /// Starts playing: a burst now, then continuous emission while emission is on.
    void Play();
    /// Stops making particles; the living ones finish their lives.
    void Stop();
    bool IsPlaying() const { return m_playing; }
    void SetEmission(bool on) { m_emission = on; }
    bool Emission() const { return m_emission; }
    /// Makes up to count particles at the emitter's pose now.
    void Emit(int count);

    /// Valid until the next frame.
    const std::vector<Particle>& Particles() const { return m_particles; }
    /// Life fraction 0..1 of p.
    float LifeFraction(const Particle& p) const;
    Color ColorOf(const Particle& p) const;
    float SizeOf(const Particle& p) const;
    /// Total particles made since creation.
    int Emitted() const { return m_emitted; }

    /// Ages, moves and drops particles by dt seconds and emits the continuous share.
    void Simulate(float dt);

protected:
    void OnFrame() override;

private:
    std::vector<Particle> m_particles;
    bool m_playing = false;
    bool m_emission = true;
    float m_rateCarry = 0.0f;
    int m_emitted = 0;
};

}  // namespace engine
