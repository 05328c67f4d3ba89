// room_load_test.cpp -- a master's heavy but honest traffic stays within the server's budget: 200 moving
// props for a simulated minute, and a saved map of 1,000 objects recreated at once for a late joiner.
//
// Simulated time only (memory links and offline): the server's budget refills on its clock, and on ENet
// that clock is real while these tests step far faster than real time.
#include "tests/support/test_worlds.h"

namespace net::testing {
namespace {

using RoomLoad = TestWorlds;

bool Dropped(const TestClient& c) {
    return c.Rec().Count("Disconnected:") > 0 || c.Rec().Count("LeftRoom") > 0;
}

TEST_P(RoomLoad, MasterMovingTwoHundredPropsForAMinuteIsNotDropped) {
    constexpr int Props = 200;
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    CreateRoom(a, "Props");
    JoinRoom(b, "Props");
    std::vector<engine::Object*> props;
    for (int i = 0; i < Props; ++i) {
        props.push_back(a.Net().InstantiateRoomObject("Runner", {float(i), 0, 0}, engine::math::Identity));
        ASSERT_NE(props.back(), nullptr);
    }
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf("Runner").size() == Props; }));

    const auto place = [&](int frame) {
        for (int i = 0; i < Props; ++i) {
            const float t = static_cast<float>(frame) / 60.0f;
            props[static_cast<std::size_t>(i)]->GetTransform().SetPosition(
                {float(i), 0.5f * float(i % 7), 3.0f * t});
        }
    };
    for (int frame = 0; frame < 60 * 60; ++frame) {
        place(frame);
        Step();
        ASSERT_FALSE(Dropped(a)) << "dropped after " << frame << " frames";
    }
    // Still, the props take turns in the one datagram a tick carries: a second is plenty for every one.
    Settle(60);
    EXPECT_TRUE(a.Net().IsMasterClient());
    EXPECT_EQ(b.Net().Players().size(), 2u);
    // The last places reach bob, to the millimetre of the layout.
    std::size_t matched = 0;
    int fewestReads = 1 << 30;
    for (NetworkView* remote : b.ViewsOf("Runner")) {
        fewestReads = std::min(fewestReads, remote->GetObject().GetComponent<Probe>()->reads);
        const NetworkView* local = a.View(remote->ViewId());
        ASSERT_NE(local, nullptr);
        const engine::Vec3 want = local->GetObject().GetTransform().Position();
        const engine::Vec3 got = remote->GetObject().GetComponent<Probe>()->receivedPosition;
        matched += std::abs(got.x - want.x) < 0.001f && std::abs(got.y - want.y) < 0.001f &&
                   std::abs(got.z - want.z) < 0.001f;
    }
    EXPECT_EQ(matched, static_cast<std::size_t>(Props));
    // Taking turns is fair: a prop's state and its batch entry take ~21 bytes, so the 200 fill a tick's
    // datagram about four times over and each goes out every fifth tick, ~120 times in the minute (less
    // what a lossy link loses). A prop left out of the turns would have next to none.
    EXPECT_GE(fewestReads, 80);
}

TEST_P(RoomLoad, SavedMapOfAThousandObjectsArrivesWholeAtLateJoiners) {
    constexpr int Objects = 1000;
    TestClient& a = AddInLobby("alice");
    CreateRoom(a, "Map");
    // Recreated in one frame, as a saved map is at scene start: more than the pace lets out at once.
    for (int i = 0; i < Objects; ++i) {
        ValueArray data{std::int32_t{i}, std::string(160, static_cast<char>('a' + i % 26))};
        ASSERT_NE(a.Net().InstantiateRoomObject("Prop", {float(i % 40), 0, float(i / 40)},
                                                engine::math::Identity, 0, std::move(data)),
                  nullptr);
    }
    EXPECT_GT(a.Net().QueuedInstantiations(), 0u) << "the requests are paced";
    EXPECT_EQ(a.ViewsOf("Prop").size(), static_cast<std::size_t>(Objects)) << "the creator has them at once";

    TestClient& b = AddInLobby("bob");  // joins while the map is still going out
    JoinRoom(b, "Map");
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf("Prop").size() == Objects; }, 60 * 60))
        << b.ViewsOf("Prop").size() << " of " << Objects;
    EXPECT_EQ(a.Net().QueuedInstantiations(), 0u);
    TestClient& c = AddInLobby("carol");  // and once it is all there
    JoinRoom(c, "Map");
    ASSERT_TRUE(StepUntil([&] { return c.ViewsOf("Prop").size() == Objects; }, 60 * 60));
    EXPECT_FALSE(Dropped(a));

    std::vector<bool> seen(Objects, false);
    for (NetworkView* v : c.ViewsOf("Prop")) {
        const ValueArray& data = v->InstantiationData();
        ASSERT_EQ(data.size(), 2u);
        const int i = *data[0].As<std::int32_t>();
        ASSERT_TRUE(i >= 0 && i < Objects);
        EXPECT_FALSE(seen[static_cast<std::size_t>(i)]) << "object " << i << " twice";
        seen[static_cast<std::size_t>(i)] = true;
        EXPECT_EQ(*data[1].As<std::string>(), std::string(160, static_cast<char>('a' + i % 26)));
        EXPECT_TRUE(v->IsRoomObject());
    }
}

INSTANTIATE_TEST_SUITE_P(SimulatedTime, RoomLoad,
                         ::testing::Values(TransportKind::Memory, TransportKind::LossyMemory,
                                           TransportKind::Offline),
                         TransportName);

}  // namespace
}  // namespace net::testing
