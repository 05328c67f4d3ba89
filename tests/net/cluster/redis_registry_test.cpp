// redis_registry_test.cpp -- the registry against a real private Redis: entries seen across servers, names
// held once, servers that stop or die leaving, and entries that were not written by a cluster member ignored.
#include "net/cluster/redis_registry.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include <chrono>
#include <thread>

#include "net/cluster/moderation.h"
#include "net/cluster/seat.h"
#include "tests/support/redis_server.h"
#include "tests/support/step_until.h"

namespace net::cluster {
namespace {

using net::testing::RedisServer;

// Shared by the servers that count as one cluster; tests replace it to get a foreign one. Its
// length matters too, since settings with a key as short as "short" are refused.
constexpr const char* Key = "registry-test-key-0123456789";

// Fixture for tests that run several registries in one process against a shared Redis. Registries
// work on their own in the background, so tests wait for an effect with WaitFor instead of
// expecting it right after a call.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, so a machine without Redis reports skipped
        // tests and not failed ones.
        if (!RedisServer::Shared().Running()) {
            GTEST_SKIP() << "no private Redis: " << RedisServer::Shared().Problem();
        }
        // A new prefix for each test keeps its keys apart from those other tests left on the
        // shared Redis.
        m_prefix = RedisServer::NewPrefix();
    }

    // Servers made from these settings form one cluster because prefix and key are the same; the
    // public port tells them apart. The short 900 ms expiry keeps tests quick, but it has to stay
    // above the 200 ms timeout or validation refuses the settings.
    RegistrySettings Settings(std::uint16_t port, std::uint32_t expiryMs = 900,
                              std::uint16_t redisPort = RedisServer::Shared().Port()) const {
        RegistrySettings s;
        s.redisPort = redisPort;
        s.keyPrefix = m_prefix;
        s.clusterKey = Key;
        s.publicHost = "127.0.0.1";
        s.publicPort = port;
        s.expiryMs = expiryMs;
        s.timeoutMs = 200;
        return s;
    }
    // A failed start is recorded as a test failure, yet the registry is still returned. Tests that
    // expect Start to fail therefore build a RedisRegistry themselves.
    std::unique_ptr<RedisRegistry> Started(RegistrySettings s) {
        auto r = std::make_unique<RedisRegistry>(std::move(s));
        const std::string problem = r->Start();
        EXPECT_TRUE(problem.empty()) << problem;
        return r;
    }
    // The limit is turned into steps of 10 ms, so the default 4000 ms gives 400 of them. A sleep
    // may last longer than asked, which makes the limit approximate.
    template <class Pred>
    static bool WaitFor(Pred pred, int ms = 4000) {
        return net::testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); },
                                       pred, ms / 10);
    }
    static const ServerRecord* Find(const RedisRegistry& r, const std::string& id) {
        // Holds the view that the returned pointer points into. The next Find on this thread
        // replaces it, even for another registry, so a pointer must not be used after a further
        // call.
        static thread_local std::shared_ptr<const ClusterView> keep;
        keep = r.View();
        for (const auto& s : keep->servers) {
            if (s.id == id) {
                return &s;
            }
        }
        return nullptr;
    }
    // Takes whichever answer comes next and does not compare tickets. Tests therefore collect the
    // answer to one claim before making another on the same registry.
    static ClaimAnswer Answer(RedisRegistry& r) {
        ClaimAnswer a;
        EXPECT_TRUE(WaitFor([&] { return r.PollClaim(a); })) << "no claim answer";
        return a;
    }
    /// Writes straight into Redis, as anyone who reaches it could.
    void Plant(const std::string& key, const std::string& value,
               std::uint16_t redisPort = RedisServer::Shared().Port()) const {
        redisContext* c = redisConnect("127.0.0.1", redisPort);
        ASSERT_TRUE(c != nullptr && c->err == 0);
        const char* argv[] = {"SET", key.c_str(), value.data()};
        // Explicit lengths let the value hold arbitrary bytes, including zeros, as signed entries
        // may. Without them the client would measure the strings with strlen.
        const std::size_t lengths[] = {3, key.size(), value.size()};
        freeReplyObject(redisCommandArgv(c, 3, argv, lengths));
        const std::string set = m_prefix + "servers";
        // The part after the last colon is also added to the set of server ids, so that registries
        // look at the planted entry: "server:replayed" is listed as "replayed". This happens for
        // other keys as well, so "room:Plain" adds "Plain".
        const std::string id = key.substr(key.rfind(':') + 1);
        const char* add[] = {"SADD", set.c_str(), id.c_str()};
        const std::size_t addLengths[] = {4, set.size(), id.size()};
        freeReplyObject(redisCommandArgv(c, 3, add, addLengths));
        redisFree(c);
    }
    std::string Get(const std::string& key, std::uint16_t redisPort = RedisServer::Shared().Port()) const {
        redisContext* c = redisConnect("127.0.0.1", redisPort);
        auto* r = static_cast<redisReply*>(redisCommand(c, "GET %b", key.data(), key.size()));
        // A missing key and an error reply both come back as an empty string. Callers that need
        // the key to exist check for a non-empty result first.
        std::string value = r != nullptr && r->type == REDIS_REPLY_STRING ? std::string(r->str, r->len) : "";
        freeReplyObject(r);
        redisFree(c);
        return value;
    }

    std::string m_prefix;
};

