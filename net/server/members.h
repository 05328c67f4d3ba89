// members.h -- what a member changes of himself (properties, nickname, score) and the master of his room
// (properties, flags, the master role, the level).
#pragma once

#include <cstdint>
#include <span>

#include "net/server/peer.h"
#include "net/server/server_settings.h"

namespace net::server {

class Outbox;
class Rooms;

class Members {
public:
    /// What the server does next with the sender.
    enum class Outcome : std::uint8_t {
        Done,
        Malformed,    ///< dropped as malformed
        OverBound,    ///< dropped: the change would break a table bound
        ListChanged,  ///< done, and his room's lobby list changed
    };

    Members(const ServerSettings& settings, Outbox& outbox, const Rooms& rooms, ServerStats& stats);

    // Each takes a message body of a signed-in peer.
    Outcome SetRoomProperties(Peer& peer, std::span<const std::uint8_t> body);
    Outcome SetPlayerProperties(Peer& peer, std::span<const std::uint8_t> body);
    Outcome SetNickname(Peer& peer, std::span<const std::uint8_t> body);
    Outcome SetScore(Peer& peer, std::span<const std::uint8_t> body);
    Outcome SetMaster(Peer& peer, std::span<const std::uint8_t> body);
    Outcome LoadLevel(Peer& peer, std::span<const std::uint8_t> body);

private:
    const ServerSettings& m_settings;
    Outbox& m_outbox;
    const Rooms& m_rooms;
    ServerStats& m_stats;
};

}  // namespace net::server
