// Wheel colliders: rest compression from spring and load, a still car at rest, brakes on a slope, rolling.
#include <cmath>

#include "engine/physics/wheel_collider.h"
#include "tests/engine/physics/physics_fixture.h"

namespace engine::test {
namespace {

// Cart builds a box body with four wheel children and leaves pointers to them in the members. The
// world owns the objects, so body and wheels are valid only while that cart exists, and Cart adds
// to the list without emptying it.
class WheelTest : public PhysicsFixture {
protected:
    static constexpr float Mass = 1000.0f;
    Rigidbody* body = nullptr;
    std::vector<WheelCollider*> wheels;

    Object& Cart(Vec3 pos, Quat rot = math::Identity) {
        Object& cart = Box("Cart", pos, Vec3{1.8f, 0.5f, 4.0f}, Mass, rot);
        body = cart.GetComponent<Rigidbody>();
        // The order fixes what an index means: wheels[0] is the one at x = -0.8 and z = 1.3. The
        // wheels get no body of their own and act on the cart's.
        for (Vec3 p :
             {Vec3{-0.8f, 0, 1.3f}, Vec3{0.8f, 0, 1.3f}, Vec3{-0.8f, 0, -1.3f}, Vec3{0.8f, 0, -1.3f}}) {
            Object& w = world.CreateObject("Wheel", &cart.GetTransform());
            w.GetTransform().SetLocalPosition(p);
            auto& wheel = w.AddComponent<WheelCollider>();
            wheel.SetRadius(0.35f);
            wheel.SetSuspensionDistance(0.3f);
            wheels.push_back(&wheel);
        }
        return cart;
    }
    void Brake(float torque) {
        for (auto* w : wheels) {
            w->SetBrakeTorque(torque);
        }
    }
};

TEST_F(WheelTest, FrictionCurvePassesThroughItsKeyPoints) {
    const WheelFrictionCurve c = WheelFrictionCurve::Forward();
    EXPECT_FLOAT_EQ(c.Evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(c.extremumSlip), c.extremumValue);
    // The sign of the slip does not matter to the curve. It returns a magnitude, and the direction
    // has to come from the caller.
    EXPECT_FLOAT_EQ(c.Evaluate(-c.extremumSlip), c.extremumValue);
    EXPECT_FLOAT_EQ(c.Evaluate(c.asymptoteSlip), c.asymptoteValue);
    // Beyond the asymptote the curve stays flat, however large the slip.
    EXPECT_FLOAT_EQ(c.Evaluate(5.0f), c.asymptoteValue);
    EXPECT_GT(c.Evaluate(0.2f), 0.5f);
    EXPECT_LT(c.Evaluate(0.6f), c.extremumValue);
    EXPECT_GT(c.Evaluate(0.6f), c.asymptoteValue);
}

TEST_F(WheelTest, RestCompressionMatchesSpringAndLoad) {
    struct Case {
        const char* name;
        float spring, target;
    };
    const Case cases[] = {{"default", 35000, 0.5f}, {"soft", 60000, 0.3f}, {"stiff extended", 120000, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row destroyed its cart, so the pointers still in the list must go before
        // Cart adds four new ones.
        wheels.clear();
        Ground();
        Object& cart = Cart(Vec3{0, 0.7f, 0});
        for (auto* w : wheels) {
            w->SetSuspensionSpring(JointSpring{c.spring, 4500.0f, c.target});
        }
        Steps(200);
        // Each wheel carries a quarter of the weight, 1000 * 9.81 / 4 = 2452.5. The spring pushes
        // from its target position, so the default row gives 0.3 * 0.5 + 2452.5 / 35000 = 0.15 +
        // 0.07 = 0.22. All three rows stay below the full travel of 0.3.
        const float expected = 0.3f * c.target + Mass * 9.81f / 4.0f / c.spring;
        for (auto* w : wheels) {
            EXPECT_TRUE(w->IsGrounded());
            EXPECT_NEAR(w->Compression(), expected, 0.005f);
            WheelHit hit;
            ASSERT_TRUE(w->GetGroundHit(hit));
            EXPECT_NEAR(hit.force, Mass * 9.81f / 4.0f, 100.0f);
            EXPECT_EQ(hit.collider->GetObject().Name(), "Ground");
        }
        // At rest without jitter: nothing moves over the next second.
        const Vec3 before = cart.GetTransform().Position();
        float maxSpeed = 0.0f;
        // Speed is sampled after each step because a cart that rocks back and forth could end
        // where it began and pass the position check alone.
        for (int i = 0; i < 50; ++i) {
            Steps(1);
            maxSpeed = std::max(maxSpeed, glm::length(body->Velocity()));
        }
        EXPECT_LT(maxSpeed, 0.01f);
        EXPECT_LT(glm::length(cart.GetTransform().Position() - before), 0.002f);
        // Cart and ground both go, so the next row does not stack a second set on top. The cart
        // reference must not be used after this.
        world.DestroyImmediate(cart);
        world.DestroyImmediate(*world.Find("Ground"));
    }
}

TEST_F(WheelTest, BrakesHoldOnASlopeAndReleasedWheelsRollDown) {
    Ground(-8.0f);  // falls towards +x... the cart faces +z, so turn it to face down the slope
    Object& cart = Cart(Vec3{0, 0.75f, 0}, math::Euler(0, 90, -8.0f));
    // At radius 0.35 this torque could resist about 8570 per wheel. The slope pulls with 1000 *
    // 9.81 * sin(8 degrees), about 1365 for the whole cart, so the brakes have ample reserve.
    Brake(3000.0f);
    Steps(150);
    // The position is taken after 150 steps, so that settling on the springs does not count as
    // creeping.
    const Vec3 held = cart.GetTransform().Position();
    Steps(250);
    EXPECT_LT(glm::length(cart.GetTransform().Position() - held), 0.01f);
    Brake(0.0f);
    Steps(100);
    EXPECT_GT(glm::length(cart.GetTransform().Position() - held), 0.5f);
    // Only the amount of spin is checked here, so the result does not depend on which way the
    // wheels turn.
    EXPECT_GT(std::abs(wheels[0]->Rpm()), 10.0f);
}

TEST_F(WheelTest, TinyMotorTorqueStartsTheCartRolling) {
    Ground();
    Object& cart = Cart(Vec3{0, 0.7f, 0});
    Steps(100);
    const float z0 = cart.GetTransform().Position().z;
    for (auto* w : wheels) {
        // Four wheels at 5 / 0.35 give a push of about 57 on a mass of 1000. Any static hold that
        // swallowed small forces would keep the cart still.
        w->SetMotorTorque(5.0f);
    }
    Steps(250);
    const float speed = glm::dot(body->Velocity(), cart.GetTransform().Forward());
    EXPECT_GT(speed, 0.05f);
    EXPECT_GT(cart.GetTransform().Position().z - z0, 0.05f);
    EXPECT_GT(wheels[0]->Rpm(), 0.0f);
    // The wheel turns with the ground speed: rpm = v / (2 pi r) * 60.
    EXPECT_NEAR(wheels[0]->Rpm(), speed / (2.0f * math::Pi * 0.35f) * 60.0f, 0.5f);
}

TEST_F(WheelTest, WorldPoseFollowsSuspensionSteerAndSpin) {
    Ground();
    Object& cart = Cart(Vec3{0, 0.7f, 0});
    Steps(150);
    WheelCollider& w = *wheels[0];
    // No step follows before the pose is read, so the pose must use the new steer angle directly.
    // The cart has only stood still, so the wheel's forward is expected to be turned by the
    // steering and not tilted by spin.
    w.SetSteerAngle(30.0f);
    Vec3 pos;
    Quat rot;
    w.GetWorldPose(pos, rot);
    EXPECT_NEAR(pos.y, 0.35f, 0.01f);  // the wheel's centre is one radius above the ground
    EXPECT_NEAR(math::Angle(rot * math::Forward, math::Euler(0, 30, 0) * math::Forward), 0.0f, 0.5f);
    // Lifted clear, the wheel hangs at full travel.
    cart.GetTransform().SetPosition(Vec3{0, 5, 0});
    Steps(1);
    EXPECT_FALSE(w.IsGrounded());
    w.GetWorldPose(pos, rot);
    // The wheel is mounted at local y = 0, so with the suspension fully extended its centre hangs
    // 0.3 below the cart's.
    EXPECT_NEAR(pos.y, cart.GetTransform().Position().y - 0.3f, 0.05f);
}

}  // namespace
}  // namespace engine::test