TEST_F(Registry, EachServerSeesTheOthersRoomsButNotItsOwn) {
    auto a = Started(Settings(4001));
    auto b = Started(Settings(4002));
    ASSERT_NE(a->ServerId(), b->ServerId());

    RoomRecord room;
    room.lobby = "KestruneLobby";
    room.entry.name = "Duel";
    room.entry.playerCount = 1;
    room.entry.maxPlayers = 8;
    room.entry.hasPassword = true;
    room.entry.listedProperties.Set("m", std::int32_t{2});
    room.passwordCheck = PasswordCheck(Key, "Duel", "digest");
    a->Publish(3, {room});

    ASSERT_TRUE(WaitFor([&] {
        const ServerRecord* s = Find(*b, a->ServerId());
        return s != nullptr && s->players == 3 && s->rooms.size() == 1;
    })) << "B never saw A's room";
    // Looked up again because the pointer inside the wait was local to it. The reference to the
    // room below stays valid until the next Find, which is why the checks on its fields come
    // before that.
    const ServerRecord* seen = Find(*b, a->ServerId());
    EXPECT_EQ(seen->host, "127.0.0.1");
    EXPECT_EQ(seen->port, 4001);
    const RoomRecord& r = seen->rooms[0];
    EXPECT_EQ(r.lobby, "KestruneLobby");
    EXPECT_EQ(r.entry.name, "Duel");
    EXPECT_EQ(r.entry.playerCount, 1);
    EXPECT_EQ(r.entry.maxPlayers, 8);
    EXPECT_TRUE(r.entry.hasPassword);
    ASSERT_NE(r.entry.listedProperties.Find("m"), nullptr);
    EXPECT_EQ(r.passwordCheck, PasswordCheck(Key, "Duel", "digest"));
    EXPECT_EQ(Find(*b, b->ServerId()), nullptr);
    EXPECT_TRUE(WaitFor([&] { return Find(*a, b->ServerId()) != nullptr; }));
    EXPECT_EQ(Find(*a, a->ServerId()), nullptr);

    // Heartbeats that change nothing but the expiry keep the view, so lobbies are not sent the same list.
    const auto before = b->View();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Compares the identity of the views, not their contents. Holding the old view keeps its
    // address from being reused, so equal pointers really mean that no new view was made.
    EXPECT_EQ(b->View(), before);
    a->Publish(4, {room});
    ASSERT_TRUE(WaitFor([&] {
        const ServerRecord* s = Find(*b, a->ServerId());
        return s != nullptr && s->players == 4;
    }));
    EXPECT_NE(b->View(), before);

    // The password digest itself never reaches Redis.
    const std::string stored = Get(m_prefix + "server:" + a->ServerId());
    // An empty result would let the search below succeed without having looked at anything.
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("digest"), std::string::npos);
}

