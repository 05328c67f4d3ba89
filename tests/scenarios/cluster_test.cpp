// cluster_test.cpp -- Redis and two room servers on loopback as one lobby, with client worlds: a password
// room on one server found, refused and joined from the other through a redirect, one name across the
// cluster, a dead server's room leaving the other's lobby list within the registry's expiry, and a live
// room's name still the cluster's after Redis comes back empty; a create refused while Redis is down, and
// a row whose server died before the join was served.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "accounts/account_store.h"
#include "game/core/message.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"
#include "game/room/game_engine.h"
#include "net/protocol/auth_token.h"
#include "tests/apps/kestrune-server/program_runner.h"
#include "tests/game/lobby/lobby_test_world.h"
#include "tests/support/cluster_node.h"
#include "tests/support/connection_overlay.h"
#include "tests/support/step_until.h"

namespace game::test {
namespace {

constexpr const char* TokenKey = "cluster-scenario-key";
constexpr const char* LobbyPanel = "MenuCanvas/LobbyPanel";
constexpr const char* CreateWindow = "MenuCanvas/LobbyPanel/CreateRoomWindow";
constexpr const char* PasswordWindow = "MenuCanvas/LobbyPanel/PasswordWindow";
constexpr std::uint32_t ExpiryMs = 1500;

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Client {
    std::unique_ptr<engine::World> world;
    std::shared_ptr<engine::LogCapture> log;

    net::NetworkClient& Network() const { return net::GetNetwork(*world); }
    LobbyManager* Lobby() const { return FindComponent<LobbyManager>(*world, LobbyPanel); }
    int Scene() const { return world->Scenes().ActiveSceneIndex(); }
    bool Click(std::string_view path) const { return engine::ui::ClickPath(*world, path); }
    bool Type(std::string_view path, std::string_view text) const {
        return engine::ui::TypePath(*world, path, text);
    }
    bool Lists(const std::string& room) const {
        const LobbyManager* lobby = Lobby();
        if (lobby == nullptr) {
            return false;
        }
        for (const auto& r : lobby->cachedRoomList) {
            if (r.name == room) {
                return true;
            }
        }
        return false;
    }
    std::vector<LobbyRoomEntry*> Rows() const {
        std::vector<LobbyRoomEntry*> rows;
        for (engine::Transform* t : Lobby()->serverListRect->GetTransform().Children()) {
            if (auto* row = t->GetObject().GetComponent<LobbyRoomEntry>()) {
                rows.push_back(row);
            }
        }
        return rows;
    }
};

class Cluster : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net::testing::RedisServer::Shared().Running()) {
            GTEST_SKIP() << "no private Redis: " << net::testing::RedisServer::Shared().Problem();
        }
        StartNodes(net::testing::RedisServer::Shared().Port());
    }
    void StartNodes(std::uint16_t redisPort) {
        spdlog::set_level(spdlog::level::warn);
        const std::string prefix = net::testing::RedisServer::NewPrefix();
        m_prefix = prefix;
        for (auto* node : {&m_one, &m_two}) {
            net::server::ServerSettings settings;
            settings.auth.mode = net::server::AuthMode::Token;
            settings.auth.tokenKey = TokenKey;
            settings.auth.unixClock = UnixNow;
            settings.limits.roomListIntervalMs = 20;
            const std::string problem = node->Start(prefix, settings, ExpiryMs, redisPort);
            ASSERT_TRUE(problem.empty()) << problem;
        }
    }
    void TearDown() override {
        m_clients.clear();
        m_one.Stop();
        m_two.Stop();
    }

    Client& NewClient(const std::string& name, const net::testing::ClusterNode& node) {
        const std::uint16_t port = node.Port();
        Client c;
        c.world = MakeLobbyWorld(name, [port](net::NetworkSettings& s) {
            s.host = "127.0.0.1";
            s.port = port;
        });
        net::AuthenticationValues auth;
        auth.AddParameter("username", name);
        auth.AddParameter("token", net::SignToken({name, UnixNow() + 3600}, TokenKey));
        c.Network().SetAuthValues(auth);
        c.log = c.world->GetLog().Capture();
        m_clients.push_back(std::make_unique<Client>(std::move(c)));
        return *m_clients.back();
    }

    void Step() {
        for (auto& c : m_clients) {
            c->world->Step(Frame);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    template <class Pred>
    bool StepUntil(Pred pred, int maxFrames = 3000) {
        return net::testing::StepUntil([this] { Step(); }, pred, maxFrames);
    }

    void EnterLobby(Client& c) {
        ShowPanel(*c.world, LobbyPanel);
        ASSERT_TRUE(StepUntil([&] {
            return c.Network().InLobby() && c.Lobby()->roomCreateButton->Interactable();
        })) << net::ToString(c.Network().State());
    }

    /// A new client on node whose lobby panel is open and joined.
    Client& InLobby(const std::string& name, const net::testing::ClusterNode& node) {
        Client& c = NewClient(name, node);
        EnterLobby(c);
        return c;
    }

    void CreateThroughWindow(Client& c, const std::string& name, const std::string& password, int map) {
        ASSERT_TRUE(c.Click(std::string(LobbyPanel) + "/CreateButton"));
        Step();
        const std::string box = std::string(CreateWindow) + "/Box";
        ASSERT_TRUE(c.Type(box + "/NameField", name));
        ASSERT_TRUE(c.Type(box + "/PasswordField", password));
        auto* grid = FindComponent<LobbyMapSelection>(*c.world, box + "/Maps");
        ASSERT_NE(grid, nullptr);
        ASSERT_GE(grid->mapButtons.size(), static_cast<std::size_t>(map));
        ASSERT_TRUE(grid->mapButtons[static_cast<std::size_t>(map - 1)]->Click());
        ASSERT_TRUE(c.Click(box + "/CreateButton"));
        EXPECT_TRUE(Shown(*c.world, std::string(LobbyPanel) + "/LoadingUI"));
    }

    void EnterPassword(Client& c, const std::string& password) {
        ASSERT_TRUE(c.Type(std::string(PasswordWindow) + "/Box/PasswordField", password));
        ASSERT_TRUE(c.Click(std::string(PasswordWindow) + "/Box/EnterButton"));
        EXPECT_TRUE(Shown(*c.world, std::string(LobbyPanel) + "/LoadingUI"));
    }

    std::string m_prefix;
    net::testing::ClusterNode m_one;
    net::testing::ClusterNode m_two;
    std::vector<std::unique_ptr<Client>> m_clients;
};

TEST_F(Cluster, TwoServersShareOneLobbyAndADeadServersRoomLeavesIt) {
    Client& a = NewClient("alice", m_one);
    Client& b = NewClient("bob", m_two);
    Client& c = NewClient("carol", m_two);
    EnterLobby(a);
    EnterLobby(b);
    EnterLobby(c);

    CreateThroughWindow(a, "Duel", "open sesame", 2);
    ASSERT_TRUE(StepUntil([&] { return a.Scene() == 2; })) << "A never reached map 2";
    EXPECT_EQ(m_one.Host().RoomCount(), 1u);

    // B, on the other server, finds the room on the password tab.
    ASSERT_TRUE(StepUntil([&] { return b.Lists("Duel"); })) << "server 2's lobby never listed the room";
    ASSERT_TRUE(b.Click(std::string(LobbyPanel) + "/RefreshButton"));
    ASSERT_TRUE(b.Click(std::string(LobbyPanel) + "/PrivTab"));
    auto rows = b.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->serverName->GetText(), "Duel");
    EXPECT_EQ(rows[0]->mapName->GetText(), "Lake Hills");
    EXPECT_EQ(rows[0]->slotInfo->GetText(), "1/8");
    EXPECT_TRUE(rows[0]->protect->ActiveSelf());
    EXPECT_EQ(b.Lobby()->privServersStats->GetText(), "1 server");

    // A wrong password is refused; B stays in the lobby of his own server.
    ASSERT_TRUE(rows[0]->GetObject().GetComponent<engine::ui::Button>()->Click());
    ASSERT_TRUE(Shown(*b.world, PasswordWindow));
    auto* window = FindComponent<LobbyPasswordWindow>(*b.world, PasswordWindow);
    EnterPassword(b, "open says me");
    ASSERT_TRUE(StepUntil([&] { return window->inputAnimated; })) << "no refusal came back";
    EXPECT_TRUE(b.log->Contains(engine::LogLevel::Warning, net::ErrorMessage(net::ErrorCode::WrongPassword)));
    EXPECT_FALSE(Shown(*b.world, "MenuCanvas/MessageBox"));
    EXPECT_EQ(b.Scene(), 0);
    EXPECT_TRUE(b.Network().InLobby());
    EXPECT_EQ(m_two.Host().PeerCount(), 2u);
    StepUntil([&] { return !window->inputAnimated; });

    // The right one: sent to server 1 behind the loading overlay, into A's map.
    EnterPassword(b, "open sesame");
    ASSERT_TRUE(StepUntil([&] { return b.Scene() == 2; })) << "B never reached map 2";
    EXPECT_FALSE(b.Network().IsMasterClient());
    ASSERT_TRUE(StepUntil([&] { return a.Network().Players().size() == 2; }));
    EXPECT_EQ(b.Network().Players().size(), 2u);
    EXPECT_EQ(m_one.Host().PeerCount(), 2u);
    EXPECT_FALSE(Shown(*b.world, "MenuCanvas/MessageBox")) << "the move between servers is not a failure";
    EXPECT_TRUE(b.Network().IsConnected());

    // The name is the cluster's: server 2 refuses it.
    CreateThroughWindow(c, "Duel", "", 1);
    ASSERT_TRUE(StepUntil([&] { return Shown(*c.world, "MenuCanvas/MessageBox"); })) << "no report";
    auto* box = FindComponent<Message>(*c.world, "MenuCanvas/MessageBox");
    EXPECT_EQ(box->description->GetText(),
              std::string("Error: ") + net::ErrorMessage(net::ErrorCode::GameNameTaken));
    EXPECT_EQ(m_two.Host().RoomCount(), 0u);
    EXPECT_EQ(c.Scene(), 0);
    box->HideMessage();
    EXPECT_TRUE(c.Lists("Duel"));

    // Server 1 dies without a word to the registry: its room leaves server 2's list within the expiry.
    const auto died = std::chrono::steady_clock::now();
    m_one.Kill();
    ASSERT_TRUE(StepUntil([&] { return !c.Lists("Duel"); }, 20000)) << "the dead server's room stayed listed";
    const auto gone =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - died)
            .count();
    EXPECT_LE(gone, ExpiryMs + 1500) << "within the expiry, a registry poll and a list interval";
}

