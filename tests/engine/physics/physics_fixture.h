// physics_fixture.h -- a small world with helpers to place boxes and spheres and step the physics.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "tests/engine/core/test_world.h"

namespace engine::test {

// Gives each test its own world and places simple shapes in it, then advances it in whole physics
// steps. A mass of zero leaves out the Rigidbody, which makes the collider static; a positive mass
// makes a moving body. The physics reference is taken from world, so world has to be declared
// first. EventLog can be added to an object to write its events into a vector owned by the test,
// which must outlive the component.
class PhysicsFixture : public ::testing::Test {
protected:
    World world{TestSettings()};
    PhysicsWorld& physics = GetPhysics(world);

    /// One frame of exactly one physics step.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            world.Step(world.GetTime().FixedDeltaTime());
        }
    }

    // The size is the full edge length, so a box of size 1 rests with its centre 0.5 above the
    // floor.
    Object& Box(const std::string& name, Vec3 pos, Vec3 size, float mass = 0.0f, Quat rot = math::Identity) {
        Object& o = world.CreateObject(name);
        o.GetTransform().SetPositionAndRotation(pos, rot);
        o.AddComponent<BoxCollider>().SetSize(size);
        if (mass > 0.0f) {
            o.AddComponent<Rigidbody>().SetMass(mass);
        }
        return o;
    }

    Object& Sphere(const std::string& name, Vec3 pos, float radius, float mass = 0.0f) {
        Object& o = world.CreateObject(name);
        o.GetTransform().SetPosition(pos);
        o.AddComponent<SphereCollider>().SetRadius(radius);
        if (mass > 0.0f) {
            o.AddComponent<Rigidbody>().SetMass(mass);
        }
        return o;
    }

    // One unit thick and centred at y = -0.5, so the untilted top lies at y = 0.
    Object& Ground(float tiltDegreesAboutZ = 0.0f) {
        return Box("Ground", Vec3{0, -0.5f, 0}, Vec3{200, 1, 200}, 0.0f,
                   math::Euler(0, 0, tiltDegreesAboutZ));
    }
};

/// Records physics events as "Enter:<other>" / "Exit:<other>" (triggers) and "CEnter"/"CExit" (collisions).
class EventLog : public Component {
public:
    explicit EventLog(std::vector<std::string>* log) : m_log(log) {}
    void OnTriggerEnter(Collider& other) override { m_log->push_back("Enter:" + other.GetObject().Name()); }
    void OnTriggerExit(Collider& other) override { m_log->push_back("Exit:" + other.GetObject().Name()); }
    void OnCollisionEnter(const Collision& c) override {
        m_log->push_back("CEnter:" + c.object->Name());
        // Keeps the latest enter for tests to inspect; an exit leaves it unchanged.
        last = c;
    }
    void OnCollisionExit(const Collision& c) override { m_log->push_back("CExit:" + c.object->Name()); }
    Collision last;

private:
    std::vector<std::string>* m_log;
};

// Counts entries equal to the whole string, so "Enter:Ball" does not match "CEnter:Ball".
inline int Count(const std::vector<std::string>& log, const std::string& entry) {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

}  // namespace engine::test
