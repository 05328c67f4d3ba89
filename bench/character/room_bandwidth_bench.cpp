// room_bandwidth_bench.cpp -- eight client worlds with running characters in one room of
// the real room server (memory transport, stepped clock); what each client receives per second.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "game/room/character_template.h"
#include "net/transport/transport.h"
#include "tests/support/client_world.h"
#include "tests/support/test_server.h"

namespace {

using engine::Vec3;

/// Counts the bytes a client takes in; everything else goes straight to the wrapped transport.
class CountingTransport : public net::Transport {
public:
    // The counters belong to the caller and must outlive this transport, since Poll writes through
    // both pointers without a check.
    CountingTransport(std::unique_ptr<net::Transport> inner, double* received, double* datagrams)
        : m_inner(std::move(inner)), m_received(received), m_datagrams(datagrams) {}
    bool Listen(std::string_view a, std::uint16_t p, std::size_t m) override {
        return m_inner->Listen(a, p, m);
    }
    net::PeerId Connect(std::string_view h, std::uint16_t p) override { return m_inner->Connect(h, p); }
    void Disconnect(net::PeerId peer, std::uint32_t reason) override { m_inner->Disconnect(peer, reason); }
    bool Send(net::PeerId peer, net::Channel c, std::span<const std::uint8_t> d) override {
        return m_inner->Send(peer, c, d);
    }
    void Service(std::uint32_t waitMs) override { m_inner->Service(waitMs); }
    void Flush() override { m_inner->Flush(); }
    bool Poll(net::TransportEvent& event) override {
        const bool got = m_inner->Poll(event);
        // Only received messages count; other events pass through uncounted. The size is the
        // payload handed to the client, without any protocol headers.
        if (got && event.type == net::TransportEventType::Received) {
            *m_received += static_cast<double>(event.data.size());
            *m_datagrams += 1.0;
        }
        return got;
    }
    std::uint16_t LocalPort() const override { return m_inner->LocalPort(); }
    std::size_t QueuedBytes(net::PeerId peer) const override { return m_inner->QueuedBytes(peer); }

private:
    std::unique_ptr<net::Transport> m_inner;
    double* m_received;
    double* m_datagrams;
};

// Held by unique_ptr in the vector, so the addresses of received and datagrams stay put when the
// vector grows while a transport writes to them.
struct Client {
    std::unique_ptr<engine::World> world;
    double received = 0.0;
    double datagrams = 0.0;
};

// ENet's protocol header (4 B) and its command header for a sequenced send (8 B), then UDP and IPv4 (28 B).
constexpr double WireBytesPerDatagram = 4 + 8 + 28;

struct RoomFigures {
    double meanDown = 0;
    double mostDown = 0;
    double datagrams = 0;
};

// Declared ahead because RoomDown stands outside the unnamed namespace and calls it before its
// body appears.
int RoomDownAt(std::uint32_t streamIntervalMs, RoomFigures& figures);

}  // namespace

int RoomDown() {
    std::printf(
        "players,server_stream_interval_ms,seconds,down_payload_bytes_per_s_mean,down_payload_bytes_per_s_"
        "max,"
        "down_datagrams_per_s,down_wire_bytes_per_s_estimate\n");
    // 0: streams leave at every server step; 50: the server program's default send tick; 100: one tick per
    // state period.
    for (std::uint32_t interval : {0u, 50u, 100u}) {
        RoomFigures f;
        if (const int failed = RoomDownAt(interval, f); failed != 0) {
            return failed;
        }
        // The literal 8 and 60.0 must follow Players and MeasuredFrames in RoomDownAt. The
        // estimate adds 40 bytes for each received message: 20 a second would add 800 B/s to the
        // payload.
        std::printf("8,%u,60.0,%.0f,%.0f,%.1f,%.0f\n", interval, f.meanDown, f.mostDown, f.datagrams,
                    f.meanDown + f.datagrams * WireBytesPerDatagram);
    }
    return 0;
}