// The same two servers on a Redis of the test's own, which it restarts empty.
class ClusterRedisRestart : public Cluster {
protected:
    void SetUp() override {
        m_redis = net::testing::RedisServer::Own();
        if (!m_redis->Running()) {
            GTEST_SKIP() << "no private Redis: " << m_redis->Problem();
        }
        StartNodes(m_redis->Port());
    }
    /// Whether Redis holds the name of a room (whoever wrote it).
    bool Held(const std::string& room) const { return Exists(m_prefix + "room:" + room); }
    bool Exists(const std::string& key) const {
        redisReply* reply = Ask({"EXISTS", key});
        const bool found = reply != nullptr && reply->type == REDIS_REPLY_INTEGER && reply->integer == 1;
        freeReplyObject(reply);
        return found;
    }
    bool Set(const std::string& key, const std::string& value) const {
        redisReply* reply = Ask({"SET", key, value});
        const bool ok = reply != nullptr && reply->type == REDIS_REPLY_STATUS;
        freeReplyObject(reply);
        return ok;
    }
    /// One command on a connection of its own; the reply is the caller's to free.
    redisReply* Ask(const std::vector<std::string>& words) const {
        redisContext* redis = redisConnect("127.0.0.1", m_redis->Port());
        if (redis == nullptr || redis->err != 0) {
            redisFree(redis);
            return nullptr;
        }
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const auto& w : words) {
            argv.push_back(w.data());
            lengths.push_back(w.size());
        }
        auto* reply = static_cast<redisReply*>(
            redisCommandArgv(redis, static_cast<int>(argv.size()), argv.data(), lengths.data()));
        redisFree(redis);
        return reply;
    }
    std::unique_ptr<net::testing::RedisServer> m_redis;
};

