// room_limits_test.cpp -- limits that must not become the attack: lobbies, answers larger than a packet,
// password guessing.
#include "tests/support/room_fixture.h"

namespace net::testing {
namespace {

using namespace net::client;

class RoomLimits : public RoomFixture {
protected:
    /// A signed-in client outside any lobby.
    TestClient& SignIn(const std::string& username) {
        TestClient& c = NewClient(username);
        Connect(c, username, TestToken(username));
        EXPECT_TRUE(WaitFor<ConnectedEvent>(c)) << username;
        return c;
    }
    /// Whether c gets into lobby (true) or is sent away (false).
    bool EnterLobby(TestClient& c, const std::string& lobby) {
        const std::size_t lists = c.Count<RoomListEvent>();
        EXPECT_TRUE(c->JoinLobby(lobby));
        StepUntil([&] { return c.Count<RoomListEvent>() > lists || c.Count<DisconnectedEvent>() > 0; });
        return c.Count<RoomListEvent>() > lists;
    }
    /// Whether c gets into room with digest.
    bool Attempt(TestClient& c, const std::string& room, const std::string& digest) {
        const std::size_t joined = c.Count<JoinedRoomEvent>();
        const std::size_t failed = c.Count<JoinFailedEvent>();
        EXPECT_TRUE(c->JoinRoom(room, digest));
        StepUntil([&] { return c.Count<JoinedRoomEvent>() > joined || c.Count<JoinFailedEvent>() > failed; });
        return c.Count<JoinedRoomEvent>() > joined;
    }
};

TEST_P(RoomLimits, JunkLobbiesAreFreedAndNeverKeepAnyoneOutOfTheDefaultLobby) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxLobbies = 4;
    settings.limits.maxLobbiesPerConnection = 3;
    settings.openLobbies = {Lobby};
    StartServer(settings);

    // Sixteen junk names from one connection: past its own bound it goes, and the lobbies it left are gone.
    TestClient& m = SignIn("mallory");
    std::vector<std::uint8_t> joins;
    for (int i = 0; i < 16; ++i) {
        AppendMessage(joins, JoinLobbyMessage{"junk-" + std::to_string(i)});
    }
    ASSERT_TRUE(m->SendRaw(Channel::Reliable, joins));
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(m));
    EXPECT_EQ(m.Last<DisconnectedEvent>()->cause, DisconnectReason::LimitExceeded);
    Settle();
    EXPECT_EQ(m_server->LobbyCount(), 0u);

    // Four connections each keep a junk lobby: the server's bound is full, a fifth junk name is refused...
    std::vector<TestClient*> squatters;
    for (int i = 0; i < 4; ++i) {
        TestClient& s = SignIn("squatter" + std::to_string(i));
        ASSERT_TRUE(EnterLobby(s, "squat-" + std::to_string(i)));
        squatters.push_back(&s);
    }
    TestClient& late = SignIn("late");
    EXPECT_FALSE(EnterLobby(late, "squat-late"));
    // ...but the default lobby and the game's lobby still take everyone, and so does a lobby that exists.
    TestClient& b = SignIn("bob");
    EXPECT_TRUE(EnterLobby(b, Lobby));
    TestClient& c = SignIn("carol");
    EXPECT_TRUE(EnterLobby(c, ""));
    TestClient& d = SignIn("dave");
    EXPECT_TRUE(EnterLobby(d, "squat-0"));
    CreateRoom(b, "room");
    TestClient& e = SignIn("erin");
    EXPECT_TRUE(EnterLobby(e, Lobby));
    JoinRoom(e, "room");

    // Lobbies nobody is in go, so their names hold nothing.
    for (TestClient* s : squatters) {
        ASSERT_TRUE((*s)->LeaveLobby());
    }
    ASSERT_TRUE(d->LeaveLobby());
    Settle();
    EXPECT_EQ(m_server->LobbyCount(), 1u);  // carol's default lobby; bob and erin are in a room
    TestClient& f = SignIn("frank");
    EXPECT_TRUE(EnterLobby(f, "squat-new"));
    for (TestClient* x : {&b, &c, &d, &e, &f}) {
        EXPECT_EQ(x->Count<DisconnectedEvent>(), 0u) << x->name;
    }
}

/// A room-list entry of about `bytes` listed bytes.
RoomOptions WideListedOptions(std::size_t bytes) {
    RoomOptions o = GameRoomOptions();
    o.properties.Set("C0", std::string(bytes, 'c'));
    return o;
}

