// fuzz_session.cpp -- a server of any behaviour talks to a client session: room lists and room states that
// come in parts (out of order, missing, duplicated, oversized, counts that lie) are put back together as the
// wire format says, or end the connection as malformed, and nothing else happens.
//
// The input is a script: each op byte picks the fake server's next message (or a call on the session) and
// the bytes after it shape that message. A reference of the reassembly rules says what the session must
// show after each message; a raw packet op sends bytes as they are, after which only the invariants are
// checked.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scripted_server.h"

namespace {

using namespace net;
using client::SessionState;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "session fuzz: %s\n", what);
        std::abort();
    }
}

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::span<const std::uint8_t> Bytes(std::size_t n) {
        n = std::min(n, m_size - m_pos);
        const std::span<const std::uint8_t> s(m_data + m_pos, n);
        m_pos += n;
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// What the wire format says the session knows after the messages so far.
struct Reference {
    bool listOpen = false;
    std::string listLobby;
    std::vector<std::string> listNames;
    bool joinOpen = false;
    std::uint32_t partsLeft = 0;
    JoinedRoomMessage join;  // players and view ids gathered so far
};

template <typename E>
const E* Find(const std::vector<client::SessionEvent>& events) {
    for (const auto& e : events) {
        if (const E* found = std::get_if<E>(&e)) {
            return found;
        }
    }
    return nullptr;
}

// A count: mostly small; the top eight byte values give 1 to 8 large steps, enough to break a total bound
// (rare, as large messages cost most of the run's time).
std::size_t Count(Script& s, std::size_t small, std::size_t step) {
    const std::uint8_t b = s.Byte();
    return b >= 0xf8 ? (b - 0xf7u) * step : b % small;
}

class Run {
public:
    bool Step(Script& s);

private:
    /// Sends message and takes the events it raised; false when there is nothing to check (not sent: over
    /// the packet size; or raw bytes went before).
    template <typename Message>
    bool Deliver(const Message& message, SessionState& before, std::vector<client::SessionEvent>& events);
    /// The last piece of a join arrived.
    bool FinishJoin(const std::vector<client::SessionEvent>& events);
    bool SendList(Script& s);
    bool SendChanges(Script& s);
    bool SendJoined(Script& s);
    bool SendPart(Script& s);
    bool SendRedirect();
    std::vector<PlayerInfo> Players(Script& s);
    /// After a message the reference calls malformed: the connection must have ended.
    bool ExpectMalformed(const std::vector<client::SessionEvent>& events);
    void ExpectCompleteJoin(const std::vector<client::SessionEvent>& events);
    void CheckInvariants();

public:
    testing::ScriptedServer server;

private:
    Reference m_ref;
    bool m_tainted = false;    // raw bytes were sent: only the invariants are checked from then on
    bool m_following = false;  // a redirect was followed and its join is not answered yet
    int m_nextRoom = 0;
    // The last complete list, which changes apply to; it outlives a redirect as the session's does.
    std::string m_heldLobby;
    std::vector<std::string> m_heldNames;
    int m_nextNick = 0;
};

std::vector<PlayerInfo> Run::Players(Script& s) {
    std::vector<PlayerInfo> players(std::min<std::size_t>(Count(s, 6, 32), MaxPlayersOnWire));
    for (auto& p : players) {
        p.actor = 1 + s.Byte() % 200;  // out of order and repeated as often as not
        p.userId = "u";
        p.nickname = "n" + std::to_string(m_nextNick++);
    }
    return players;
}

bool Run::ExpectMalformed(const std::vector<client::SessionEvent>& events) {
    const auto* gone = Find<client::DisconnectedEvent>(events);
    Check(gone != nullptr && gone->cause == DisconnectReason::MalformedMessage,
          "a message the format calls malformed did not end the connection");
    Check(server.session.State() == SessionState::Disconnected, "malformed, yet still connected");
    return false;
}

void Run::ExpectCompleteJoin(const std::vector<client::SessionEvent>& events) {
    const auto* joined = Find<client::JoinedRoomEvent>(events);
    Check(joined != nullptr && joined->created == m_ref.join.created, "a complete join raised no JoinedRoom");
    Check(server.session.InRoom(), "a complete join left the session outside the room");
    Check(server.session.LocalActor() == m_ref.join.room.localActor, "the local actor is not the server's");
    // Players in actor order, a repeated actor taking its latest info.
    std::map<std::int32_t, std::string> expected;
    for (const auto& p : m_ref.join.room.players) {
        expected[p.actor] = p.nickname;
    }
    const auto& players = server.session.Players();
    Check(players.size() == expected.size(), "the room's players are not the parts' players");
    auto it = expected.begin();
    for (const auto& p : players) {
        Check(p.actor == it->first && p.nickname == it->second, "a player of the parts is missing or stale");
        ++it;
    }
    m_ref.joinOpen = false;
    m_ref.join = JoinedRoomMessage{};
    m_following = false;
}

template <typename Message>
bool Run::Deliver(const Message& message, SessionState& before, std::vector<client::SessionEvent>& events) {
    before = server.session.State();
    if (!server.SendFrame(message)) {
        return false;
    }
    events = server.TakeEvents();
    return !m_tainted;
}

bool Run::FinishJoin(const std::vector<client::SessionEvent>& events) {
    if (m_ref.join.resumed) {
        return ExpectMalformed(events);  // this session never had a place to take back
    }
    ExpectCompleteJoin(events);
    return true;
}

bool Run::SendList(Script& s) {
    RoomListMessage m;
    m.lobby = (s.Byte() & 1) != 0 ? "other" : "";
    m.rooms.resize(Count(s, 24, 512));
    for (auto& r : m.rooms) {
        r.name = "r" + std::to_string(m_nextRoom++);
    }
    m.more = (s.Byte() & 1) != 0;
    SessionState before{};
    std::vector<client::SessionEvent> events;
    if (!Deliver(m, before, events)) {
        return true;
    }
    // A room list is read in every signed-in state.
    if (m_ref.listOpen && m.lobby != m_ref.listLobby) {
        return ExpectMalformed(events);  // a part of another lobby's list
    }
    if (m_ref.listNames.size() + m.rooms.size() > MaxRoomListEntries) {
        return ExpectMalformed(events);
    }
    m_ref.listOpen = true;
    m_ref.listLobby = m.lobby;
    for (const auto& r : m.rooms) {
        m_ref.listNames.push_back(r.name);
    }
    const auto* list = Find<client::RoomListEvent>(events);
    if (m.more) {
        Check(list == nullptr, "a list was delivered before its last part");
        return true;
    }
    Check(list != nullptr && list->lobby == m_ref.listLobby, "the last part delivered no list");
    Check(list->rooms.size() == m_ref.listNames.size(), "the list is not all its parts");
    for (std::size_t i = 0; i < list->rooms.size(); ++i) {
        Check(list->rooms[i].name == m_ref.listNames[i], "the list's parts are not in order");
    }
    Check(server.session.RoomList().size() == list->rooms.size(), "the session kept another list");
    m_ref.listOpen = false;
    m_heldLobby = m_ref.listLobby;
    m_heldNames = std::move(m_ref.listNames);
    m_ref.listNames.clear();
    return true;
}

bool Run::SendChanges(Script& s) {
    RoomListChangesMessage m;
    m.lobby = (s.Byte() & 1) != 0 ? "other" : "";
    // Names held, names new, and names never seen, replaced or removed.
    const auto pick = [&](std::uint8_t b) {
        if ((b & 3) != 0 && !m_heldNames.empty()) {
            return m_heldNames[b % m_heldNames.size()];
        }
        return "r" + std::to_string((b & 4) != 0 ? m_nextRoom++ : 100000 + b);
    };
    for (std::size_t n = Count(s, 6, 512); n > 0; --n) {
        m.rooms.emplace_back().name = pick(s.Byte());
    }
    for (std::size_t n = s.Byte() % 4; n > 0; --n) {
        m.removed.push_back(pick(s.Byte()));
    }
    SessionState before{};
    std::vector<client::SessionEvent> events;
    if (!Deliver(m, before, events)) {
        return true;
    }
    if (m_ref.listOpen || m.lobby != m_heldLobby) {
        return ExpectMalformed(events);  // changes to a list being sent, or to one not held
    }
    std::vector<std::string> names = m_heldNames;
    for (const auto& gone : m.removed) {
        std::erase(names, gone);
    }
    for (const auto& r : m.rooms) {
        if (std::find(names.begin(), names.end(), r.name) == names.end()) {
            if (names.size() == MaxRoomListEntries) {
                return ExpectMalformed(events);
            }
            names.push_back(r.name);
        }
    }
    const auto* list = Find<client::RoomListEvent>(events);
    Check(list != nullptr && list->lobby == m_heldLobby, "changes delivered no list");
    Check(list->rooms.size() == names.size(), "the changed list is not the held list with the changes");
    for (std::size_t i = 0; i < names.size(); ++i) {
        Check(list->rooms[i].name == names[i], "the changed list is not in the held list's order");
    }
    m_heldNames = std::move(names);
    return true;
}

bool Run::SendJoined(Script& s) {
    JoinedRoomMessage m;
    const std::uint8_t flags = s.Byte();
    m.created = (flags & 1) != 0;
    m.resumed = (flags & 0x0e) == 0x0e;  // rare
    m.parts = (flags & 0x10) != 0 ? 1000 : s.Byte() % 4;
    m.room.name = "room";
    m.room.players = Players(s);
    m.room.localActor = m.room.players.empty() ? 1 : m.room.players.front().actor;
    m.resumeKey = "key";
    if (m.resumed) {
        m.viewIds.resize(s.Byte() % 4, FirstInstantiatedViewId);
    }
    SessionState before{};
    std::vector<client::SessionEvent> events;
    if (!Deliver(m, before, events)) {
        return true;
    }
    if (before != SessionState::Joining) {
        Check(Find<client::JoinedRoomEvent>(events) == nullptr, "a JoinedRoom nobody asked for was taken");
        return true;
    }
    if (m_ref.joinOpen) {
        return ExpectMalformed(events);  // the previous one is still waiting for parts
    }
    m_ref.joinOpen = true;
    m_ref.partsLeft = m.parts;
    m_ref.join = m;
    if (m.parts > 0) {
        Check(Find<client::JoinedRoomEvent>(events) == nullptr, "a join was complete before its parts");
        Check(server.session.State() == SessionState::Joining, "a waiting join left the Joining state");
        return true;
    }
    return FinishJoin(events);
}

bool Run::SendPart(Script& s) {
    RoomStatePartMessage m;
    m.players = Players(s);
    if ((s.Byte() & 3) == 3) {
        m.viewIds.resize(1 + s.Byte() % 4, FirstInstantiatedViewId + 1);
    }
    SessionState before{};
    std::vector<client::SessionEvent> events;
    if (!Deliver(m, before, events)) {
        return true;
    }
    if (before != SessionState::Joining) {
        return true;  // out of step: ignored
    }
    auto& join = m_ref.join;
    if (!m_ref.joinOpen || join.room.players.size() + m.players.size() > MaxPlayersOnWire ||
        (!join.resumed && !m.viewIds.empty())) {
        return ExpectMalformed(events);
    }
    join.room.players.insert(join.room.players.end(), m.players.begin(), m.players.end());
    join.viewIds.insert(join.viewIds.end(), m.viewIds.begin(), m.viewIds.end());
    if (--m_ref.partsLeft > 0) {
        Check(Find<client::JoinedRoomEvent>(events) == nullptr, "a join was complete before its last part");
        return true;
    }
    return FinishJoin(events);
}

bool Run::SendRedirect() {
    // The scripted server plays the server the cluster names too: the session comes back to it.
    RedirectMessage m;
    m.host = "127.0.0.1";
    m.port = server.Port();
    m.seat = "seat.x";
    m.room = "room";
    SessionState before{};
    std::vector<client::SessionEvent> events;
    const bool checked = Deliver(m, before, events);
    if (checked && before == SessionState::Joining && m_following) {
        Check(Find<client::JoinFailedEvent>(events) != nullptr, "a second hop was followed");
        m_following = false;
        return true;
    }
    // Followed: a new connection signs in with the seat and asks for the join again there.
    WelcomeMessage welcome;
    welcome.userId = "player";
    server.SendFrame(welcome);
    server.TakeEvents();
    if (!checked || before != SessionState::Joining) {
        return true;
    }
    Check(server.session.State() == SessionState::Joining, "the join was not asked again after a redirect");
    m_ref = Reference{};  // parts never cross connections
    m_following = true;
    return true;
}

void Run::CheckInvariants() {
    const auto& session = server.session;
    if (session.State() == SessionState::Disconnected) {
        return;
    }
    Check(session.RoomList().size() <= MaxRoomListEntries, "a room list past its bound");
    const auto& players = session.Players();
    Check(players.size() <= MaxPlayersOnWire, "more players than a room has");
    Check(
        std::adjacent_find(players.begin(), players.end(),
                           [](const auto& a, const auto& b) { return a.actor >= b.actor; }) == players.end(),
        "players out of actor order or repeated");
}

bool Run::Step(Script& s) {
    bool alive = true;
    switch (s.Byte() % 10) {
        case 0:
            alive = SendList(s);
            break;
        case 1:
            alive = SendChanges(s);
            break;
        case 2:
            alive = SendJoined(s);
            break;
        case 3:
        case 4:
            alive = SendPart(s);
            break;
        case 5:
            // The calls a player makes between messages: ask to join, leave, go to a lobby.
            switch (s.Byte() % 3) {
                case 0:
                    server.session.JoinRoom("room");
                    break;
                case 1:
                    server.session.LeaveRoom();
                    break;
                case 2:
                    server.session.JoinLobby("");
                    break;
            }
            server.Step();
            server.TakeEvents();
            break;
        case 6: {
            // A refusal or a leave from the server: the session steps out of Joining or the room.
            if ((s.Byte() & 1) != 0) {
                m_following = m_following && server.session.State() != SessionState::Joining;
                server.SendFrame(OperationFailedMessage{RoomOperation::Join, ErrorCode::GameFull, "full"});
            } else {
                server.SendFrame(LeftRoomMessage{});
            }
            server.TakeEvents();
            break;
        }
        case 7:
            server.SendFrame(JoinedLobbyMessage{""});
            server.TakeEvents();
            break;
        case 8: {
            const auto bytes = s.Bytes(s.Byte());
            m_tainted = true;
            server.SendPacket(bytes);
            server.TakeEvents();
            break;
        }
        case 9:
            alive = SendRedirect();
            break;
    }
    CheckInvariants();
    return alive && server.session.State() != SessionState::Disconnected;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::err);  // a warning for each dropped state would swamp the run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run run;
    if (!run.server.SignIn()) {
        std::abort();  // the fixture itself is broken
    }
    Script script(data, size);
    while (script.More() && run.Step(script)) {
    }
    return 0;
}