TEST_F(ClusterRedisRestart, AfterRedisComesBackEmptyALiveRoomsNameIsStillTheClusters) {
    Client& a = InLobby("alice", m_one);
    Client& c = InLobby("carol", m_two);
    CreateThroughWindow(a, "Duel", "", 2);
    ASSERT_TRUE(StepUntil([&] { return a.Scene() == 2; })) << "A never reached map 2";

    ASSERT_TRUE(Held("Duel"));
    // A key no server writes shows the restart emptied Redis; the name itself may be back already.
    ASSERT_TRUE(Set(m_prefix + "marker", "planted"));
    ASSERT_TRUE(m_redis->Restart()) << m_redis->Problem();
    ASSERT_FALSE(Exists(m_prefix + "marker")) << "not an empty Redis";
    EXPECT_TRUE(StepUntil([&] { return Held("Duel"); })) << "A's server did not write its room's name again";
    // C asks for the name again and again from the first moment: refused every time (taken, or Redis not
    // answered yet), never a second room.
    auto* box = FindComponent<Message>(*c.world, "MenuCanvas/MessageBox");
    ASSERT_NE(box, nullptr);
    std::string last;
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        CreateThroughWindow(c, "Duel", "", 1);
        ASSERT_TRUE(StepUntil([&] { return Shown(*c.world, "MenuCanvas/MessageBox"); })) << "no report";
        last = box->description->GetText();
        box->HideMessage();
        EXPECT_EQ(m_two.Host().RoomCount(), 0u);
        EXPECT_EQ(c.Scene(), 0);
        StepUntil([&] { return c.Lobby()->roomCreateButton->Interactable(); });
    }
    EXPECT_EQ(last, std::string("Error: ") + net::ErrorMessage(net::ErrorCode::GameNameTaken))
        << "A's name was not written again";
    EXPECT_EQ(a.Scene(), 2) << "A's room went on";

    CreateThroughWindow(c, "Fresh", "", 1);
    EXPECT_TRUE(StepUntil([&] { return c.Scene() == 1; })) << "new names are served again";
}

