// cluster_test.cpp -- Redis and two room servers on loopback as one lobby, with client worlds: a password
// room on one server found, refused and joined from the other through a redirect, one name across the
// cluster, a dead server's room leaving the other's lobby list within the registry's expiry, and a live
// room's name still the cluster's after Redis comes back empty; a create refused while Redis is down, and
// a row whose server died before the join was served.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "game/core/message.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"
#include "net/protocol/auth_token.h"
#include "tests/game/lobby/lobby_test_world.h"
#include "tests/support/cluster_node.h"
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
    bool Held(const std::string& room) const {
        redisContext* redis = redisConnect("127.0.0.1", m_redis->Port());
        if (redis == nullptr || redis->err != 0) {
            redisFree(redis);
            return false;
        }
        const std::string key = m_prefix + "room:" + room;
        auto* reply = static_cast<redisReply*>(redisCommand(redis, "EXISTS %b", key.data(), key.size()));
        const bool held = reply != nullptr && reply->type == REDIS_REPLY_INTEGER && reply->integer == 1;
        freeReplyObject(reply);
        redisFree(redis);
        return held;
    }
    std::unique_ptr<net::testing::RedisServer> m_redis;
};

TEST_F(ClusterRedisRestart, AfterRedisComesBackEmptyALiveRoomsNameIsStillTheClusters) {
    Client& a = InLobby("alice", m_one);
    Client& c = InLobby("carol", m_two);
    CreateThroughWindow(a, "Duel", "", 2);
    ASSERT_TRUE(StepUntil([&] { return a.Scene() == 2; })) << "A never reached map 2";

    ASSERT_TRUE(Held("Duel"));
    ASSERT_TRUE(m_redis->Restart()) << m_redis->Problem();
    ASSERT_FALSE(Held("Duel")) << "not an empty Redis";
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
    const std::regex handOver(
        R"(peer \d+ \(bob\) from 127\.0\.0\.1: sent to server \S+ \(127\.0\.0\.1:)" +
        std::to_string(onePort) + R"(\) for room "Doomed")");
    EXPECT_TRUE(std::regex_search(serverLog.str(), handOver)) << serverLog.str();
    ASSERT_TRUE(StepUntil([&] { return Shown(*b.world, "MenuCanvas/MessageBox"); }, 20000)) << "no report";
    auto* box = FindComponent<Message>(*b.world, "MenuCanvas/MessageBox");
    EXPECT_EQ(box->description->GetText(), "Error: This room is no longer open");
    EXPECT_EQ(adverts, 0);
    EXPECT_EQ(b.Scene(), 0);
    EXPECT_FALSE(Shown(*b.world, std::string(LobbyPanel) + "/LoadingUI"));
}

}  // namespace
}  // namespace game::test
