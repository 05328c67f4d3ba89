// room_fixture.cpp -- stepping a server and its clients together.
#include "tests/support/room_fixture.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>

#include "net/protocol/auth_token.h"
#include "net/transport/enet_transport.h"

namespace net::testing {

namespace {
std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
}  // namespace

std::string TransportName(const ::testing::TestParamInfo<TransportKind>& info) {
    return info.param == TransportKind::Memory ? "Memory" : "Enet";
}

server::ServerSettings RoomFixture::DefaultSettings() {
    server::ServerSettings s;
    s.auth.mode = server::AuthMode::Token;
    s.auth.tokenKey = TestTokenKey;
    s.auth.unixClock = [] { return TestUnixTime; };
    s.limits.roomListIntervalMs = 50;
    return s;
}

void RoomFixture::SetUp() {
    spdlog::set_level(spdlog::level::warn);
    m_realStart = SteadyMs();
    StartServer(DefaultSettings());
}

void RoomFixture::TearDown() {
    m_clients.clear();
    m_server.reset();
    m_serverTransport.reset();
    m_network.reset();
}

std::uint64_t RoomFixture::Now() const {
    return GetParam() == TransportKind::Memory ? m_memoryNow : SteadyMs() - m_realStart;
}

void RoomFixture::StartServer(server::ServerSettings settings) {
    m_clients.clear();
    m_server.reset();
    m_serverTransport.reset();
    if (GetParam() == TransportKind::Memory) {
        m_network = std::make_unique<MemoryNetwork>(7);
        m_network->SetConditions({.latencyMs = 3});
        m_network->SetTime(m_memoryNow);
        m_serverTransport = std::make_unique<MemoryTransport>(*m_network);
    } else {
        m_serverTransport = std::make_unique<EnetTransport>(m_serverEnet);
    }
    ASSERT_TRUE(m_serverTransport->Listen("127.0.0.1", 0, 64));
    m_server = std::make_unique<server::RoomServer>(*m_serverTransport, std::move(settings));
}

std::unique_ptr<Transport> RoomFixture::NewTransport() {
    if (GetParam() == TransportKind::Memory) {
        return std::make_unique<MemoryTransport>(*m_network);
    }
    return std::make_unique<EnetTransport>(m_clientEnet);
}

TestClient& RoomFixture::NewClient(const std::string& username) {
    auto c = std::make_unique<TestClient>();
    c->name = username;
    c->transport = NewTransport();
    c->session = std::make_unique<client::ClientSession>(*c->transport);
    m_clients.push_back(std::move(c));
    return *m_clients.back();
}

void RoomFixture::Connect(TestClient& c, const std::string& username, const std::string& token) {
    ASSERT_TRUE(
        c->Connect("127.0.0.1", m_serverTransport->LocalPort(), {username, token}, "Nick-" + username));
}

TestClient& RoomFixture::Join(const std::string& username) {
    TestClient& c = NewClient(username);
    Connect(c, username, SignToken({username, TestUnixTime + 3600}, TestTokenKey));
    EXPECT_TRUE(WaitFor<client::ConnectedEvent>(c)) << username << " did not connect";
    c->JoinLobby(Lobby);
    EXPECT_TRUE(WaitFor<client::RoomListEvent>(c)) << username << " got no room list";
    return c;
}

void RoomFixture::Step() {
    if (GetParam() == TransportKind::Memory) {
        ++m_memoryNow;
        m_network->SetTime(m_memoryNow);
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::uint64_t now = Now();
    m_server->Service(now);
    for (auto& c : m_clients) {
        c->session->Service(now);
        client::SessionEvent e;
        while (c->session->PollEvent(e)) {
            c->events.push_back(std::move(e));
        }
    }
    m_server->Service(now);
}

void RoomFixture::StepFrames(int n) {
    for (int i = 0; i < n; ++i) {
        Step();
    }
}

void RoomFixture::Settle() {
    if (GetParam() == TransportKind::Memory) {
        StepFrames(20);
    } else {
        // Loopback round trips take well under a millisecond; give stragglers a generous margin.
        const std::uint64_t until = Now() + 60;
        while (Now() < until) {
            Step();
        }
    }
}

InstantiateData Object(const std::string& resource, ValueArray data, bool roomObject,
                       OwnershipOption ownership) {
    InstantiateData d;
    d.resource = resource;
    d.position = {1, 2, 3};
    d.rotation = {0, 0, 0, 1};
    d.data = std::move(data);
    d.roomObject = roomObject;
    d.ownership = ownership;
    return d;
}

std::uint32_t RoomFixture::SpawnOn(TestClient& c, const InstantiateData& data) {
    const std::uint32_t request = c->Instantiate(data);
    EXPECT_NE(request, 0u);
    std::uint32_t viewId = 0;
    StepUntil([&] {
        for (const auto& e : c.All<client::InstantiateEvent>()) {
            if (e.requestId == request) {
                viewId = e.viewId;
            }
        }
        return viewId != 0;
    });
    EXPECT_NE(viewId, 0u) << "no echo for " << data.resource;
    return viewId;
}

RoomOptions RoomFixture::GameRoomOptions(std::uint8_t maxPlayers) {
    RoomOptions o;
    o.maxPlayers = maxPlayers;
    o.properties.Set("MI", std::int32_t{2});
    o.properties.Set("C0", "Island");
    o.properties.Set("PW", nullptr);
    o.properties.Set("PVP", true);
    o.properties.Set("PV", false);
    o.lobbyListedKeys = {"C0", "PW", "PVP", "PV"};
    return o;
}

void RoomFixture::CreateRoom(TestClient& c, const std::string& name, RoomOptions options,
                             const std::string& digest) {
    const std::size_t before = c.Count<client::JoinedRoomEvent>();
    ASSERT_TRUE(c->CreateRoom(name, options, digest));
    ASSERT_TRUE(WaitFor<client::JoinedRoomEvent>(c, before + 1)) << c.name << " did not create " << name;
}

void RoomFixture::JoinRoom(TestClient& c, const std::string& name, const std::string& digest) {
    const std::size_t before = c.Count<client::JoinedRoomEvent>();
    ASSERT_TRUE(c->JoinRoom(name, digest));
    ASSERT_TRUE(WaitFor<client::JoinedRoomEvent>(c, before + 1)) << c.name << " did not join " << name;
}

}  // namespace net::testing