TEST_P(RoomLimits, RoomListsLargerThanAPacketArriveWhole) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxListedPropertyBytes = 2048;
    StartServer(settings);
    // 40 rooms of ~1.9 KB listed properties: a list of ~76 KB, past the 64 KB a packet may carry.
    constexpr int Rooms = 40;
    for (int i = 0; i < Rooms; ++i) {
        TestClient& owner = Join("owner" + std::to_string(i));
        CreateRoom(owner, "room-" + std::to_string(i), WideListedOptions(1900));
    }
    TestClient& b = Join("bob");
    const RoomListEvent* list = b.Last<RoomListEvent>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rooms.size(), static_cast<std::size_t>(Rooms));
    for (int i = 0; i < Rooms; ++i) {
        EXPECT_EQ(list->rooms[static_cast<std::size_t>(i)].name, "room-" + std::to_string(i));
        const Value* c0 = list->rooms[static_cast<std::size_t>(i)].listedProperties.Find("C0");
        ASSERT_NE(c0, nullptr);
        EXPECT_EQ(c0->As<std::string>()->size(), 1900u);
    }
    // A change reaches the members as one whole list again, not as a fragment of one.
    TestClient& late = Join("late");
    CreateRoom(late, "room-late", WideListedOptions(1900));
    ASSERT_TRUE(StepUntil([&] { return b.Last<RoomListEvent>()->rooms.size() == Rooms + 1; }));
    Settle();
    for (const auto& e : b.All<RoomListEvent>()) {
        EXPECT_GE(e.rooms.size(), static_cast<std::size_t>(Rooms));
    }
    EXPECT_EQ(b.Count<DisconnectedEvent>(), 0u);
}

TEST_P(RoomLimits, AJoinerOfARoomWhoseStateIsLargerThanAPacketGetsItWhole) {
    server::ServerSettings settings = DefaultSettings();
    StartServer(settings);
    // Nine members with 7.9 KB of properties each: the room's state is ~71 KB.
    constexpr int Members = 9;
    std::vector<TestClient*> members;
    for (int i = 0; i < Members; ++i) {
        TestClient& m = Join("member" + std::to_string(i));
        TextTable props;
        props.Set("bio", std::string(3950, static_cast<char>('a' + i)));
        props.Set("log", std::string(3950, static_cast<char>('A' + i)));
        ASSERT_TRUE(m->SetPlayerProperties(props));
        if (i == 0) {
            CreateRoom(m, "big", GameRoomOptions(16));
        } else {
            JoinRoom(m, "big");
        }
        members.push_back(&m);
    }
    Settle();
    TestClient& j = Join("joiner");
    JoinRoom(j, "big");
    ASSERT_EQ(j->Players().size(), static_cast<std::size_t>(Members + 1));
    for (int i = 0; i < Members; ++i) {
        const TextTable& props = j->Players()[static_cast<std::size_t>(i)].properties;
        ASSERT_NE(props.Find("bio"), nullptr) << i;
        ASSERT_NE(props.Find("log"), nullptr) << i;
        EXPECT_EQ(*props.Find("bio")->As<std::string>(), std::string(3950, static_cast<char>('a' + i)));
        EXPECT_EQ(*props.Find("log")->As<std::string>(), std::string(3950, static_cast<char>('A' + i)));
    }
    EXPECT_EQ(j->LocalActor(), Members + 1);
    // And he is in the room for real: what he says is heard.
    ASSERT_TRUE(j->SendRpc(1, "DisplayMessageRPC", {"hello"}, RpcTarget::Others));
    ASSERT_TRUE(WaitFor<RpcEvent>(*members[0]));
    EXPECT_EQ(members[0]->Last<RpcEvent>()->sender, Members + 1);
    EXPECT_EQ(j.Count<DisconnectedEvent>(), 0u);
}

