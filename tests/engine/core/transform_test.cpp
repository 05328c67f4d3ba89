// transform_test.cpp -- hierarchy poses worked out by hand, point/direction/vector transforms, re-parenting.
#include <gtest/gtest.h>

#include "test_world.h"

namespace engine::test {
namespace {

// Checks transforms against poses computed by hand, using quarter and half turns about y so the
// expected numbers stay whole. ExpectVec compares by component within a small tolerance, because
// rotations leave rounding errors that exact equality would reject. The tests set a parent's pose
// first, then read or write the child in world or local terms and check the other side.
void ExpectVec(Vec3 actual, Vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Transform, ChildWorldPoseFollowsParent) {
    World world(TestSettings());
    Object& parent = world.CreateObject("p");
    parent.GetTransform().SetPosition({10, 0, 0});
    parent.GetTransform().SetRotation(math::Euler(0, 90, 0));  // +z turns to +x
    parent.GetTransform().SetLocalScale({2, 2, 2});
    Object& child = world.CreateObject("c", &parent.GetTransform());
    child.GetTransform().SetLocalPosition({0, 0, 1});

    // The local (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) and then moved by 10.
    ExpectVec(child.GetTransform().Position(), {12, 0, 0});  // 10 + 2 * (+x)
    ExpectVec(child.GetTransform().Forward(), {1, 0, 0});
    ExpectVec(child.GetTransform().LossyScale(), {2, 2, 2});

    // Writing a world position makes the child solve for its local one: the offset (0, 0, -4)
    // turns back to (4, 0, 0), and dividing by the scale of 2 gives (2, 0, 0).
    child.GetTransform().SetPosition({10, 0, -4});
    ExpectVec(child.GetTransform().LocalPosition(),
              {2, 0, 0});  // world -z is the parent's local +x, halved by its scale
}

TEST(Transform, PointDirectionAndVectorTransformsAndInverses) {
    World world(TestSettings());
    Transform& t = world.CreateObject("t").GetTransform();
    t.SetPosition({1, 2, 3});
    t.SetRotation(math::Euler(0, 90, 0));
    // Scaled along x alone, so the x-axis inputs below tell a vector, which takes the scale, from
    // a direction, which doesn't.
    t.SetLocalScale({2, 1, 1});
    // Local +x scaled by 2 then turned to -z; translation applies to points only.
    ExpectVec(t.TransformPoint({1, 0, 0}), {1, 2, 1});
    ExpectVec(t.TransformVector({1, 0, 0}), {0, 0, -2});
    ExpectVec(t.TransformDirection({1, 0, 0}), {0, 0, -1});
    // Undoes the steps in reverse: subtracting the position leaves (0, 0, -2), turning back gives
    // (2, 0, 0), and dividing by 2 gives (1, 0, 0).
    ExpectVec(t.InverseTransformPoint({1, 2, 1}), {1, 0, 0});
    ExpectVec(t.InverseTransformVector({0, 0, -2}), {1, 0, 0});
    ExpectVec(t.InverseTransformDirection({0, 0, -1}), {1, 0, 0});
}

TEST(Transform, ReparentKeepsOrResetsTheWorldPose) {
    World world(TestSettings());
    Transform& parent = world.CreateObject("p").GetTransform();
    parent.SetPosition({5, 0, 0});
    // Half a turn about y flips the signs of x and z and leaves y alone.
    parent.SetRotation(math::Euler(0, 180, 0));

    Transform& kept = world.CreateObject("kept").GetTransform();
    kept.SetPosition({6, 1, 0});
    // With true the world pose stays and the local one is recomputed: the offset (1, 1, 0) from
    // the parent turns into (-1, 1, 0).
    kept.SetParent(&parent, true);
    ExpectVec(kept.Position(), {6, 1, 0});
    ExpectVec(kept.LocalPosition(), {-1, 1, 0});
    EXPECT_NEAR(math::Angle(kept.Rotation(), math::Identity), 0.0f, 1e-3f);

    Transform& reset = world.CreateObject("reset").GetTransform();
    reset.SetPosition({6, 1, 0});
    // With false the local numbers stay and the world pose moves: (6, 1, 0) turns to (-6, 1, 0),
    // plus 5 on x gives (-1, 1, 0).
    reset.SetParent(&parent, false);
    ExpectVec(reset.LocalPosition(), {6, 1, 0});
    ExpectVec(reset.Position(), {-1, 1, 0});

    // A null parent detaches to the root; keeping the world pose means the local position takes
    // over the world values.
    reset.SetParent(nullptr, true);
    ExpectVec(reset.Position(), {-1, 1, 0});
    EXPECT_EQ(parent.ChildCount(), 1u);
    EXPECT_EQ(parent.Find("kept"), &kept);
}

TEST(Transform, RefusesCyclesAndVersionTracksParents) {
    World world(TestSettings());
    Transform& a = world.CreateObject("a").GetTransform();
    Transform& b = world.CreateObject("b", &a).GetTransform();
    a.SetParent(&b);  // would make a cycle
    // The refused call leaves the old link as it was, so a remains a root and b remains its child.
    EXPECT_EQ(a.Parent(), nullptr);
    const auto before = b.Version();
    a.SetPosition({1, 0, 0});
    // Moving the parent raises the child's version although the child's local values did not
    // change, so a reader comparing versions notices that its world pose is stale. The check asks
    // for growth, not for a step of one.
    EXPECT_GT(b.Version(), before);
}

}  // namespace
}  // namespace engine::test
