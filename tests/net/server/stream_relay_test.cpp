// The server's relay of state streams: every sender's states for one receiver leave as one message per
// send tick, within one datagram, and what a tick cannot carry goes first in the next.
#include <map>
#include <set>

#include "tests/support/room_fixture.h"

namespace net::testing {
namespace {

using namespace net::client;

class StreamRelay : public RoomFixture {};

std::vector<std::uint8_t> Payload(std::size_t size, std::uint8_t fill) {
    return std::vector<std::uint8_t>(size, fill);
}

TEST_P(StreamRelay, StatesOfAllSendersInOneTickShareOneMessage) {
    auto settings = DefaultSettings();
    settings.streamSendIntervalMs = 100;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    TestClient& d = Join("dave");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    JoinRoom(c, "room");
    JoinRoom(d, "room");
    std::map<std::int32_t, std::uint32_t> viewOf;
    for (TestClient* s : {&a, &b, &c}) {
        viewOf[(*s)->LocalActor()] = SpawnOn(*s, Object("Character", {}));
    }
    Settle();
    // A first state shows when dave's tick comes; the next is a whole interval away.
    ASSERT_TRUE(a->SendStreamPayload(viewOf[a->LocalActor()], Payload(24, 1)));
    a->FlushStreams();
    ASSERT_TRUE(WaitFor<StreamEvent>(d, 1));
    // Sent a step apart, so the server takes them in at three different times.
    for (TestClient* s : {&a, &b, &c}) {
        ASSERT_TRUE((*s)->SendStreamPayload(viewOf[(*s)->LocalActor()], Payload(24, 7)));
        (*s)->FlushStreams();
        Step();
    }
    ASSERT_TRUE(WaitFor<StreamEvent>(d, 4));
    auto got = d.All<StreamEvent>();
    ASSERT_EQ(got.size(), 4u);
    got.erase(got.begin());
    std::set<std::int32_t> senders;
    for (const StreamEvent& e : got) {
        EXPECT_EQ(e.serverTime, got.front().serverTime);  // one message, stamped when it left
        EXPECT_EQ(e.viewId, viewOf[e.sender]);
        EXPECT_TRUE(e.packed);
        EXPECT_EQ(e.payload, Payload(24, 7));
        senders.insert(e.sender);
    }
    EXPECT_EQ(senders.size(), 3u);
    // Nobody hears his own state back.
    Settle();
    EXPECT_EQ(a.Count<StreamEvent>(), 2u);
}

TEST_P(StreamRelay, WhatOneDatagramCannotCarryGoesFirstNextTickAndStaleStatesAreReplaced) {
    auto settings = DefaultSettings();
    settings.streamSendIntervalMs = 50;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& d = Join("dave");
    CreateRoom(a, "room");
    JoinRoom(d, "room");
    constexpr int Views = 40;
    std::vector<std::uint32_t> views;
    for (int i = 0; i < Views; ++i) {
        views.push_back(SpawnOn(a, Object("Props/Crate", {}, true)));
    }
    Settle();
    // 40 states of about 104 bytes each: four datagrams' worth.
    for (std::uint32_t id : views) {
        ASSERT_TRUE(a->SendStreamPayload(id, Payload(100, 1)));
    }
    a->FlushStreams();
    ASSERT_TRUE(WaitFor<StreamEvent>(d, 1));
    const std::size_t firstTick = d.Count<StreamEvent>();
    ASSERT_LT(firstTick, static_cast<std::size_t>(Views));
    // Newer states of every view arrive before the next tick.
    for (std::uint32_t id : views) {
        ASSERT_TRUE(a->SendStreamPayload(id, Payload(100, 2)));
    }
    a->FlushStreams();
    ASSERT_TRUE(StepUntil([&] { return d.Count<StreamEvent>() >= Views + firstTick; }, 1000));
    Settle();
    const auto got = d.All<StreamEvent>();
    // Each view once per round, no stale duplicates: the views of the first tick again, the others once.
    EXPECT_EQ(got.size(), Views + firstTick);
    std::map<std::uint32_t, std::vector<std::uint8_t>> last;
    std::map<std::uint32_t, std::size_t> bytesPerTick;
    for (const StreamEvent& e : got) {
        last[e.viewId] = e.payload;
        bytesPerTick[e.serverTime] += e.payload.size() + 4;
    }
    ASSERT_EQ(last.size(), static_cast<std::size_t>(Views));
    for (const auto& [id, payload] : last) {
        EXPECT_EQ(payload, Payload(100, 2)) << "view " << id;
    }
    for (const auto& [time, bytes] : bytesPerTick) {
        EXPECT_LE(bytes, 1100u) << "tick at " << time;
    }
    EXPECT_GE(bytesPerTick.size(), 5u);
    // The tick after the first carries the views that had waited, not the first tick's again.
    EXPECT_EQ(got[firstTick].viewId, views[firstTick]);
    EXPECT_EQ(got.back().viewId, views[firstTick - 1]);
}

TEST_P(StreamRelay, AMalformedStateOfOneSenderIsDroppedAndTheRestArrive) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    JoinRoom(c, "room");
    const std::uint32_t first = SpawnOn(a, Object("Character", {}));
    const std::uint32_t second = SpawnOn(a, Object("Character", {}));
    const std::uint32_t carols = SpawnOn(c, Object("Character", {}));
    Settle();
    // Tagged values the server relays as they are: a count of three and nothing after it.
    StreamMessage hostile;
    hostile.entries.push_back(StreamEntry{first, false, {3}});
    hostile.entries.push_back(StreamEntry{second, true, {1, 2, 3}});
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, hostile));
    ASSERT_TRUE(a->SendRaw(Channel::Sequenced, packet));
    ASSERT_TRUE(c->SendStream(carols, {Value(1.5f)}));
    c->FlushStreams();
    ASSERT_TRUE(WaitFor<StreamEvent>(b, 2));
    Settle();
    const auto got = b.All<StreamEvent>();
    ASSERT_EQ(got.size(), 2u);
    std::set<std::uint32_t> views;
    for (const StreamEvent& e : got) {
        views.insert(e.viewId);
    }
    EXPECT_EQ(views, (std::set<std::uint32_t>{second, carols}));
    EXPECT_EQ(b.Count<DisconnectedEvent>(), 0u);
    EXPECT_TRUE(b->InRoom());
}