TEST_P(RoomLimits, APacketTheTransportRefusesEndsItsReceiversConnection) {
    if (GetParam() != TransportKind::Memory) {
        GTEST_SKIP() << "the memory network's packet bound, with every change arriving in one step";
    }
    StartServer(DefaultSettings());
    constexpr int Members = 4;
    std::vector<TestClient*> members;
    for (int i = 0; i < Members; ++i) {
        TestClient& m = Join("member" + std::to_string(i));
        if (i == 0) {
            CreateRoom(m, "room");
        } else {
            JoinRoom(m, "room");
        }
        members.push_back(&m);
    }
    Settle();
    // Each table travels on its own, but three of them in one step make a 19 KB batch for every member,
    // past the 16 KB the network now carries.
    m_host.Network()->SetMaxPacketBytes(16 * 1024);
    for (int i = 1; i < Members; ++i) {
        TextTable props;
        props.Set("bio", std::string(3000, static_cast<char>('a' + i)));
        props.Set("log", std::string(3000, static_cast<char>('A' + i)));
        ASSERT_TRUE((*members[static_cast<std::size_t>(i)])->SetPlayerProperties(props));
    }
    Settle();
    // Whoever did not get what the server sent him is sent away; nobody stays with a room he half knows.
    std::size_t sentAway = 0;
    for (TestClient* m : members) {
        if (m->Count<DisconnectedEvent>() > 0) {
            ++sentAway;
            continue;
        }
        for (int i = 1; i < Members; ++i) {
            const Player* p = (*m)->FindPlayer(i + 1);
            ASSERT_NE(p, nullptr) << m->name;
            EXPECT_NE(p->properties.Find("bio"), nullptr) << m->name << " lacks the table of actor " << i + 1;
        }
    }
    EXPECT_GT(sentAway, 0u);
}

TEST_P(RoomLimits, PasswordGuessingIsLimitedPerGuesserNeverByRefusingTheRightPasswordToOthers) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxWrongPasswordsPerAccount = 3;
    settings.limits.maxWrongPasswordsPerAddress = 1000;  // ENet: every client here is 127.0.0.1
    settings.limits.wrongPasswordWindowMs = 1000;
    StartServer(settings);
    TestClient& a = Join("alice");
    CreateRoom(a, "vault", GameRoomOptions(16), "right-digest");
    // Thirty guessers, each at his bound: ninety wrong passwords in the room's window.
    for (int g = 0; g < 30; ++g) {
        TestClient& m = Join("guesser" + std::to_string(g));
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(Attempt(m, "vault", "guess-" + std::to_string(i)));
        }
        if (g == 0) {
            // Past his bound a guesser learns nothing, not even from the right one.
            EXPECT_FALSE(Attempt(m, "vault", "right-digest"));
            EXPECT_EQ(m.Last<JoinFailedEvent>()->code, ErrorCode::WrongPassword);
            // The bound is his account's, not his connection's.
            TestClient& again = Join("guesser0");
            EXPECT_FALSE(Attempt(again, "vault", "right-digest"));
        }
    }
    // Friends with the password get in all the same.
    for (int f = 0; f < 5; ++f) {
        TestClient& friendly = Join("friend" + std::to_string(f));
        EXPECT_TRUE(Attempt(friendly, "vault", "right-digest")) << f;
    }
    // The window over, the last guesser's bound is lifted.
    const std::uint64_t until = Now() + 1100;
    StepUntil([&] { return Now() >= until; }, 100000);
    TestClient& again = Join("guesser29");
    EXPECT_TRUE(Attempt(again, "vault", "right-digest"));
    EXPECT_EQ(a->Players().size(), 7u);
}

TEST_P(RoomLimits, PasswordGuessingIsLimitedPerAddressAcrossAccounts) {
    if (GetParam() == TransportKind::Enet) {
        GTEST_SKIP() << "every ENet client of the tests has one address";
    }
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxWrongPasswordsPerAccount = 100;
    settings.limits.maxWrongPasswordsPerAddress = 4;
    StartServer(settings);
    TestClient& a = Join("alice");
    CreateRoom(a, "vault", GameRoomOptions(16), "right-digest");
    const auto from = [&](const std::string& name, const std::string& address) -> TestClient& {
        TestClient& c = NewClient(name);
        static_cast<MemoryTransport&>(*c.transport).SetAddress(address);
        Connect(c, name, TestToken(name));
        EXPECT_TRUE(WaitFor<ConnectedEvent>(c));
        return c;
    };
    TestClient& m1 = from("mallory1", "10.9.9.9");
    TestClient& m2 = from("mallory2", "10.9.9.9");
    EXPECT_FALSE(Attempt(m1, "vault", "guess-1"));
    EXPECT_FALSE(Attempt(m1, "vault", "guess-2"));
    EXPECT_FALSE(Attempt(m2, "vault", "guess-3"));
    EXPECT_FALSE(Attempt(m2, "vault", "guess-4"));
    TestClient& m3 = from("mallory3", "10.9.9.9");
    EXPECT_FALSE(Attempt(m3, "vault", "right-digest"));  // his address has used its guesses
    TestClient& b = from("bob", "10.1.1.1");
    EXPECT_TRUE(Attempt(b, "vault", "right-digest"));
}

