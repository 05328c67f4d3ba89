// Generated engine sounds: every kind is a loud enough, clipping-free clip whose loop seam does not jump; the
// sound components play them and follow the engines (bike revs crossfade the loops, helicopter pitch the
// force).
#include <gtest/gtest.h>

#include <cmath>

#include "kits/vehicles/bike_template.h"
#include "kits/vehicles/engine_sounds.h"
#include "kits/vehicles/helicopter_template.h"
#include "tests/kits/vehicles/vehicle_fixture.h"

namespace kit::vehicles {
namespace {

using namespace engine;

TEST(EngineSounds, EveryKindIsAnAudibleSeamlessClip) {
    const EngineSound kinds[] = {EngineSound::BikeIdle,     EngineSound::BikeHigh,
                                 EngineSound::BikeGear,     EngineSound::HelicopterRotor,
                                 EngineSound::AirplaneIdle, EngineSound::AirplaneFull,
                                 EngineSound::Car};
    std::vector<std::string> names;
    for (EngineSound kind : kinds) {
        auto clip = MakeEngineSound(kind);
        ASSERT_TRUE(clip);
        SCOPED_TRACE(clip->Name());
        names.push_back(clip->Name());
        EXPECT_EQ(clip->Channels(), 1);
        ASSERT_GT(clip->Frames(), clip->SampleRate() / 20);
        float peak = 0.0f;
        double energy = 0.0;
        float largestStep = 0.0f;
        for (int i = 0; i < clip->Frames(); ++i) {
            const float v = clip->Sample(i, 0);
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::abs(v));
            energy += static_cast<double>(v) * v;
            if (i > 0) {
                largestStep = std::max(largestStep, std::abs(v - clip->Sample(i - 1, 0)));
            }
        }
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(std::sqrt(energy / clip->Frames()), 0.05);
        if (kind != EngineSound::BikeGear) {
            // Wrapping from the last sample to the first is no bigger a step than the clip takes inside.
            const float seam = std::abs(clip->Sample(0, 0) - clip->Sample(clip->Frames() - 1, 0));
            EXPECT_LE(seam, largestStep * 1.05f);
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

class VehicleSoundTest : public test::VehicleFixture {};

TEST_F(VehicleSoundTest, BikeLoopsCrossfadeWithTheRevsAndStopCleanly) {
    Ground();
    BikeTemplate bike = CreateBike(world, Vec3{0}, math::Identity);
    Steps(StepsPerSecond);
    bike.audio->SetSound(true);
    ASSERT_TRUE(bike.audio->HighSource());
    EXPECT_TRUE(bike.audio->EngineSource()->IsPlaying());
    Steps(1);
    const float idleVolume = bike.audio->EngineSource()->Volume();
    EXPECT_NEAR(idleVolume, 0.5f, 0.05f);
    bike.controller->SetAccel(0.9f);
    Steps(4 * StepsPerSecond);
    // The sound follows the revs the bike computed after the previous frame.
    const float r = bike.controller->EngineRPM() / bike.controller->MaxEngineRPM;
    Steps(1);
    ASSERT_GT(r, 0.3f);
    EXPECT_NEAR(bike.audio->HighSource()->Volume(), r * 0.5f, 1e-4f);
    EXPECT_NEAR(bike.audio->EngineSource()->Pitch(), r + 1.0f, 1e-4f);
    EXPECT_LT(bike.audio->EngineSource()->Volume(), idleVolume);
    bike.audio->SetSound(false);
    Steps(1);
    EXPECT_FALSE(bike.audio->EngineSource()->IsPlaying());
    EXPECT_EQ(bike.audio->HighSource(), nullptr);
    EXPECT_EQ(bike.frame.root->GetComponents<AudioSource>().size(), 1u);
}

TEST_F(VehicleSoundTest, HelicopterPitchFollowsTheEngineForce) {
    HelicopterController& heli = *CreateHelicopter(world, Vec3{0}, math::Identity).controller;
    heli.SetSound(true);
    heli.SetSound(true);  // a second call adds no second source
    Steps(1);
    EXPECT_EQ(heli.GetObject().GetComponents<AudioSource>().size(), 1u);
    heli.SetEngineForce(5.0f);
    heli.SetThrottle(0.0f);
    Steps(1);
    EXPECT_NEAR(heli.SoundSource()->Pitch(), 0.5f, 1e-4f);
    heli.SetEngineForce(25.0f);
    Steps(1);
    EXPECT_NEAR(heli.SoundSource()->Pitch(), 1.0f, 1e-4f);
    heli.SetSound(false);
    Steps(1);
    EXPECT_TRUE(heli.GetObject().GetComponents<AudioSource>().empty());
}

}  // namespace
}  // namespace kit::vehicles
