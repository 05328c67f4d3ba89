// operator_test.cpp -- the operator port of the real kestrune-server: health, readiness and metrics
// scraped while players are connected, and readiness lost when the server is full or Redis goes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "net/client/session/client_session.h"
#include "net/protocol/auth_token.h"
#include "net/transport/enet_transport.h"
#include "tests/apps/kestrune-server/program_runner.h"
#include "tests/support/redis_server.h"

namespace {

using namespace program_testing;

// Runs the real server as a child process and watches it from two sides: as ENet players and as an
// HTTP client of the operator port. Sessions advance just inside Step, which stores their events,
// so the tests wait through Until with a condition on those events or on a fresh scrape. One test
// follows metrics and readiness through sign-ins, a room, a full server and the loss of Redis; the
// other follows a drain after SIGTERM to its two possible ends. This key is written to the
// server's key file and also signs the players' tokens, so both sides agree.
constexpr const char* HexKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

/// Samples of one scrape by their full name with labels ("kestrune_rooms", "x{reason=\"y\"}").
struct Scrape {
    // Stays 0 when no HTTP response came at all, so it matches none of the codes the tests expect.
    int status = 0;
    std::map<std::string, double> samples;
    std::string text;
    // A missing sample gives -1 and not 0, so an expected 0 also proves that the server exports
    // the sample.
    double At(const std::string& name) const {
        const auto it = samples.find(name);
        return it == samples.end() ? -1 : it->second;
    }
};

// Returns an empty Scrape when the server does not answer, which lets Until poll it while the
// program is still starting. The body is split into samples for /metrics alone; the other paths
// keep just status and text.
Scrape Get(std::uint16_t port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    Scrape scrape;
    const auto res = client.Get(path.c_str());
    if (!res) {
        return scrape;
    }
    scrape.status = res->status;
    scrape.text = res->body;
    if (path != "/metrics") {
        return scrape;
    }
    std::istringstream lines(res->body);
    for (std::string line; std::getline(lines, line);) {
        // The last space separates name from value, since label values may hold spaces:
        // x{reason="a b"} 3 gives the name x{reason="a b"} and the value 3.
        const auto space = line.rfind(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) {
            continue;
        }
        const std::string value = line.substr(space + 1);
        char* end = nullptr;
        // With "+Inf" strtod is not called and end stays null. Any other value must be consumed to
        // its last character: "12abc" would leave end at the "a" and fail the check below.
        const double number = value == "+Inf" ? INFINITY : std::strtod(value.c_str(), &end);
        EXPECT_TRUE(value == "+Inf" || (end != nullptr && *end == '\0')) << "not a sample: " << line;
        scrape.samples[line.substr(0, space)] = number;
    }
    return scrape;
}

/// A player over ENet, stepped by the test in real time.
struct Player {
    net::EnetTransport transport;
    // Built on the transport, which is declared first so that it is constructed before the session
    // and destroyed after it.
    net::client::ClientSession session{transport};
    // Events are added and not removed, so Has answers for the player's whole life. It cannot tell
    // a second event of a type from the first.
    std::vector<net::client::SessionEvent> events;
    template <typename E>
    bool Has() const {
        for (const auto& e : events) {
            if (std::holds_alternative<E>(e)) {
                return true;
            }
        }
        return false;
    }
};

class Operator : public ProgramFolder {
protected:
    // Serves all players, not just the one a test is waiting for, so the other connections stay
    // alive too. The sleep keeps the waiting loops from using a full processor core.
    void Step() {
        const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now().time_since_epoch())
                                                        .count());
        for (auto& p : m_players) {
            p->session.Service(now);
            net::client::SessionEvent e;
            // Empties the session's queue, so a condition tested after the step sees all that this
            // round brought.
            while (p->session.PollEvent(e)) {
                p->events.push_back(std::move(e));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Steps first and tests pred afterwards, so pred sees the newest events. The time limit is
    // looked at between rounds: a pred that blocks, such as a slow Get, can overrun it, and no
    // player is served meanwhile.
    template <class Pred>
    bool Until(Pred pred, int ms = 8000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Step();
            if (pred()) {
                return true;
            }
        }
        return false;
    }
    /// A player signing in with a token of key; only HexKey's are accepted.
    Player& Start(std::uint16_t port, const std::string& name, const char* key = HexKey) {
        // Each player lives in its own allocation, so references returned earlier stay valid when
        // the vector grows.
        m_players.push_back(std::make_unique<Player>());
        Player& p = *m_players.back();
        // The expiry is in seconds of the system clock, one hour ahead, because the server must be
        // able to compare it with its own time. The steady clock used in Step has no such shared
        // meaning.
        const auto expires = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count() +
                             3600;
        // A true result means that the attempt has begun. Whether the server accepts the token
        // arrives later as an event, so this holds for a token of the wrong key as well.
        EXPECT_TRUE(p.session.Connect("127.0.0.1", port, {name, net::SignToken({name, expires}, key)}, name));
        return p;
    }
    // Waits until the sign-in is accepted before asking for the lobby. The lobby's own answer is
    // not awaited, so counts that depend on it have to be polled.
    Player& Connect(std::uint16_t port, const std::string& name) {
        Player& p = Start(port, name);
        EXPECT_TRUE(Until([&] { return p.Has<net::client::ConnectedEvent>(); })) << name << " not connected";
        p.session.JoinLobby("KestruneLobby");
        return p;
    }

    // Tests hold references into these players, so the list may be cleared just when none of them
    // is used again.
    std::vector<std::unique_ptr<Player>> m_players;
};

TEST_F(Operator, MetricsAndHealthAreScrapedWhilePlayersPlayAndReadinessFollowsRoomAndRedis) {
    auto redis = net::testing::RedisServer::Own();
    if (!redis->Running()) {
        GTEST_SKIP() << "no private Redis: " << redis->Problem();
    }
    Write("hex.key", std::string(HexKey) + "\n");
    Write("cluster.key", "operator-test-cluster-key-0123456789\n");
    // The game port is taken as a datagram port because ENet runs over UDP; the other two serve
    // HTTP over TCP.
    const std::uint16_t gamePort = FreePort(SOCK_DGRAM);
    const std::uint16_t accountsPort = FreePort();
    const std::uint16_t operatorPort = FreePort();
    // Three peers at most, so the three players below fill the server exactly. The key files are
    // named without a folder and the program keeps the test's working directory, so the server has
    // to look for them beside the config file.
    const nlohmann::json settings = {
        {"auth", {{"mode", "token"}, {"tokenKeyFile", "hex.key"}}},
        {"limits", {{"maxPeers", 3}}},
        {"accounts", {{"port", accountsPort}, {"dataDirectory", "state"}, {"tokenKeyFile", "hex.key"}}},
        {"cluster",
         {{"redis", "127.0.0.1:" + std::to_string(redis->Port())},
          {"keyFile", "cluster.key"},
          {"publicHost", "127.0.0.1"},
          {"keyPrefix", "operator-test:"},
          {"expiryMs", 1500}}},
        {"operator", {{"bind", "127.0.0.1"}, {"port", operatorPort}}}};
    const fs::path config = Write("server.json", settings.dump());
    RunningProgram program(
        {"--bind", "127.0.0.1", "--port", std::to_string(gamePort), "--config", config.string()},
        m_dir / "server.log");
    // Started tells that the process was spawned, not that it listens; the polling of /healthz
    // covers the rest of the start.
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(Until([&] { return Get(operatorPort, "/healthz").status == 200; })) << program.Output();
    EXPECT_EQ(Get(operatorPort, "/healthz").text, "alive\n");
    const Scrape ready = Get(operatorPort, "/readyz");
    EXPECT_EQ(ready.status, 200) << ready.text;

    // A token of another key is refused before the three who may play.
    Player& forger = Start(gamePort, "forger", "another key");
    // The refusal may show up as a failed sign-in or as a plain disconnect, and either will do. It
    // is also the one bad_credential expected in the metrics below.
    ASSERT_TRUE(Until([&] {
        return forger.Has<net::client::AuthFailedEvent>() || forger.Has<net::client::DisconnectedEvent>();
    }));

    // Three players: two in one room, one in the lobby; and three sign-ins at the account service.
    Player& host = Connect(gamePort, "host");
    Player& guest = Connect(gamePort, "guest");
    Player& watcher = Connect(gamePort, "watcher");
    net::RoomOptions options;
    options.maxPlayers = 8;
    ASSERT_TRUE(host.session.CreateRoom("Scraped", options));
    ASSERT_TRUE(Until([&] { return host.Has<net::client::JoinedRoomEvent>(); })) << program.Output();
    ASSERT_TRUE(guest.session.JoinRoom("Scraped"));
    ASSERT_TRUE(Until([&] { return guest.Has<net::client::JoinedRoomEvent>(); }));
    httplib::Client accounts("127.0.0.1", accountsPort);
    // Gives the HTTP status, or 0 without a response. With create false, a device the service does
    // not know is refused instead of getting an account.
    const auto signIn = [&](const char* device, bool create) {
        const nlohmann::json body = {{"deviceId", device}, {"createAccount", create}};
        const auto res = accounts.Post("/v1/login/device", body.dump(), "application/json");
        return res ? res->status : 0;
    };
    // The order matters: the first call creates the account that the second one finds. Together
    // the three calls yield one each of created, signed_in and unknown_device, and a request count
    // of 3.
    EXPECT_EQ(signIn("device-1", true), 200);
    EXPECT_EQ(signIn("device-1", false), 200);
    EXPECT_EQ(signIn("device-unknown", false), 401);
    // The watcher asks for a room that is not there and stays in the lobby.
    ASSERT_TRUE(watcher.session.JoinRoom("Nowhere"));
    // JoinRoom above returned true because the request went out; the refusal itself comes back as
    // this event and is counted under game_does_not_exist.
    ASSERT_TRUE(Until([&] { return watcher.Has<net::client::JoinFailedEvent>(); }));

    // Kept outside the condition so that the checks below all read the one scrape that met it, and
    // a failure can print its text.
    Scrape m;
    ASSERT_TRUE(Until([&] {
        m = Get(operatorPort, "/metrics");
        return m.At("kestrune_players") == 3 && m.At("kestrune_rooms") == 1;
    })) << m.text;
    EXPECT_GT(m.At("kestrune_received_bytes_total"), 0);
    EXPECT_GT(m.At("kestrune_sent_bytes_total"), 0);
    // Exact totals of the steps above, so another player, sign-in or refused join changes this
    // table. The rows with 0 require that a series is exported before its first event.
    const std::pair<const char*, double> expected[] = {
        {"kestrune_account_sign_ins_total{outcome=\"created\"}", 1},
        {"kestrune_account_sign_ins_total{outcome=\"signed_in\"}", 1},
        {"kestrune_account_sign_ins_total{outcome=\"unknown_device\"}", 1},
        {"kestrune_account_request_seconds_count", 3},
        {"kestrune_account_request_seconds_bucket{le=\"+Inf\"}", 3},
        {"kestrune_database_up{backend=\"sqlite\"}", 1},
        {"kestrune_redis_up", 1},
        {"kestrune_refusals_total{reason=\"rpc_policy\"}", 0},
        {"kestrune_lobbies", 1},
        {"kestrune_lobby_members", 1},  // the watcher: the two in the room left the lobby
        {"kestrune_held_places", 0},
        {"kestrune_sign_ins_total{outcome=\"accepted\"}", 3},
        {"kestrune_sign_ins_total{outcome=\"bad_credential\"}", 1},
        {"kestrune_sign_ins_total{outcome=\"name_in_use\"}", 0},
        {"kestrune_room_refusals_total{operation=\"join\",code=\"game_does_not_exist\"}", 1},
        {"kestrune_room_refusals_total{operation=\"create\",code=\"game_does_not_exist\"}", 0},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(m.At(name), value) << name << "\n" << m.text;
    }
    // The +Inf bucket of a histogram counts all observations and so equals its count. Both come
    // from the same scrape, since the server goes on ticking between two of them.
    const double steps = m.At("kestrune_tick_seconds_count");
    EXPECT_GT(steps, 0);
    EXPECT_EQ(m.At("kestrune_tick_seconds_bucket{le=\"+Inf\"}"), steps);
    EXPECT_GT(m.At("kestrune_tick_seconds_sum"), 0);
    EXPECT_LT(m.At("kestrune_tick_seconds_sum"), 10) << "the steps' work, not their waits for the socket";
    // Every sample is ours and belongs to a declared family.
    const std::regex sampleName(R"(^(kestrune_[a-z_]+?)(_bucket|_sum|_count)?(\{.*\})? )");
    for (const auto& [name, value] : m.samples) {
        std::smatch match;
        // The added space lets the pattern match up to the end of the name. Its first group is
        // lazy and leaves a suffix to the second: "kestrune_tick_seconds_count" splits into
        // "kestrune_tick_seconds" and "_count".
        const std::string line = name + " ";
        ASSERT_TRUE(std::regex_search(line, match, sampleName)) << name;
        // A histogram is declared under the name without the suffix. The second search accepts a
        // family whose own name happens to end in _bucket, _sum or _count.
        const bool declared =
            m.text.find("# TYPE " + match[1].str() + " ") != std::string::npos ||
            m.text.find("# TYPE " + match[1].str() + match[2].str() + " ") != std::string::npos;
        EXPECT_TRUE(declared) << name;
    }

    // Full (three of three): a balancer is told to send new players elsewhere.
    const Scrape full = Get(operatorPort, "/readyz");
    EXPECT_EQ(full.status, 503);
    EXPECT_NE(full.text.find("full: 3 of 3"), std::string::npos) << full.text;

    // The numbers are live: a player who goes is gone from the next scrapes, and there is room again.
    watcher.session.Disconnect();
    // Waits for the server to notice the departure, so the readiness check after it does not run
    // too early.
    EXPECT_TRUE(Until([&] { return Get(operatorPort, "/metrics").At("kestrune_players") == 2; }));
    EXPECT_EQ(Get(operatorPort, "/readyz").status, 200);

    // Without Redis no room can be created: not ready, though alive.
    redis.reset();
    Scrape notReady;
    // The server needs a moment to notice the loss. Once readiness has turned, the metric below is
    // read a single time without polling.
    EXPECT_TRUE(Until([&] {
        notReady = Get(operatorPort, "/readyz");
        return notReady.status == 503;
    })) << notReady.text;
    EXPECT_NE(notReady.text.find("Redis"), std::string::npos) << notReady.text;
    EXPECT_EQ(Get(operatorPort, "/metrics").At("kestrune_redis_up"), 0);
    EXPECT_EQ(Get(operatorPort, "/healthz").status, 200);

    // A create is refused for what it is, and counted.
    ASSERT_TRUE(guest.session.LeaveRoom());
    ASSERT_TRUE(Until([&] { return guest.Has<net::client::LeftRoomEvent>(); }));
    ASSERT_TRUE(guest.session.CreateRoom("Later", options));
    // CreateRoom's true result again stands for a request sent; the missing registry is reported
    // through this event.
    ASSERT_TRUE(Until([&] { return guest.Has<net::client::CreateFailedEvent>(); })) << program.Output();
    for (const auto& e : guest.events) {
        if (const auto* failed = std::get_if<net::client::CreateFailedEvent>(&e)) {
            EXPECT_EQ(failed->code, net::ErrorCode::RegistryUnavailable) << failed->message;
        }
    }
    EXPECT_EQ(Get(operatorPort, "/metrics")
                  .At("kestrune_room_refusals_total{operation=\"create\",code=\"registry_unavailable\"}"),
              1);

    // The host is still in his room, so the server may be draining when Stop sends its second
    // SIGTERM about a second after the first. Exit code 0 shows an orderly end: a process killed
    // by SIGTERM itself would be reported as 128 + 15 = 143.
    const Outcome stopped = program.Stop();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
}

}  // namespace

