// enet_transport_test.cpp -- the real transport on loopback: a host that goes away right after its last
// sends still tells its peers why.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "net/transport/enet_transport.h"

namespace net {
namespace {

constexpr std::uint32_t Reason = 7;

// Services both sides until pred holds or about two seconds pass.
template <typename Pred>
bool PumpUntil(Transport& a, Transport* b, Pred pred) {
    for (int i = 0; i < 400; ++i) {
        a.Service(0);
        if (b != nullptr) {
            b->Service(0);
        }
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Pair {
    std::unique_ptr<EnetTransport> server = std::make_unique<EnetTransport>();
    EnetTransport client;
    PeerId serverSide = 0;
    PeerId clientSide = 0;

    bool Connect() {
        if (!server->Listen("127.0.0.1", 0, 4)) {
            return false;
        }
        clientSide = client.Connect("127.0.0.1", server->LocalPort());
        bool up = false;
        return PumpUntil(client, server.get(), [&] {
            TransportEvent e;
            while (server->Poll(e)) {
                if (e.type == TransportEventType::Connected) {
                    serverSide = e.peer;
                }
            }
            while (client.Poll(e)) {
                up = up || e.type == TransportEventType::Connected;
            }
            return up && serverSide != 0;
        });
    }
};

// A burst of reliable data still unacknowledged, then the host leaves at once, as a server shutting down
// does: the client is told the reason instead of timing out. (The receiver drops what arrives together with
// the notice, as ENet does on any disconnect; a room being shut down loses nothing that matters.)
TEST(EnetTransport, AHostLeavingRightAfterItsSendsStillTellsThePeerWhy) {
    Pair p;
    ASSERT_TRUE(p.Connect());
    const std::vector<std::uint8_t> payload(600, 0x5a);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(p.server->Send(p.serverSide, Channel::Reliable, payload));
    }
    p.server->DisconnectNow(p.serverSide, Reason);
    p.server->Service(0);
    p.server.reset();

    std::optional<std::uint32_t> reason;
    ASSERT_TRUE(PumpUntil(p.client, nullptr, [&] {
        TransportEvent e;
        while (p.client.Poll(e)) {
            if (e.type == TransportEventType::Disconnected) {
                reason = e.reason;
            }
        }
        return reason.has_value();
    }));
    EXPECT_EQ(*reason, Reason);
}

}  // namespace
}  // namespace net
