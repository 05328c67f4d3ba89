// The airplane: the throttle is a rate that reaches full power in 10 s, it leaves the runway only past the
// speed its lift curve gives, never exceeds its top speed, burns fuel at its rate and stops when empty (and a
// replayed revolution count does not restart it), the engine starts for its pilot, there is no lift at rest,
// a 90-degree bank turns it, wind zones push it; the joystick and streamed inputs are read within range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/input/input.h"
#include "kits/vehicles/airplane_template.h"
#include "kits/vehicles/helicopter_template.h"
#include "tests/kits/vehicles/vehicle_fixture.h"

namespace kit::vehicles {
namespace {

using namespace engine;

class AirplaneTest : public test::VehicleFixture {
protected:
    AirplaneController* plane = nullptr;

    void Build(Vec3 at = Vec3{0}, bool ground = true) {
        if (ground) {
            Ground();
        }
        plane = CreateAirplane(world, at, math::Identity).controller;
        Steps(StepsPerSecond);
    }
    bool Airborne() const {
        for (AirplaneWheel* w : plane->wheels) {
            if (w->Collider()->IsGrounded()) {
                return false;
            }
        }
        return true;
    }
    float TrueMph() const { return glm::length(plane->Body()->Velocity()) * MpsToMph; }
    /// The speed at which straight-ahead lift carries the weight, by bisection over the lift curve.
    float LiftOffMph() const {
        const float weight = plane->MassKg() * 9.81f;
        float lo = 0.0f, hi = plane->Aero()->maxMPH;
        for (int i = 0; i < 40; ++i) {
            const float mid = 0.5f * (lo + hi);
            (plane->Aero()->LiftAt(mid) < weight ? lo : hi) = mid;
        }
        return hi;
    }
};

TEST_F(AirplaneTest, ThrottleIsARateThatReachesFullPowerInTenSeconds) {
    Build();
    plane->SetThrottle(1.0f);
    Steps(5 * StepsPerSecond);
    EXPECT_NEAR(plane->input->StickyThrottle(), 0.5f, 1e-3f);
    Steps(5 * StepsPerSecond);
    EXPECT_NEAR(plane->input->StickyThrottle(), 1.0f, 1e-4f);
    plane->SetThrottle(0.0f);
    Steps(StepsPerSecond);
    EXPECT_NEAR(plane->input->StickyThrottle(), 1.0f, 1e-4f);
    EXPECT_NEAR(plane->engine->RPM(), 2550.0f, 0.5f);
    // Held down it lowers the setting and holds the wheel brakes; let go, the brakes release.
    plane->SetThrottle(-1.0f);
    Steps(2 * StepsPerSecond);
    EXPECT_NEAR(plane->input->StickyThrottle(), 0.8f, 1e-3f);
    EXPECT_EQ(plane->input->Brake(), 1.0f);
    EXPECT_GT(plane->wheels[1]->Collider()->BrakeTorque(), 0.0f);
    plane->SetThrottle(0.0f);
    Steps(1);
    EXPECT_EQ(plane->input->Brake(), 0.0f);
    EXPECT_EQ(plane->wheels[1]->Collider()->BrakeTorque(), 0.0f);
    EXPECT_NEAR(plane->input->StickyThrottle(), 0.8f, 1e-3f);
}

TEST_F(AirplaneTest, TakesOffOnlyPastTheSpeedItsLiftCurveGivesAndStaysBelowTopSpeed) {
    Build();
    const float liftOff = LiftOffMph();
    EXPECT_GT(liftOff, 50.0f);
    EXPECT_LT(liftOff, 100.0f);
    plane->SetPilot(true);
    plane->SetThrottle(1.0f);
    float takeOffMph = -1.0f;
    float takeOffRun = 0.0f;
    float fastest = 0.0f;
    const Vec3 start = plane->GetTransform().Position();
    for (int i = 0; i < 90 * StepsPerSecond; ++i) {
        Steps(1);
        fastest = std::max(fastest, TrueMph());
        if (takeOffMph < 0.0f && Airborne() && plane->GetTransform().Position().y > start.y + 0.5f) {
            takeOffMph = plane->Aero()->MPH();
            takeOffRun = glm::length(plane->GetTransform().Position() - start);
        }
    }
    ASSERT_GT(takeOffMph, 0.0f) << "never left the ground";
    EXPECT_GE(takeOffMph, liftOff - 3.0f);
    EXPECT_LT(takeOffMph, liftOff + 12.0f);
    EXPECT_LT(takeOffRun, 600.0f);
    EXPECT_GT(plane->GetTransform().Position().y, 100.0f);
    const AirplaneInformation& info = *plane->GetComponent<AirplaneInformation>();
    const Vec3 at = plane->GetTransform().Position();
    EXPECT_NEAR(info.MSL(), at.y * 3.28084f, 1.0f);  // read before the step moved it
    EXPECT_NEAR(info.AGL(), at.y * 3.28084f, 1.0f);  // over flat ground at height 0
    EXPECT_NEAR(info.Knots(), plane->Aero()->MPH() * 0.868976f, 0.01f);
    EXPECT_NEAR(info.RPM(), 2550.0f, 0.5f);
    EXPECT_LT(info.FuelNormalized(), 1.0f);
    EXPECT_LE(fastest, 120.0f);
    EXPECT_GT(fastest, 90.0f);
}

TEST_F(AirplaneTest, ADiveAtFullPowerStaysBelowTopSpeed) {
    Build(Vec3{0, 800, 0}, false);
    plane->Body()->SetVelocity(plane->GetTransform().Forward() * 45.0f);
    plane->input->SetStickyThrottle(1.0f);
    plane->GetTransform().SetRotation(math::Euler(35, 0, 0));  // nose down
    float fastest = 0.0f;
    for (int i = 0; i < 20 * StepsPerSecond; ++i) {
        plane->SetVertical(0.3f);
        Steps(1);
        fastest = std::max(fastest, TrueMph());
    }
    // Held at the limit before each step; gravity and thrust add at most one step's gain on top.
    EXPECT_LE(fastest, 120.0f + (9.81f + 4.0f) * 0.02f * MpsToMph);
    EXPECT_GT(fastest, 115.0f);
}

TEST_F(AirplaneTest, StickBackRaisesTheNoseStickRightRollsRight) {
    struct Case {
        const char* name;
        float vertical, horizontal;
        float noseUp, rightWingDown;  // expected signs of the change
    };
    const Case cases[] = {
        {"stick back", -1.0f, 0.0f, 1.0f, 0.0f},
        {"stick forward", 1.0f, 0.0f, -1.0f, 0.0f},
        {"stick right", 0.0f, 1.0f, 0.0f, 1.0f},
        {"stick left", 0.0f, -1.0f, 0.0f, -1.0f},
    };
    Build(Vec3{0, 600, 0}, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plane->GetTransform().SetPositionAndRotation(Vec3{0, 600, 0}, math::Identity);
        plane->Body()->SetVelocity(Vec3{0, 0, 45.0f});
        plane->Body()->SetAngularVelocity(Vec3{0.0f});
        plane->input->SetStickyThrottle(1.0f);
        for (int i = 0; i < StepsPerSecond / 2; ++i) {
            plane->SetVertical(c.vertical);
            plane->SetHorizontal(-c.horizontal);  // and its roll the stick's sideways axis, reversed
            Steps(1);
        }
        const float noseUp = plane->GetTransform().Forward().y;
        const float rightWingDown = -plane->GetTransform().Right().y;
        if (c.noseUp != 0.0f) {
            EXPECT_GT(noseUp * c.noseUp, 0.02f);
        }
        if (c.rightWingDown != 0.0f) {
            EXPECT_GT(rightWingDown * c.rightWingDown, 0.02f);
        }
    }
}

TEST_F(AirplaneTest, BurnsFuelAtItsRateAndStopsWhenEmptyWhateverTheStreamSays) {
    Build(Vec3{0, 500, 0}, false);
    plane->Body()->SetUseGravity(false);
    AirplaneFuelTank& tank = *plane->engine->fuelTank;
    EXPECT_FLOAT_EQ(tank.CurrentFuel(), 26.0f);
    plane->input->SetStickyThrottle(1.0f);
    const float before = tank.CurrentFuel();
    Steps(60 * StepsPerSecond);
    EXPECT_NEAR(before - tank.CurrentFuel(), 6.1f * 60.0f / 3600.0f, 2e-4f);
    EXPECT_NEAR(tank.NormalizedFuel(), tank.CurrentFuel() / 26.0f, 1e-6f);
    // Nearly empty: a few seconds at full power, then the engine stops and spools down.
    tank.AddFuel(-(tank.CurrentFuel() - 0.005f));
    Steps(4 * StepsPerSecond);
    EXPECT_EQ(tank.CurrentFuel(), 0.0f);
    EXPECT_TRUE(plane->engine->IsOff());
    Steps(4 * StepsPerSecond);
    EXPECT_EQ(plane->engine->RPM(), 0.0f);
    EXPECT_EQ(plane->engine->Power(), 0.0f);
    // A driver's stream still says full revolutions; an empty tank does not restart, nor does a pilot.
    plane->ApplyInputs({0, 0, 0, 1.0f, 2550.0f});
    plane->SetPilot(true);
    Steps(StepsPerSecond);
    EXPECT_TRUE(plane->engine->IsOff());
    EXPECT_EQ(plane->engine->Power(), 0.0f);
    tank.AddFuel(1e9f);
    EXPECT_FLOAT_EQ(tank.CurrentFuel(), 26.0f);
}

TEST_F(AirplaneTest, TheEngineStartsForItsPilotAfterParkingAndLogsOnlyOnChange) {
    Build();
    auto capture = world.GetLog().Capture();
    plane->ApplyInputs({0, 0, 0, -1.0f, 0.0f});  // parked
    Steps(StepsPerSecond);
    EXPECT_TRUE(plane->engine->IsOff());
    plane->isPilot = true;  // set as a flag, without the setter
    plane->SetThrottle(1.0f);
    Steps(3 * StepsPerSecond);
    EXPECT_FALSE(plane->engine->IsOff());
    EXPECT_GT(plane->engine->RPM(), 0.0f);
    int engineLines = 0;
    for (const LogLine& l : capture->Lines()) {
        engineLines += l.text.find("airplane engine") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(engineLines, 2);  // off, then on: not one line per step
}

TEST_F(AirplaneTest, NoLiftAtRestAndABankedAirplaneTurnsTowardsItsLowWing) {
    Build(Vec3{0, 300, 0}, false);
    Rigidbody& body = *plane->Body();
    body.SetUseGravity(false);
    body.SetVelocity(Vec3{0.0f});
    body.SetAngularVelocity(Vec3{0.0f});
    Steps(5);
    EXPECT_EQ(plane->Aero()->AngleOfAttack(), 0.0f);
    EXPECT_LT(glm::length(body.Velocity()), 1e-4f);
    EXPECT_TRUE(std::isfinite(plane->GetTransform().Position().y));

    plane->GetTransform().SetRotation(math::Euler(0, 0, -90));  // right wing straight down
    body.SetAngularVelocity(Vec3{0.0f});
    Steps(1);
    EXPECT_NEAR(plane->Aero()->RollAngle(), 90.0f, 0.5f);
    const Vec3 w = body.AngularVelocity();
    const Vec3 up = plane->GetTransform().Up();
    // The full banking torque about the airplane's up axis, nothing else at rest.
    EXPECT_NEAR(glm::dot(w, up), plane->Aero()->rollSpeed * 0.02f / body.InertiaTensor().y, 0.01f);
    EXPECT_GT(glm::dot(w, up), 0.0f);
}

TEST_F(AirplaneTest, WindZonesPushTheirAirplaneWithinTheirLimits) {
    Build(Vec3{0, 300, 0}, false);
    plane->Body()->SetUseGravity(false);
    struct Case {
        const char* name;
        Vec3 direction;
        float maxAltitudeFeet;
        bool pushes;
        bool turns;
    };
    const Case cases[] = {
        {"sideways", Vec3{1, 0, 0}, ExternalForceController::Inf, true, true},
        {"straight up: no turning axis", Vec3{0, 1, 0}, ExternalForceController::Inf, true, false},
        {"below its altitude band", Vec3{1, 0, 0}, 500.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plane->GetTransform().SetPositionAndRotation(Vec3{0, 300, 0}, math::Identity);
        plane->Body()->SetVelocity(Vec3{0.0f});
        plane->Body()->SetAngularVelocity(Vec3{0.0f});
        Object& zone = world.CreateObject("Wind");
        auto& wind = zone.AddComponent<ExternalForceController>();
        wind.planeTarget = plane;
        wind.directionA = c.direction;
        wind.maxAltitude = c.maxAltitudeFeet;
        Steps(StepsPerSecond);
        const Vec3 v = plane->Body()->Velocity();
        const Vec3 w = plane->Body()->AngularVelocity();
        EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
        EXPECT_EQ(wind.IsActive(), c.pushes);
        if (c.pushes) {
            EXPECT_GT(glm::dot(v, c.direction), 1.0f);
        } else {
            EXPECT_LT(glm::length(v), 0.1f);
        }
        EXPECT_EQ(glm::length(w) > 0.05f, c.turns);
        world.DestroyImmediate(zone);
    }
    // A zone with a trigger volume acts only while the airplane is inside it.
    {
        Object& zone = world.CreateObject("WindBox");
        zone.GetTransform().SetPosition(Vec3{0, 300, 300});
        auto& box = zone.AddComponent<BoxCollider>();
        box.SetSize(Vec3{60, 60, 60});
        box.SetIsTrigger(true);
        auto& wind = zone.AddComponent<ExternalForceController>();
        wind.planeTarget = plane;
        wind.directionA = Vec3{1, 0, 0};
        plane->GetTransform().SetPositionAndRotation(Vec3{0, 300, 0}, math::Identity);
        plane->Body()->SetVelocity(Vec3{0.0f});
        Steps(5);
        EXPECT_FALSE(wind.IsActive());
        plane->GetTransform().SetPosition(Vec3{0, 300, 300});
        Steps(5);
        EXPECT_TRUE(wind.IsActive());
        plane->GetTransform().SetPosition(Vec3{0, 300, 0});
        Steps(5);
        EXPECT_FALSE(wind.IsActive());
        // A zone that starts around an airplane already inside pushes it from its first step.
        plane->GetTransform().SetPosition(Vec3{0, 300, 300});
        Steps(5);
        auto& late = zone.AddComponent<ExternalForceController>();
        late.planeTarget = plane;
        late.directionA = Vec3{1, 0, 0};
        Steps(2);
        EXPECT_TRUE(late.IsActive());
        world.DestroyImmediate(zone);
    }
    // Limits it cannot check without flight information: warned about, and the zone stays idle.
    world.Destroy(*plane->GetComponent<AirplaneInformation>());
    Steps(1);
    auto capture = world.GetLog().Capture();
    Object& zone = world.CreateObject("Wind");
    auto& wind = zone.AddComponent<ExternalForceController>();
    wind.planeTarget = plane;
    wind.directionA = Vec3{1, 0, 0};
    wind.minMPH = 10.0f;
    Steps(2);
    EXPECT_FALSE(wind.IsActive());
    EXPECT_TRUE(capture->Contains(LogLevel::Warning, "no flight information"));

    // The airplane goes (removed from the map) while a zone still names it: the zone idles.
    Object& gust = world.CreateObject("Gust");
    auto& still = gust.AddComponent<ExternalForceController>();
    still.planeTarget = plane;
    still.directionA = Vec3{1, 0, 0};
    Steps(2);
    EXPECT_TRUE(still.IsActive());
    world.DestroyImmediate(plane->GetObject());
    plane = nullptr;
    Steps(2);
    EXPECT_FALSE(still.IsActive());
    EXPECT_FALSE(still.planeTarget);
}

TEST_F(AirplaneTest, GustsBlowInWindowsWithForcesBetweenTheirTwoValues) {
    Build(Vec3{0, 300, 0}, false);
    plane->Body()->SetUseGravity(false);
    Object& zone = world.CreateObject("Gusts");
    auto& wind = zone.AddComponent<ExternalForceController>();
    wind.planeTarget = plane;
    wind.type = ExternalForceController::ForceType::Variable;
    wind.directionA = Vec3{1, 0, 0};
    wind.directionB = Vec3{1, 0, 0};
    wind.frequencyA = wind.frequencyB = 1.0f;
    wind.curveDurationA = wind.curveDurationB = 2.0f;
    wind.forceA = 1000.0f;
    wind.forceB = 3000.0f;
    wind.simulateTorque = false;
    std::vector<int> activeSteps;
    float lastSpeed = 0.0f;
    float firstGain = 0.0f, lastGain = 0.0f;
    for (int i = 0; i < 4 * StepsPerSecond; ++i) {
        Steps(1);
        const float speed = plane->Body()->Velocity().x;
        if (wind.IsActive()) {
            activeSteps.push_back(i);
            const float gain = speed - lastSpeed;
            firstGain = firstGain == 0.0f ? gain : firstGain;
            lastGain = gain;
        }
        lastSpeed = speed;
    }
    ASSERT_FALSE(activeSteps.empty());
    // Calm for the first second, blowing for the two after, calm again once the window has passed.
    EXPECT_NEAR(activeSteps.front(), StepsPerSecond, 2);
    EXPECT_NEAR(activeSteps.back(), 3 * StepsPerSecond, 2);
    EXPECT_EQ(static_cast<int>(activeSteps.size()), activeSteps.back() - activeSteps.front() + 1);
    // The push grows from forceA towards forceB along the curve (drag is tiny at these speeds).
    const float mass = plane->Body()->Mass();
    EXPECT_NEAR(firstGain * mass / 0.02f, 1000.0f, 150.0f);
    EXPECT_NEAR(lastGain * mass / 0.02f, 3000.0f, 300.0f);
}

TEST_F(AirplaneTest, JoystickLeftRollsTheAirplaneLeftAndMovesTheHelicopterStickLeft) {
    Build();
    HelicopterController& heli = *CreateHelicopter(world, Vec3{40, 0, 0}, math::Identity).controller;
    plane->SetPilot(true);
    heli.isPilot = true;
    GetInput(world).SetVirtualAxis("Horizontal", -1.0f);
    GetInput(world).SetVirtualAxis("Vertical", 0.5f);
    Steps(StepsPerSecond);
    EXPECT_GT(plane->input->Roll(), 0.5f);
    EXPECT_GT(plane->input->Pitch(), 0.2f);
    EXPECT_LT(heli.Horizontal(), -0.5f);
    EXPECT_GT(heli.Vertical(), 0.2f);
    // A passenger's copy (no pilot flag) ignores the joystick.
    plane->SetPilot(false);
    plane->SetHorizontal(0.0f);
    Steps(2);
    EXPECT_EQ(plane->input->Roll(), 0.0f);
}

TEST_F(AirplaneTest, StreamedInputsAreClampedAndNonFiniteOnesDropped) {
    Build();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        AirplaneInputs in;
        AirplaneInputs out;
        bool engineOff;
    };
    const Case cases[] = {
        {"in range", {0.5f, -0.5f, 0.25f, 1.0f, 1200.0f}, {0.5f, -0.5f, 0.25f, 1.0f, 1200.0f}, false},
        {"too large", {4.0f, -4.0f, 4.0f, -4.0f, 1e9f}, {1.0f, -1.0f, 1.0f, -1.0f, 2550.0f}, false},
        {"parked", {0, 0, 0, -1.0f, -10.0f}, {0, 0, 0, -1.0f, 0.0f}, true},
        {"not finite", {nan, inf, -inf, nan, nan}, {0, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plane->ApplyInputs(c.in);
        const AirplaneInputs got = plane->GetInputs();
        EXPECT_EQ(got.roll, c.out.roll);
        EXPECT_EQ(got.pitch, c.out.pitch);
        EXPECT_EQ(got.yaw, c.out.yaw);
        EXPECT_EQ(got.throttle, c.out.throttle);
        EXPECT_EQ(got.rpm, c.out.rpm);
        EXPECT_EQ(plane->engine->IsOff(), c.engineOff);
        EXPECT_EQ(plane->input->Brake(), c.out.throttle < 0.0f ? 1.0f : 0.0f);
    }
}

}  // namespace
}  // namespace kit::vehicles
