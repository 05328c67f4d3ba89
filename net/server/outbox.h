// outbox.h -- what the room server sends: per-peer batches, held stream states, and who cannot be sent to.
#pragma once

#include <spdlog/spdlog.h>

#include <cstdint>
#include <span>
#include <vector>

#include "net/protocol/messages.h"
#include "net/protocol/stream_relay.h"
#include "net/server/peer.h"
#include "net/server/room.h"
#include "net/server/server_settings.h"
#include "net/transport/transport.h"

namespace net::server {

/// Frames are appended to per-peer batches and handed to the transport once per send tick. A peer that
/// cannot be sent to is never dropped here: he is set aside for the server to drop (TakeSlow).
class Outbox {
public:
    Outbox(Transport& transport, const ServerSettings& settings, const ServerClock& clock,
           ServerStats& stats);

    template <typename Message>
    void Queue(Peer& peer, Channel channel, const Message& message) {
        if (Encode(message)) {
            QueueScratch(peer, channel);
        }
    }
    /// Encodes message once and queues it to every member of room but except.
    template <typename Message>
    void SendToRoom(const Room& room, const Message& message, Channel channel = Channel::Reliable,
                    const Peer* except = nullptr) {
        if (!Encode(message)) {
            return;
        }
        for (Peer* m : room.members) {
            if (m != except) {
                QueueScratch(*m, channel);
            }
        }
    }
    /// Encodes message once into the scratch frame for QueueScratch; valid until the next Encode.
    template <typename Message>
    bool Encode(const Message& message) {
        m_scratch.clear();
        if (!AppendMessage(m_scratch, message)) {
            spdlog::error("could not encode {}", ToString(Message::Id));
            return false;
        }
        return true;
    }
    const std::vector<std::uint8_t>& Scratch() const { return m_scratch; }
    void QueueScratch(Peer& peer, Channel channel) { QueueBytes(peer, channel, m_scratch); }
    void QueueBytes(Peer& peer, Channel channel, std::span<const std::uint8_t> frame);
    /// Tells peer that a room operation failed.
    void Fail(Peer& peer, RoomOperation op, ErrorCode code);

    /// Peer has states waiting for his next stream tick.
    void MarkDirty(Peer& peer);
    /// Sends what peer has waiting (his states too when streams).
    void FlushPeer(Peer& peer, bool streams);
    /// Sends every waiting batch, streams at each peer's own phase of the stream interval.
    void FlushAll();
    bool HasWaiting() const { return !m_dirty.empty(); }
    /// Forgets everything queued to peer (he goes, or his connection did).
    void Forget(Peer& peer);
    /// Drops the states of actor waiting for the members of room.
    void ForgetStatesFrom(const Room& room, std::int32_t actor);
    /// Peers found unable to take what they are sent since the last call: the server drops them.
    std::vector<Peer*> TakeSlow();
    void Clear();

private:
    void RelayPendingStates(Peer& peer);  // appends his waiting states to his stream buffer
    /// Hands one batch to the transport; false (and the peer marked slow) when the peer is over its bound.
    bool SendBatch(Peer& peer, Channel channel, std::vector<std::uint8_t>& buffer);
    void MarkForDrop(Peer& peer);

    Transport& m_transport;
    const ServerSettings& m_settings;
    const ServerClock& m_clock;
    ServerStats& m_stats;
    std::vector<std::uint8_t> m_scratch;
    std::vector<Peer*> m_dirty;
    std::vector<Peer*> m_slow;  // over their queue bound; dropped after the flush
    std::vector<RelayedState> m_states;
};

}  // namespace net::server
