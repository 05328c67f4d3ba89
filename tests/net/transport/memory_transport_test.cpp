// memory_transport_test.cpp -- the test network keeps reliable traffic reliable under bad conditions.
#include <gtest/gtest.h>

#include "net/transport/memory_transport.h"

namespace net {
namespace {

// Runs two transports over a simulated network in one thread and checks what its channels promise
// when packets are delayed, lost or doubled, and how connections end. Time moves only when a test
// advances the network, so delays are counted in steps rather than in real time. Open must come
// first, since it makes the connection and fills in the peer ids the sends use. The network is
// declared before both transports because they are constructed from it, and so it is also
// destroyed after them.
struct Pair {
    MemoryNetwork network{42};
    MemoryTransport server{network};
    MemoryTransport client{network};
    PeerId atServer = 0;
    PeerId atClient = 0;

    void Step() {
        network.Advance(1);
        server.Service();
        client.Service();
    }

    // Polls both sides until each has seen its own Connected event. Those events are used up here,
    // so a test's later polls start with what follows the connection.
    void Open() {
        ASSERT_TRUE(server.Listen("127.0.0.1", 0, 4));
        atClient = client.Connect("127.0.0.1", server.LocalPort());
        TransportEvent e;
        for (int i = 0; i < 100 && (atServer == 0 || !connected); ++i) {
            Step();
            while (server.Poll(e)) {
                if (e.type == TransportEventType::Connected) {
                    atServer = e.peer;
                }
            }
            while (client.Poll(e)) {
                connected = connected || e.type == TransportEventType::Connected;
            }
        }
        ASSERT_NE(atServer, 0u);
        ASSERT_TRUE(connected);
    }
    bool connected = false;
};

TEST(MemoryTransport, ReliableStaysOrderedWhileUnreliableSuffers) {
    // Lossy reliable packets too: resent, their copies dropped, so only later.
    for (const bool lossyReliable : {false, true}) {
        SCOPED_TRACE(lossyReliable ? "loss on every channel" : "loss on the unreliable channels");
        Pair p;
        // Set before Open, so connecting already runs under these conditions.
        p.network.SetConditions(
            {.latencyMs = 20, .jitterMs = 15, .loss = 0.3, .duplicate = 0.3, .lossyReliable = lossyReliable});
        p.Open();
        constexpr int Count = 200;
        std::vector<std::uint64_t> sentAt;
        std::vector<int> reliable, sequenced, unreliable;
        std::uint64_t worstReliableDelay = 0;
        TransportEvent e;
        // The 3000 steps after the last send leave time for resent packets to arrive.
        for (int i = 0; i < Count + 3000; ++i) {
            if (i < Count) {
                // The payload is also the index into sentAt, so Count must stay within 256 or the
                // byte would wrap.
                const std::uint8_t b = static_cast<std::uint8_t>(i);
                p.client.Send(p.atClient, Channel::Reliable, std::span(&b, 1));
                p.client.Send(p.atClient, Channel::Sequenced, std::span(&b, 1));
                p.client.Send(p.atClient, Channel::Unreliable, std::span(&b, 1));
                sentAt.push_back(p.network.Now());
            }
            p.Step();
            while (p.server.Poll(e)) {
                ASSERT_EQ(e.type, TransportEventType::Received);
                auto& list = e.channel == Channel::Reliable    ? reliable
                             : e.channel == Channel::Sequenced ? sequenced
                                                               : unreliable;
                list.push_back(e.data[0]);
                if (e.channel == Channel::Reliable) {
                    worstReliableDelay = std::max(worstReliableDelay, p.network.Now() - sentAt[e.data[0]]);
                }
            }
        }
        ASSERT_EQ(reliable.size(), static_cast<std::size_t>(Count));
        for (int i = 0; i < Count; ++i) {
            EXPECT_EQ(reliable[i], i);
        }
        // Without loss a packet takes at most latency, jitter and one step: sent at 100, it is in
        // by 136. Only a resend can take longer, so the limit must be passed in the lossy round
        // and in no other.
        EXPECT_EQ(worstReliableDelay > 20 + 15 + 1, lossyReliable);
        EXPECT_EQ(p.network.ReliableResends() > 0, lossyReliable);
        EXPECT_LT(sequenced.size(), static_cast<std::size_t>(Count));  // some lost
        EXPECT_TRUE(std::is_sorted(sequenced.begin(), sequenced.end()));
        EXPECT_EQ(std::adjacent_find(sequenced.begin(), sequenced.end()), sequenced.end());  // no duplicate
        // Unreliable packets may arrive out of order, so a sorted copy brings equal values side by
        // side.
        std::vector<int> sorted = unreliable;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_NE(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());  // some duplicated
    }
}

TEST(MemoryTransport, DisconnectCarriesTheReasonAndForgetsThePeer) {
    Pair p;
    p.network.SetConditions({.latencyMs = 5});
    p.Open();
    p.server.Disconnect(p.atServer, static_cast<std::uint32_t>(DisconnectReason::Flood));
    const std::uint8_t b = 1;
    // The server's side is closed at once, before the notice has crossed the network.
    EXPECT_FALSE(p.server.Send(p.atServer, Channel::Reliable, std::span(&b, 1)));
    TransportEvent e;
    bool got = false;
    for (int i = 0; i < 20 && !got; ++i) {
        p.Step();
        while (p.client.Poll(e)) {
            if (e.type == TransportEventType::Disconnected) {
                got = true;
                EXPECT_EQ(e.reason, static_cast<std::uint32_t>(DisconnectReason::Flood));
            }
        }
    }
    EXPECT_TRUE(got);
    EXPECT_FALSE(p.client.Send(p.atClient, Channel::Reliable, std::span(&b, 1)));
}

TEST(MemoryTransport, ConnectingToNoListenerFails) {
    MemoryNetwork network;
    MemoryTransport client(network);
    // Connect hands out an id even here; the failure comes later as a Disconnected event carrying
    // that id.
    const PeerId id = client.Connect("127.0.0.1", 1234);
    client.Service();
    TransportEvent e;
    ASSERT_TRUE(client.Poll(e));
    EXPECT_EQ(e.peer, id);
    EXPECT_EQ(e.type, TransportEventType::Disconnected);
    EXPECT_EQ(e.reason, static_cast<std::uint32_t>(DisconnectReason::ConnectFailed));
}

}  // namespace
}  // namespace net