TEST_F(ClusterRedisRestart, WhileRedisIsDownACreateSaysTheRegistryIsUnreachable) {
    Client& c = InLobby("carol", m_two);
    m_redis->Stop();
    auto* box = FindComponent<Message>(*c.world, "MenuCanvas/MessageBox");
    ASSERT_NE(box, nullptr);
    CreateThroughWindow(c, "Anything", "", 1);
    ASSERT_TRUE(StepUntil([&] { return Shown(*c.world, "MenuCanvas/MessageBox"); })) << "no report";
    EXPECT_EQ(box->description->GetText(),
              "Error: Rooms cannot be created right now: the server registry is unreachable");
    EXPECT_EQ(m_two.Host().RoomCount(), 0u);
    EXPECT_EQ(c.Scene(), 0);
    EXPECT_TRUE(c.Network().InLobby()) << "still in the lobby, to try again later";
}

TEST_F(Cluster, ARowJoinedAfterItsServerDiedSaysTheRoomIsGone) {
    Client& a = InLobby("alice", m_one);
    Client& b = InLobby("bob", m_two);
    CreateThroughWindow(a, "Doomed", "", 2);
    ASSERT_TRUE(StepUntil([&] { return a.Scene() == 2; }));
    ASSERT_TRUE(StepUntil([&] { return b.Rows().size() == 1; })) << "the room never reached B's list";
    int adverts = 0;
    b.Lobby()->requestInterstitial = [&adverts] { ++adverts; };
    // The servers' own lines, for the hand-over an operator follows.
    std::ostringstream serverLog;
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(serverLog)));
    spdlog::set_level(spdlog::level::info);

    // B picks the row; the room's server dies as B is sent to it.
    const std::uint16_t onePort = m_one.Port();
    ASSERT_TRUE(b.Rows()[0]->GetObject().GetComponent<engine::ui::Button>()->Click());
    const bool redirected =
        StepUntil([&] { return serverLog.str().find("sent to server") != std::string::npos; });
    m_one.Kill();
    spdlog::set_default_logger(previous);
    spdlog::set_level(spdlog::level::warn);
    ASSERT_TRUE(redirected) << serverLog.str();
    const std::regex handOver(R"(peer \d+ \(bob\) from 127\.0\.0\.1: sent to server \S+ \(127\.0\.0\.1:)" +
                              std::to_string(onePort) + R"(\) for room "Doomed")");
    EXPECT_TRUE(std::regex_search(serverLog.str(), handOver)) << serverLog.str();
    ASSERT_TRUE(StepUntil([&] { return Shown(*b.world, "MenuCanvas/MessageBox"); }, 20000)) << "no report";
    auto* box = FindComponent<Message>(*b.world, "MenuCanvas/MessageBox");
    EXPECT_EQ(box->description->GetText(), "Error: This room is no longer open");
    EXPECT_EQ(adverts, 0);
    EXPECT_EQ(b.Scene(), 0);
    EXPECT_FALSE(Shown(*b.world, std::string(LobbyPanel) + "/LoadingUI"));
}

