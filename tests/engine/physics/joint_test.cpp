// joint_test.cpp -- hinge limits, chains that stay linked, fixed and cone-twist links, and broken links.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics/joint.h"
#include "tests/engine/physics/physics_fixture.h"

namespace engine::test {
namespace {

class JointTest : public PhysicsFixture {};

// A plank hinged to the world at one end about z: gravity swings it down until the limit stops it.
TEST_F(JointTest, HingeKeepsItsAngleWithinTheLimits) {
    struct Case {
        const char* name;
        bool limited;
        float lower, upper;
        float wantMin, wantMax;  // degrees after the swing settles
    };
    const std::vector<Case> cases = {
        {"limited to 30 degrees down", true, -30.0f, 30.0f, -33.0f, -27.0f},
        {"limits given swapped", true, 30.0f, -30.0f, -33.0f, -27.0f},
        {"free swings past 60 degrees", false, 0.0f, 0.0f, -180.0f, -60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object& plank = Box("Plank", Vec3{1, 5, 0}, Vec3{2, 0.2f, 0.2f}, 1.0f);
        auto& hinge = plank.AddComponent<HingeJoint>();
        hinge.SetAnchor(Vec3{-1, 0, 0});
        hinge.SetAxis(Vec3{0, 0, 1});
        hinge.SetUseLimits(c.limited);
        hinge.SetLimits(c.lower, c.upper);
        float lowest = 0.0f;
        for (int i = 0; i < 150; ++i) {
            Steps(1);
            lowest = std::min(lowest, hinge.Angle());
        }
        EXPECT_TRUE(hinge.IsLinked());
        const Vec3 p = plank.GetTransform().Position();
        // The hinge end stays at (0, 5, 0): the centre is one unit from it.
        EXPECT_NEAR(glm::length(p - Vec3{0, 5, 0}), 1.0f, 0.05f);
        EXPECT_GE(lowest, c.wantMin);
        EXPECT_LE(lowest, c.wantMax);
        if (c.limited) {
            const float angle = std::atan2(p.y - 5.0f, p.x) * 180.0f / 3.14159265f;
            EXPECT_NEAR(angle, -30.0f, 4.0f);
        }
        world.DestroyImmediate(plank);
    }
}

// Five links, each ball-jointed to the one above, dropped on the ground: they land as one figure.
TEST_F(JointTest, DroppedChainStaysLinked) {
    Ground();
    std::vector<Object*> links;
    for (int i = 0; i < 5; ++i) {
        Object& link = Box("Link" + std::to_string(i), Vec3{0, 6.0f + 0.5f * static_cast<float>(i), 0},
                           Vec3{0.2f, 0.5f, 0.2f}, 1.0f, math::Euler(0, 0, 10.0f * static_cast<float>(i)));
        if (!links.empty()) {
            auto& joint = link.AddComponent<ConeTwistJoint>();
            joint.SetConnectedBody(links.back()->GetComponent<Rigidbody>());
            joint.SetAnchor(Vec3{0, -0.25f, 0});
            joint.SetAxis(Vec3{0, 1, 0});
            joint.SetLimits(60.0f, 60.0f, 20.0f);
        }
        links.push_back(&link);
    }
    // Each joint point seen from the link below at the start; a held joint keeps the two sides together.
    std::vector<Vec3> seenFromBelow(5);
    for (size_t i = 1; i < 5; ++i) {
        const Transform& below = links[i - 1]->GetTransform();
        const Transform& above = links[i]->GetTransform();
        const Vec3 point = above.Position() + above.Rotation() * Vec3{0, -0.25f, 0};
        seenFromBelow[i] = math::Inverse(below.Rotation()) * (point - below.Position());
    }
    auto gap = [&](int i) {
        const Transform& below = links[static_cast<size_t>(i - 1)]->GetTransform();
        const Transform& above = links[static_cast<size_t>(i)]->GetTransform();
        const Vec3 fromBelow = below.Position() + below.Rotation() * seenFromBelow[static_cast<size_t>(i)];
        const Vec3 fromAbove = above.Position() + above.Rotation() * Vec3{0, -0.25f, 0};
        return glm::length(fromBelow - fromAbove);
    };
    Steps(250);
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(links[static_cast<size_t>(i)]->GetComponent<ConeTwistJoint>()->IsLinked());
        EXPECT_LT(gap(i), 0.05f);
    }
    for (Object* link : links) {
        EXPECT_LT(link->GetTransform().Position().y, 1.5f);  // fell
    }
}

TEST_F(JointTest, FixedJointCarriesTheOtherBodyAndBreaksWhenItGoes) {
    Object& base = Box("Base", Vec3{0, 5, 0}, Vec3{1, 1, 1}, 1.0f);
    Object& arm = Box("Arm", Vec3{1.5f, 5, 0}, Vec3{2, 0.2f, 0.2f}, 0.2f);
    auto& fixed = arm.AddComponent<FixedJoint>();
    fixed.SetConnectedBody(base.GetComponent<Rigidbody>());
    base.GetComponent<Rigidbody>()->SetUseGravity(false);
    arm.GetComponent<Rigidbody>()->SetUseGravity(false);
    base.GetComponent<Rigidbody>()->SetVelocity(Vec3{0, 0, 2});
    Steps(50);
    EXPECT_TRUE(fixed.IsLinked());
    // The pair turns as one (the push was off its centre of mass): compare in the base's own frame.
    const Transform& bt = base.GetTransform();
    const Vec3 offset = math::Inverse(bt.Rotation()) * (arm.GetTransform().Position() - bt.Position());
    EXPECT_NEAR(offset.x, 1.5f, 0.05f);
    EXPECT_NEAR(offset.y, 0.0f, 0.05f);
    EXPECT_NEAR(offset.z, 0.0f, 0.05f);
    EXPECT_GT(arm.GetTransform().Position().z, 0.5f);  // dragged along

    world.Destroy(base);
    Steps(2);
    EXPECT_FALSE(fixed.IsLinked());  // never falls back to holding the arm in the world
    arm.GetComponent<Rigidbody>()->SetUseGravity(true);
    const float y = arm.GetTransform().Position().y;
    Steps(20);
    EXPECT_LT(arm.GetTransform().Position().y, y - 0.1f);
}

TEST_F(JointTest, LinkedBodiesDoNotCollideUnlessAsked) {
    for (bool collide : {false, true}) {
        SCOPED_TRACE(collide);
        std::vector<std::string> log;
        Object& a = Box("A", Vec3{0, 5, 0}, Vec3{1, 1, 1}, 1.0f);
        Object& b = Box("B", Vec3{0.9f, 5, 0}, Vec3{1, 1, 1}, 1.0f);
        a.AddComponent<EventLog>(&log);
        auto& hinge = b.AddComponent<HingeJoint>();
        hinge.SetConnectedBody(a.GetComponent<Rigidbody>());
        hinge.SetAnchor(Vec3{-0.45f, 0, 0});
        hinge.SetAxis(Vec3{0, 0, 1});
        hinge.SetEnableCollision(collide);
        Steps(10);
        EXPECT_EQ(Count(log, "CEnter:B"), collide ? 1 : 0);
        world.DestroyImmediate(a);
        world.DestroyImmediate(b);
    }
}

}  // namespace
}  // namespace engine::test
