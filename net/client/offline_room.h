// offline_room.h -- the one local room of offline mode: the session's operations with no server behind.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "net/client/network_types.h"
#include "net/client/session/client_session.h"

namespace net {

/// Answers every operation at once, as the server would for a lone player: the room is always new, its
/// only player is actor 1 and master. The events it queues are the session's, so the network client
/// dispatches both the same way.
class OfflineRoom {
public:
    static constexpr std::int32_t LocalActor = 1;

    OfflineRoom(std::string userId, std::string nickname);

    ClientState State() const { return m_state; }
    bool InRoom() const { return m_state == ClientState::Joined; }
    bool PollEvent(client::SessionEvent& event);
    std::size_t PendingEvents() const { return m_events.size(); }

    bool JoinLobby(std::string_view lobby);
    bool LeaveLobby();
    /// Create, join, join-or-create and random joins all open a new room (an empty name gets one).
    bool EnterRoom(std::string_view name, const RoomOptions& options, bool created);
    bool LeaveRoom();
    bool SetRoomProperties(const TextTable& changes);
    bool SetRoomFlags(std::optional<bool> open, std::optional<bool> visible);
    bool SetPlayerProperties(const TextTable& changes);
    void SetNickname(std::string_view nickname);
    bool SetScore(std::int32_t score);
    bool LoadLevel(std::int32_t level);
    /// A fresh view id (0 when not in a room).
    std::uint32_t NextViewId();
    /// Queues the RPC back to this client when the target includes it.
    bool SendRpc(std::uint32_t viewId, std::string_view method, const ValueArray& parameters,
                 RpcTarget target, std::int32_t targetActor);

    const client::RoomInfo& Room() const { return m_room; }
    const std::vector<client::Player>& Players() const { return m_players; }
    std::uint32_t ServerTimeMs() const { return m_timeMs; }
    void SetTimeMs(std::uint32_t ms) { m_timeMs = ms; }

private:
    void Emit(client::SessionEvent event) { m_events.push_back(std::move(event)); }

    ClientState m_state = ClientState::ConnectedToMaster;
    std::string m_userId;
    std::string m_nickname;
    std::int32_t m_score = 0;
    TextTable m_properties;
    client::RoomInfo m_room;
    std::vector<client::Player> m_players;
    std::uint32_t m_nextViewId = FirstInstantiatedViewId;
    std::uint32_t m_roomCounter = 0;
    std::uint32_t m_timeMs = 0;
    std::deque<client::SessionEvent> m_events;
};

}  // namespace net
