// test_worlds.cpp -- stepping a room server and client worlds together; the test content and recorders.
#include "tests/support/test_worlds.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>

#include "fmt/format.h"
#include "tests/engine/core/test_world.h"

namespace net::testing {

namespace {

// Runs a server and several client worlds inside one test process and keeps what they observe as
// plain data that tests can compare. Probes on networked objects append received RPCs to their
// world's ProbeLog and count stream reads, while a Recorder turns network callbacks into text
// lines. The fixture waits on those lines: AddInLobby, CreateRoom and JoinRoom send a request and
// then call Step until the matching line appears, so rewording a line breaks the wait. The client
// list owns the worlds and the offline host is a bare pointer into it, which is why teardown
// follows a set order.
std::string Describe(const TextTable& t) {
    std::string out;
    for (const auto& e : t.entries) {
        // The comma goes in only once something has been written, so keys "map" and "mode" give
        // "map,mode". Values are left out, and an empty table gives an empty string.
        out += (out.empty() ? "" : ",") + e.key;
    }
    return out;
}

}  // namespace

// The whole method name must match here, unlike Recorder::Count, which takes a prefix.
std::size_t ProbeLog::Count(std::string_view method) const {
    std::size_t n = 0;
    for (const auto& c : calls) {
        n += c.method == method;
    }
    return n;
}

// ---- Probe ----

void Probe::OnCreate() {
    NetworkView* view = GetComponent<NetworkView>();
    // Without a view no RPC is registered and ownerAtCreate keeps its -1. RegisterContent adds
    // NetworkView before Probe, so the lookup finds it there.
    if (view == nullptr) {
        return;
    }
    // Copied now because ownership can change later; these two fields keep what was already known
    // at creation.
    createdAsMine = view->IsMine();
    ownerAtCreate = view->OwnerActorNr();
    view->RegisterRpc("HitRPC", &Probe::HitRPC);
    view->RegisterRpc("PingRPC", &Probe::PingRPC);
    view->RegisterRpc("ListRPC", &Probe::ListRPC);
}

void Probe::Record(const char* method, const MessageInfo& info, std::string args) {
    // The log is state of the world, shared by its probes, so calls to different objects land in
    // one list in order of arrival. A message without a view is logged with id 0, and a null
    // sender only clears senderKnown while the actor number is still kept.
    GetWorld().ClassState<ProbeLog>().calls.push_back({method, info.view ? info.view->ViewId() : 0,
                                                       info.senderActor, info.sender != nullptr,
                                                       std::move(args)});
}

void Probe::HitRPC(int damage, float force, const std::string& weapon, engine::Vec3 at,
                   const MessageInfo& info) {
    Record("HitRPC", info, fmt::format("{} {} {} {},{},{}", damage, force, weapon, at.x, at.y, at.z));
}

void Probe::PingRPC(bool flag, const MessageInfo& info) {
    Record("PingRPC", info, flag ? "true" : "false");
}

// This handler takes no MessageInfo, so its log entry carries default message details instead of
// the real view and sender. Values 1 and 2 are logged as "1 2 " followed by the quaternion, w
// first.
void Probe::ListRPC(std::vector<int> values, engine::Quat q) {
    std::string args;
    for (int v : values) {
        args += std::to_string(v) + " ";
    }
    args += fmt::format("q{},{},{},{}", q.w, q.x, q.y, q.z);
    Record("ListRPC", MessageInfo{}, std::move(args));
}

void Probe::OnSerializeView(StreamBuffer& stream, MessageInfo&) {
    if (stream.IsWriting()) {
        stream.SendNext(GetTransform().Position());
        // Sends a string where the reading side asks for a float, to provoke a failed read on the
        // receiver.
        if (writeWrongType) {
            stream.SendNext("not a float");
        } else {
            stream.SendNext(speed);
        }
        return;
    }
    auto position = stream.ReceiveNext<engine::Vec3>();
    auto s = stream.ReceiveNext<float>();
    // Both values must arrive before either is stored, so a failed read leaves receivedPosition
    // and speed as they were and only raises failedReads.
    if (position && s) {
        receivedPosition = *position;
        speed = *s;
        ++reads;
    } else {
        ++failedReads;
    }
}

void Tail::OnSerializeView(StreamBuffer& stream, MessageInfo&) {
    if (stream.IsWriting()) {
        stream.SendNext(42);
        return;
    }
    // Counted before the value is read, so reads tells how often Tail was reached. A failed read
    // shows as -1, distinct from the 42 sent and the initial 0.
    ++reads;
    value = stream.ReceiveNext<int>().value_or(-1);
}

// ---- Recorder ----

std::size_t Recorder::Count(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& l : lines) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test: "PlayerLeft:" counts departures of any player.
        n += l.rfind(prefix, 0) == 0;
    }
    return n;
}

