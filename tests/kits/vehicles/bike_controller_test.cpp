// The motorbike: holds still on the hand brake, limits its steering by speed, stays upright in a steady turn,
// lifts its front under full throttle without the stability aid, keeps its stoppie weight within bounds and
// gives its fork back its spring when the brake is let go; streamed inputs are clamped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/render/material.h"
#include "kits/vehicles/bike_template.h"
#include "tests/kits/vehicles/vehicle_fixture.h"

namespace kit::vehicles {
namespace {

using namespace engine;

// Rides a bike through a real physics world: each test lays ground, puts a bike on it, then
// alternates input calls with world steps and reads the results back from the controller and its
// wheels. Build covers the usual start, one bike with a second to settle; tests that need several
// bikes, or other parts of the template, call Ground and CreateBike themselves. The bike pointer
// only refers to an object living in the world, so it is stale once that object is destroyed.
// Inputs persist between steps, so a test has to release the throttle, brake or steering itself.
class BikeTest : public test::VehicleFixture {
protected:
    BikeController* bike = nullptr;

    void Build(float slopeDegrees = 0.0f) {
        const Quat tilt = Ground(slopeDegrees);
        bike = CreateBike(world, Vec3{0}, tilt).controller;
        Steps(StepsPerSecond);
    }
    Vec3 Position() const { return bike->GetTransform().Position(); }
    // Measured against world up, so pitch and slope count as well as roll: a bike standing square
    // on an 8 degree slope already reads 8.
    float Lean() const { return math::Angle(bike->GetTransform().Up(), Vec3{0, 1, 0}); }
    /// Holds kmh with the throttle (never past 0.9, so no wheelie) and a light front brake for seconds.
    void HoldSpeed(float kmh, float seconds, float steering = 0.0f) {
        bike->SetSteer(steering);
        for (int i = 0; i < static_cast<int>(seconds * StepsPerSecond); ++i) {
            // Proportional control: 5 km/h too slow gives 0.5 throttle, 9 or more gives the 0.9
            // cap, and 1.5 or more too fast gives the full -0.15 brake. Holding a speed against
            // drag needs some throttle, so the bike settles slightly below kmh.
            const float error = (kmh - bike->BikeSpeed()) / 10.0f;
            bike->SetAccel(math::Clamp(error, -0.15f, 0.9f));
            Steps(1);
        }
    }
};

TEST_F(BikeTest, HandBrakeHoldsItStillOnASlope) {
    Build(8.0f);
    Steps(2 * StepsPerSecond);
    EXPECT_TRUE(bike->Handbrake());
    // The reference is taken only after three seconds in all, so settling on the springs does not
    // count as creeping.
    const Vec3 p0 = Position();
    Steps(5 * StepsPerSecond);
    EXPECT_LT(glm::length(Position() - p0), 0.01f);
    EXPECT_NEAR(bike->RearWheel()->BrakeTorque(), bike->frontBrakePower * 0.5f, 1e-3f);
    EXPECT_LT(Lean(), 12.0f);
}

TEST_F(BikeTest, SteerLimitFallsFromTwentyDegreesAtRestToOneAtHundred) {
    Build();
    bike->SetSteer(1.0f);
    // 50 / 5 is 10 steps, exactly the 0.2 s of travel; the eleventh puts the check past its end
    // rather than on it.
    Steps(StepsPerSecond / 5 + 1);  // steering travels 0 -> 1 in 0.2 s
    EXPECT_FLOAT_EQ(bike->SteerInput(), 1.0f);
    EXPECT_NEAR(bike->FrontWheel()->SteerAngle(), 20.0f, 1e-3f);
    // The steering is centred again before the run-up, so the bike gathers speed in a straight
    // line.
    bike->SetSteer(0.0f);
    Steps(StepsPerSecond);
    bool reached = false;
    for (int i = 0; i < 40 * StepsPerSecond && !reached; ++i) {
        bike->SetAccel(0.9f);
        Steps(1);
        reached = bike->BikeSpeed() >= 100.0f;
    }
    ASSERT_TRUE(reached) << "top speed " << bike->BikeSpeed();
    bike->SetSteer(1.0f);
    // The throttle stays on while the steering travels, because below 100 km/h the limit would be
    // wider than the 1 degree checked here.
    bike->SetAccel(0.9f);
    Steps(StepsPerSecond / 5 + 1);
    ASSERT_GE(bike->BikeSpeed(), 100.0f);
    EXPECT_NEAR(bike->MaxSteerAngle(), 1.0f, 1e-3f);
    EXPECT_NEAR(std::abs(bike->FrontWheel()->SteerAngle()), 1.0f, 1e-3f);
}

TEST_F(BikeTest, StaysUprightInASteadyTurnAtFiftyKmh) {
    Build();
    HoldSpeed(50.0f, 8.0f);
    ASSERT_NEAR(bike->BikeSpeed(), 50.0f, 3.0f);
    const Vec3 start = Position();
    float maxLean = 0.0f;
    float minSpeed = 1e9f;
    Vec3 heading0 = bike->GetTransform().Forward();
    float turned = 0.0f;
    for (int s = 0; s < 20; ++s) {
        HoldSpeed(50.0f, 1.0f, 0.3f);
        maxLean = std::max(maxLean, Lean());
        minSpeed = std::min(minSpeed, bike->BikeSpeed());
        const Vec3 heading = bike->GetTransform().Forward();
        // Headings are compared once a second and the sizes added up, since a single start-to-end
        // angle could not exceed 180. Passing needs more than 9 degrees a second on average over
        // the 20 samples.
        turned += std::abs(math::SignedAngle(heading0, heading, Vec3{0, 1, 0}));
        heading0 = heading;
    }
    EXPECT_LT(maxLean, 45.0f);
    EXPECT_GT(minSpeed, 40.0f);
    EXPECT_GT(turned, 180.0f) << "it must really turn, not run straight";
    EXPECT_TRUE(bike->FrontWheel()->IsGrounded());
    EXPECT_TRUE(bike->RearWheel()->IsGrounded());
    // This is the straight distance between start and end, not the length of the path ridden.
    EXPECT_GT(glm::length(Position() - start), 50.0f);
}

TEST_F(BikeTest, FullThrottleShiftsTheWeightBackOnlyWithoutTheStabilityAid) {
    struct Case {
        const char* name;
        bool esp;
        bool shifts;
    };
    Ground();
    for (const Case& c : {Case{"no aid", false, true}, Case{"aid", true, false}}) {
        SCOPED_TRACE(c.name);
        // The first bike stays in the world, so the second starts 20 units to the side: c.esp
        // converts to 0 or 1 and is multiplied by 20.
        bike = CreateBike(world, Vec3{static_cast<float>(c.esp) * 20.0f, 0, 0}, math::Identity).controller;
        bike->ESP = c.esp;
        Steps(StepsPerSecond);
        // The settled position is the baseline: the controller moves this point at run time, and
        // the checks below measure how far.
        const Vec3 normal = bike->CoM()->LocalPosition();
        bike->SetAccel(1.0f);
        Steps(StepsPerSecond);
        const Vec3 com = bike->Body()->CenterOfMass();
        EXPECT_EQ(com, bike->CoM()->LocalPosition());
        if (c.shifts) {
            // Backward is -z here. The weight must move back by more than 0.5 but may rise by no
            // more than 0.5.
            EXPECT_LT(com.z, normal.z - 0.5f);
            EXPECT_LE(com.y, normal.y + 0.5f);
        } else {
            EXPECT_EQ(com, normal);
        }
        bike->SetAccel(0.0f);
        Steps(StepsPerSecond);
    }
}

TEST_F(BikeTest, FullThrottleLiftsTheFrontWithoutGoingOverBackwards) {
    Build();
    bike->SetAccel(1.0f);
    float mostNoseUp = 0.0f;
    bool frontLifted = false;
    for (int i = 0; i < 9 * StepsPerSecond; ++i) {
        Steps(1);
        // Nose-up is a negative x rotation, as in Ground's uphill tilt. DeltaAngle folds a reading
        // such as 355 to -5, and the minus sign makes that 5 degrees of nose-up.
        const float noseUp = -math::DeltaAngle(0.0f, bike->GetTransform().EulerAngles().x);
        mostNoseUp = std::max(mostNoseUp, noseUp);
        // Latched, because the front wheel may come down again before the nine seconds end.
        frontLifted = frontLifted || bike->IsFrontWheelInAir();
    }
    EXPECT_TRUE(frontLifted);
    EXPECT_GT(mostNoseUp, 2.0f);
    EXPECT_LT(mostNoseUp, 20.0f);
    EXPECT_GT(bike->BikeSpeed(), 100.0f);
    EXPECT_TRUE(bike->RearWheel()->IsGrounded());
}

TEST_F(BikeTest, StoppieWeightStaysBoundedAndTheForkGetsItsSpringBack) {
    Build();
    HoldSpeed(60.0f, 8.0f);
    const float normalSpring = bike->NormalFrontSuspSpring();
    ASSERT_GT(normalSpring, 0.0f);
    bike->SetAccel(-1.0f);
    // The maxima start far below any real value. Starting highest at 0 would break the check
    // below, which expects it to stay at or under -0.1.
    float highest = -1e9f, farthest = -1e9f;
    for (int i = 0; i < 6 * StepsPerSecond; ++i) {
        Steps(1);
        highest = std::max(highest, bike->CoM()->LocalPosition().y);
        farthest = std::max(farthest, bike->CoM()->LocalPosition().z);
    }
    EXPECT_LT(bike->BikeSpeed(), 5.0f);
    EXPECT_LE(highest, -0.1f + 1e-5f);
    // The forward bound grows with mass: a body of 220 would give 220 / 1100 + 0.2 = 0.4.
    EXPECT_LE(farthest, bike->Body()->Mass() / 1100.0f + 0.2f + 1e-5f);
    EXPECT_LE(farthest, bike->tmpMassShift + bike->maxStoppieForward + 1e-5f);
    bike->SetAccel(0.0f);
    // Two steps are all the controller gets to restore the spring once the brake is released.
    Steps(2);
    EXPECT_FLOAT_EQ(bike->FrontWheel()->SuspensionSpring().spring, normalSpring);
    Steps(StepsPerSecond);
    EXPECT_LT(Lean(), 15.0f);
    EXPECT_TRUE(bike->FrontWheel()->IsGrounded());
}

TEST_F(BikeTest, RearBrakeDriftBuildsAtTheSameRatePerSecondWhateverTheFrameTime) {
    // Frames of one and of two physics steps: the drift gained under the rear brake in 0.3 s must agree.
    Ground();
    float gained[2] = {};
    const int stepsPerFrame[2] = {1, 2};
    for (int k = 0; k < 2; ++k) {
        bike = CreateBike(world, Vec3{static_cast<float>(k) * 30.0f, 0, 0}, math::Identity).controller;
        const float frame = world.GetTime().FixedDeltaTime() * static_cast<float>(stepsPerFrame[k]);
        auto frames = [&](float seconds) {
            // Adding 0.5 rounds to the nearest whole frame; plain truncation could lose one when
            // the division lands just under an integer.
            for (int i = 0; i < static_cast<int>(seconds / frame + 0.5f); ++i) {
                // Steps passes one fixed step per frame, so the longer frames have to be fed to
                // the world directly.
                world.Step(frame);
            }
        };
        frames(1.0f);
        bike->SetAccel(0.8f);
        frames(3.0f);
        bike->SetAccel(0.0f);
        ASSERT_GT(bike->BikeSpeed(), 20.0f);
        bike->SetBrake(true);
        frames(0.3f);
        gained[k] = bike->StiffPowerGain();
        EXPECT_LT(bike->RearWheel()->SidewaysFriction().stiffness, 1.0f);
        // Each bike is removed before the next is made. The pointer dangles from here until it is
        // reassigned, or cleared after the loop.
        world.DestroyImmediate(bike->GetObject());
    }
    ASSERT_GT(gained[0], 0.1f);
    // 0.3 s is 7.5 of the longer frames, so that bike brakes for 0.28 or 0.32 s. That is about 7
    // percent off, which the 10 percent tolerance takes in.
    EXPECT_NEAR(gained[1], gained[0], 0.1f * gained[0]);
    bike = nullptr;
}

TEST_F(BikeTest, RearBrakeAtRestReversesWithHalfTheEngineTorque) {
    Build();
    bike->SetBrake(true);
    Steps(1);
    // The speed term eases the reverse torque: at a BikeSpeed of 0.1 it takes 5 off the half
    // engine torque.
    EXPECT_NEAR(bike->RearWheel()->MotorTorque(), -0.5f * bike->EngineTorque + 50.0f * bike->BikeSpeed(),
                1e-3f);
    Steps(2 * StepsPerSecond);
    // The velocity along the bike's own forward axis must be negative, which shows it rolls
    // backward rather than just moves.
    EXPECT_LT(glm::dot(bike->Body()->Velocity(), bike->GetTransform().Forward()), -0.3f);
    EXPECT_FALSE(bike->Handbrake());
}

TEST_F(BikeTest, SlidingWheelsLaySkidMarksThatFadeAndGo) {
    Ground();
    BikeTemplate t = CreateBike(world, Vec3{0}, math::Identity);
    bike = t.controller;
    Steps(StepsPerSecond);
    HoldSpeed(45.0f, 6.0f);
    EXPECT_EQ(t.skid->MarksLaid(), 0);  // riding straight leaves nothing
    bike->SetAccel(0.0f);
    bike->SetBrake(true);
    int slidingSteps = 0;
    for (int i = 0; i < StepsPerSecond && bike->BikeSpeed() > 1.0f; ++i) {
        // Read before the step, so it counts the friction that the coming step starts with.
        slidingSteps += bike->RearWheel()->SidewaysFriction().stiffness < 0.5f ? 1 : 0;
        Steps(1);
    }
    // One continuous slide: its first step only remembers where the strip starts.
    EXPECT_EQ(t.skid->MarksLaid(), slidingSteps - 1);
    ASSERT_GT(t.skid->MarksLaid(), 3);
    auto marks = world.FindObjectsOfType<SkidMarksDestr>();
    ASSERT_EQ(static_cast<int>(marks.size()), t.skid->MarksLaid());
    // The Ref reads as null once the renderer is destroyed, which lets the checks below tell a
    // fading mark from a removed one.
    const Ref<MeshRenderer> first(marks.front()->GetComponent<MeshRenderer>());
    const float alpha0 = first->DrawMaterial().color.a;
    bike->SetBrake(false);
    Steps(StepsPerSecond);
    ASSERT_TRUE(first.Get());
    EXPECT_LT(first->DrawMaterial().color.a, alpha0);
    Steps(3 * StepsPerSecond);
    EXPECT_FALSE(first.Get());
    EXPECT_TRUE(world.FindObjectsOfType<SkidMarksDestr>().empty());
}

TEST_F(BikeTest, StreamedInputsAreClampedAndNonFiniteOnesDropped) {
    Build();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        BikeInputs in;
        BikeInputs out;
    };
    // A non-finite value becomes 0, not the nearest limit: an accel of 7 gives 1, but an infinite
    // steer gives 0. The brake flag passes through unchanged.
    const Case cases[] = {
        {"in range", {0.5f, -0.25f, true}, {0.5f, -0.25f, true}},
        {"too large", {7.0f, -3.0f, false}, {1.0f, -1.0f, false}},
        {"not finite", {nan, inf, true}, {0.0f, 0.0f, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bike->ApplyInputs(c.in);
        // No step runs in between, so the clamping must happen inside ApplyInputs itself.
        const BikeInputs got = bike->GetInputs();
        EXPECT_EQ(got.accel, c.out.accel);
        EXPECT_EQ(got.steer, c.out.steer);
        EXPECT_EQ(got.brake, c.out.brake);
        EXPECT_EQ(bike->Steering(), c.out.steer);
    }
    bike->SetSteer(nan);
    bike->SetAccel(-inf);
    EXPECT_EQ(bike->Steering(), 0.0f);
    EXPECT_EQ(bike->AccelInput(), 0.0f);
}

}  // namespace
}  // namespace kit::vehicles
