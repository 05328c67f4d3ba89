// network_prop_test.cpp -- what a prop's stream writes and what a replica accepts from one.
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "game/building/network_prop.h"
#include "net/client/values.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Vec3;

// Each argument goes through net::ToValue in the order given, and that order is the stream layout:
// position, rotation, velocity. The argument's C++ type decides the value's type, which is how the
// tests build a wrongly typed state.
template <class... A>
net::ValueArray Values(A... args) {
    return net::ValueArray{net::ToValue(args)...};
}

// Written and Read drive the same OnSerializeView in its two directions, one with a writing buffer
// and one with a reading buffer. The body and prop pointers refer to components on an object in
// world, so they are good only while that object exists.
class NetworkPropStream : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Object& o = world.CreateObject("Crate");
        o.GetTransform().SetPosition({1.0f, 2.0f, 3.0f});
        body = &o.AddComponent<engine::Rigidbody>();
        o.AddComponent<engine::BoxCollider>();
        prop = &o.AddComponent<NetworkProp>();
        world.Step(1.0f / 60.0f);
    }
    // The buffer is new on every call, so an empty result comes from what the prop remembers of
    // its last write and not from the buffer.
    net::ValueArray Written() {
        net::StreamBuffer out = net::StreamBuffer::ForWriting();
        net::MessageInfo info;
        prop->OnSerializeView(out, info);
        return out.TakeValues();
    }
    void Read(net::ValueArray values) {
        net::StreamBuffer in = net::StreamBuffer::ForReading(std::move(values));
        net::MessageInfo info;
        info.senderActor = 1;
        prop->OnSerializeView(in, info);
    }

    engine::World world{engine::test::TestSettings("props")};
    engine::Rigidbody* body = nullptr;
    NetworkProp* prop = nullptr;
};

TEST_F(NetworkPropStream, WritesPoseAndVelocityOnceAndThenOnlyWhenItMoves) {
    // Without gravity the body changes only where the test moves it, so the later writes can be
    // tied to those moves.
    body->SetUseGravity(false);
    const net::ValueArray first = Written();
    ASSERT_EQ(first.size(), 3u);
    const auto position = net::FromValue<Vec3>(first[0]);
    ASSERT_TRUE(position.has_value());
    EXPECT_NEAR(position->y, 2.0f, 1e-4f);
    EXPECT_TRUE(net::FromValue<engine::Quat>(first[1]).has_value());
    EXPECT_TRUE(net::FromValue<Vec3>(first[2]).has_value());
    // Unchanged: nothing to send.
    EXPECT_TRUE(Written().empty());
    body->MovePosition({1.0f, 2.0f, 4.0f});
    // The step lets the requested move reach the body before the next write looks at it.
    world.Step(1.0f / 60.0f);
    EXPECT_EQ(Written().size(), 3u);
    // Asleep: nothing, even after a move.
    body->MovePosition({1.0f, 2.0f, 6.0f});
    body->Sleep();
    EXPECT_TRUE(Written().empty());
}

TEST_F(NetworkPropStream, MalformedOrNonFiniteStatesChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Taken before any read, so each rejected state is compared with the untouched starting value.
    const Vec3 before = prop->syncPosition;
    const engine::Quat unit = engine::math::Identity;
    // Most rows spoil just one part and keep the rest valid. The velocity and rotation rows carry
    // a good position of (5, 5, 5), so a reader that stored the position before checking the
    // remaining values would fail.
    const struct {
        const char* what;
        net::ValueArray values;
    } bad[] = {
        {"too few", Values(Vec3{5.0f}, unit)},
        {"wrong type", Values(std::int32_t{5}, unit, Vec3{0.0f})},
        {"NaN position", Values(Vec3{nan, 0.0f, 0.0f}, unit, Vec3{0.0f})},
        {"infinite velocity", Values(Vec3{5.0f}, unit, Vec3{0.0f, inf, 0.0f})},
        {"zero rotation", Values(Vec3{5.0f}, engine::Quat{0.0f, 0.0f, 0.0f, 0.0f}, Vec3{0.0f})},
        {"NaN rotation", Values(Vec3{5.0f}, engine::Quat{nan, 0.0f, 0.0f, 1.0f}, Vec3{0.0f})},
        {"far outside the map", Values(Vec3{1e7f, 0.0f, 0.0f}, unit, Vec3{0.0f})},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        // All rows go to the same prop one after another, so the time still being 0.0 at the end
        // shows that none was accepted.
        Read(c.values);
        EXPECT_EQ(prop->syncPosition, before);
        EXPECT_EQ(prop->updateTime, 0.0);
    }
    // A sound state lands, its rotation normalised.
    Read(Values(Vec3{5.0f, 1.0f, 2.0f}, engine::Quat{1.02f, 0.0f, 0.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(prop->syncPosition, (Vec3{5.0f, 1.0f, 2.0f}));
    EXPECT_NEAR(engine::math::Dot(prop->syncRotation, prop->syncRotation), 1.0f, 1e-5f);
    EXPECT_EQ(prop->syncVelocity, (Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_GT(prop->updateTime, 0.0);
}

}  // namespace
}  // namespace game
