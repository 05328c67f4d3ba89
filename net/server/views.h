// views.h -- networked objects of a room: instantiation, destruction, ownership, and the RPCs buffered
// for them.
#pragma once

#include <cstdint>
#include <span>

#include "net/protocol/messages.h"
#include "net/server/peer.h"
#include "net/server/room.h"
#include "net/server/server_settings.h"

namespace net::server {

class Outbox;

class Views {
public:
    Views(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox, ServerStats& stats);

    // Each takes a message body of a signed-in peer; false means it was malformed.
    bool Instantiate(Peer& peer, std::span<const std::uint8_t> body);
    bool Destroy(Peer& peer, std::span<const std::uint8_t> body);
    bool RequestOwnership(Peer& peer, std::span<const std::uint8_t> body);
    bool TransferOwnership(Peer& peer, std::span<const std::uint8_t> body);
    /// What a leaving actor leaves: his player objects go, what he controls of others' falls back to its
    /// creator or the room, and his buffered RPCs are forgotten.
    void LeaveBehind(Room& room, std::int32_t actor);

private:
    void SetOwner(Room& room, View& view, std::int32_t owner);
    void DestroyView(Room& room, std::uint32_t viewId, std::int32_t byActor);
    template <typename Pred>
    void EraseBuffered(Room& room, Pred pred);
    void RefuseInstantiate(Peer& peer, std::uint32_t requestId, InstantiateRefusal reason);

    const ServerSettings& m_settings;
    const ServerClock& m_clock;
    Outbox& m_outbox;
    ServerStats& m_stats;
};

}  // namespace net::server
