// The car: parks still, accelerates to its top speed, brakes to a stop, holds on the hand brake on a
// slope, stays upright at full steer, and its engine sound follows the revs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "kits/carphysics/car_audio.h"
#include "kits/carphysics/car_controller.h"
#include "tests/engine/core/test_world.h"

namespace kit::carphysics {
namespace {

using namespace engine;

// Drives a simulated car in a physics world and checks what comes out: position, tilt, speed, gear
// and sound. Build lays a ground slab, places the car on it and lets it settle, so it has to run
// before anything uses car, which is null until then. Tests then set the controls, advance the
// world with Steps or DriveTo, and read the result. Step counts take one fixed step as 0.02 s, so
// 50 steps are a second.
class CarTest : public ::testing::Test {
protected:
    World world{test::TestSettings()};
    CarController* car = nullptr;

    void Build(float slopeDegrees = 0.0f, float handBrake = 0.0f) {
        const Quat tilt = math::Euler(-slopeDegrees, 0, 0);  // +z runs uphill
        Object& ground = world.CreateObject("Ground");
        // The slab is 1 thick, so a centre half a unit down along the tilted axis puts its top
        // face through the origin, where the car is placed.
        ground.GetTransform().SetPositionAndRotation(tilt * Vec3{0, -0.5f, 0}, tilt);
        ground.AddComponent<BoxCollider>().SetSize(Vec3{3000, 1, 3000});
        car = &CreateCar(world, Vec3{0}, tilt);
        // Set before the settling steps; on a slope the car would otherwise roll during them.
        car->SetHandBrake(handBrake);
        Steps(100);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            world.Step(world.GetTime().FixedDeltaTime());
        }
    }
    Vec3 Position() const { return car->GetTransform().Position(); }
    /// Steps until the speed reaches kmh (bounded); returns the seconds taken or -1.
    float DriveTo(float kmh, float maxSeconds) {
        // The accelerator stays down after the return, so a caller that wants to coast or brake
        // must change it.
        car->SetAccelerator(1.0f);
        for (int i = 0; i < static_cast<int>(maxSeconds * 50); ++i) {
            Steps(1);
            if (car->SpeedKmh() >= kmh) {
                return static_cast<float>(i + 1) * 0.02f;
            }
        }
        return -1.0f;
    }
};

TEST_F(CarTest, ParkedCarStandsStillOnItsWheels) {
    Build();
    Steps(150);
    const Vec3 p0 = Position();
    Steps(100);
    EXPECT_LT(glm::length(Position() - p0), 0.001f);
    EXPECT_GT(car->GetTransform().Up().y, 0.999f);
    for (int w = 0; w < 4; ++w) {
        EXPECT_TRUE(car->GetWheel(static_cast<CarController::Wheel>(w))->IsGrounded());
    }
    EXPECT_NEAR(car->SpeedKmh(), 0.0f, 0.05f);
    EXPECT_NEAR(car->EngineRpm(), car->idleRpm, 1.0f);
}

TEST_F(CarTest, AcceleratesBrisklyUpToAboutItsTopSpeed) {
    Build();
    const float to50 = DriveTo(50.0f, 10.0f);
    // DriveTo gives -1 on a timeout, so the lower bound catches that as well as too quick a start.
    EXPECT_GT(to50, 2.0f);
    EXPECT_LT(to50, 6.0f);
    EXPECT_GT(car->CurrentGear(), 0);
    EXPECT_GT(car->Revs(), 0.2f);
    Steps(50 * 40);
    EXPECT_GT(car->SpeedKmh(), 110.0f);
    EXPECT_LT(car->SpeedKmh(), 125.0f);
    EXPECT_NEAR(std::abs(car->GetTransform().Position().x), 0.0f, 1.0f);  // runs straight
    EXPECT_FLOAT_EQ(car->AccelInput(), 1.0f);
}

TEST_F(CarTest, BrakesToAStopWithinReason) {
    struct Case {
        const char* name;
        float accel, footBrake;
    };
    const Case cases[] = {{"foot brake", 0.0f, 1.0f}, {"accelerator back", -1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one world, so before the second one the old ground and car must go, or
        // Build would add a second pair beside them.
        if (car) {
            world.DestroyImmediate(*world.Find("Ground"));
            world.DestroyImmediate(car->GetObject());
        }
        Build();
        ASSERT_GT(DriveTo(60.0f, 15.0f), 0.0f);
        const Vec3 start = Position();
        car->SetAccelerator(c.accel);
        car->SetFootBrake(c.footBrake);
        int steps = 0;
        // The 500 steps, 10 s, bound the loop if the car does not slow. Ending at 0.5 km/h also
        // stops the accelerator case before the car pulls away in reverse.
        while (car->SpeedKmh() > 0.5f && steps < 500) {
            Steps(1);
            ++steps;
        }
        EXPECT_LT(steps * 0.02f, 3.5f);
        const float distance = glm::length(Position() - start);
        EXPECT_LT(distance, 30.0f);
        EXPECT_GT(distance, 8.0f);  // not an instant stop either
        // BrakeInput follows the foot brake alone: the second case slows the car yet reads 0.
        EXPECT_FLOAT_EQ(car->BrakeInput(), c.footBrake);
    }
}

TEST_F(CarTest, AcceleratorBackwardsReversesFromStandstill) {
    Build();
    car->SetAccelerator(-1.0f);
    Steps(150);
    EXPECT_LT(car->SpeedKmh(), -5.0f);
    EXPECT_GT(car->SpeedKmh(), -car->reverseTopSpeedKmh - 1.0f);
}

TEST_F(CarTest, HandBrakeHoldsOnASlopeAndReleasingRollsBack) {
    Build(10.0f, 1.0f);  // parked with the hand brake on
    const Vec3 held = Position();
    Steps(250);
    EXPECT_LT(glm::length(Position() - held), 0.02f);
    EXPECT_FLOAT_EQ(car->HandBrakeInput(), 1.0f);
    car->SetHandBrake(0.0f);
    Steps(150);
    EXPECT_LT(car->SpeedKmh(), -3.0f);  // rolls down backwards
}

TEST_F(CarTest, FullSteerBelowFortyStaysUprightAndTurns) {
    Build();
    ASSERT_GT(DriveTo(38.0f, 10.0f), 0.0f);
    car->SetAccelerator(0.3f);
    // The second pass goes from one full lock straight to the other and measures its turn from the
    // heading it starts with.
    for (float steer : {1.0f, -1.0f}) {
        SCOPED_TRACE(steer);
        car->SetSteering(steer);
        const Vec3 forward0 = car->GetTransform().Forward();
        float lowestUp = 1.0f;
        for (int i = 0; i < 150; ++i) {
            Steps(1);
            // Keeps the worst lean of the 3 s, so a tip that recovers still counts; 0.9 is about
            // 26 degrees.
            lowestUp = std::min(lowestUp, car->GetTransform().Up().y);
        }
        EXPECT_GT(lowestUp, 0.9f);
        EXPECT_GT(math::Angle(forward0, car->GetTransform().Forward()), 45.0f);
        EXPECT_FLOAT_EQ(car->SteerInput(), steer);
        EXPECT_FLOAT_EQ(car->CurrentSteer(), steer);
    }
}

TEST_F(CarTest, EngineSoundSwitchesAndFollowsTheRevs) {
    Build();
    auto& audio = car->GetObject().AddComponent<CarAudio>();
    // A tenth of a second of sound (2205 samples at 22050 Hz), so the engine can only keep
    // sounding if the source loops.
    audio.engineClip = std::make_shared<AudioClip>("engine", 22050, 1, std::vector<float>(2205, 0.1f));
    Steps(1);
    ASSERT_NE(audio.Source(), nullptr);
    EXPECT_FALSE(audio.Source()->IsPlaying());
    audio.SetSound(true);
    Steps(1);
    EXPECT_TRUE(audio.Source()->IsPlaying());
    EXPECT_TRUE(audio.Source()->Loop());
    const float idlePitch = audio.Source()->Pitch();
    EXPECT_NEAR(idlePitch, audio.lowPitch, 0.03f);
    DriveTo(40.0f, 10.0f);
    Steps(1);
    EXPECT_GT(audio.Source()->Pitch(), idlePitch + 0.2f);
    EXPECT_LE(audio.Source()->Pitch(), audio.highPitch);
    audio.SetSound(false);
    // No step in between: switching off takes effect at once, while switching on is checked after
    // a step.
    EXPECT_FALSE(audio.Source()->IsPlaying());
    EXPECT_FALSE(audio.IsOn());
}

}  // namespace
}  // namespace kit::carphysics
