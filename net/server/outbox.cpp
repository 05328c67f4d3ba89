// outbox.cpp -- batching, the transport's bounds, and stream states packed per receiver per tick.
#include "net/server/outbox.h"

#include "net/protocol/room_model.h"

namespace net::server {

namespace {

// Batches past these sizes go out at once: unreliable ones stay under one datagram, reliable ones bounded.
constexpr std::size_t UnreliableFlushBytes = 1100;
constexpr std::size_t ReliableFlushBytes = 32 * 1024;
constexpr std::size_t KeptBatchBytes = 4 * 1024;

}  // namespace

Outbox::Outbox(Transport& transport, const ServerSettings& settings, const ServerClock& clock,
               ServerStats& stats)
    : m_transport(transport), m_settings(settings), m_clock(clock), m_stats(stats) {
    m_scratch.reserve(4096);
}

void Outbox::Fail(Peer& peer, RoomOperation op, ErrorCode code) {
    OperationFailedMessage msg;
    msg.operation = op;
    msg.code = code;
    msg.message = ErrorMessage(code);
    ++m_stats.operationsRefused[static_cast<std::size_t>(op)][static_cast<std::size_t>(code)];
    Queue(peer, Channel::Reliable, msg);
}

void Outbox::QueueBytes(Peer& peer, Channel channel, std::span<const std::uint8_t> frame) {
    if (peer.dropped || peer.slow || peer.away) {
        return;
    }
    if (frame.size() > m_transport.MaxPacketBytes()) {
        // A message the transport cannot carry would leave him with a room he only half knows.
        spdlog::error("peer {} ({}): a message of {} B is over the packet size, peer dropped", peer.id,
                      EscapeForLog(peer.userId), frame.size());
        MarkForDrop(peer);
        return;
    }
    auto& buffer = peer.out[static_cast<int>(channel)];
    const std::size_t limit = channel == Channel::Reliable ? ReliableFlushBytes : UnreliableFlushBytes;
    if (!buffer.empty() && buffer.size() + frame.size() > limit) {
        if (!SendBatch(peer, channel, buffer)) {
            return;
        }
    }
    buffer.insert(buffer.end(), frame.begin(), frame.end());
    ++m_stats.messagesOut;
    MarkDirty(peer);
}

void Outbox::MarkDirty(Peer& peer) {
    if (!peer.dirty) {
        peer.dirty = true;
        m_dirty.push_back(&peer);
    }
}

bool Outbox::SendBatch(Peer& peer, Channel channel, std::vector<std::uint8_t>& buffer) {
    // A peer that does not take what it is sent would grow the server without bound: past its bound it
    // goes (after this step), and nobody else waits for it.
    if (m_transport.QueuedBytes(peer.id) + buffer.size() > m_settings.limits.maxQueuedBytesPerPeer) {
        spdlog::info("peer {} ({}): {} B waiting to go out, dropped", peer.id, EscapeForLog(peer.userId),
                     m_transport.QueuedBytes(peer.id));
        MarkForDrop(peer);
        return false;
    }
    if (!m_transport.Send(peer.id, channel, buffer)) {
        spdlog::warn("peer {} ({}): the transport refused a packet of {} B, peer dropped", peer.id,
                     EscapeForLog(peer.userId), buffer.size());
        MarkForDrop(peer);
        return false;
    }
    ++m_stats.packetsOut;
    m_stats.bytesOut += buffer.size();
    // A large batch once must not stay allocated for every idle peer.
    if (buffer.capacity() > KeptBatchBytes) {
        buffer = {};
    } else {
        buffer.clear();
    }
    return true;
}

void Outbox::MarkForDrop(Peer& peer) {
    for (auto& b : peer.out) {
        b.clear();
    }
    peer.ClearPending();
    if (!peer.slow) {
        peer.slow = true;
        m_slow.push_back(&peer);
    }
}

void Outbox::Forget(Peer& peer) {
    for (auto& buffer : peer.out) {
        buffer.clear();
    }
    std::erase(m_dirty, &peer);
    std::erase(m_slow, &peer);
}

void Outbox::ForgetStatesFrom(const Room& room, std::int32_t actor) {
    for (Peer* m : room.members) {
        if (std::erase_if(m->pendingStates,
                          [actor](const Peer::PendingState& p) { return p.sender == actor; })) {
            m->ReindexPending();
        }
    }
}

std::vector<Peer*> Outbox::TakeSlow() {
    std::vector<Peer*> slow = std::move(m_slow);
    m_slow.clear();
    return slow;
}

void Outbox::Clear() {
    m_dirty.clear();
    m_slow.clear();
}

void Outbox::RelayPendingStates(Peer& peer) {
    auto& pending = peer.pendingStates;
    auto& out = peer.out[static_cast<int>(Channel::Sequenced)];
    // With a stream tick each receiver gets one datagram a tick, and what does not fit waits for the next;
    // without one (every step is a tick) everything waiting leaves at once, a datagram at a time.
    const bool oneDatagram = m_settings.streamSendIntervalMs > 0;
    constexpr std::size_t FrameHeaderBytes = 12;  // id, length and time take at most this
    auto& states = m_states;
    while (!pending.empty()) {
        const std::size_t room = UnreliableFlushBytes > out.size() + FrameHeaderBytes
                                     ? UnreliableFlushBytes - out.size() - FrameHeaderBytes
                                     : 0;
        states.clear();
        std::size_t bytes = 0;
        std::size_t taken = 0;
        for (; taken < pending.size(); ++taken) {
            const auto& p = pending[taken];
            const RelayedState state{p.sender, p.viewId, p.packed, p.payload};
            const std::size_t size = RelayedEntrySize(state);
            if (!states.empty() && bytes + size > room) {
                break;
            }
            bytes += size;
            states.push_back(state);
        }
        if (AppendRelayedStreams(out, m_clock.ServerTime(), states)) {
            ++m_stats.messagesOut;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
        peer.ReindexPending();
        if (oneDatagram || pending.empty()) {
            return;
        }
        if (!SendBatch(peer, Channel::Sequenced, out)) {
            peer.ClearPending();  // he is over his bound and goes
            return;
        }
    }
}

void Outbox::FlushPeer(Peer& peer, bool streams) {
    if (streams && !peer.pendingStates.empty() && !peer.slow && !peer.dropped) {
        RelayPendingStates(peer);
    }
    for (int c = 0; c < ChannelCount; ++c) {
        auto& buffer = peer.out[c];
        if (buffer.empty() || (!streams && c == static_cast<int>(Channel::Sequenced))) {
            continue;
        }
        if (!SendBatch(peer, static_cast<Channel>(c), buffer)) {
            break;
        }
    }
    peer.dirty = !peer.out[static_cast<int>(Channel::Sequenced)].empty() || !peer.pendingStates.empty();
}

void Outbox::FlushAll() {
    const std::uint32_t interval = m_settings.streamSendIntervalMs;
    const std::uint64_t now = m_clock.now;
    std::size_t kept = 0;
    for (Peer* p : m_dirty) {
        // Held streams go out at each peer's own phase of the interval, so the server never sends every
        // peer's batch in one burst (a burst of thousands of datagrams delays the RPCs queued behind it).
        const bool streams = interval == 0 || now >= p->streamDue;
        if (streams && interval > 0) {
            p->streamDue = now + interval;
        }
        FlushPeer(*p, streams);
        if (p->dirty) {
            m_dirty[kept++] = p;  // stream data waits for its own tick
        }
    }
    m_dirty.resize(kept);
}

}  // namespace net::server