TEST_F(Registry, ARoomNameIsHeldByOneServerUntilItsRoomCloses) {
    auto a = Started(Settings(4001));
    auto b = Started(Settings(4002));
    a->Claim(1, "Duel");
    const ClaimAnswer first = Answer(*a);
    EXPECT_EQ(first.ticket, 1u);
    EXPECT_EQ(first.name, "Duel");
    EXPECT_TRUE(first.granted);
    b->Claim(2, "Duel");
    const ClaimAnswer second = Answer(*b);
    // Two flags tell the refusals apart: neither set means the name is taken, while unavailable
    // means Redis could not be asked.
    EXPECT_FALSE(second.granted);
    EXPECT_FALSE(second.unavailable);
    a->Claim(3, "Duel");  // held already, by A itself: still one room
    EXPECT_FALSE(Answer(*a).granted);

    // Held past several expiries by the heartbeat.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    b->Claim(4, "Duel");
    EXPECT_FALSE(Answer(*b).granted);

    // B cannot give back what A holds; A can.
    b->Release("Duel");
    b->Claim(5, "Duel");
    EXPECT_FALSE(Answer(*b).granted);
    a->Release("Duel");
    // The release takes effect in the background. Claiming before the key is gone could still be
    // refused and would make the last check fail at random.
    EXPECT_TRUE(WaitFor([&] { return Get(m_prefix + "room:Duel").empty(); }));
    b->Claim(6, "Duel");
    EXPECT_TRUE(Answer(*b).granted);
}

TEST_F(Registry, AStoppedServerLeavesAtOnceADeadOneWithinTheExpiry) {
    // Longer than the default so that the two ways of leaving can be told apart: a clean stop must
    // show within 1000 ms, while the dead server must still be listed after 300 ms.
    constexpr std::uint32_t Expiry = 2000;
    auto a = Started(Settings(4001, Expiry));
    auto b = Started(Settings(4002, Expiry));
    auto c = Started(Settings(4003, Expiry));
    a->Claim(1, "Alpha");
    ASSERT_TRUE(Answer(*a).granted);
    c->Claim(2, "Gamma");
    ASSERT_TRUE(Answer(*c).granted);
    ASSERT_TRUE(WaitFor([&] { return Find(*b, a->ServerId()) && Find(*b, c->ServerId()); }));

    const std::string aId = a->ServerId();
    a->Stop();
    EXPECT_TRUE(WaitFor([&] { return Find(*b, aId) == nullptr; }, Expiry / 2))
        << "a clean stop is seen at the next poll, well before the expiry";
    b->Claim(3, "Alpha");
    EXPECT_TRUE(Answer(*b).granted) << "a clean stop gives its names back";

    const std::string cId = c->ServerId();
    const auto died = std::chrono::steady_clock::now();
    // Plays the part of a crash: unlike Stop it leaves the entry and the held name in Redis, and
    // only their expiry removes them.
    c->Abandon();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(Find(*b, cId), nullptr) << "gone before its entry expired";
    // The wait allows 6000 ms, twice the bound checked below, so a server that leaves late is
    // reported with its measured time and not merely as a timeout.
    ASSERT_TRUE(WaitFor([&] { return Find(*b, cId) == nullptr; }, 3 * Expiry));
    const auto gone =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - died);
    // With these values the bound is 2000 + 500 + 500 = 3000 ms, counted from just before Abandon.
    EXPECT_LE(gone.count(), Expiry + 2 * 250 + 500) << "within the expiry and a poll";
    b->Claim(4, "Gamma");
    EXPECT_TRUE(Answer(*b).granted) << "a dead server's names expire with it";
}