// One live session per account across the cluster: the same token signed in on the other server replaces
// the older connection, in its room, with the reason he is shown; the newer one stays.
TEST_F(Cluster, TheSameAccountOnTwoServersKeepsOnlyTheNewerConnection) {
    Client& older = NewClient("alice", m_one);
    Client& bystander = NewClient("bob", m_one);
    EnterLobby(older);
    EnterLobby(bystander);
    CreateThroughWindow(older, "Duel", "", 2);
    ASSERT_TRUE(StepUntil([&] { return older.Scene() == 2; })) << "A never reached map 2";

    Client& newer = NewClient("alice", m_two);
    EnterLobby(newer);
    const auto signedIn = std::chrono::steady_clock::now();
    ASSERT_TRUE(StepUntil([&] { return !older.Network().IsConnected(); }, 20000))
        << "the older connection stayed";
    EXPECT_LE(std::chrono::steady_clock::now() - signedIn, std::chrono::seconds(5));
    EXPECT_EQ(older.Network().LastDisconnect().cause, net::DisconnectReason::Replaced);
    EXPECT_EQ(ConnectionOverlayText(*older.world),
              "This account joined from another device. Back to the menu...");
    EXPECT_EQ(m_one.Host().RoomCount(), 0u) << "his room went with him";

    // The newer one survives, and so does everyone else.
    for (int i = 0; i < 300; ++i) {
        Step();
    }
    EXPECT_TRUE(newer.Network().InLobby());
    EXPECT_TRUE(bystander.Network().InLobby());
    EXPECT_EQ(m_two.Host().PeerCount(), 1u);
}

