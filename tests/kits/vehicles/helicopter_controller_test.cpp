// The helicopter: the engine force climbs to its limit in 6 s and spins the rotors, the body hovers where
// lift equals weight, nothing lifts it past its ceiling, the stick never pushes it backward, the turn button
// does nothing on the ground, and streamed inputs are clamped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kits/vehicles/helicopter_template.h"
#include "tests/kits/vehicles/vehicle_fixture.h"

namespace kit::vehicles {
namespace {

using namespace engine;

class HelicopterTest : public test::VehicleFixture {
protected:
    HelicopterController* heli = nullptr;

    HelicopterController& Build(Vec3 at = Vec3{0}) {
        HelicopterController* h = CreateHelicopter(world, at, math::Identity).controller;
        heli = heli ? heli : h;
        return *h;
    }
    float Height(const HelicopterController& h) const { return h.GetTransform().Position().y; }
};

TEST_F(HelicopterTest, FullThrottleTakesTheEngineForceToItsLimitInSixSeconds) {
    Ground();
    Build();
    Steps(StepsPerSecond);
    heli->SetThrottle(1.0f);
    Steps(6 * StepsPerSecond - 1);
    EXPECT_LT(heli->EngineForce(), heli->MaxEngineForce);
    Steps(1);
    EXPECT_FLOAT_EQ(heli->EngineForce(), 30.0f);
    Steps(StepsPerSecond);
    EXPECT_FLOAT_EQ(heli->EngineForce(), 30.0f);
    EXPECT_FLOAT_EQ(heli->MainRotor()->RotarSpeed(), 2400.0f);
    EXPECT_FLOAT_EQ(heli->TailRotor()->RotarSpeed(), 1200.0f);
    // Without a driver the throttle is held down and the force runs back to 0 at the same rate.
    heli->SetThrottle(-1.0f);
    Steps(3 * StepsPerSecond);
    EXPECT_NEAR(heli->EngineForce(), 15.0f, 1e-3f);
    Steps(4 * StepsPerSecond);
    EXPECT_EQ(heli->EngineForce(), 0.0f);
    EXPECT_EQ(heli->MainRotor()->RotarSpeed(), 0.0f);
}

TEST_F(HelicopterTest, HoversWhereLiftEqualsWeightAndNeverClimbsPastItsCeiling) {
    Ground();
    Build();
    Steps(StepsPerSecond);
    heli->SetThrottle(1.0f);
    float highest = 0.0f;
    for (int i = 0; i < 60 * StepsPerSecond; ++i) {
        Steps(1);
        highest = std::max(highest, Height(*heli));
    }
    const std::optional<float> hover = heli->HoverHeight(heli->MaxEngineForce);
    ASSERT_TRUE(hover);
    EXPECT_NEAR(*hover, 100.0f * (1.0f - 9.81f / 30.0f), 0.01f);
    float sum = 0.0f;
    for (int i = 0; i < 10 * StepsPerSecond; ++i) {
        Steps(1);
        sum += Height(*heli);
        highest = std::max(highest, Height(*heli));
    }
    EXPECT_NEAR(sum / static_cast<float>(10 * StepsPerSecond), *hover, 2.0f);
    EXPECT_NEAR(Height(*heli), *hover, 2.0f);
    EXPECT_LT(highest, heli->EffectiveHeight);
    EXPECT_FALSE(heli->IsOnGround());

    // Put above its ceiling, it sinks whatever the throttle.
    HelicopterController& high = Build(Vec3{50, 140, 0});
    high.SetEngineForce(high.MaxEngineForce);
    high.SetThrottle(1.0f);
    Steps(2 * StepsPerSecond);
    EXPECT_LT(Height(high), 140.0f);
    EXPECT_LT(high.Body()->Velocity().y, -1.0f);
}

TEST_F(HelicopterTest, TheStickPushesForwardButNeverBackward) {
    // Two helicopters fly the same stick; one has no forward push at all. Held back, they must move alike
    // (the pushing one adds nothing backward); held forward, the pushing one goes farther.
    struct Case {
        const char* name;
        float stick;
        bool pushMatters;
    };
    for (const Case& c : {Case{"back", -1.0f, false}, Case{"forward", 1.0f, true}}) {
        SCOPED_TRACE(c.name);
        HelicopterController& pushing = Build(Vec3{-30, 40, 0});
        HelicopterController& plain = Build(Vec3{30, 40, 0});
        plain.ForwardForce = 0.0f;
        for (HelicopterController* h : {&pushing, &plain}) {
            h->SetEngineForce(h->MaxEngineForce);
            h->isPilot = false;
        }
        const Vec3 a0 = pushing.GetTransform().Position();
        const Vec3 b0 = plain.GetTransform().Position();
        for (int i = 0; i < 4 * StepsPerSecond; ++i) {
            for (HelicopterController* h : {&pushing, &plain}) {
                h->SetVertical(c.stick);
                h->SetThrottle(0.0f);
            }
            Steps(1);
            EXPECT_GE(pushing.ForwardPush(), 0.0f);
        }
        EXPECT_NEAR(pushing.Move().y, c.stick, 1e-4f);
        const float travelled = glm::dot(pushing.GetTransform().Position() - a0, Vec3{0, 0, 1});
        const float plainTravelled = glm::dot(plain.GetTransform().Position() - b0, Vec3{0, 0, 1});
        if (c.pushMatters) {
            EXPECT_GT(travelled, plainTravelled + 5.0f);
        } else {
            EXPECT_NEAR(travelled, plainTravelled, 0.05f);
            EXPECT_EQ(pushing.ForwardPush(), 0.0f);
        }
        world.DestroyImmediate(pushing.GetObject());
        world.DestroyImmediate(plain.GetObject());
    }
}

TEST_F(HelicopterTest, OnTheGroundTheTurnButtonAppliesNoTorque) {
    Ground();
    Build();
    Steps(StepsPerSecond);
    ASSERT_TRUE(heli->IsOnGround());
    const float yaw0 = heli->GetTransform().EulerAngles().y;
    heli->SetTurn(1.0f);
    heli->SetVertical(1.0f);
    Steps(2 * StepsPerSecond);
    EXPECT_NEAR(math::DeltaAngle(yaw0, heli->GetTransform().EulerAngles().y), 0.0f, 0.5f);
    EXPECT_EQ(heli->Move().y, 0.0f);  // on the ground the stick only springs back
}

TEST_F(HelicopterTest, StreamedInputsAreClampedAndNonFiniteOnesDropped) {
    Build();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        HeliInputs in;
        HeliInputs out;
    };
    const Case cases[] = {
        {"in range", {0.5f, -0.5f, 1.0f, -1.0f, 12.0f}, {0.5f, -0.5f, 1.0f, -1.0f, 12.0f}},
        {"too large", {3.0f, -3.0f, 9.0f, -9.0f, 1e9f}, {1.0f, -1.0f, 1.0f, -1.0f, 30.0f}},
        {"negative force", {0, 0, 0, 0, -5.0f}, {0, 0, 0, 0, 0.0f}},
        {"not finite", {nan, inf, -inf, nan, nan}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heli->ApplyInputs(c.in);
        const HeliInputs got = heli->GetInputs();
        EXPECT_EQ(got.horizontal, c.out.horizontal);
        EXPECT_EQ(got.vertical, c.out.vertical);
        EXPECT_EQ(got.throttle, c.out.throttle);
        EXPECT_EQ(got.turn, c.out.turn);
        EXPECT_EQ(got.engineForce, c.out.engineForce);
        EXPECT_EQ(heli->MainRotor()->RotarSpeed(), c.out.engineForce * 80.0f);
    }
}

}  // namespace
}  // namespace kit::vehicles