TEST_F(Registry, EntriesNotWrittenByAClusterMemberAreIgnored) {
    auto a = Started(Settings(4001));
    auto b = Started(Settings(4002));
    RoomRecord room;
    room.lobby = "KestruneLobby";
    room.entry.name = "Real";
    room.entry.maxPlayers = 8;
    a->Publish(1, {room});
    ASSERT_TRUE(WaitFor([&] {
        const ServerRecord* s = Find(*b, a->ServerId());
        return s != nullptr && s->rooms.size() == 1;
    }));
    const std::string aEntry = Get(m_prefix + "server:" + a->ServerId());
    // Also guards the back() call further down, which needs a non-empty string.
    ASSERT_GT(aEntry.size(), 32u);

    // A server of another cluster (another key), entries whose clocks are far off, A's entry replayed
    // under another id, and plain garbage.
    RegistrySettings other = Settings(4003);
    other.clusterKey = "some-other-cluster-key-9876";
    auto foreign = Started(other);
    RegistrySettings behind = Settings(4004);
    // One minute slow, far more than the 900 ms expiry. The server itself starts normally; it is
    // the others that must disregard what it writes.
    behind.unixMsClock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() -
               60'000;
    };
    auto late = Started(behind);
    RegistrySettings ahead = Settings(4005);
    // One hour fast, so times taken from this clock lie far beyond the 900 ms a member's entry may
    // last.
    ahead.unixMsClock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               3'600'000;
    };
    auto early = Started(ahead);
    // The bytes are A's own and carry a valid signature, so only the mismatch between the key's id
    // and the id in the entry can give it away.
    Plant(m_prefix + "server:replayed", aEntry);
    Plant(m_prefix + "server:garbage", std::string(40, '\x7f'));
    std::string flipped = aEntry;
    // Changes a single bit of the last byte and leaves the length and everything before it as A
    // wrote them.
    flipped.back() = static_cast<char>(flipped.back() ^ 1);
    Plant(m_prefix + "server:flipped", flipped);

    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto view = b->View();
    // Six entries must be missing here: three from the running servers with a wrong key or clock,
    // and three planted ones. B does not list itself, which leaves A alone.
    ASSERT_EQ(view->servers.size(), 1u);
    EXPECT_EQ(view->servers[0].id, a->ServerId());
    EXPECT_EQ(view->servers[0].rooms.size(), 1u);
}

TEST_F(Registry, WhileRedisRefusesNoNameIsHeldAndOtherServersFadeOut) {
    constexpr std::uint32_t Expiry = 1200;
    auto a = Started(Settings(4001, Expiry));
    auto b = Started(Settings(4002, Expiry));
    ASSERT_TRUE(WaitFor([&] { return Find(*b, a->ServerId()) != nullptr; }));

    // Redis starts asking for a password nobody has, and drops the registries' connections.
    redisContext* admin = redisConnect("127.0.0.1", RedisServer::Shared().Port());
    ASSERT_TRUE(admin != nullptr && admin->err == 0);
    freeReplyObject(redisCommand(admin, "CONFIG SET requirepass %s", "not-given-to-anyone"));
    // Registries that are already connected have to reconnect and so meet the password. SKIPME
    // spares the admin connection that sends the command.
    freeReplyObject(redisCommand(admin, "CLIENT KILL TYPE normal SKIPME yes"));
    ASSERT_TRUE(WaitFor([&] { return !b->Reachable(); })) << "the refusals went unnoticed";
    b->Claim(1, "Duel");
    const ClaimAnswer refused = Answer(*b);
    EXPECT_FALSE(refused.granted);
    EXPECT_TRUE(refused.unavailable) << "refused because Redis could not be asked, not because it is taken";
    // Up to 3600 ms for an expiry of 1200 ms. Losing Redis does not empty the view at once; the
    // last known servers stay until their time has run out.
    EXPECT_TRUE(WaitFor([&] { return Find(*b, a->ServerId()) == nullptr; }, 3 * Expiry))
        << "what could not be read for a whole expiry is no longer shown";

    // Back to normal: both come back without a restart.
    freeReplyObject(redisCommand(admin, "CONFIG SET requirepass %s", ""));
    redisFree(admin);
    EXPECT_TRUE(WaitFor([&] { return b->Reachable() && Find(*b, a->ServerId()) != nullptr; }, 3 * Expiry));
    b->Claim(2, "Duel");
    EXPECT_TRUE(Answer(*b).granted);
}