TEST_P(StreamRelay, WhatAStreamCostsToFanOutIsBoundedPerSenderBesideItsBytes) {
    auto settings = DefaultSettings();
    // Work is entries times receivers: here five messages of 100 entries to 4 receivers a second.
    settings.limits.workPerSecond = 2000;
    settings.limits.workBurst = 2000;
    StartServer(settings);
    TestClient& a = Join("alice");
    CreateRoom(a, "room");
    std::vector<TestClient*> receivers;
    for (int i = 0; i < 4; ++i) {
        receivers.push_back(&Join("watcher" + std::to_string(i)));
        JoinRoom(*receivers.back(), "room");
    }
    Settle();
    // The master writes the room's scene views: nine messages of 100 different ones, all at once.
    const auto burst = [&](std::uint32_t firstView) {
        std::vector<std::uint8_t> packet;
        for (std::uint32_t m = 0; m < 9; ++m) {
            StreamMessage msg;
            for (std::uint32_t v = 0; v < 100; ++v) {
                msg.entries.push_back(StreamEntry{firstView + m * 100 + v, true, Payload(1, 5)});
            }
            EXPECT_TRUE(AppendMessage(packet, msg));
        }
        EXPECT_TRUE(a->SendRaw(Channel::Sequenced, packet));
    };
    burst(1);
    StepFrames(200);
    Settle();
    for (TestClient* r : receivers) {
        SCOPED_TRACE(r->name);
        EXPECT_EQ(r->Count<StreamEvent>(), 500u);
    }
    EXPECT_EQ(m_server->Stats().streamsRefused, 400u);
    // The budget refills with time; the sender stays and so does everyone else.
    StepFrames(1000);
    burst(1);
    Settle();
    EXPECT_EQ(receivers[0]->Count<StreamEvent>(), 1000u);
    EXPECT_EQ(m_server->Stats().peersDropped, 0u);
}

TEST_P(StreamRelay, AnRpcToTheRoomCostsTheSameBudgetOncePerMember) {
    auto settings = DefaultSettings();
    settings.limits.workPerSecond = 50;
    settings.limits.workBurst = 50;  // ten calls to a room of five
    StartServer(settings);
    TestClient& a = Join("alice");
    CreateRoom(a, "room");
    std::vector<TestClient*> members;
    for (int i = 0; i < 4; ++i) {
        members.push_back(&Join("member" + std::to_string(i)));
        JoinRoom(*members.back(), "room");
    }
    Settle();
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(a->SendRpc(0, "Chat", {}, RpcTarget::All, 0, false));
    }
    Settle();
    for (TestClient* m : members) {
        SCOPED_TRACE(m->name);
        EXPECT_EQ(m->Count<RpcEvent>(), 10u);
    }
    ASSERT_EQ(a.Count<RpcRefusedEvent>(), 1u);  // told once
    EXPECT_EQ(a.Last<RpcRefusedEvent>()->reason, RpcRefusal::Rate);
    EXPECT_EQ(m_server->Stats().peersDropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamRelay, ::testing::Values(TransportKind::Memory), TransportName);

}  // namespace
}  // namespace net::testing
