// cluster_servers_test.cpp -- two real room servers over ENet sharing one real Redis: joins, random joins
// and creates across servers, names held once, new rooms placed on the lighter server, seats taken once.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>
#include <variant>

#include "net/client/session/client_session.h"
#include "net/cluster/seat.h"
#include "net/transport/enet_transport.h"
#include "tests/support/cluster_node.h"
#include "tests/support/cut_transport.h"
#include "tests/support/test_server.h"

namespace net::testing {
namespace {

using client::ClientSession;
using client::SessionEvent;
using client::SessionState;

// Declared ahead because Player's constructor hands it to the transport as its clock.
std::uint64_t NowMs();

// One client with its own network stack: a ClientSession over a CutTransport over ENet. Members
// are built in the order declared, and that order matters: the transport is given the link, and
// the session is given the transport, so both must exist before it and outlive it. On destruction
// the session goes first.
struct Player {
    explicit Player(std::string n)
        : name(std::move(n)),
          link(std::make_shared<LinkCut>()),
          transport(std::make_unique<EnetTransport>(), link, [] { return NowMs(); }),
          session(transport) {}
    std::string name;
    std::shared_ptr<LinkCut> link;  // a test may cut this player's network
    CutTransport transport;
    ClientSession session;
    // Filled by ClusterServers::Step and not cleared by it, so this is the player's whole history
    // since he was made.
    std::vector<SessionEvent> events;

    // Finds the newest event of type E by walking the history backwards; null if there was none.
    // The pointer leads into the events vector, so use it before the next Step or Wait, which may
    // append and move the storage. An old event still counts: waiting for a second failure this
    // way would succeed at once on the first.
    template <class E>
    const E* Last() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (const E* e = std::get_if<E>(&*it)) {
                return e;
            }
        }
        return nullptr;
    }
    // Looks at the list the session holds now, so it turns true only once the server's list has
    // reached this client; tests poll it through Wait.
    bool Lists(const std::string& room) const {
        for (const auto& r : session.RoomList()) {
            if (r.name == room) {
                return true;
            }
        }
        return false;
    }
};

