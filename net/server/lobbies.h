// lobbies.h -- the lobbies of one server: who is in which, and the room lists they are sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/server/peer.h"
#include "net/server/server_settings.h"

namespace net::server {

class ClusterLink;
class Outbox;
class Rooms;

struct Lobby {
    std::string name;
    std::vector<Peer*> members;
    bool changed = false;
    std::uint64_t lastSent = 0;
    std::size_t owed = 0;  // members waiting for a list their throttle held back
    // The list as every member has it since the last broadcast, entry bytes by room name: broadcasts
    // send what differs from it. Members who joined since have a newer list; changes apply to it alike.
    bool synced = false;
    std::unordered_map<std::string, std::vector<std::uint8_t>> sent;
};

/// Lists are built from the rooms here and those the cluster link knows elsewhere.
class Lobbies {
public:
    Lobbies(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox, const Rooms& rooms,
            const ClusterLink& cluster);

    /// The lobby of that name, made if the lobby limits let peer open it; null when they do not.
    Lobby* FindOrCreate(Peer& peer, const std::string& name);
    /// Puts peer in lobby, tells him, and sends him its list (at most one per peer per list interval).
    void Join(Peer& peer, Lobby& lobby);
    /// Takes peer out of his lobby; an emptied lobby is freed.
    void Exit(Peer& peer);
    /// The lists of lobbyName are due at the next interval.
    void MarkChanged(const std::string& lobbyName);
    void MarkAllChanged();
    /// Sends the lists that are due.
    void Service();
    /// Lowers wait to when a list is due.
    void LowerWait(std::uint64_t nowMs, std::uint64_t& wait) const;
    std::size_t Count() const { return m_lobbies.size(); }
    std::size_t MemberCount() const;
    void Clear() { m_lobbies.clear(); }

private:
    bool IsOpen(std::string_view name) const;
    void Enter(Peer& peer, Lobby& lobby);
    void SendList(Lobby& lobby, Peer* only);
    void SendParts(Lobby& lobby, Peer* only);      // what m_parts holds, to one member or all
    void AppendPart(const RoomListMessage& part);  // encodes one part into m_parts
    /// Encodes into m_parts what changed since lobby.sent, and makes it the new one; false when a
    /// complete list is shorter or the changes do not fit one part.
    bool EncodeChanges(Lobby& lobby, const RoomListMessage& list);

    const ServerSettings& m_settings;
    const ServerClock& m_clock;
    Outbox& m_outbox;
    const Rooms& m_rooms;
    const ClusterLink& m_cluster;
    std::vector<std::unique_ptr<Lobby>> m_lobbies;
    std::vector<std::vector<std::uint8_t>> m_parts;  // one room list, encoded in parts
};

}  // namespace net::server