// Both cases share the drain up to the refused room and differ in how it ends: the host leaves his
// room, or a second signal cuts the wait short.
TEST_F(Operator, SigtermDrainsTellsThePlayersAndStopsOnceTheRoomsAreEmptyOrOnASecondSigterm) {
    struct Case {
        const char* name;
        bool secondSignal;  // else the last player leaves his room
    };
    for (const Case c : {Case{"the room empties", false}, Case{"a second SIGTERM", true}}) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's players, whose server has already ended, so that Step serves
        // this case's players alone.
        m_players.clear();
        Write("hex.key", std::string(HexKey) + "\n");
        const std::uint16_t gamePort = FreePort(SOCK_DGRAM);
        const std::uint16_t operatorPort = FreePort();
        // Forty seconds is longer than any single wait here (8 seconds at most), so a prompt end
        // comes from the empty room or the second signal and not from the deadline. The notice
        // must report the same number.
        const nlohmann::json settings = {{"auth", {{"mode", "token"}, {"tokenKeyFile", "hex.key"}}},
                                         {"drainSeconds", 40},
                                         {"operator", {{"bind", "127.0.0.1"}, {"port", operatorPort}}}};
        const fs::path config = Write("drain.json", settings.dump());
        RunningProgram program(
            {"--bind", "127.0.0.1", "--port", std::to_string(gamePort), "--config", config.string()},
            m_dir / "drain.log");
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(Until([&] { return Get(operatorPort, "/healthz").status == 200; })) << program.Output();
        Player& host = Connect(gamePort, "host");
        Player& late = Connect(gamePort, "late");
        ASSERT_TRUE(host.session.CreateRoom("Last orders", net::RoomOptions{}));
        ASSERT_TRUE(Until([&] { return host.Has<net::client::JoinedRoomEvent>(); })) << program.Output();

        program.Signal(SIGTERM);
        // The host is in a room and the other player is not; the notice has to reach both.
        for (Player* p : {&host, &late}) {
            ASSERT_TRUE(Until([&] { return p->Has<net::client::ServerNoticeEvent>(); })) << program.Output();
        }
        for (const auto& e : host.events) {
            if (const auto* notice = std::get_if<net::client::ServerNoticeEvent>(&e)) {
                EXPECT_EQ(notice->kind, net::ServerNoticeKind::Draining);
                EXPECT_EQ(notice->secondsLeft, 40u);
            }
        }
        // Still up for the room it has, but no longer ready, and no new room is made here.
        const Scrape draining = Get(operatorPort, "/readyz");
        EXPECT_EQ(draining.status, 503);
        EXPECT_NE(draining.text.find("draining"), std::string::npos) << draining.text;
        ASSERT_TRUE(late.session.CreateRoom("Too late", net::RoomOptions{}));
        ASSERT_TRUE(Until([&] { return late.Has<net::client::CreateFailedEvent>(); })) << program.Output();
        // Polls four times at 50 ms. An empty exit code means the program is still running, and
        // this call leaves it so.
        EXPECT_FALSE(program.Wait(0.2).exitCode) << "stopped with a room still playing";

        if (c.secondSignal) {
            program.Signal(SIGTERM);
            // The players must be stepped here, before the wait for the process, because the
            // disconnect is seen just while the session is served.
            ASSERT_TRUE(Until([&] { return host.Has<net::client::DisconnectedEvent>(); }))
                << "the room's player was not told the server stopped";
            for (const auto& e : host.events) {
                if (const auto* gone = std::get_if<net::client::DisconnectedEvent>(&e)) {
                    EXPECT_EQ(gone->cause, net::DisconnectReason::ServerShutdown);
                }
            }
        } else {
            ASSERT_TRUE(host.session.LeaveRoom());
            ASSERT_TRUE(Until([&] { return host.Has<net::client::LeftRoomEvent>(); }));
        }
        // Wait does not step the players, so the server has to finish without further traffic from
        // them.
        const Outcome ended = program.Wait(5);
        ASSERT_TRUE(ended.exitCode) << "still running: " << ended.output;
        EXPECT_EQ(*ended.exitCode, 0) << ended.output;
        // Exit code 0 is the same for both ends; the word in the log tells which way the program
        // took.
        EXPECT_NE(ended.output.find(c.secondSignal ? "stopping" : "drained"), std::string::npos)
            << ended.output;
    }
}