// The operator's commands on a cluster: the accounts database, and a room server settings file naming
// the cluster's Redis and key as the servers of the fixture have them.
class ClusterModeration : public Cluster {
protected:
    void SetUp() override {
        Cluster::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-moderation-XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
        auto store = accounts::AccountStore::Open(m_dir / "accounts.db");
        ASSERT_TRUE(store) << store.GetError().message;
        for (const char* device : {"device-one", "device-two"}) {
            auto signedIn = store.Value()->SignInDevice(device, "test", "linux", true, UnixNow());
            ASSERT_TRUE(signedIn) << signedIn.GetError().message;
            m_accounts.push_back(signedIn.Value().account.id);
        }
        const auto key = m_dir / "cluster.key";
        std::ofstream(key) << net::testing::TestClusterKey;
        std::filesystem::permissions(
            key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const nlohmann::json settings = {
            {"auth", {{"mode", "token"}, {"tokenKey", TokenKey}}},
            {"cluster",
             {{"redis", "127.0.0.1:" + std::to_string(net::testing::RedisServer::Shared().Port())},
              {"keyFile", "cluster.key"},
              {"publicHost", "127.0.0.1"},
              {"keyPrefix", m_prefix}}}};
        std::ofstream(m_dir / "server.json") << settings.dump();
    }
    void TearDown() override {
        Cluster::TearDown();
        if (!m_dir.empty()) {
            std::filesystem::remove_all(m_dir);
        }
    }
    /// Runs an admin command of the server program on this cluster's database and settings.
    program_testing::Outcome Admin(std::vector<std::string> args) const {
        if (args[0] != "kick" && args[0] != "players") {  // those work on the cluster only
            args.insert(args.end(), {"--db", "accounts.db"});
        }
        if (std::find(args.begin(), args.end(), "--cluster") == args.end()) {
            args.insert(args.end(), {"--cluster", "server.json"});
        }
        for (auto& a : args) {
            if (a == "accounts.db" || a == "server.json") {
                a = (m_dir / a).string();
            }
        }
        return program_testing::RunProgram(args, m_dir);
    }
    static std::string Overlay(Client& c) { return ConnectionOverlayText(*c.world); }
    /// inRoom creates room (map 2), inLobby waits in the lobby.
    void InRoomAndLobby(Client& inRoom, Client& inLobby, const std::string& room) {
        EnterLobby(inRoom);
        EnterLobby(inLobby);
        CreateThroughWindow(inRoom, room, "", 2);
        ASSERT_TRUE(StepUntil([&] { return inRoom.Scene() == 2; })) << "never reached map 2";
    }
    /// Steps until c is out of his room, true within limit.
    bool DroppedWithin(Client& c, std::chrono::milliseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        const bool dropped = StepUntil([&] { return !c.Network().IsConnected(); }, 20000);
        return dropped && std::chrono::steady_clock::now() - start <= limit;
    }

    std::filesystem::path m_dir;
    std::vector<std::string> m_accounts;
};

// The ban command reaches a player in a room on a server that has no account database (token mode): he is
// dropped with the reason and the end, cannot sign in again on either server, and is let back once lifted.
TEST_F(ClusterModeration, ABanFromTheAdminCommandDropsThePlayerOnAnyServerWithItsReason) {
    const std::string& cheat = m_accounts[0];
    Client& a = NewClient(cheat, m_two);
    Client& other = NewClient(m_accounts[1], m_two);
    EnterLobby(a);
    EnterLobby(other);
    CreateThroughWindow(a, "Duel", "", 2);
    ASSERT_TRUE(StepUntil([&] { return a.Scene() == 2; })) << "A never reached map 2";

    const auto banned = Admin({"ban", cheat, "--reason", "griefing in Duel", "--hours", "2"});
    ASSERT_EQ(banned.exitCode, 0) << banned.output;
    ASSERT_TRUE(DroppedWithin(a, std::chrono::seconds(5))) << "the ban did not reach server 2 in time";
    EXPECT_TRUE(a.log->Contains(engine::LogLevel::Warning, "disconnected in the room (Banned)"));
    const std::string shown = Overlay(a);
    EXPECT_NE(shown.find("This account was banned."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Reason: griefing in Duel"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Expires: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Expires: never"), std::string::npos) << "a two-hour ban has an end: " << shown;
    EXPECT_TRUE(other.Network().InLobby()) << "only the banned account goes";

    // Either server keeps him out now with the reason told: refused at sign-in, or dropped at once where
    // the ban is still on its way.
    for (auto* node : {&m_one, &m_two}) {
        Client& again = NewClient(cheat, *node);
        ShowPanel(*again.world, LobbyPanel);
        ASSERT_TRUE(StepUntil([&] {
            const auto cause = again.Network().LastDisconnect().cause;
            return cause == net::DisconnectReason::AuthFailed || cause == net::DisconnectReason::Banned;
        }));
        EXPECT_EQ(again.Network().LastDisconnect().notice, "griefing in Duel");
        EXPECT_GT(again.Network().LastDisconnect().banEndsAtUnix, UnixNow() + 3600);
    }

    // Lifted: he gets in again once the servers have read the stream (each try is a new sign-in).
    const auto lifted = Admin({"unban", cheat});
    ASSERT_EQ(lifted.exitCode, 0) << lifted.output;
    bool in = false;
    for (int attempt = 0; attempt < 20 && !in; ++attempt) {
        Client& back = NewClient(cheat, m_one);
        ShowPanel(*back.world, LobbyPanel);
        in = StepUntil([&] {
                 return back.Network().InLobby() ||
                        back.Network().LastDisconnect().cause == net::DisconnectReason::AuthFailed;
             }) &&
             back.Network().InLobby();
    }
    EXPECT_TRUE(in) << "the lifted ban still kept him out";
}

// Kick sends a player away from the server he is on (here the other one), whatever room he is in; the
// others stay. A kick for nobody online changes nothing.
TEST_F(ClusterModeration, KickSendsThePlayerAwayWhicheverServerHeIsOn) {
    Client& a = NewClient(m_accounts[0], m_one);
    Client& b = NewClient(m_accounts[1], m_one);
    InRoomAndLobby(a, b, "Kickable");

    const auto kicked = Admin({"kick", m_accounts[0], "--reason", "server maintenance"});
    ASSERT_EQ(kicked.exitCode, 0) << kicked.output;
    ASSERT_TRUE(DroppedWithin(a, std::chrono::seconds(5)));
    const std::string shown = Overlay(a);
    EXPECT_NE(shown.find("An operator sent this account away."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Reason: server maintenance"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Expires"), std::string::npos) << "a kick has no end: " << shown;
    EXPECT_TRUE(b.Network().InLobby());

    // A kick is no ban: he signs in again at once.
    Client& back = NewClient(m_accounts[0], m_two);
    EXPECT_TRUE(StepUntil([&] {
        ShowPanel(*back.world, LobbyPanel);
        return back.Network().InLobby();
    }));

    const auto noReason = Admin({"kick", m_accounts[1], "--reason", ""});
    EXPECT_NE(noReason.exitCode, 0);
    EXPECT_NE(noReason.output.find("error:"), std::string::npos) << noReason.output;
    EXPECT_TRUE(b.Network().InLobby());
}

// players lists everyone signed in on any server of the cluster, with his server's address and his room.
TEST_F(ClusterModeration, PlayersListsWhoIsOnlineOnEveryServer) {
    Client& a = NewClient(m_accounts[0], m_one);
    Client& b = NewClient(m_accounts[1], m_two);
    InRoomAndLobby(a, b, "Duel");

    const auto lineOf = [](const std::string& output, const std::string& account) {
        const auto at = output.find(account);
        return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
    };
    const std::string oneAddress = "127.0.0.1:" + std::to_string(m_one.Port());
    const std::string twoAddress = "127.0.0.1:" + std::to_string(m_two.Port());
    std::string output;
    // The lists go out with the servers' heartbeats: ask until both players show in their places.
    for (int attempt = 0; attempt < 40; ++attempt) {
        for (int i = 0; i < 50; ++i) {
            Step();
        }
        const auto listed = Admin({"players"});
        ASSERT_EQ(listed.exitCode, 0) << listed.output;
        output = listed.output;
        const std::string lineA = lineOf(output, m_accounts[0]);
        const std::string lineB = lineOf(output, m_accounts[1]);
        if (lineA.find("Duel") != std::string::npos && !lineB.empty()) {
            break;
        }
    }
    const std::string lineA = lineOf(output, m_accounts[0]);
    const std::string lineB = lineOf(output, m_accounts[1]);
    EXPECT_NE(lineA.find(oneAddress), std::string::npos) << output;
    EXPECT_NE(lineA.find(m_one.Registry().ServerId()), std::string::npos) << output;
    EXPECT_NE(lineA.find("Duel"), std::string::npos) << output;
    EXPECT_NE(lineB.find(twoAddress), std::string::npos) << output;
    EXPECT_NE(lineB.find(m_two.Registry().ServerId()), std::string::npos) << output;
    EXPECT_EQ(lineB.find("Duel"), std::string::npos) << "B is in the lobby: " << output;

    // A settings file without a cluster is refused, on stderr with a non-zero exit.
    std::ofstream(m_dir / "alone.json") << R"({"auth": {"tokenKey": "k"}})";
    const auto alone = Admin({"players", "--cluster", (m_dir / "alone.json").string()});
    EXPECT_NE(alone.exitCode, 0);
    EXPECT_NE(alone.output.find("error: "), std::string::npos) << alone.output;
    EXPECT_NE(alone.output.find("no cluster section"), std::string::npos) << alone.output;
}

}  // namespace
}  // namespace game::test
