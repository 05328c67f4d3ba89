// particles_test.cpp -- emitters headless: bursts, continuous emission, lifetimes and the look over life.
#include <gtest/gtest.h>

#include "engine/core/component_registry.h"
#include "engine/core/world.h"
#include "engine/render/particles.h"

namespace engine {
namespace {

class ParticlesTest : public ::testing::Test {
protected:
    // The emitter stands away from the origin so that tests can see particles start at its world
    // position. Settings are filled in after the component is added, so they must be complete
    // before Play.
    ParticleEmitter& Make(ParticleSettings s) {
        Object& o = world.CreateObject("Fx");
        o.GetTransform().SetPosition(Vec3(1.0f, 2.0f, 3.0f));
        auto& e = o.AddComponent<ParticleEmitter>();
        e.settings = s;
        return e;
    }
    World world;
};

TEST_F(ParticlesTest, BurstLivesItsLifetimeAndMovesAlongForward) {
    ParticleSettings s;
    s.burst = 10;
    s.lifetime = 0.5f;
    s.spreadDegrees = 0.0f;
    s.speed = 4.0f;
    ParticleEmitter& e = Make(s);
    EXPECT_TRUE(e.Particles().empty());
    e.Play();
    // Play itself releases the burst, without waiting for the first Simulate.
    ASSERT_EQ(e.Particles().size(), 10u);
    e.Simulate(0.25f);
    ASSERT_EQ(e.Particles().size(), 10u);
    // Straight along +z at 4 m/s for a quarter second.
    EXPECT_NEAR(e.Particles()[0].position.z, 4.0f, 1e-4f);
    // With no spread, x stays at the emitter's 1, while z goes from 3 to 3 + 4 * 0.25 = 4.
    EXPECT_NEAR(e.Particles()[0].position.x, 1.0f, 1e-4f);
    // The total age becomes 0.51 s. Going slightly past the 0.5 s lifetime keeps the result from
    // hanging on float rounding.
    e.Simulate(0.26f);
    EXPECT_TRUE(e.Particles().empty());
    // A burst emitter without a rate makes nothing more while it plays.
    EXPECT_EQ(e.Emitted(), 10);
}

TEST_F(ParticlesTest, ContinuousEmissionFollowsRateUntilStoppedOrSwitchedOff) {
    ParticleSettings s;
    s.burst = 0;
    s.rate = 100.0f;
    // Much longer than the 1.5 s simulated here, so no particle dies of age and the last check
    // sees those that were emitted.
    s.lifetime = 10.0f;
    s.maxParticles = 1000;
    ParticleEmitter& e = Make(s);
    e.Play();
    // Each step owes 100 * 0.01 = 1 particle. Rounding may hold the last one back for a step,
    // hence the tolerance of 1 on the count.
    for (int i = 0; i < 50; ++i) {
        e.Simulate(0.01f);  // 0.5 s
    }
    EXPECT_NEAR(e.Emitted(), 50, 1);
    e.SetEmission(false);
    e.Simulate(0.5f);
    EXPECT_NEAR(e.Emitted(), 50, 1);
    // Emission goes back on before Stop, so that Stop alone has to account for the count standing
    // still.
    e.SetEmission(true);
    e.Stop();
    e.Simulate(0.5f);
    EXPECT_NEAR(e.Emitted(), 50, 1);
    EXPECT_FALSE(e.IsPlaying());
    // Living particles finish their lives after a stop.
    EXPECT_FALSE(e.Particles().empty());
}

TEST_F(ParticlesTest, CapHoldsAndWorldFramesAgeParticles) {
    ParticleSettings s;
    s.burst = 50;
    s.maxParticles = 8;
    s.lifetime = 0.1f;
    ParticleEmitter& e = Make(s);
    e.Play();
    // The burst of 50 is cut to the limit of 8 rather than refused as a whole.
    EXPECT_EQ(e.Particles().size(), 8u);
    // Ten frames make 0.2 s, twice the lifetime. Simulate is not called here, so stepping the
    // world must age the particles by itself.
    world.StepFrames(10, 0.02f);
    EXPECT_TRUE(e.Particles().empty());
}

TEST_F(ParticlesTest, ColourAndSizeInterpolateOverLife) {
    ParticleSettings s;
    s.lifetime = 2.0f;
    s.startColor = {1.0f, 0.0f, 0.0f, 1.0f};
    s.endColor = {0.0f, 0.0f, 1.0f, 0.0f};
    s.startSize = 1.0f;
    s.endSize = 3.0f;
    ParticleEmitter& e = Make(s);
    // Made by hand and never emitted: the look depends only on the particle's age and the
    // emitter's settings. Age 0.5 of 2 is a quarter of the way, so the size is 1 + 0.25 * 2 = 1.5.
    Particle p;
    p.age = 0.5f;
    EXPECT_FLOAT_EQ(e.LifeFraction(p), 0.25f);
    const Color c = e.ColorOf(p);
    EXPECT_FLOAT_EQ(c.r, 0.75f);
    EXPECT_FLOAT_EQ(c.b, 0.25f);
    EXPECT_FLOAT_EQ(c.a, 0.75f);
    EXPECT_FLOAT_EQ(e.SizeOf(p), 1.5f);
    // An age past the lifetime is held at the end of life. Without that the size would run on to 1
    // + 2.5 * 2 = 6.
    p.age = 5.0f;
    EXPECT_FLOAT_EQ(e.SizeOf(p), 3.0f);
}

TEST_F(ParticlesTest, LiveEmittersAreRegisteredForDrawing) {
    ParticleEmitter& e = Make({});
    EXPECT_EQ(ComponentRegistry<ParticleEmitter>::Of(world).Size(), 1u);
    // The registry follows the live state and not mere existence: the emitter is still there, but
    // drawing no longer finds it.
    e.GetObject().SetActive(false);
    EXPECT_EQ(ComponentRegistry<ParticleEmitter>::Of(world).Size(), 0u);
}

}  // namespace
}  // namespace engine
