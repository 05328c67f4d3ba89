// vehicle_fixture.h -- a world with a wide flat (or sloped) ground, stepped one physics step per frame.
#pragma once

#include <gtest/gtest.h>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "tests/engine/core/test_world.h"

namespace kit::vehicles::test {

class VehicleFixture : public ::testing::Test {
protected:
    engine::World world{engine::test::TestSettings()};

    /// Ground whose +z runs uphill by slopeDegrees; returns the rotation to stand vehicles on it.
    engine::Quat Ground(float slopeDegrees = 0.0f) {
        const engine::Quat tilt = engine::math::Euler(-slopeDegrees, 0, 0);
        engine::Object& ground = world.CreateObject("Ground");
        ground.GetTransform().SetPositionAndRotation(tilt * engine::Vec3{0, -0.5f, 0}, tilt);
        ground.AddComponent<engine::BoxCollider>().SetSize(engine::Vec3{12000, 1, 12000});
        return tilt;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            world.Step(world.GetTime().FixedDeltaTime());
        }
    }
    static constexpr int StepsPerSecond = 50;
};

}  // namespace kit::vehicles::test