TEST_P(RoomLimits, AFlippedListedKeyReachesTheLobbyAsOneChangedEntryPerInterval) {
    server::ServerSettings settings = DefaultSettings();
    StartServer(settings);
    RoomOptions options;
    options.lobbyListedKeys = {"blob", "flag"};
    options.properties.Set("blob", Value(std::string(400, 'x')));
    constexpr int Rooms = 24;
    std::vector<TestClient*> hosts;
    for (int i = 0; i < Rooms; ++i) {
        TestClient& h = Join("host" + std::to_string(i));
        CreateRoom(h, "room-" + std::to_string(i), options);
        hosts.push_back(&h);
    }
    std::vector<TestClient*> watchers;
    for (int i = 0; i < 10; ++i) {
        watchers.push_back(&Join("watcher" + std::to_string(i)));
    }
    StepFrames(static_cast<int>(settings.limits.roomListIntervalMs) + 50);
    Settle();
    ASSERT_EQ((*watchers[0])->RoomList().size(), std::size_t{Rooms});
    RoomListEntry entry = (*watchers[0])->RoomList().front();
    MeasureStream measure;
    ASSERT_TRUE(entry.Serialize(measure));
    const std::size_t entryBytes = measure.Size();

    // The master flips one listed key a hundred times a second for a second.
    const std::uint64_t bytesBefore = m_server->Stats().bytesOut;
    const std::uint64_t start = Now();
    bool flag = false;
    while (Now() - start < 1000) {
        flag = !flag;
        TextTable change;
        change.Set("flag", Value(flag));
        ASSERT_TRUE((*hosts[0])->SetRoomProperties(change));
        StepFrames(10);
    }
    StepFrames(static_cast<int>(settings.limits.roomListIntervalMs) + 50);
    Settle();
    const std::uint64_t bytes = m_server->Stats().bytesOut - bytesBefore;
    // Each interval each watcher gets the one changed entry (and the master his own changes).
    const std::uint64_t intervals = 1000 / settings.limits.roomListIntervalMs + 2;
    const std::uint64_t bound = watchers.size() * intervals * (entryBytes + 64) + 100 * 64;
    EXPECT_LT(bytes, bound) << bytes << " B sent for entries of " << entryBytes << " B";

    // The changes leave every watcher with the list as it is: the last flip, a room gone, a room new.
    ASSERT_TRUE((*hosts[1])->LeaveRoom());
    ASSERT_TRUE(WaitFor<LeftRoomEvent>(*hosts[1]));
    CreateRoom(*hosts[1], "room-new", options);
    StepFrames(static_cast<int>(settings.limits.roomListIntervalMs) + 50);
    Settle();
    for (TestClient* w : watchers) {
        SCOPED_TRACE(w->name);
        const auto& list = (*w)->RoomList();
        ASSERT_EQ(list.size(), std::size_t{Rooms});
        const auto named = [&](const std::string& name) {
            return std::find_if(list.begin(), list.end(),
                                [&](const RoomListEntry& e) { return e.name == name; });
        };
        ASSERT_NE(named("room-0"), list.end());
        const Value* shown = named("room-0")->listedProperties.Find("flag");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(*shown, Value(flag));
        EXPECT_EQ(named("room-1"), list.end());
        EXPECT_NE(named("room-new"), list.end());
    }
}

TEST_P(RoomLimits, ARoomSeenOnlyByALateJoinerIsStillTakenOffHisList) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.roomListIntervalMs = 500;
    StartServer(settings);
    TestClient& w = Join("watcher");
    TestClient& h = Join("host");
    CreateRoom(h, "first");
    // The lobby's list goes out with "first": every member has it.
    ASSERT_TRUE(StepUntil([&] { return w->RoomList().size() == 1; }, 5000));
    // Inside the next interval a room comes and goes; only a late joiner's own list showed it.
    TestClient& g = Join("guest");
    CreateRoom(g, "brief");
    TestClient& late = Join("late");
    ASSERT_EQ(late->RoomList().size(), 2u);
    ASSERT_TRUE(g->LeaveRoom());
    ASSERT_TRUE(WaitFor<LeftRoomEvent>(g));
    StepUntil([&] { return late->RoomList().size() == 1; }, 5000);
    Settle();
    for (TestClient* c : {&w, &late}) {
        SCOPED_TRACE(c->name);
        ASSERT_EQ((*c)->RoomList().size(), 1u);
        EXPECT_EQ((*c)->RoomList().front().name, "first");
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomLimits,
                         ::testing::Values(TransportKind::Memory, TransportKind::LossyMemory,
                                           TransportKind::Enet),
                         TransportName);

}  // namespace
}  // namespace net::testing