TEST_F(Registry, ARedisThatWantsAPasswordIsRefusedAtStartWithTheReason) {
    redisContext* admin = redisConnect("127.0.0.1", RedisServer::Shared().Port());
    ASSERT_TRUE(admin != nullptr && admin->err == 0);
    freeReplyObject(redisCommand(admin, "CONFIG SET requirepass %s", "only-the-operator-knows"));
    // Built directly and not through Started, which would count the expected problem as a failure.
    // Both reasons are collected first and judged after the password has been lifted.
    RedisRegistry withoutPassword(Settings(4001));
    const std::string problem = withoutPassword.Start();
    RegistrySettings wrong = Settings(4002);
    wrong.redisPassword = "a-wrong-password";
    RedisRegistry withWrongPassword(wrong);
    const std::string wrongProblem = withWrongPassword.Start();
    freeReplyObject(redisCommand(admin, "AUTH %s", "only-the-operator-knows"));
    freeReplyObject(redisCommand(admin, "CONFIG SET requirepass %s", ""));
    redisFree(admin);
    EXPECT_NE(problem.find("NOAUTH"), std::string::npos) << "started without a word: " << problem;
    EXPECT_NE(wrongProblem.find("refused the password"), std::string::npos) << wrongProblem;
    EXPECT_EQ(wrongProblem.find("a-wrong-password"), std::string::npos) << "the password leaked";
}

TEST_F(Registry, AServerSignedWithAnotherKeyIsReportedOnceAtWarning) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    // Added before the registries start, since spdlog does not lock its list of sinks while other
    // threads log. The sink itself is the thread-safe kind, as the test reads it while they run.
    spdlog::default_logger()->sinks().push_back(sink);
    auto ours = Started(Settings(4001));
    RegistrySettings foreign = Settings(4002);
    foreign.clusterKey = "another-cluster-key-0123456789";
    auto theirs = Started(foreign);
    // Both registries log to the same sink, and the foreign one may complain about ours in turn.
    // Asking for the foreign server's id counts only the warnings about its entry.
    const auto warnings = [&] {
        int count = 0;
        for (const auto& line : sink->last_formatted()) {
            if (line.find("[warning]") != std::string::npos &&
                line.find(theirs->ServerId()) != std::string::npos &&
                line.find("cluster's key") != std::string::npos) {
                ++count;
            }
        }
        return count;
    };
    EXPECT_TRUE(WaitFor([&] { return warnings() > 0; })) << "a foreign entry was ignored without a word";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // several more reads of the same entry
    EXPECT_EQ(warnings(), 1) << "said on every read";
    EXPECT_EQ(Find(*ours, theirs->ServerId()), nullptr) << "its rooms are still ignored";
    // The registries are destroyed before the sink is taken out, so neither can be logging while
    // the list changes.
    theirs.reset();
    ours.reset();
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

