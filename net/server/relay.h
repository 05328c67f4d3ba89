// relay.h -- what members send each other through the server: RPCs (policies, rates, the buffer for
// joiners), state streams and voice.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "net/protocol/messages.h"
#include "net/server/peer.h"
#include "net/server/room.h"
#include "net/server/server_settings.h"

namespace net::server {

class Outbox;

class Relay {
public:
    Relay(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox, ServerStats& stats);

    // Each takes a message body (of a member of a room, but Ping); false means it was malformed.
    bool Ping(Peer& peer, std::span<const std::uint8_t> body);
    bool Rpc(Peer& peer, std::span<const std::uint8_t> body);
    bool Stream(Peer& peer, std::span<const std::uint8_t> body);
    bool Voice(Peer& peer, std::span<const std::uint8_t> body);

private:
    /// The policy of a method in a room (the server's, else the room's declared, else the default).
    const RpcPolicy& PolicyOf(const Room& room, std::uint32_t methodId) const;
    void RefuseRpc(Peer& peer, std::uint32_t methodId, RpcRefusal reason);
    /// Takes units of relay work from peer's budget; false when it has not that many left.
    bool TakeWork(Peer& peer, std::size_t units);

    const ServerSettings& m_settings;
    const ServerClock& m_clock;
    Outbox& m_outbox;
    ServerStats& m_stats;
    std::unordered_map<std::string, RpcPolicy> m_serverPolicies;
    // Reused on every message so the relay path allocates nothing once warm.
    RpcMessage m_rpc;
    StreamMessage m_stream;
    VoiceMessage m_voice;
};

}  // namespace net::server
