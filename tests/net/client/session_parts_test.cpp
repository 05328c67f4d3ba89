// session_parts_test.cpp -- how the client session puts room lists and room states in parts back together,
// and which parts a server of any behaviour cannot make it take.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/scripted_server.h"

namespace net::testing {
namespace {

using namespace net::client;

RoomListMessage ListPart(std::string lobby, std::vector<std::string> names, bool more) {
    RoomListMessage m;
    m.lobby = std::move(lobby);
    for (auto& n : names) {
        m.rooms.emplace_back().name = std::move(n);
    }
    m.more = more;
    return m;
}

std::vector<PlayerInfo> Players(std::initializer_list<std::int32_t> actors) {
    std::vector<PlayerInfo> players;
    for (std::int32_t a : actors) {
        PlayerInfo& p = players.emplace_back();
        p.actor = a;
        p.nickname = "p" + std::to_string(a);
    }
    return players;
}

JoinedRoomMessage Joined(std::initializer_list<std::int32_t> actors, std::uint32_t parts) {
    JoinedRoomMessage m;
    m.room.name = "room";
    m.room.players = Players(actors);
    m.room.localActor = 1;
    m.resumeKey = "key";
    m.parts = parts;
    return m;
}

RoomStatePartMessage Part(std::initializer_list<std::int32_t> actors, std::vector<std::uint32_t> views = {}) {
    RoomStatePartMessage m;
    m.players = Players(actors);
    m.viewIds = std::move(views);
    return m;
}

/// Signed in, with a join of "room" asked for and not answered yet.
bool AskToJoin(ScriptedServer& server) {
    if (!server.SignIn() || !server.session.JoinRoom("room")) {
        return false;
    }
    server.Step();
    return true;
}

/// Signed in and in a room of one: the session's own actor.
bool EnterRoom(ScriptedServer& server) {
    return AskToJoin(server) && server.SendFrame(Joined({1}, 0)) && server.session.InRoom();
}

/// A redirect to the scripted server itself, which then plays the server the cluster names.
RedirectMessage RedirectHere(const ScriptedServer& server) {
    RedirectMessage redirect;
    redirect.host = "127.0.0.1";
    redirect.port = server.Port();
    redirect.seat = "seat.x";
    redirect.room = "room";
    return redirect;
}

struct PartsCase {
    const char* name;
    std::function<void(ScriptedServer&)> send;  // after sign-in; the session asks to join first
    bool malformed;
    std::vector<std::string> list;     // the delivered list, when one is expected
    std::vector<std::int32_t> actors;  // the room's players, when the join is expected to complete
};

TEST(SessionParts, ListsAndRoomStatesArePutBackTogetherOrRefusedAsMalformed) {
    const std::vector<std::string> many(MaxRoomListEntries / 2 + 1, "r");
    const PartsCase cases[] = {
        {"a list in three parts arrives once, whole and in order",
         [](ScriptedServer& s) {
             s.SendFrame(ListPart("", {"a", "b"}, true));
             s.SendFrame(ListPart("", {"c"}, true));
             s.SendFrame(ListPart("", {"d"}, false));
         },
         false,
         {"a", "b", "c", "d"},
         {}},
        {"a part of another lobby's list while one is open",
         [](ScriptedServer& s) {
             s.SendFrame(ListPart("", {"a"}, true));
             s.SendFrame(ListPart("other", {"b"}, false));
         },
         true,
         {},
         {}},
        {"parts that together pass the list bound",
         [&many](ScriptedServer& s) {
             s.SendFrame(ListPart("", many, true));
             s.SendFrame(ListPart("", many, false));
         },
         true,
         {},
         {}},
        {"a room state in parts: players from every part, in actor order, a repeated actor once",
         [](ScriptedServer& s) {
             s.SendFrame(Joined({1, 5}, 2));
             s.SendFrame(Part({3, 5}));
             s.SendFrame(Part({2}));
         },
         false,
         {},
         {1, 2, 3, 5}},
        {"a part with no room state waiting for it",
         [](ScriptedServer& s) { s.SendFrame(Part({2})); },
         true,
         {},
         {}},
        {"a room state while another still waits for parts",
         [](ScriptedServer& s) {
             s.SendFrame(Joined({1}, 1));
             s.SendFrame(Joined({1}, 0));
         },
         true,
         {},
         {}},
        {"view ids in a part of a fresh join",
         [](ScriptedServer& s) {
             s.SendFrame(Joined({1}, 1));
             s.SendFrame(Part({2}, {FirstInstantiatedViewId}));
         },
         true,
         {},
         {}},
        {"parts that take the players past a room's",
         [](ScriptedServer& s) {
             JoinedRoomMessage joined = Joined({}, 1);
             for (std::int32_t a = 1; a <= static_cast<std::int32_t>(MaxPlayersOnWire); ++a) {
                 joined.room.players.push_back(Players({a}).front());
             }
             s.SendFrame(joined);
             s.SendFrame(Part({1000}));
         },
         true,
         {},
         {}},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ASSERT_TRUE(AskToJoin(server));
        c.send(server);
        const auto events = server.TakeEvents();
        std::size_t lists = 0;
        std::size_t joins = 0;
        const RoomListEvent* list = nullptr;
        const DisconnectedEvent* gone = nullptr;
        for (const auto& e : events) {
            if (const auto* l = std::get_if<RoomListEvent>(&e)) {
                list = l;
                ++lists;
            }
            joins += std::holds_alternative<JoinedRoomEvent>(e) ? 1 : 0;
            if (const auto* d = std::get_if<DisconnectedEvent>(&e)) {
                gone = d;
            }
        }
        if (c.malformed) {
            ASSERT_NE(gone, nullptr);
            EXPECT_EQ(gone->cause, DisconnectReason::MalformedMessage);
            EXPECT_EQ(lists + joins, 0u) << "nothing of a malformed series is delivered";
            continue;
        }
        EXPECT_EQ(gone, nullptr);
        EXPECT_EQ(lists, c.list.empty() ? 0u : 1u);
        if (list != nullptr) {
            std::vector<std::string> names;
            for (const auto& r : list->rooms) {
                names.push_back(r.name);
            }
            EXPECT_EQ(names, c.list);
        }
        EXPECT_EQ(joins, c.actors.empty() ? 0u : 1u);
        std::vector<std::int32_t> actors;
        for (const auto& p : server.session.Players()) {
            actors.push_back(p.actor);
            EXPECT_EQ(p.nickname, "p" + std::to_string(p.actor));
        }
        EXPECT_EQ(actors, c.actors);
    }
}

// Changes apply to the list held: replaced and added by name, removed by name; for another lobby's list they
// are malformed, as a part of it would be.
TEST(SessionParts, ListChangesApplyToTheListHeldAndOnlyToIt) {
    const auto names = [](const RoomListEvent& e) {
        std::vector<std::string> out;
        for (const auto& r : e.rooms) {
            out.push_back(r.name + ":" + std::to_string(r.playerCount));
        }
        return out;
    };
    for (const bool otherLobby : {false, true}) {
        SCOPED_TRACE(otherLobby ? "another lobby" : "the lobby held");
        ScriptedServer server;
        ASSERT_TRUE(server.SignIn());
        server.SendFrame(ListPart("", {"a", "b"}, false));
        RoomListChangesMessage changes;
        changes.lobby = otherLobby ? "other" : "";
        changes.rooms.emplace_back().name = "b";
        changes.rooms.back().playerCount = 3;
        changes.rooms.emplace_back().name = "c";
        changes.removed = {"a"};
        server.SendFrame(changes);
        const RoomListEvent* last = nullptr;
        const DisconnectedEvent* gone = nullptr;
        const auto events = server.TakeEvents();
        for (const auto& e : events) {
            if (const auto* l = std::get_if<RoomListEvent>(&e)) {
                last = l;
            }
            if (const auto* d = std::get_if<DisconnectedEvent>(&e)) {
                gone = d;
            }
        }
        ASSERT_NE(last, nullptr);
        if (otherLobby) {
            ASSERT_NE(gone, nullptr);
            EXPECT_EQ(gone->cause, DisconnectReason::MalformedMessage);
            EXPECT_EQ(names(*last), (std::vector<std::string>{"a:0", "b:0"}));
        } else {
            EXPECT_EQ(gone, nullptr);
            EXPECT_EQ(names(*last), (std::vector<std::string>{"b:3", "c:0"}));
        }
    }
}

// A redirect ends the connection; a list left incomplete on the old server is no part of the new one's.
TEST(SessionParts, PartsNeverCrossToTheServerARedirectNames) {
    ScriptedServer server;
    ASSERT_TRUE(AskToJoin(server));
    ASSERT_TRUE(server.SendFrame(ListPart("", {"old"}, true)));
    ASSERT_TRUE(server.SendFrame(RedirectHere(server)));
    server.Step();
    WelcomeMessage welcome;
    welcome.userId = "player";
    ASSERT_TRUE(server.SendFrame(welcome));
    ASSERT_TRUE(server.SendFrame(ListPart("", {"new"}, false)));
    const auto events = server.TakeEvents();
    const RoomListEvent* list = nullptr;
    for (const auto& e : events) {
        EXPECT_FALSE(std::holds_alternative<DisconnectedEvent>(e));
        if (const auto* l = std::get_if<RoomListEvent>(&e)) {
            list = l;
        }
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rooms.size(), 1u);
    EXPECT_EQ(list->rooms[0].name, "new");
}

// Sent on by a redirect, the session reads Joining until the other server answers; a connection that
// ends on the way ends the join too, and the session reads what it is.
TEST(SessionParts, AConnectionThatEndsWhileFollowingARedirectEndsTheJoin) {
    const struct {
        const char* name;
        std::function<void(ScriptedServer&)> end;
        DisconnectReason cause;
    } cases[] = {
        {"the server it was sent to sends what it cannot read",
         [](ScriptedServer& s) { s.SendFrame(Part({2})); }, DisconnectReason::MalformedMessage},
        {"the player disconnects", [](ScriptedServer& s) { s.session.Disconnect(); },
         DisconnectReason::ClientDisconnect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ASSERT_TRUE(AskToJoin(server));
        ASSERT_TRUE(server.SendFrame(RedirectHere(server)));
        WelcomeMessage welcome;
        welcome.userId = "player";
        ASSERT_TRUE(server.SendFrame(welcome));
        ASSERT_EQ(server.session.State(), SessionState::Joining);
        server.TakeEvents();
        c.end(server);
        server.Step();
        EXPECT_EQ(server.session.State(), SessionState::Disconnected);
        std::size_t failed = 0;
        const DisconnectedEvent* gone = nullptr;
        const auto events = server.TakeEvents();
        for (const auto& e : events) {
            failed += std::holds_alternative<JoinFailedEvent>(e) ? 1 : 0;
            if (const auto* d = std::get_if<DisconnectedEvent>(&e)) {
                gone = d;
            }
        }
        EXPECT_EQ(failed, 1u) << "the join the caller asked for ends once";
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->cause, c.cause);
    }
}

// A master recreating a saved map holds his sends and packs hundreds of creations at once: they must leave
// in packets the server takes (at most MaxClientPacketBytes), all of them.
TEST(SessionParts, HeldSendsLeaveInPacketsTheServerTakes) {
    ScriptedServer server;
    ASSERT_TRUE(EnterRoom(server));
    server.received.clear();

    constexpr std::uint32_t Creations = 100;
    InstantiateData data;
    data.resource = "Props/Crate";
    data.data.push_back(Value(std::string(2000, 'x')));  // 100 x 2 KB: past any one packet
    server.session.HoldSends();
    for (std::uint32_t i = 0; i < Creations; ++i) {
        ASSERT_NE(server.session.Instantiate(data), 0u);
    }
    server.session.ReleaseSends();
    server.Step();

    std::vector<std::uint32_t> requests;
    for (const auto& packet : server.received) {
        EXPECT_LE(packet.size(), MaxClientPacketBytes);
        FrameReader frames(packet);
        MessageId id{};
        std::span<const std::uint8_t> body;
        while (frames.Next(id, body)) {
            InstantiateMessage m;
            if (id == MessageId::Instantiate && DecodeBody(body, m)) {
                requests.push_back(m.requestId);
            }
        }
        EXPECT_FALSE(frames.Failed());
    }
    ASSERT_EQ(requests.size(), Creations);
    for (std::uint32_t i = 1; i < Creations; ++i) {
        EXPECT_EQ(requests[i], requests[i - 1] + 1) << "in the order they were made";
    }
}

// One message larger than any packet the server takes is refused at once rather than lost on the way.
TEST(SessionParts, AMessageNoPacketCanCarryIsRefused) {
    ScriptedServer server;
    ASSERT_TRUE(EnterRoom(server));
    ValueArray huge;
    for (int i = 0; i < 20; ++i) {
        huge.push_back(Value(std::string(ValueLimits::MaxTextBytes, 'h')));  // 80 KB
    }
    EXPECT_FALSE(server.session.SendRpc(0, "Huge", huge, RpcTarget::All));
    EXPECT_TRUE(server.session.SendRpc(0, "Small", {Value(1)}, RpcTarget::All)) << "the session goes on";
    server.Step();
    EXPECT_TRUE(server.session.InRoom());
}

}  // namespace
}  // namespace net::testing
