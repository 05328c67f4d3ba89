// test_worlds.cpp -- stepping a room server and client worlds together; the test content and recorders.
#include "test_worlds.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fmt/format.h"
#include "net/protocol/auth_token.h"
#include "net/transport/enet_transport.h"

namespace net::testing {

namespace {

// Drives a room server and a set of client worlds from one thread, so that network tests can step
// both sides together and wait for a condition. SetUp starts the server on the transport chosen by
// the test parameter, AddClient builds worlds that share its port and token key, and Step moves
// the clock, the server and then the worlds. What happens in a world is written down as text or
// counters by its recorder and probes, which tests read afterwards. Clients have to be gone before
// the server, its transport and the network are released.
constexpr std::int64_t TestUnixTime = 1'700'000'000;
constexpr const char* TestTokenKey = "netclient-test-key";
constexpr const char* Lobby = "KestruneLobby";

std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Gives each test and client name an empty directory, wiping what an earlier run left there.
// Parameterised test names contain slashes, which would otherwise become nested directories:
// "Suite/Test" becomes "Suite_Test". It has to be called while a test is running, as
// current_test_info is null otherwise.
std::filesystem::path TempDir(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "." + info->name();
    for (char& ch : test) {
        if (ch == '/') {
            ch = '_';
        }
    }
    auto dir = std::filesystem::temp_directory_path() / "kestrune-tests" / "netclient" / (test + "." + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Joins the keys in entry order and leaves the values out, so entries A and B give "A,B" and an
// empty table gives an empty string.
std::string Describe(const TextTable& t) {
    std::string out;
    for (const auto& e : t.entries) {
        out += (out.empty() ? "" : ",") + e.key;
    }
    return out;
}

}  // namespace

std::string TransportName(const ::testing::TestParamInfo<TransportKind>& info) {
    return info.param == TransportKind::Memory ? "Memory" : "Enet";
}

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
    if (view == nullptr) {
        return;
    }
    // Both values are taken at creation and are not refreshed here when ownership moves later.
    createdAsMine = view->IsMine();
    ownerAtCreate = view->OwnerActorNr();
    view->RegisterRpc("HitRPC", &Probe::HitRPC);
    view->RegisterRpc("PingRPC", &Probe::PingRPC);
    view->RegisterRpc("ListRPC", &Probe::ListRPC);
}

// The log belongs to the world's class state, not to the probe, so calls on different probes of
// one world share one list in order of arrival. A call without a view is logged with view id 0.
void Probe::Record(const char* method, const MessageInfo& info, std::string args) {
    GetWorld().ClassState<ProbeLog>().calls.push_back({method, info.view ? info.view->ViewId() : 0,
                                                       info.senderActor, info.sender != nullptr,
                                                       std::move(args)});
}

// The arguments become one string that tests compare whole: 5, 1.5, "axe" and (0.5, 1.5, 2.5) give
// "5 1.5 axe 0.5,1.5,2.5".
void Probe::HitRPC(int damage, float force, const std::string& weapon, engine::Vec3 at,
                   const MessageInfo& info) {
    Record("HitRPC", info, fmt::format("{} {} {} {},{},{}", damage, force, weapon, at.x, at.y, at.z));
}

void Probe::PingRPC(bool flag, const MessageInfo& info) {
    Record("PingRPC", info, flag ? "true" : "false");
}

// Takes no MessageInfo, which covers handlers declared without one; the record is made from a
// default MessageInfo. The values 1 and 2 are logged as "1 2 " followed by q and the quaternion, w
// first.
void Probe::ListRPC(std::vector<int> values, engine::Quat q) {
    std::string args;
    for (int v : values) {
        args += std::to_string(v) + " ";
    }
    args += fmt::format("q{},{},{},{}", q.w, q.x, q.y, q.z);
    Record("ListRPC", MessageInfo{}, std::move(args));
}

// Serves both directions, so the reads have to follow the writes in order and type: position
// first, then speed.
void Probe::OnSerializeView(StreamBuffer& stream, MessageInfo&) {
    if (stream.IsWriting()) {
        stream.SendNext(GetTransform().Position());
        // Puts a string where the reader asks for a float, so the receiving probe takes its
        // failure branch.
        if (writeWrongType) {
            stream.SendNext("not a float");
        } else {
            stream.SendNext(speed);
        }
        return;
    }
    auto position = stream.ReceiveNext<engine::Vec3>();
    auto s = stream.ReceiveNext<float>();
    // Both reads are made before either is applied, so a state with one bad value changes neither
    // field and only raises failedReads.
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
    ++reads;
    // A read that yields no int leaves -1 instead of the 42 sent; reads has gone up either way, so
    // a test should look at value as well.
    value = stream.ReceiveNext<int>().value_or(-1);
}

// ---- Recorder ----

std::size_t Recorder::Count(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& l : lines) {
        // A match at position 0 means the line starts with the prefix. "PlayerLeft:2" would
        // therefore also count actor 21; end the prefix with a colon to tell them apart.
        n += l.rfind(prefix, 0) == 0;
    }
    return n;
}

// Compares whole lines, unlike Count.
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

// The message is part of the line here, while the create and random-join failures record the code
// alone.
void Recorder::OnJoinRoomFailed(ErrorCode code, const std::string& message) {
    lines.push_back("JoinRoomFailed:" + std::to_string(static_cast<int>(code)) + ":" + message);
}

void Recorder::OnJoinRandomFailed(ErrorCode code, const std::string&) {
    lines.push_back("JoinRandomFailed:" + std::to_string(static_cast<int>(code)));
}

void Recorder::OnDisconnected(DisconnectReason cause) {
    lines.push_back(std::string("Disconnected:") + ToString(cause));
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

// The new owner is read from the view and the old one from the argument, as in
// "Ownership:Vehicle:1->2".
void Recorder::OnOwnershipTransferred(NetworkView& view, std::int32_t previousOwner) {
    lines.push_back(
        fmt::format("Ownership:{}:{}->{}", view.ResourceName(), previousOwner, view.OwnerActorNr()));
}

// ---- content ----

void RegisterContent(engine::World& world) {
    world.Templates().Register("Character", [](engine::World& w) -> engine::Object& {
        engine::Object& o = w.CreateObject("Character");
        // Added before the probe, whose OnCreate looks for a view on the same object and registers
        // no RPCs without one.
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
    world.Templates().Register("Vehicle", [](engine::World& w) -> engine::Object& {
        engine::Object& o = w.CreateObject("Vehicle");
        auto& view = o.AddComponent<NetworkView>();
        view.SetOwnershipOption(OwnershipOption::Takeover);
        auto& probe = o.AddComponent<Probe>();
        view.AddObserved(probe);
        return o;
    });
    // Shared by the Map and Island scenes. The fixed view id 1 gives the scene object the same id
    // in every client world without spawning it. Its probe is not observed by the view, so it
    // takes RPCs but is not set up for state streaming.
    auto map = [](engine::World& w) {
        engine::Object& o = w.CreateObject("GameEngine");
        o.SetTag("GameEngine");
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
        // Leaves out views that were not instantiated, such as those placed by a scene, and
        // objects destroyed but still listed.
        if (v->IsInstantiated() && v->ResourceName() == resource && !v->GetObject().IsDestroyed()) {
            out.push_back(v);
        }
    }
    return out;
}

// ---- fixture ----

void TestWorlds::SetUp() {
    spdlog::set_level(spdlog::level::warn);
    m_realStart = SteadyMs();
    server::ServerSettings settings;
    settings.auth.mode = server::AuthMode::Token;
    settings.auth.tokenKey = TestTokenKey;
    // A fixed clock keeps token expiry independent of the day the tests run; AddClient signs
    // tokens against the same time.
    settings.auth.unixClock = [] { return TestUnixTime; };
    settings.limits.roomListIntervalMs = 50;
    if (GetParam() == TransportKind::Memory) {
        m_network = std::make_unique<MemoryNetwork>(11);
        m_network->SetConditions({.latencyMs = 3});
        m_serverTransport = std::make_unique<MemoryTransport>(*m_network);
    } else {
        m_serverTransport = std::make_unique<EnetTransport>();
    }
    ASSERT_TRUE(m_serverTransport->Listen("127.0.0.1", 0, 64));
    m_server = std::make_unique<server::RoomServer>(*m_serverTransport, settings);
}

void TestWorlds::TearDown() {
    m_clients.clear();  // worlds first: their sessions say goodbye through transports that still exist
    // Each object is released before the one it was constructed from: server, then transport, then
    // network.
    m_server.reset();
    m_serverTransport.reset();
    m_network.reset();
}

// Simulated time under Memory, real milliseconds since SetUp under Enet.
std::uint64_t TestWorlds::Now() const {
    return GetParam() == TransportKind::Memory ? m_memoryNow : SteadyMs() - m_realStart;
}

TestClient& TestWorlds::AddClient(const std::string& name) {
    auto c = std::make_unique<TestClient>();
    c->name = name;
    engine::WorldSettings ws;
    ws.profile = name;
    ws.dataDirectory = TempDir(name);
    ws.seed = 99;
    ws.logToConsole = false;
    ws.language = engine::SystemLanguage::English;
    c->world = std::make_unique<engine::World>(ws);
    engine::World& world = *c->world;
    RegisterContent(world);
    engine::Object& holder = world.CreateObject("Net");
    // Keeps the recorder, and the lines it has gathered, across scene loads.
    holder.MarkPersistent();
    c->recorder = engine::Ref<Recorder>(&holder.AddComponent<Recorder>());

    NetworkClient& net = GetNetwork(world);
    NetworkSettings settings;
    settings.host = "127.0.0.1";
    settings.port = m_serverTransport->LocalPort();
    if (GetParam() == TransportKind::Memory) {
        // Captures the fixture, which is fine while clients are destroyed before m_network, as
        // TearDown does.
        settings.transportFactory = [this] { return std::make_unique<MemoryTransport>(*m_network); };
    }
    net.SetSettings(settings);
    AuthenticationValues auth;
    auth.AddParameter("username", name);
    // Uses the server's key and the same name as the username parameter, and expires an hour after
    // the server's fixed clock.
    auth.AddParameter("token", SignToken({name, TestUnixTime + 3600}, TestTokenKey));
    net.SetAuthValues(auth);
    net.SetNickname("Nick-" + name);
    // The game's scene-loaded handler: dispatch resumes once a scene is there.
    world.Scenes().SceneLoaded().Subscribe(
        [&net](int, const std::string&) { net.SetMessageQueueRunning(true); });
    m_clients.push_back(std::move(c));
    // Clients are held by unique_ptr, so this reference stays valid when later clients make the
    // vector grow.
    return *m_clients.back();
}

TestClient& TestWorlds::AddInLobby(const std::string& name) {
    TestClient& c = AddClient(name);
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value;
    // after a failure the client is still returned.
    EXPECT_TRUE(c.Net().ConnectUsingSettings());
    EXPECT_TRUE(StepUntil([&] { return c.Rec().Has("ConnectedToMaster"); })) << name << " did not connect";
    EXPECT_TRUE(c.Net().JoinLobby({Lobby}));
    EXPECT_TRUE(StepUntil([&] { return c.Rec().Count("RoomList:") > 0; })) << name << " got no room list";
    return c;
}

void TestWorlds::Step() {
    if (GetParam() == TransportKind::Memory) {
        // The network moves 16 ms while each world moves 1/60 s, so 60 steps are 960 ms for the
        // server and about 1000 ms for the worlds.
        m_memoryNow += 16;
        m_network->SetTime(m_memoryNow);
    } else {
        // Real sockets need some wall time. The worlds still advance a full frame, so their time
        // runs well ahead of the server's clock in this mode.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    m_server->Service(Now());
    for (auto& c : m_clients) {
        c->world->Step(1.0f / 60.0f);
    }
    // A second pass picks up client messages that have already arrived, without waiting for the
    // next step.
    m_server->Service(Now());
}

void TestWorlds::Settle(int frames) {
    for (int i = 0; i < frames; ++i) {
        Step();
    }
}

RoomOptions TestWorlds::GameRoomOptions(std::uint8_t maxPlayers) {
    RoomOptions o;
    o.maxPlayers = maxPlayers;
    o.properties.Set("MI", std::int32_t{2});
    o.properties.Set("C0", "Island");
    o.properties.Set("PVP", true);
    o.properties.Set("PV", false);
    // MI is set above but not named here, so it is a room property outside the lobby-listed keys.
    o.lobbyListedKeys = {"C0", "PW", "PVP", "PV"};
    return o;
}

void TestWorlds::CreateRoom(TestClient& c, const std::string& name, std::uint8_t maxPlayers) {
    // Counting first makes this work for a client that has joined before: with one earlier
    // JoinedRoom the wait ends at the second, where a plain Has would pass at once.
    const std::size_t before = c.Rec().Count("JoinedRoom");
    ASSERT_TRUE(c.Net().CreateRoom(name, GameRoomOptions(maxPlayers)));
    ASSERT_TRUE(StepUntil([&] { return c.Rec().Count("JoinedRoom") > before; }))
        << c.name << " did not create";
}

void TestWorlds::JoinRoom(TestClient& c, const std::string& name) {
    const std::size_t before = c.Rec().Count("JoinedRoom");
    ASSERT_TRUE(c.Net().JoinRoom(name));
    ASSERT_TRUE(StepUntil([&] { return c.Rec().Count("JoinedRoom") > before; })) << c.name << " did not join";
}

}  // namespace net::testing