namespace {

// Brings the clients into one room one after another, runs a warm-up, zeroes the counters and then
// measures. Returns 1 and leaves figures untouched if a client cannot get in.
int RoomDownAt(std::uint32_t streamIntervalMs, RoomFigures& figures) {
    constexpr int Players = 8;
    constexpr int WarmupFrames = 300;
    constexpr int MeasuredFrames = 60 * 60;
    spdlog::set_level(spdlog::level::warn);
    net::testing::TestServer server;
    net::server::ServerSettings serverSettings = net::testing::TestServerSettings();
    serverSettings.streamSendIntervalMs = streamIntervalMs;
    server.Start(net::testing::TransportKind::Memory, serverSettings);
    std::vector<std::unique_ptr<Client>> clients;
    int frames = 0;
    const auto step = [&] {
        // 17, 17, 16 ms: the server's clock keeps pace with the worlds' 60 frames a second.
        server.Advance(frames++ % 3 == 2 ? 16 : 17);
        // Serviced on both sides of the worlds' step: first so the server acts on the new time,
        // then so it takes what the clients have just sent within the same frame.
        server.Service();
        for (auto& c : clients) {
            c->world->Step(1.0f / 60.0f);
        }
        server.Service();
    };
    // Tests before it steps, so a condition that already holds costs no frame. It gives up after
    // 3000 steps, which is 50 seconds of stepped time, not of real time.
    const auto stepUntil = [&](auto done) {
        for (int i = 0; i < 3000; ++i) {
            if (done()) {
                return true;
            }
            step();
        }
        return false;
    };
    for (int i = 0; i < Players; ++i) {
        auto c = std::make_unique<Client>();
        const std::string name = "runner" + std::to_string(i);
        engine::WorldSettings ws;
        ws.profile = name;
        ws.dataDirectory = std::filesystem::temp_directory_path() / "kestrune-bench-character" / name;
        ws.logToConsole = false;
        // The server counts milliseconds and the world wants seconds, so 1500 becomes 1.5. The
        // closure refers to server, which therefore has to outlive the world.
        ws.monotonicClock = [&server] { return static_cast<double>(server.Now()) / 1000.0; };
        c->world = net::testing::MakeClientWorld(name, ws);
        engine::World& world = *c->world;
        game::RegisterCharacterTemplate(world);
        engine::Object& ground = world.CreateObject("Ground");
        ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
        ground.AddComponent<engine::BoxCollider>().SetSize(Vec3{2000, 1, 2000});
        net::NetworkClient& net = net::GetNetwork(world);
        net.SetNickname(name);
        net::testing::UseServer(net, server, name);
        // Taken after UseServer, with only the factory replaced, so the other settings stay as
        // they were.
        net::NetworkSettings settings = net.Settings();
        // Plain pointers are captured because c is moved into the vector below; the Client itself
        // stays where it is. Each transport the factory makes adds to the same two counters.
        double* counter = &c->received;
        double* datagrams = &c->datagrams;
        settings.transportFactory = [&server, counter, datagrams] {
            return std::make_unique<CountingTransport>(server.NewTransport(), counter, datagrams);
        };
        net.SetSettings(settings);
        // Must come before the waits below: step only advances worlds in this vector, so a client
        // left out would never get past connecting.
        clients.push_back(std::move(c));
        if (!net.ConnectUsingSettings() ||
            !stepUntil([&] { return net.State() == net::ClientState::ConnectedToMaster; }) ||
            !net.JoinLobby({net::testing::Lobby}) || !stepUntil([&] { return net.InLobby(); })) {
            std::fprintf(stderr, "%s could not reach the lobby\n", name.c_str());
            return 1;
        }
        // The first client is in the room before the loop goes on, so the later ones can join it
        // by name.
        const bool asked =
            i == 0 ? net.CreateRoom("Track", net::testing::GameRoomOptions(Players)) : net.JoinRoom("Track");
        if (!asked || !stepUntil([&] { return net.InRoom(); })) {
            std::fprintf(stderr, "%s could not enter the room\n", name.c_str());
            return 1;
        }
        net.Instantiate("Character", Vec3{static_cast<float>(i) * 4.0f, 0.05f, 0.0f}, engine::math::Identity,
                        0, {net::ToValue(std::int32_t{i % 5})});
    }
    const auto drive = [&](int frame) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            engine::Input& input = engine::GetInput(*clients[i]->world);
            // Each runner circles at its own phase and jumps now and then, so every field keeps changing.
            const float t = static_cast<float>(frame) / 60.0f * 0.7f + static_cast<float>(i);
            // Sine and cosine of one angle keep the stick at full length while it turns at 0.7
            // radians a second, about nine seconds a circle.
            input.SetAxisOverride("Horizontal", std::sin(t));
            input.SetAxisOverride("Vertical", std::cos(t));
            // Each runner jumps every 180 frames and lets go 10 frames later, shifted by 20 frames
            // per index: runner 1 presses at frame 160 and releases at 170.
            if ((frame + static_cast<int>(i) * 20) % 180 == 0) {
                input.PressButton("Jump");
            } else if ((frame + static_cast<int>(i) * 20) % 180 == 10) {
                input.ReleaseButton("Jump");
            }
        }
        step();
    };
    for (int f = 0; f < WarmupFrames; ++f) {
        drive(f);
    }
    // Zeroed after the warm-up so that joining and spawning do not count towards the steady rate.
    for (auto& c : clients) {
        c->received = 0.0;
        c->datagrams = 0.0;
    }
    for (int f = 0; f < MeasuredFrames; ++f) {
        // The frame number runs on from the warm-up, so the circles do not jump and each press
        // keeps its release.
        drive(WarmupFrames + f);
    }
    const double seconds = MeasuredFrames / 60.0;
    double sum = 0.0;
    double most = 0.0;
    double datagrams = 0.0;
    for (auto& c : clients) {
        const double perSecond = c->received / seconds;
        sum += perSecond;
        most = std::max(most, perSecond);
        datagrams += c->datagrams / seconds;
    }
    figures.meanDown = sum / Players;
    figures.mostDown = most;
    figures.datagrams = datagrams / Players;
    // The worlds' clocks and transport factories refer to server, so the clients go before it
    // stops.
    clients.clear();
    server.Stop();
    return 0;
}

}  // namespace
