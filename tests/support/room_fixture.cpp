// room_fixture.cpp -- stepping the test server and its client sessions together.
#include "tests/support/room_fixture.h"

#include <spdlog/spdlog.h>

namespace net::testing {

// Runs one test server and its client sessions in a single thread, so nothing moves unless a test
// steps. Each step advances the host, services it, then drains every session's events into that
// client's list. The waiting helpers step until the list holds what they look for, and since it is
// never emptied here, they count events or match ids. Starting a server drops all earlier clients,
// so references to them end there.
void RoomFixture::SetUp() {
    spdlog::set_level(spdlog::level::warn);
    StartServer(DefaultSettings());
}

void RoomFixture::TearDown() {
    m_clients.clear();
    m_host.Stop();
}

void RoomFixture::StartServer(server::ServerSettings settings) {
    m_clients.clear();
    m_host.Start(GetParam(), std::move(settings));
    m_server = m_host.Server();
    m_serverTransport = m_host.Listener();
}

std::unique_ptr<Transport> RoomFixture::NewTransport() {
    return m_host.NewTransport();
}

TestClient& RoomFixture::NewClient(const std::string& username) {
    auto c = std::make_unique<TestClient>();
    c->name = username;
    c->transport = NewTransport();
    c->session = std::make_unique<client::ClientSession>(*c->transport);
    m_clients.push_back(std::move(c));
    // The reference stays valid when more clients are added: the vector may move its pointers, but
    // the client itself stays where it is on the heap.
    return *m_clients.back();
}

void RoomFixture::Connect(TestClient& c, const std::string& username, const std::string& token) {
    // This only starts the connection; the caller has to step until a ConnectedEvent or a refusal
    // arrives.
    ASSERT_TRUE(c->Connect("127.0.0.1", m_host.Port(), {username, token}, "Nick-" + username));
}

TestClient& RoomFixture::Join(const std::string& username) {
    TestClient& c = NewClient(username);
    Connect(c, username, TestToken(username));
    EXPECT_TRUE(WaitFor<client::ConnectedEvent>(c)) << username << " did not connect";
    c->JoinLobby(Lobby);
    EXPECT_TRUE(WaitFor<client::RoomListEvent>(c)) << username << " got no room list";
    return c;
}

void RoomFixture::Step() {
    m_host.Advance(1);
    m_host.Service();
    const std::uint64_t now = Now();
    for (auto& c : m_clients) {
        c->session->Service(now);
        client::SessionEvent e;
        while (c->session->PollEvent(e)) {
            c->events.push_back(std::move(e));
        }
    }
    // The second pass gives the server a chance to handle, within the same step, what the sessions
    // have just sent.
    m_host.Service();
}

void RoomFixture::StepFrames(int n) {
    for (int i = 0; i < n; ++i) {
        Step();
    }
}

void RoomFixture::Settle() {
    const std::uint64_t until = Now() + m_host.SettleMs();
    while (Now() < until) {
        Step();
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
    // Zero stands for "no echo yet". Matching on the request id keeps the echo of an earlier
    // spawn, still in the event list, from being taken for this one.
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

void RoomFixture::CreateRoom(TestClient& c, const std::string& name, RoomOptions options,
                             const std::string& digest) {
    // Joins from earlier rooms stay in the list. If the client already has one, before is 1 and
    // the wait needs a second; waiting for just one would return at once.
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
