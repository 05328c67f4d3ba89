// values_test.cpp -- value conversions, the stream buffer's typed reads, and RPC argument checking.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "tests/support/client_world.h"
#include "tests/support/test_worlds.h"

namespace net::testing {
namespace {

// Checks how C++ values turn into tagged values and come back, how a stream buffer hands them out
// in order, and how a view matches an incoming call against its handler's parameter types. One
// rule runs through the three tests: a value is read back as the kind it was stored as or not at
// all, with no conversion. The first two tests need no world. The RPC test gets one from a fixture
// and judges each call by the probe's log and the captured warnings.
TEST(Values, GameTypesTravelAsTheirOwnKindAndReadBackOnlyAsThatType) {
    EXPECT_EQ(ToValue(5).Kind(), ValueKind::Int);
    EXPECT_EQ(ToValue(5.0f).Kind(), ValueKind::Float);
    EXPECT_EQ(ToValue(true).Kind(), ValueKind::Bool);
    EXPECT_EQ(ToValue("text").Kind(), ValueKind::Text);
    EXPECT_EQ(ToValue(std::int64_t{5}).Kind(), ValueKind::Long);

    const engine::Vec3 v{1, -2, 3.5f};
    EXPECT_EQ(FromValue<engine::Vec3>(ToValue(v)), v);
    const engine::Quat q = engine::math::Euler(10, 20, 30);
    const auto back = FromValue<engine::Quat>(ToValue(q));
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->w, q.w);  // w is not swapped with x on the way
    EXPECT_FLOAT_EQ(back->x, q.x);
    EXPECT_FLOAT_EQ(back->z, q.z);
    EXPECT_EQ(FromValue<std::vector<int>>(ToValue(std::vector<int>{1, 2, 3})), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(FromValue<std::vector<std::string>>(ToValue(std::vector<std::string>{"a", "b"})),
              (std::vector<std::string>{"a", "b"}));

    // No reader converts between kinds.
    EXPECT_FALSE(FromValue<float>(ToValue(5)));
    EXPECT_FALSE(FromValue<int>(ToValue(5.0f)));
    EXPECT_FALSE(FromValue<bool>(ToValue(1)));
    EXPECT_FALSE(FromValue<std::string>(Value()));
    // One element of another kind fails the whole vector; the reader does not hand back just the
    // ints before it.
    ValueArray mixed{std::int32_t{1}, "two"};
    EXPECT_FALSE(FromValue<std::vector<int>>(Value(mixed)));

    TextTable props;
    props.Set("MI", std::int32_t{3});
    // A key that holds null and a key that is missing both read as nothing, so GetProperty alone
    // cannot tell them apart.
    props.Set("PW", nullptr);
    EXPECT_EQ(GetProperty<std::int32_t>(props, "MI"), 3);
    EXPECT_FALSE(GetProperty<bool>(props, "MI"));
    EXPECT_FALSE(GetProperty<std::string>(props, "PW"));
    EXPECT_FALSE(GetProperty<std::int32_t>(props, "missing"));
}

TEST(Streams, AWrongTypeFailsTheReadAndEveryReadAfterIt) {
    StreamBuffer out = StreamBuffer::ForWriting();
    EXPECT_TRUE(out.IsWriting());
    out.SendNext(engine::Vec3{1, 2, 3});
    out.SendNext(2.5f);
    out.SendNext(true);
    EXPECT_EQ(out.Count(), 3u);

    {
        // Each block opens its own reader over the same three values, because a failed reader
        // stays failed and could not serve the next check.
        StreamBuffer in = StreamBuffer::ForReading(out.Values());
        EXPECT_EQ(in.ReceiveNext<engine::Vec3>(), engine::Vec3(1, 2, 3));
        float speed = 0;
        // On a reading buffer Serialize fills its argument. Once the buffer has failed, the same
        // call returns false and leaves the argument alone, as the 9 in the next block shows.
        EXPECT_TRUE(in.Serialize(speed));
        EXPECT_FLOAT_EQ(speed, 2.5f);
        EXPECT_EQ(in.ReceiveNext<bool>(), true);
        EXPECT_FALSE(in.Failed());
        EXPECT_FALSE(in.ReceiveNext<bool>());  // past the end
        EXPECT_TRUE(in.Failed());
    }
    {
        StreamBuffer in = StreamBuffer::ForReading(out.Values());
        EXPECT_FALSE(in.ReceiveNext<engine::Quat>());  // a Vec3 is not a Quat
        EXPECT_TRUE(in.Failed());
        EXPECT_EQ(in.Error(), "value 0: expected Quat, got Vec3");
        // Later values are not read even when their types would match.
        EXPECT_FALSE(in.ReceiveNext<engine::Vec3>());
        float untouched = 9;
        EXPECT_FALSE(in.Serialize(untouched));
        EXPECT_FLOAT_EQ(untouched, 9);
        EXPECT_EQ(in.Error(), "value 0: expected Quat, got Vec3");
    }
}

// Gives a test a world with one object that carries a view and a probe. The raw pointers only
// borrow components that live in that world, so probe must not be used after it is destroyed.
class RpcBinding : public ::testing::Test {
protected:
    void SetUp() override {
        world = MakeClientWorld("rpc");
        engine::Object& o = world->CreateObject("Target");
        view = &o.AddComponent<NetworkView>();
        probe = &o.AddComponent<Probe>();
    }
    std::unique_ptr<engine::World> world;
    NetworkView* view = nullptr;
    Probe* probe = nullptr;
};

TEST_F(RpcBinding, CallsAreCheckedAgainstTheHandlersParameterTypes) {
    struct Case {
        const char* name;
        ValueArray values;
        bool called;
        const char* warning;
    };
    // Only the first row may reach the handler. In the others even a double is refused for a
    // float, and the count must match exactly, with neither missing nor extra parameters.
    const Case cases[] = {
        {"exact types", {std::int32_t{3}, 1.5f, "axe", Vec3{1, 2, 3}}, true, nullptr},
        {"float for int", {1.0f, 1.5f, "axe", Vec3{}}, false, "parameter 0: expected Int, got Float"},
        {"double for float",
         {std::int32_t{3}, 1.5, "axe", Vec3{}},
         false,
         "parameter 1: expected Float, got Double"},
        {"quat for vec3",
         {std::int32_t{3}, 1.5f, "axe", Quat{}},
         false,
         "parameter 3: expected Vec3, got Quat"},
        {"too few", {std::int32_t{3}}, false, "expected 4 parameters, got 1"},
        {"too many", {std::int32_t{3}, 1.5f, "axe", Vec3{}, true}, false, "expected 4 parameters, got 5"},
        {"null", {nullptr, 1.5f, "axe", Vec3{}}, false, "parameter 0: expected Int, got"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = world->GetLog().Capture();
        ProbeLog& log = world->ClassState<ProbeLog>();
        // The log belongs to the world and grows from row to row, so each row compares with its
        // own starting count: a refused call adds 0, the accepted one exactly 1.
        const std::size_t before = log.Count("HitRPC");
        MessageInfo info{4, nullptr, 1234, view};
        view->ReceiveRpc("HitRPC", c.values, info);
        EXPECT_EQ(log.Count("HitRPC"), before + (c.called ? 1 : 0));
        if (c.called) {
            EXPECT_EQ(log.calls.back().args, "3 1.5 axe 1,2,3");
            EXPECT_EQ(log.calls.back().sender, 4);
        } else {
            EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, c.warning));
        }
    }

    // A handler whose component is gone is skipped, not called on freed memory.
    world->Destroy(*probe);
    world->Step(1.0f / 60.0f);
    // Counted after the destroy and the step, so the comparison covers the late call alone.
    const std::size_t before = world->ClassState<ProbeLog>().Count("PingRPC");
    view->ReceiveRpc("PingRPC", {true}, MessageInfo{1, nullptr, 0, view});
    EXPECT_EQ(world->ClassState<ProbeLog>().Count("PingRPC"), before);
}

}  // namespace
}  // namespace net::testing