TEST_F(Registry, AfterRedisRestartsEmptyTheLiveRoomsNamesAreHeldAgainAndNeverTakenTwice) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    spdlog::default_logger()->sinks().push_back(sink);
    // A server of its own, because restarting the shared one would wipe the data of other tests.
    auto redis = RedisServer::Own();
    ASSERT_TRUE(redis->Running()) << redis->Problem();
    auto a = Started(Settings(4001, 900, redis->Port()));
    auto b = Started(Settings(4002, 900, redis->Port()));
    for (const char* name : {"Duel", "Arena"}) {
        a->Claim(1, name);
        ASSERT_TRUE(Answer(*a).granted) << name;
    }
    // Kept to be compared after the restart: the same value must reappear, which shows that A
    // holds the name again and nobody else took it over.
    const std::string duelHold = Get(m_prefix + "room:Duel", redis->Port());
    ASSERT_FALSE(duelHold.empty());

    Plant(m_prefix + "marker", "planted before the restart", redis->Port());
    ASSERT_TRUE(redis->Restart()) << redis->Problem();
    // Proves that the restart really lost the data. Had Redis reloaded it, the old holds would
    // refuse B and the loop below would pass without testing anything.
    EXPECT_TRUE(Get(m_prefix + "marker", redis->Port()).empty()) << "not an empty Redis";
    // B asks for A's live rooms' names from the first moment on; none may ever be granted.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    std::uint64_t ticket = 10;
    // Runs for 2000 ms, more than two expiries, alternating the names: ticket 11 asks for "Arena",
    // 12 for "Duel". A refusal may mean taken or unavailable; both are fine here, and only a grant
    // fails the test.
    while (std::chrono::steady_clock::now() < end) {
        ++ticket;
        b->Claim(ticket, ticket % 2 == 0 ? "Duel" : "Arena");
        const ClaimAnswer answer = Answer(*b);
        ASSERT_FALSE(answer.granted) << answer.name << " taken twice after the restart";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Get(m_prefix + "room:Duel", redis->Port()), duelHold) << "A's name was not written again";
    EXPECT_FALSE(Get(m_prefix + "room:Arena", redis->Port()).empty());
    // Shows that the refusals above were not simply a registry that refuses everything after a
    // restart.
    b->Claim(100, "Fresh");
    EXPECT_TRUE(Answer(*b).granted) << "new names are served again once the others have written theirs";

    // Looks for one log line that holds both the level and the text, so the right words at another
    // level do not count.
    const auto said = [&](const char* level, const char* text) {
        for (const auto& line : sink->last_formatted()) {
            if (line.find(level) != std::string::npos && line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(said("[info]", "reachable again"));
    EXPECT_TRUE(said("[warning]", "restarted empty"));
    // As with any sink added by a test, the registries must be gone before it is removed from the
    // logger.
    a.reset();
    b.reset();
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

TEST_F(Registry, ANameHoldNoClusterMemberSignedKeepsNoNameFromOne) {
    auto a = Started(Settings(4001));
    auto b = Started(Settings(4002));
    a->Claim(1, "Duel");
    ASSERT_TRUE(Answer(*a).granted);
    const std::string hold = Get(m_prefix + "room:Duel");
    ASSERT_NE(hold, a->ServerId()) << "the hold is the bare server id, which anyone can write";
    RegistrySettings other = Settings(4003);
    other.clusterKey = "some-other-cluster-key-9876";
    auto foreign = Started(other);
    // Leaves a hold that is properly signed, but with the other cluster's key. Both servers use
    // the same prefix, so it sits exactly where B will look.
    foreign->Claim(2, "Foreign");
    ASSERT_TRUE(Answer(*foreign).granted);

    const struct {
        const char* name;
        std::string value;  // empty: left as the foreign server wrote it
    } cases[] = {
        {"Plain", a->ServerId()},
        {"Copied", hold},
        {"Garbage", std::string(40, '\x7f')},
        {"Foreign", ""},
    };
    std::uint64_t ticket = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.value.empty()) {
            Plant(m_prefix + "room:" + c.name, c.value);
        }
        b->Claim(++ticket, c.name);
        EXPECT_TRUE(Answer(*b).granted);
    }
    // The counterpart to the cases above: a registry that ignored all holds would pass the loop
    // but be caught here.
    b->Claim(++ticket, "Duel");
    EXPECT_FALSE(Answer(*b).granted) << "a member's own hold still counts";
}

// Real wall-clock time, which notices carry as their time of issue.
std::int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every server of the cluster gets each notice once, in order; notices no member signed, stale ones and
// tampered ones are not acted on. Another cluster's key on the same stream counts as unsigned.
TEST_F(Registry, NoticesReachEveryServerOnceAndOnlyTheClustersOwn) {
    auto a = Started(Settings(4001));
    auto b = Started(Settings(4002));
    // The announcer is no running server. Port 0, which Start refuses, is enough for
    // AnnounceNotice because it only puts a notice on the stream.
    RegistrySettings announcer = Settings(0);

    const auto notice = [](NoticeKind kind, std::string account, std::string reason, std::int64_t ends,
                           std::int64_t ageMs) {
        // The age is subtracted from the current time, so the stale case, at NoticeLifetimeMs +
        // 5000, was issued five seconds too long ago while its signature is good.
        return ModerationNotice{kind, std::move(account), std::move(reason), ends, UnixMs() - ageMs};
    };
    struct Case {
        const char* name;
        ModerationNotice notice;
        const char* key;
        // Marks the cases that servers must hand out; the expected number and order of notices are
        // derived from it below.
        bool acted;
    };
    const Case cases[] = {
        {"ban", notice(NoticeKind::Ban, "alice", "griefing", 1900000000, 0), Key, true},
        {"other key", notice(NoticeKind::Ban, "bob", "forged", 0, 0), "another-cluster-key-0123", false},
        {"stale", notice(NoticeKind::Kick, "carol", "old", 0, NoticeLifetimeMs + 5000), Key, false},
        {"kick", notice(NoticeKind::Kick, "dave", "afk", 0, 0), Key, true},
        {"unban", notice(NoticeKind::Unban, "alice", "", 0, 0), Key, true},
    };
    for (const auto& c : cases) {
        RegistrySettings s = announcer;
        s.clusterKey = c.key;
        // An empty answer means the notice was sent. That holds for the wrong key and the stale
        // one too, since refusing them is the reader's job.
        ASSERT_EQ(AnnounceNotice(s, c.notice), "") << c.name;
    }
    // A hand-made entry with a flipped byte of a signed notice.
    std::string tampered = SignNotice(notice(NoticeKind::Ban, "erin", "x", 0, 0), Key);
    // Picks a replacement that differs from the character in the middle: '0' becomes '1' and
    // anything else becomes '0', so the text is certain to change.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == '0' ? '1' : '0';
    redisContext* redis = redisConnect("127.0.0.1", RedisServer::Shared().Port());
    ASSERT_TRUE(redis != nullptr && redis->err == 0);
    const std::string stream = NoticeStreamKey(m_prefix);
    // Written straight to the stream, past AnnounceNotice, with Redis choosing the entry's id.
    freeReplyObject(redisCommand(redis, "XADD %b * n %b", stream.data(), stream.size(), tampered.data(),
                                 tampered.size()));
    redisFree(redis);

    // Both registries are checked in full, so a notice taken by one must not be used up for the
    // other.
    for (RedisRegistry* r : {a.get(), b.get()}) {
        std::vector<ModerationNotice> got;
        // Three is the number of cases marked as acted on: ban, kick and unban. The loop empties
        // the queue on each try, since several notices may arrive together.
        ASSERT_TRUE(WaitFor([&] {
            ModerationNotice n;
            while (r->PollNotice(n)) {
                got.push_back(n);
            }
            return got.size() >= 3;
        })) << got.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // room for a wrongly taken extra
        ModerationNotice extra;
        while (r->PollNotice(extra)) {
            got.push_back(extra);
        }
        std::vector<std::string> seen;
        for (const auto& c : cases) {
            if (c.acted) {
                seen.push_back(c.name);
            }
        }
        // Fatal on purpose: the loop below indexes got by k and would run past its end if notices
        // were missing.
        ASSERT_EQ(got.size(), seen.size());
        // i walks all cases and k only the received notices, so the pairs compared are 0 and 0, 3
        // and 1, 4 and 2. This checks the order as well as the contents.
        for (std::size_t i = 0, k = 0; i < std::size(cases); ++i) {
            if (!cases[i].acted) {
                continue;
            }
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(got[k].kind, cases[i].notice.kind);
            EXPECT_EQ(got[k].accountId, cases[i].notice.accountId);
            EXPECT_EQ(got[k].reason, cases[i].notice.reason);
            EXPECT_EQ(got[k].endsAtUnix, cases[i].notice.endsAtUnix);
            ++k;
        }
    }
}

TEST_F(Registry, StartSaysWhyItCannotRun) {
    RegistrySettings s = Settings(4001);
    s.redisPort = 1;  // nothing listens there
    RedisRegistry unreachable(s);
    EXPECT_NE(unreachable.Start().find("cannot reach Redis"), std::string::npos);

    const struct {
        const char* what;
        void (*change)(RegistrySettings&);
    } bad[] = {
        {"short key", [](RegistrySettings& r) { r.clusterKey = "short"; }},
        {"no address", [](RegistrySettings& r) { r.publicHost.clear(); }},
        {"no port", [](RegistrySettings& r) { r.publicPort = 0; }},
        {"expiry under the timeout", [](RegistrySettings& r) { r.expiryMs = r.timeoutMs; }},
    };
    for (const auto& b : bad) {
        RegistrySettings r = Settings(4001);
        b.change(r);
        // Each fault is checked twice, by the validation alone and through Start, so that Start
        // cannot skip the validation unnoticed.
        EXPECT_FALSE(ValidateRegistrySettings(r).empty()) << b.what;
        RedisRegistry registry(r);
        EXPECT_FALSE(registry.Start().empty()) << b.what;
    }
    // The unchanged settings pass, which shows that each refusal above came from the one field
    // that was altered.
    EXPECT_TRUE(ValidateRegistrySettings(Settings(4001)).empty());
}

}  // namespace
}  // namespace net::cluster
