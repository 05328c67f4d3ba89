// offline_room.cpp -- offline mode's local room.
#include "net/client/offline_room.h"

#include <fmt/format.h>

namespace net {

namespace {
// Plays the part of a server for one local player: each operation checks m_state, changes the room
// at once and, where there is something to report, queues an event that PollEvent later hands out
// in order. The player's nickname, score and properties are held apart from the room, so they
// outlive it and are copied into the next one by EnterRoom. View ids and RPCs are available only
// while joined.
void Apply(TextTable& table, const TextTable& changes) {
    for (const auto& e : changes.entries) {
        // A null value in a change set means "remove this key", not "store null".
        if (e.value.IsNull()) {
            table.Erase(e.key);
        } else {
            table.Set(e.key, e.value);
        }
    }
}
}  // namespace

OfflineRoom::OfflineRoom(std::string userId, std::string nickname)
    : m_userId(std::move(userId)), m_nickname(std::move(nickname)) {
    // Queued during construction, so the first PollEvent already reports a connection, matching
    // the initial ConnectedToMaster state.
    Emit(client::ConnectedEvent{m_userId});
}

bool OfflineRoom::PollEvent(client::SessionEvent& event) {
    if (m_events.empty()) {
        return false;
    }
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

bool OfflineRoom::JoinLobby(std::string_view lobby) {
    if (m_state != ClientState::ConnectedToMaster && m_state != ClientState::InLobby) {
        return false;
    }
    m_state = ClientState::InLobby;
    Emit(client::JoinedLobbyEvent{std::string(lobby)});
    // No other rooms exist here, so the list is empty; joining again while in the lobby repeats
    // both events.
    Emit(client::RoomListEvent{std::string(lobby), {}});
    return true;
}

bool OfflineRoom::LeaveLobby() {
    if (m_state != ClientState::InLobby) {
        return false;
    }
    m_state = ClientState::ConnectedToMaster;
    return true;
}

bool OfflineRoom::EnterRoom(std::string_view name, const RoomOptions& options, bool created) {
    if (m_state != ClientState::ConnectedToMaster && m_state != ClientState::InLobby) {
        return false;
    }
    m_room = client::RoomInfo{};
    // The counter advances only for unnamed rooms: the first is "Offline-1", and a named room in
    // between uses up no number.
    m_room.name = name.empty() ? fmt::format("Offline-{}", ++m_roomCounter) : std::string(name);
    // A limit of 0 is stored as 1, the number of players actually present.
    m_room.maxPlayers = options.maxPlayers == 0 ? 1 : options.maxPlayers;
    m_room.isOpen = options.isOpen;
    m_room.isVisible = options.isVisible;
    Apply(m_room.properties, options.properties);
    m_room.lobbyListedKeys = options.lobbyListedKeys;
    client::Player self;
    self.actor = LocalActor;
    self.userId = m_userId;
    self.nickname = m_nickname;
    self.score = m_score;
    self.properties = m_properties;
    m_players = {std::move(self)};
    // Numbering starts over with each room, so an id is unique only within its room.
    m_nextViewId = FirstInstantiatedViewId;
    m_state = ClientState::Joined;
    if (created) {
        // Creation is reported before the join, the same order as ClientSession::OnJoinedRoom.
        Emit(client::CreatedRoomEvent{});
    }
    Emit(client::JoinedRoomEvent{created});
    return true;
}

bool OfflineRoom::LeaveRoom() {
    if (!InRoom()) {
        return false;
    }
    // Leaving leads here even when the room was entered from the lobby; the caller must join the
    // lobby again.
    m_state = ClientState::ConnectedToMaster;
    m_room = client::RoomInfo{};
    m_players.clear();
    Emit(client::LeftRoomEvent{});
    return true;
}

bool OfflineRoom::SetRoomProperties(const TextTable& changes) {
    if (!InRoom()) {
        return false;
    }
    Apply(m_room.properties, changes);
    Emit(client::RoomPropertiesChangedEvent{LocalActor, changes});
    return true;
}

bool OfflineRoom::SetRoomFlags(std::optional<bool> open, std::optional<bool> visible) {
    if (!InRoom()) {
        return false;
    }
    // An unset optional leaves its flag alone. No event is queued for flags.
    if (open) {
        m_room.isOpen = *open;
    }
    if (visible) {
        m_room.isVisible = *visible;
    }
    return true;
}

bool OfflineRoom::SetPlayerProperties(const TextTable& changes) {
    Apply(m_properties, changes);
    // Outside a room only the kept copy changes, without an event; EnterRoom copies it to the new
    // player.
    if (InRoom()) {
        Apply(m_players.front().properties, changes);
        Emit(client::PlayerPropertiesChangedEvent{LocalActor, changes});
    }
    return true;
}

void OfflineRoom::SetNickname(std::string_view nickname) {
    m_nickname = nickname;
    if (InRoom()) {
        m_players.front().nickname = m_nickname;
        Emit(client::NicknameChangedEvent{LocalActor, m_nickname});
    }
}

bool OfflineRoom::SetScore(std::int32_t score) {
    m_score = score;
    if (InRoom()) {
        m_players.front().score = score;
        Emit(client::ScoreChangedEvent{LocalActor, score});
    }
    return true;
}

bool OfflineRoom::LoadLevel(std::int32_t level) {
    if (!InRoom() || level < 0) {
        return false;
    }
    m_room.level = level;
    return true;
}

std::uint32_t OfflineRoom::NextViewId() {
    // MaxViewId itself can still be handed out; after that the result is 0 until a new room resets
    // the counter.
    if (!InRoom() || m_nextViewId > MaxViewId) {
        return 0;
    }
    return m_nextViewId++;
}

bool OfflineRoom::SendRpc(std::uint32_t viewId, std::string_view method, const ValueArray& parameters,
                          RpcTarget target, std::int32_t targetActor) {
    if (!InRoom()) {
        return false;
    }
    // targetActor matters only for Player. A call that does not include this client queues nothing
    // yet still returns true, because it was accepted.
    const bool toSelf = target == RpcTarget::All || target == RpcTarget::Master ||
                        (target == RpcTarget::Player && targetActor == LocalActor);
    if (toSelf) {
        Emit(client::RpcEvent{LocalActor, m_timeMs, viewId, 0, std::string(method), parameters});
    }
    return true;
}

}  // namespace net