bool Recorder::Has(std::string_view line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void Recorder::OnRoomListUpdate(const std::vector<RoomListEntry>& rooms) {
    lastRoomList = rooms;
    lines.push_back("RoomList:" + std::to_string(rooms.size()));
}

void Recorder::OnCreateRoomFailed(ErrorCode code, const std::string&) {
    lines.push_back("CreateRoomFailed:" + std::to_string(static_cast<int>(code)));
}

// The message is part of this line, unlike in the other two failure lines, so Has needs its exact
// text while Count("JoinRoomFailed:") ignores it.
void Recorder::OnJoinRoomFailed(ErrorCode code, const std::string& message) {
    lines.push_back("JoinRoomFailed:" + std::to_string(static_cast<int>(code)) + ":" + message);
}

void Recorder::OnJoinRandomFailed(ErrorCode code, const std::string&) {
    lines.push_back("JoinRandomFailed:" + std::to_string(static_cast<int>(code)));
}

void Recorder::OnDisconnected(DisconnectReason cause) {
    lines.push_back(std::string("Disconnected:") + ToString(cause));
}

void Recorder::OnConnectionLost(DisconnectReason cause) {
    lines.push_back(std::string("ConnectionLost:") + ToString(cause));
}

void Recorder::OnPlayerAway(const RoomPlayer& player, bool away) {
    lines.push_back(fmt::format("{}:{}", away ? "PlayerAway" : "PlayerBack", player.actorNumber));
}

void Recorder::OnPlayerEnteredRoom(const RoomPlayer& player) {
    lines.push_back(fmt::format("PlayerEntered:{}:{}", player.actorNumber, player.nickname));
}

void Recorder::OnPlayerLeftRoom(const RoomPlayer& player) {
    lines.push_back(fmt::format("PlayerLeft:{}:{}", player.actorNumber, player.nickname));
}

void Recorder::OnMasterClientSwitched(const RoomPlayer& newMaster) {
    lines.push_back(fmt::format("MasterSwitched:{}", newMaster.actorNumber));
}

void Recorder::OnRoomPropertiesUpdate(const TextTable& changed) {
    lines.push_back("RoomProps:" + Describe(changed));
}

void Recorder::OnPlayerPropertiesUpdate(const RoomPlayer& player, const TextTable& changed) {
    lines.push_back(fmt::format("PlayerProps:{}:{}", player.actorNumber, Describe(changed)));
}

void Recorder::OnOwnershipTransferred(NetworkView& view, std::int32_t previousOwner) {
    // Only the previous owner is passed in; the new one is read from the view, giving for example
    // "Ownership:Vehicle:1->2".
    lines.push_back(
        fmt::format("Ownership:{}:{}->{}", view.ResourceName(), previousOwner, view.OwnerActorNr()));
}

void Recorder::OnRemovedFromRoom(const std::string& reason) {
    lines.push_back("Removed:" + reason);
}

void Recorder::OnInstantiateRefused(const std::string& resource, InstantiateRefusal reason) {
    lines.push_back(fmt::format("InstantiateRefused:{}:{}", resource, ToString(reason)));
}

void Recorder::OnRpcRefused(const std::string& method, RpcRefusal reason) {
    lines.push_back(fmt::format("RpcRefused:{}:{}", method, ToString(reason)));
}

// ---- content ----

void RegisterContent(engine::World& world) {
    world.Templates().Register("Character", [](engine::World& w) -> engine::Object& {
        engine::Object& o = w.CreateObject("Character");
        auto& view = o.AddComponent<NetworkView>();
        auto& probe = o.AddComponent<Probe>();
        auto& tail = o.AddComponent<Tail>();
        view.AddObserved(probe);
        view.AddObserved(tail);
        return o;
    });
    world.Templates().Register("Prop", [](engine::World& w) -> engine::Object& {
        engine::Object& o = w.CreateObject("Prop");
        o.SetTag("Props");
        return o;
    });
    world.Templates().Register("Runner", [](engine::World& w) -> engine::Object& {
        engine::Object& o = w.CreateObject("Runner");
        auto& view = o.AddComponent<NetworkView>();
        StreamSchema schema;
        // The field order must follow what Probe writes: position first, then the float speed.
        schema.fields = {PackedField::Position, PackedField::Float};
        view.SetStreamSchema(schema);
        view.AddObserved(o.AddComponent<Probe>());
        return o;
    });
    world.Templates().Register("Vehicle", [](engine::World& w) -> engine::Object& {
        engine::Object& o = w.CreateObject("Vehicle");
        auto& view = o.AddComponent<NetworkView>();
        view.SetOwnershipOption(OwnershipOption::Takeover);
        auto& probe = o.AddComponent<Probe>();
        view.AddObserved(probe);
        return o;
    });
    auto map = [](engine::World& w) {
        engine::Object& o = w.CreateObject("GameEngine");
        o.SetTag("GameEngine");
        // Each world builds this object itself when it loads the scene, so a fixed id is what
        // makes the copies correspond across worlds.
        o.AddComponent<NetworkView>().SetViewId(1);
        o.AddComponent<Probe>();
    };
    world.Scenes().Register(0, "Menu", {});
    world.Scenes().Register(1, "Map", map);
    world.Scenes().Register(2, "Island", map);
}

std::vector<NetworkView*> TestClient::ViewsOf(std::string_view resource) const {
    std::vector<NetworkView*> out;
    for (NetworkView* v : Net().Views()) {
        // IsInstantiated leaves out views placed by a scene, and the last test drops objects
        // already destroyed but still listed.
        if (v->IsInstantiated() && v->ResourceName() == resource && !v->GetObject().IsDestroyed()) {
            out.push_back(v);
        }
    }
    return out;
}

// ---- fixture ----

void TestWorlds::SetUp() {
    spdlog::set_level(spdlog::level::warn);
    m_host.Start(GetParam(), TestServerSettings(), 11);
}

void TestWorlds::TearDown() {
    // Guests first, then the offline host, then the server: every goodbye goes through a live network.
    while (!m_clients.empty()) {
        // While the offline host is set, it is picked only when no other client remains. Without
        // one, nothing equals the null pointer and clients go from the front.
        auto it = std::find_if(m_clients.begin(), m_clients.end(),
                               [this](const auto& c) { return c.get() != m_offlineHost; });
        if (it == m_clients.end()) {
            it = m_clients.begin();
        }
        m_clients.erase(it);
    }
    m_offlineHost = nullptr;
    m_host.Stop();
}

TestClient& TestWorlds::AddClient(const std::string& name) {
    auto c = std::make_unique<TestClient>();
    c->name = name;
    engine::WorldSettings ws = engine::test::TestSettings(name);
    ws.seed = 99;
    // Filled once the world exists: the ENet clock below reads its game time.
    auto worldSlot = std::make_shared<engine::World*>(nullptr);
    if (GetParam() != TransportKind::Enet) {
        // Clients and the server (the offline one too) share the stepped clock, so budgets and timeouts
        // follow simulated time.
        ws.monotonicClock = [this] { return static_cast<double>(m_host.Now()) / 1000.0; };
    } else {
        // Over a real socket the server runs on real time, but tests step the game faster than that; a
        // client clock that never falls behind its game clock keeps the speed-hack watch from taking the
        // test's stepping for a cheat, and still follows real time while the steps are slower.
        ws.monotonicClock = [this, worldSlot] {
            const double real = static_cast<double>(m_host.Now()) / 1000.0;
            const engine::World* world = *worldSlot;
            // With 2 s of real time and 5 s of game time this returns 5; once real time reaches 6
            // s it returns 6. Until the slot is filled, real time alone is used.
            return world == nullptr ? real : std::max(real, world->GetTime().UnscaledTimeSinceStart());
        };
    }
    c->world = MakeClientWorld(name, ws);
    *worldSlot = c->world.get();
    engine::World& world = *c->world;
    BuildContent(world);
    engine::Object& holder = world.CreateObject("Net");
    // Keeps the recorder alive across scene loads, so its lines cover the client's whole run.
    holder.MarkPersistent();
    c->recorder = engine::Ref<Recorder>(&holder.AddComponent<Recorder>());

    NetworkClient& net = GetNetwork(world);
    net.SetNickname("Nick-" + name);
    // The game's scene-loaded handler: dispatch resumes once a scene is there.
    world.Scenes().SceneLoaded().Subscribe(
        [&net](int, const std::string&) { net.SetMessageQueueRunning(true); });
    m_clients.push_back(std::move(c));
    // The vector holds pointers, so this reference and m_offlineHost stay valid when later clients
    // make it grow.
    return *m_clients.back();
}

TestClient& TestWorlds::AddInLobby(const std::string& name) {
    TestClient& c = AddClient(name);
    // Only the first offline client takes this branch; later ones are handed its NetworkClient
    // below. With other transports that argument is null.
    if (GetParam() == TransportKind::Offline && m_offlineHost == nullptr) {
        c.Net().SetOfflineMode(true);
        m_offlineHost = &c;
    } else {
        UseServer(c.Net(), m_host, name, m_offlineHost ? &m_offlineHost->Net() : nullptr);
        EXPECT_TRUE(c.Net().ConnectUsingSettings());
    }
    EXPECT_TRUE(StepUntil([&] { return c.Rec().Has("ConnectedToMaster"); })) << name << " did not connect";
    EXPECT_TRUE(c.Net().JoinLobby({Lobby}));
    EXPECT_TRUE(StepUntil([&] { return c.Rec().Count("RoomList:") > 0; })) << name << " got no room list";
    return c;
}

void TestWorlds::Step() {
    constexpr float FrameSeconds = 1.0f / 60.0f;
    // The host is advanced by 16 ms while each world steps 1/60 s, so 60 steps make 960 ms against
    // one second of game time.
    m_host.Advance(16);
    m_host.Service();
    for (auto& c : m_clients) {
        c->world->Step(FrameSeconds);
    }
    // The second service lets the server handle what the clients sent during this same step.
    m_host.Service();
}

void TestWorlds::Settle(int frames) {
    // Rounds down and adds one, so the steps cover the whole settle time: 800 ms needs 51 frames,
    // which outweighs the default 30.
    const int needed = static_cast<int>(m_host.SettleMs() / 16) + 1;
    for (int i = 0; i < std::max(frames, needed); ++i) {
        Step();
    }
}

void TestWorlds::CreateRoom(TestClient& c, const std::string& name, std::uint8_t maxPlayers) {
    // Lines from earlier rooms stay in the recorder, so the wait needs a higher count; checking
    // for mere presence would pass at once on a second room.
    const std::size_t before = c.Rec().Count("JoinedRoom");
    ASSERT_TRUE(c.Net().CreateRoom(name, GameRoomOptions(maxPlayers)));
    ASSERT_TRUE(StepUntil([&] { return c.Rec().Count("JoinedRoom") > before; }))
        << c.name << " did not create";
}

void TestWorlds::JoinRoom(TestClient& c, const std::string& name) {
    const std::size_t before = c.Rec().Count("JoinedRoom");
    // A failed ASSERT only leaves this function; the calling test runs on unless it checks for a
    // fatal failure itself.
    ASSERT_TRUE(c.Net().JoinRoom(name));
    ASSERT_TRUE(StepUntil([&] { return c.Rec().Count("JoinedRoom") > before; })) << c.name << " did not join";
}

}  // namespace net::testing
