// math_test.cpp -- rotation and interpolation helpers against cases computed outside this code base.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/math/math.h"

namespace engine::math {
namespace {

using nlohmann::json;

// Checks the math helpers in two ways: against case tables in math.json, and against a few values
// worked by hand. Each test calls Cases, which reads and parses the whole file again, so tests
// share no state and can run in any order. V and Q turn JSON arrays into engine types, and the two
// Expect helpers compare results component by component. A missing or malformed file makes the
// parser throw, which fails the calling test rather than skipping its cases.
json Cases() {
    std::ifstream in(std::string(KESTRUNE_TEST_DATA_DIR) + "/math.json");
    return json::parse(in);
}

Vec3 V(const json& j) {
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}
// The arrays hold x, y, z, w, but w is passed first, so j[3] leads. Keeping the array order here
// would still compile and give a different rotation.
Quat Q(const json& j) {
    return Quat{j[3].get<float>(), j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

void ExpectVec(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectSameRotation(Quat a, Quat b, float tol = 1e-4f) {
    // q and -q are one rotation.
    if (glm::dot(a, b) < 0.0f) {
        // Flips b into the same half of quaternion space as a. For a with w = 1 and b with w = -1
        // the dot product is -1; after the flip every difference is 0 instead of w being off by 2.
        b = -b;
    }
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

TEST(MathEuler, OrderIsZThenXThenY) {
    const json cases = Cases();
    // Worked by hand: yaw 90 turns forward to right; pitch 90 turns forward down.
    ExpectVec(Euler(0, 90, 0) * Forward, {1, 0, 0});
    ExpectVec(Euler(90, 0, 0) * Forward, {0, -1, 0});
    // z first then x: roll 90 takes +x to +y, then pitch 90 takes +y to +z.
    ExpectVec(Euler(90, 0, 90) * Right, {0, 0, 1});
    // The key has to exist in the file, since operator[] on a const json does not insert a missing
    // one.
    for (const auto& c : cases["euler_rotate"]) {
        SCOPED_TRACE(c.dump());
        const Quat q = Euler(V(c["euler"]));
        ExpectSameRotation(q, Q(c["quat"]));
        // Also rotates a vector, so the table covers the product of quaternion and vector as well
        // as the quaternion itself.
        ExpectVec(q * V(c["v"]), V(c["rotated"]));
    }
}

TEST(MathEuler, ReadBackIn0To360) {
    const json cases = Cases();
    for (const auto& c : cases["euler_readback"]) {
        SCOPED_TRACE(c.dump());
        const Vec3 back = EulerAngles(Euler(V(c["euler"])));
        const Vec3 expected = V(c["readback"]);
        for (int i = 0; i < 3; ++i) {
            // Compares through DeltaAngle because the range wraps: 359.995 read back for an
            // expected 0 is only 0.005 away, while plain subtraction would report almost 360.
            EXPECT_NEAR(DeltaAngle(back[i], expected[i]), 0.0f, 1e-2f);
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
        // The angles read back may differ from the ones put in, so they must also rebuild the same
        // rotation.
        ExpectSameRotation(Euler(back), Euler(V(c["euler"])));
    }
}

TEST(MathAngles, AngleSignedAngleDeltaAngle) {
    const json cases = Cases();
    for (const auto& c : cases["angle"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(Angle(V(c["a"]), V(c["b"])), c["angle"].get<float>(), 1e-3f);
    }
    for (const auto& c : cases["signed_angle"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(SignedAngle(V(c["from"]), V(c["to"]), V(c["axis"])), c["angle"].get<float>(), 1e-3f);
    }
    for (const auto& c : cases["delta_angle"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(DeltaAngle(c["current"].get<float>(), c["target"].get<float>()), c["delta"].get<float>(),
                    1e-4f);
    }
}

TEST(MathQuat, LookRotation) {
    const json cases = Cases();
    for (const auto& c : cases["look_rotation"]) {
        SCOPED_TRACE(c.dump());
        const Quat q = LookRotation(V(c["forward"]), V(c["up"]));
        ExpectSameRotation(q, Q(c["quat"]));
        // The given forward need not have unit length, so it is normalized before the comparison
        // with the rotated unit vector.
        ExpectVec(q * Forward, Normalized(V(c["forward"])));
    }
}

TEST(MathQuat, LerpAndSlerpTakeTheShortWay) {
    const json cases = Cases();
    for (const char* kind : {"quat_lerp", "quat_slerp"}) {
        for (const auto& c : cases[kind]) {
            // Both tables run through this loop, so the trace starts with the table's name to tell
            // their cases apart.
            SCOPED_TRACE(std::string(kind) + c.dump());
            const float t = c["t"].get<float>();
            const Quat r = std::string(kind) == "quat_lerp" ? Lerp(Q(c["a"]), Q(c["b"]), t)
                                                            : Slerp(Q(c["a"]), Q(c["b"]), t);
            ExpectSameRotation(r, Q(c["result"]));
        }
    }
    // 170 degrees one way is 190 the other: halfway along the short arc is 85, not 95.
    const Quat a = Identity;
    // The negated quaternion has a negative dot product with Identity, about -0.087, which is what
    // makes the interpolation choose between the two arcs.
    const Quat b = -AngleAxis(170.0f, Up);  // same rotation, opposite sign
    EXPECT_NEAR(Angle(Lerp(a, b, 0.5f), a), 85.0f, 0.5f);
    EXPECT_NEAR(Angle(Slerp(a, b, 0.5f), a), 85.0f, 1e-2f);
    for (const auto& c : cases["quat_angle"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(Angle(Q(c["a"]), Q(c["b"])), c["angle"].get<float>(), 1e-2f);
    }
}

TEST(MathDamping, SmoothDampFollowsTheSpringAndNeverOvershoots) {
    const json cases = Cases();
    for (const auto& c : cases["smooth_damp"]) {
        // Cut to 120 characters because each case carries a whole list of positions.
        SCOPED_TRACE(c.dump().substr(0, 120));
        float current = c["current"].get<float>();
        const float target = c["target"].get<float>();
        float velocity = c["velocity_start"].get<float>();
        // JSON has no number for infinity, so null stands for no speed limit.
        const float maxSpeed = c["max_speed"].is_null() ? Infinity : c["max_speed"].get<float>();
        const bool rising = target > current;
        for (const auto& expected : c["positions"]) {
            // Position and velocity both carry over from step to step, so each expected position
            // depends on all the steps before it.
            current = SmoothDamp(current, target, velocity, c["smooth_time"].get<float>(), maxSpeed,
                                 c["dt"].get<float>());
            EXPECT_NEAR(current, expected.get<float>(), 1e-3f);
            EXPECT_TRUE(rising ? current <= target : current >= target);
        }
    }
    // A big step cannot jump past the target.
    float v = 0.0f;
    // The step of 10 is a hundred times the smooth time of 0.1.
    float x = SmoothDamp(0.0f, 1.0f, v, 0.1f, Infinity, 10.0f);
    EXPECT_LE(x, 1.0f);
}

TEST(MathScalar, InverseLerpMoveTowardsEaseInOut) {
    const json cases = Cases();
    for (const auto& c : cases["inverse_lerp"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(InverseLerp(c["a"].get<float>(), c["b"].get<float>(), c["v"].get<float>()),
                    c["t"].get<float>(), 1e-5f);
    }
    for (const auto& c : cases["move_towards"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(
            MoveTowards(c["current"].get<float>(), c["target"].get<float>(), c["max_delta"].get<float>()),
            c["result"].get<float>(), 1e-5f);
    }
    const AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
    for (const auto& c : cases["ease_in_out"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(ease.Evaluate(c["t"].get<float>()), c["value"].get<float>(), 1e-4f);
    }
    // The line runs from (0, 2) to (4, 10), a slope of 2, so time 1 gives 4. Time -3 lies before
    // the first key and holds its value 2, where extending the line would give -4.
    const AnimationCurve line = AnimationCurve::Linear(0, 2, 4, 10);
    EXPECT_NEAR(line.Evaluate(1.0f), 4.0f, 1e-5f);
    EXPECT_NEAR(line.Evaluate(-3.0f), 2.0f, 1e-5f);
}

}  // namespace
}  // namespace engine::math