// A steady clock, which never jumps back; the sessions and the cut transport are timed by it. Its
// zero point is arbitrary, so it cannot serve for the expiry of a seat.
std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Wall-clock time, used for seat expiry: a seat carries an absolute moment that has to mean the
// same to whoever signs it and whoever checks it.
std::int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Holds two servers and any number of players. A test calls StartNodes itself, since the placement
// margins differ from test to test, then adds players with Connect. The sessions move only while
// Step runs, which happens inside Wait, so a test that expects an answer has to wait for it.
class ClusterServers : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test reaches StartNodes
        // without Redis.
        if (!RedisServer::Shared().Running()) {
            GTEST_SKIP() << "no private Redis: " << RedisServer::Shared().Problem();
        }
        spdlog::set_level(spdlog::level::warn);
        // Both nodes are started with this one prefix, which is what makes them a single cluster.
        m_prefix = RedisServer::NewPrefix();
    }
    /// Each server's placement margin: how many players more than the lightest it takes before it places
    /// new rooms elsewhere.
    void StartNodes(std::uint32_t marginOne = 32, std::uint32_t marginTwo = 32) {
        for (auto* node : {&m_one, &m_two}) {
            server::ServerSettings s = TestServerSettings();
            s.cluster.placementMargin = node == &m_one ? marginOne : marginTwo;
            const std::string problem = node->Start(m_prefix, s);
            ASSERT_TRUE(problem.empty()) << problem;
        }
        // Each sees the other before the test goes on.
        ASSERT_TRUE(Wait([&] {
            // A view lists the other servers, not the server itself, so with two nodes a complete
            // view has size 1.
            return m_one.Registry().View()->servers.size() == 1 &&
                   m_two.Registry().View()->servers.size() == 1;
        }));
    }
    // Adds a player and signs him in on the given node. With lobby false he stops at Connected: he
    // counts as a player on that server but asks for no room list. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    Player& Connect(const std::string& name, ClusterNode& node, bool lobby = true) {
        // Held by pointer so that the references handed out stay good when the vector grows.
        m_players.push_back(std::make_unique<Player>(name));
        Player& p = *m_players.back();
        EXPECT_TRUE(p.session.Connect("127.0.0.1", node.Port(), {name, TestToken(name)}, name));
        EXPECT_TRUE(Wait([&] { return p.session.State() == SessionState::Connected; })) << name;
        if (lobby) {
            p.session.JoinLobby(Lobby);
            EXPECT_TRUE(Wait([&] { return p.session.State() == SessionState::InLobby; })) << name;
        }
        return p;
    }
    // Services every player, not just the one being waited for, so the others keep their
    // connections alive and hear of joins too. The events are drained right after, and the short
    // sleep gives the servers time to run.
    void Step() {
        for (auto& p : m_players) {
            p->session.Service(NowMs());
            SessionEvent e;
            while (p->session.PollEvent(e)) {
                p->events.push_back(std::move(e));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Tests the condition before the first Step, so one that already holds returns at once, and
    // tests it again after each Step until the time is up.
    template <class Pred>
    bool Wait(Pred pred, int ms = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            Step();
        }
        return true;
    }
    /// Waits for the answer to a join or create; the session reads as joining until it comes.
    bool Joined(Player& p) {
        // Call this straight after a request that should succeed. The state is sampled between
        // Steps, and anything but Joining or InRoom is recorded as a failure, so a redirect that
        // showed Connected or Disconnected on the way would be caught. A refused join, which falls
        // back to InLobby, trips it as well; refusals are awaited through Last instead.
        bool leftJoining = false;
        const bool answered = Wait([&] {
            const auto state = p.session.State();
            if (state != SessionState::Joining && state != SessionState::InRoom) {
                leftJoining = true;
            }
            return state != SessionState::Joining;
        });
        EXPECT_FALSE(leftJoining);
        return answered && p.session.InRoom();
    }

    std::string m_prefix;
    ClusterNode m_one;
    ClusterNode m_two;
    // Declared after the nodes so that the players are destroyed first, while their servers still
    // exist.
    std::vector<std::unique_ptr<Player>> m_players;
};

TEST_F(ClusterServers, JoinByNameIsSentToTheHolderWhereThePasswordIsCheckedAgain) {
    StartNodes();
    Player& a = Connect("alice", m_one);
    Player& b = Connect("bob", m_two);
    ASSERT_TRUE(a.session.CreateRoom("Duel", GameRoomOptions(), "digest-1"));
    ASSERT_TRUE(Joined(a));
    ASSERT_TRUE(Wait([&] { return b.Lists("Duel"); })) << "B's lobby never listed A's room";
    EXPECT_TRUE(b.session.RoomList()[0].hasPassword);

    // Refused by the server B is on, without moving him.
    ASSERT_TRUE(b.session.JoinRoom("Duel", "digest-2"));
    ASSERT_TRUE(Wait([&] { return b.Last<client::JoinFailedEvent>() != nullptr; }));
    EXPECT_EQ(b.Last<client::JoinFailedEvent>()->code, ErrorCode::WrongPassword);
    EXPECT_EQ(b.session.State(), SessionState::InLobby);
    // Still one peer here: the refusal came without a redirect.
    EXPECT_EQ(m_two.Host().PeerCount(), 1u);

    ASSERT_TRUE(b.session.JoinRoom("Duel", "digest-1"));
    ASSERT_TRUE(Joined(b));
    EXPECT_EQ(b.session.Room().name, "Duel");
    EXPECT_EQ(b.session.Players().size(), 2u);
    EXPECT_EQ(b.session.UserId(), "bob");
    // Alice and Bob: his connection now ends at the server that holds the room.
    EXPECT_EQ(m_one.Host().PeerCount(), 2u);
    EXPECT_TRUE(Wait([&] { return m_two.Host().PeerCount() == 0; })) << "B left the server that sent him";
    EXPECT_TRUE(Wait([&] { return a.session.Players().size() == 2; }));
    // The caller saw one join: no second connect, no disconnect.
    std::size_t connects = 0;
    // The history begins with his sign-in on server 2, which accounts for the one ConnectedEvent;
    // the move to server 1 must add none.
    for (const auto& e : b.events) {
        connects += std::holds_alternative<client::ConnectedEvent>(e) ? 1 : 0;
        EXPECT_FALSE(std::holds_alternative<client::DisconnectedEvent>(e));
    }
    EXPECT_EQ(connects, 1u);

    // A dropped connection is taken back on the room's server, with the account's token (the seat that
    // brought him was taken once).
    b.link->since = NowMs();
    b.link->cut = true;
    ASSERT_TRUE(Wait([&] { return b.session.Reconnecting(); })) << "the cut was never noticed";
    // Restored only once the session has seen the loss; a shorter cut might pass unnoticed and
    // test nothing.
    b.link->cut = false;
    // Given 15 s, three times the usual wait, as the session has to connect and sign in again
    // first.
    ASSERT_TRUE(Wait([&] { return b.session.InRoom() && !b.session.Reconnecting(); }, 15000))
        << "the place on the room's server was not taken back";
    EXPECT_EQ(b.session.Room().name, "Duel");
    // Two players and two peers: he got his old place back instead of becoming a third player, and
    // his dead connection is gone.
    EXPECT_TRUE(Wait([&] { return a.session.Players().size() == 2 && m_one.Host().PeerCount() == 2; }));

    // A room that exists nowhere is refused as before.
    Player& c = Connect("carol", m_two);
    ASSERT_TRUE(c.session.JoinRoom("Nowhere"));
    ASSERT_TRUE(Wait([&] { return c.Last<client::JoinFailedEvent>() != nullptr; }));
    EXPECT_EQ(c.Last<client::JoinFailedEvent>()->code, ErrorCode::GameDoesNotExist);
}

TEST_F(ClusterServers, RandomJoinAndJoinOrCreateWorkAcrossServers) {
    StartNodes();
    Player& a = Connect("alice", m_one);
    ASSERT_TRUE(a.session.CreateRoom("Open", GameRoomOptions(), ""));
    ASSERT_TRUE(Joined(a));
    Player& b = Connect("bob", m_two);
    ASSERT_TRUE(Wait([&] { return b.Lists("Open"); }));

    // Server 2 holds no room itself, so the only one a random join can find is on server 1. The
    // wait above made sure server 2 knows of it.
    ASSERT_TRUE(b.session.JoinRandomRoom());
    ASSERT_TRUE(Joined(b));
    EXPECT_EQ(b.session.Room().name, "Open");

    Player& c = Connect("carol", m_two);
    ASSERT_TRUE(c.session.JoinOrCreateRoom("Open", GameRoomOptions()));
    ASSERT_TRUE(Joined(c));
    EXPECT_EQ(c.session.Players().size(), 3u);
    // Still one room: the request joined the existing one, and no second "Open" was created.
    EXPECT_EQ(m_one.Host().RoomCount(), 1u);

    // Nothing to join anywhere: created where the player is.
    Player& d = Connect("dave", m_two);
    ASSERT_TRUE(d.session.JoinOrCreateRoom("Fresh", GameRoomOptions()));
    ASSERT_TRUE(Joined(d));
    EXPECT_NE(d.Last<client::CreatedRoomEvent>(), nullptr);
    // Bob and Carol have moved to server 1, so server 2 is the lighter one and has no cause to
    // send Dave's room away.
    EXPECT_EQ(m_two.Host().RoomCount(), 1u);
    Player& e = Connect("erin", m_one);
    ASSERT_TRUE(Wait([&] { return e.Lists("Fresh") && e.Lists("Open"); }));
}

TEST_F(ClusterServers, ARoomNameIsTakenOnceAcrossTheCluster) {
    StartNodes();
    Player& a = Connect("alice", m_one);
    Player& b = Connect("bob", m_two);
    ASSERT_TRUE(a.session.CreateRoom("Taken", GameRoomOptions(), ""));
    ASSERT_TRUE(Joined(a));
    ASSERT_TRUE(b.session.CreateRoom("Taken", GameRoomOptions(), ""));
    ASSERT_TRUE(Wait([&] { return b.Last<client::CreateFailedEvent>() != nullptr; }));
    EXPECT_EQ(b.Last<client::CreateFailedEvent>()->code, ErrorCode::GameNameTaken);
    // The refused create must leave no empty room behind.
    EXPECT_EQ(m_two.Host().RoomCount(), 0u);

    // Asked at the same moment on both servers, before either list knows: one room.
    Player& c = Connect("carol", m_one);
    Player& d = Connect("dave", m_two);
    // No Step runs between the two requests, so neither player has seen an answer when the other
    // asks.
    ASSERT_TRUE(c.session.CreateRoom("Same", GameRoomOptions(), ""));
    ASSERT_TRUE(d.session.CreateRoom("Same", GameRoomOptions(), ""));
    ASSERT_TRUE(Wait([&] {
        return c.session.State() != SessionState::Joining && d.session.State() != SessionState::Joining;
    }));
    // Exactly one of them got the room. Which one is left open, so the rooms are summed over both
    // servers: "Taken" plus one "Same" makes 2.
    EXPECT_NE(c.session.InRoom(), d.session.InRoom());
    EXPECT_EQ(m_one.Host().RoomCount() + m_two.Host().RoomCount(), 2u);
}

TEST_F(ClusterServers, ANewRoomGoesToTheLighterServer) {
    // Server 1 holds idle and alice, server 2 only probe. With margin 0, 2 players against 1 is
    // already too many, so alice's room goes to server 2; without idle it would be a tie at 1. The
    // margin of 1000 keeps "Probe" on server 2.
    StartNodes(/*marginOne=*/0, /*marginTwo=*/1000);
    Connect("idle", m_one, false);
    Player& a = Connect("alice", m_one);
    // Server 1 knows server 2 (and its one player) once its lobby lists server 2's room.
    Player& probe = Connect("probe", m_two);
    ASSERT_TRUE(probe.session.CreateRoom("Probe", GameRoomOptions(), ""));
    ASSERT_TRUE(Joined(probe));
    ASSERT_TRUE(Wait([&] { return a.Lists("Probe"); }));
    ASSERT_TRUE(a.session.CreateRoom("", GameRoomOptions(), ""));
    ASSERT_TRUE(Joined(a));
    EXPECT_EQ(m_two.Host().RoomCount(), 2u);
    EXPECT_EQ(m_one.Host().RoomCount(), 0u);
    EXPECT_TRUE(a.session.Room().name.starts_with("Room-"));
    // Although she was moved to another server, the caller is still told that the room was
    // created.
    EXPECT_NE(a.Last<client::CreatedRoomEvent>(), nullptr);
}

TEST_F(ClusterServers, ADrainingServerSendsNewRoomsToTheOtherAndGetsNoneFromIt) {
    // Left alone, server 1 keeps its own rooms and server 2 places its rooms on the lighter server 1.
    StartNodes(/*marginOne=*/1000, /*marginTwo=*/0);
    Player& a = Connect("alice", m_one);
    Connect("idle", m_two, false);
    Player& b = Connect("bob", m_two);
    // The registry tells the other server, the host tells the connected players; the two waits
    // below check one each.
    m_one.Registry().SetDraining();
    m_one.Host().BeginDrain(60);
    ASSERT_TRUE(Wait([&] { return a.Last<client::ServerNoticeEvent>() != nullptr; }));
    EXPECT_EQ(a.Last<client::ServerNoticeEvent>()->secondsLeft, 60u);
    // This must be seen before Bob creates his room: server 2 has margin 0 and more players, so on
    // an older view it would still choose server 1.
    ASSERT_TRUE(Wait([&] {
        const auto view = m_two.Registry().View();
        return view->servers.size() == 1 && view->servers[0].capacity == 0;
    })) << "the draining server still offers room for players";

    // A create on the draining server goes to the other one, whatever the margin.
    ASSERT_TRUE(a.session.CreateRoom("Moved", GameRoomOptions(), ""));
    ASSERT_TRUE(Joined(a));
    EXPECT_EQ(a.session.Room().name, "Moved");
    EXPECT_EQ(m_two.Host().RoomCount(), 1u);
    EXPECT_EQ(m_one.Host().RoomCount(), 0u);
    // The other server no longer places rooms on it, lighter as it is.
    ASSERT_TRUE(b.session.CreateRoom("Kept", GameRoomOptions(), ""));
    ASSERT_TRUE(Joined(b));
    // By now server 2 has idle, bob and alice against nobody on server 1, and "Kept" still stays
    // beside "Moved".
    EXPECT_EQ(m_two.Host().RoomCount(), 2u);
    EXPECT_EQ(m_one.Host().RoomCount(), 0u);
}

TEST_F(ClusterServers, ASeatIsTakenOnceByItsPlayerOnItsServer) {
    StartNodes();
    const std::string one = m_one.Registry().ServerId();
    const std::string two = m_two.Registry().ServerId();
    const std::int64_t later = UnixMs() + 10000;
    // The seat names its kind, server, player, room and expiry, and is signed with the cluster
    // key. The cases below each get one of these wrong, apart from the repeated seat.
    const std::string good =
        cluster::SignSeat(cluster::SeatKind::Join, one, "bob", "Duel", later, TestClusterKey);
    struct Case {
        const char* what;
        std::string user;
        std::string seat;
        bool accepted;
    };
    // The order matters: the second case is refused because the first has used up the same seat.
    const Case cases[] = {
        {"the seat", "bob", good, true},
        {"the same seat again", "bob", good, false},
        {"another player's seat", "mallory",
         cluster::SignSeat(cluster::SeatKind::Join, one, "bob", "Duel", later, TestClusterKey), false},
        {"a seat for the other server", "bob",
         cluster::SignSeat(cluster::SeatKind::Join, two, "bob", "Duel", later, TestClusterKey), false},
        {"an expired seat", "bob",
         cluster::SignSeat(cluster::SeatKind::Join, one, "bob", "Duel", UnixMs() - 1, TestClusterKey), false},
        {"a seat signed with another key", "bob",
         cluster::SignSeat(cluster::SeatKind::Join, one, "bob", "Duel", later, "not-the-cluster-key-000"),
         false},
    };
    for (const auto& c : cases) {
        m_players.push_back(std::make_unique<Player>(c.user));
        Player& p = *m_players.back();
        // The seat goes in where a player otherwise presents his account token.
        ASSERT_TRUE(p.session.Connect("127.0.0.1", m_one.Port(), {c.user, c.seat}, c.user));
        // Either outcome ends the wait, so a refusal is seen at once and not by running out of
        // time.
        ASSERT_TRUE(Wait([&] {
            return p.session.State() == SessionState::Connected ||
                   p.session.State() == SessionState::Disconnected;
        })) << c.what;
        EXPECT_EQ(p.session.State() == SessionState::Connected, c.accepted) << c.what;
        // He stays in m_players, so the Steps of later cases go on servicing his session.
        p.session.Disconnect();
    }
}

TEST_F(ClusterServers, APlayerSentOnWithASeatIsServedWhereHeArrivesNeverSentOnAgain) {
    StartNodes();
    Player& a = Connect("alice", m_two);
    ASSERT_TRUE(a.session.CreateRoom("Elsewhere", GameRoomOptions(), ""));
    ASSERT_TRUE(Joined(a));

    // A seat for server 1 and a room that lives on server 2 (it moved, or the sender's list was stale):
    // refused there, not bounced on.
    const std::string seat = cluster::SignSeat(cluster::SeatKind::Join, m_one.Registry().ServerId(), "bob",
                                               "Elsewhere", UnixMs() + 10000, TestClusterKey);
    // Built by hand because Connect would sign him in with an account token, and the test needs
    // him to arrive with the seat.
    m_players.push_back(std::make_unique<Player>("bob"));
    Player& b = *m_players.back();
    ASSERT_TRUE(b.session.Connect("127.0.0.1", m_one.Port(), {"bob", seat}, "bob"));
    ASSERT_TRUE(Wait([&] { return b.session.State() == SessionState::Connected; }));
    ASSERT_TRUE(b.session.JoinLobby(Lobby));
    // Server 1 must know where the room is before he asks; otherwise the refusal would only show
    // that it had not heard of it yet. Entering the lobby does not use up the seat's one
    // operation.
    ASSERT_TRUE(Wait([&] { return b.Lists("Elsewhere"); })) << "server 1 never listed the room";
    ASSERT_TRUE(b.session.JoinRoom("Elsewhere"));
    ASSERT_TRUE(Wait([&] { return b.Last<client::JoinFailedEvent>() != nullptr; }));
    EXPECT_EQ(b.Last<client::JoinFailedEvent>()->code, ErrorCode::GameDoesNotExist);
    // Only alice is connected to server 2.
    EXPECT_EQ(m_two.Host().PeerCount(), 1u) << "sent on a second time";

    // The seat covered one operation; after it he is a player like any other and may be sent on.
    ASSERT_TRUE(b.session.JoinRoom("Elsewhere"));
    // The same request as before now succeeds. Joined goes by the session's state, so the earlier
    // JoinFailedEvent still in his history does not disturb it.
    ASSERT_TRUE(Joined(b));
    EXPECT_EQ(b.session.Players().size(), 2u);
}

}  // namespace
}  // namespace net::testing
