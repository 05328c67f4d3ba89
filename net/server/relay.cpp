// relay.cpp -- RPCs checked against their method's policy, stream entries kept per receiver, voice fanned
// out.
#include "net/server/relay.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "net/protocol/room_model.h"
#include "net/server/outbox.h"

namespace net::server {

namespace {

// Methods without a policy of their own.
const RpcPolicy DefaultPolicy{};

}  // namespace

Relay::Relay(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox, ServerStats& stats)
    : m_settings(settings), m_clock(clock), m_outbox(outbox), m_stats(stats) {
    // Later entries overwrite earlier ones, so when two policies name the same method the last one
    // counts. The map is copied from the settings once, here.
    for (const auto& p : m_settings.rpcPolicies) {
        m_serverPolicies[p.method] = p;
    }
}

bool Relay::Ping(Peer& peer, std::span<const std::uint8_t> body) {
    PingMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    // The client's own time goes back unchanged next to the server's, so he can match the answer
    // to his ping without keeping a list.
    PongMessage pong;
    pong.clientTime = msg.clientTime;
    pong.serverTime = m_clock.ServerTime();
    m_outbox.Queue(peer, Channel::Reliable, pong);
    return true;
}

bool Relay::TakeWork(Peer& peer, std::size_t units) {
    const auto& limits = m_settings.limits;
    // Zero units pass without touching the budget: a lone member's stream message costs entries
    // times (1 - 1) = 0.
    return units == 0 || peer.work.Take(static_cast<double>(units), limits.workPerSecond, limits.workBurst,
                                        m_clock.Seconds());
}

// The reference points into the room's map or at the static default, so it stays good while the
// method's entry is not erased; Rpc holds it through its checks.
const RpcPolicy& Relay::PolicyOf(const Room& room, std::uint32_t methodId) const {
    auto it = room.policies.find(methodId);
    return it == room.policies.end() ? DefaultPolicy : it->second;
}

void Relay::RefuseRpc(Peer& peer, std::uint32_t methodId, RpcRefusal reason) {
    ++m_stats.rpcsRefused;
    // Told and logged once per method (ids folded to 12) and reason: a looping client costs no log flood.
    static_assert(static_cast<unsigned>(RpcRefusal::Last) * 12 <= 64);
    // Each method slot owns a run of RpcRefusal::Last bits, one for each reason from 1 up; a
    // reason of 0 would wrap. Methods 3 and 15 share a slot, as 15 % 12 is 3, so a refusal of one
    // can keep the other quiet. The assert above keeps the shift below 64. Room::Admit clears the
    // mask, so a new room tells him again.
    const std::uint64_t bit = 1ull << ((methodId % 12) * static_cast<unsigned>(RpcRefusal::Last) +
                                       (static_cast<unsigned>(reason) - 1));
    if ((peer.refusedMask & bit) != 0) {
        return;
    }
    peer.refusedMask |= bit;
    const std::string* name = peer.room != nullptr ? peer.room->methods.Name(methodId) : nullptr;
    spdlog::info("peer {} ({}): RPC \"{}\" dropped: {}", peer.id, EscapeForLog(peer.userId),
                 EscapeForLog(name != nullptr ? *name : std::string()), ToString(reason));
    m_outbox.Queue(peer, Channel::Reliable, RpcRefusedMessage{methodId, reason});
}

bool Relay::Rpc(Peer& peer, std::span<const std::uint8_t> body) {
    // Decoding goes into the reused m_rpc, which is then corrected in place and encoded again for
    // the receivers. Refusals below return true, because a false would make the caller drop the
    // connection as malformed.
    if (!DecodeBody(body, m_rpc)) {
        return false;
    }
    Room& room = *peer.room;
    if (m_rpc.viewId >= FirstInstantiatedViewId && room.views.find(m_rpc.viewId) == room.views.end()) {
        return true;  // a view already gone: late, not hostile
    }
    std::uint32_t methodId = m_rpc.methodId;
    // Id 0 means the client named the method instead. The first use of a name assigns its id;
    // later calls may send either.
    if (methodId == 0) {
        if (m_rpc.method.empty()) {
            return true;
        }
        methodId = room.methods.Find(m_rpc.method);
        if (methodId == 0) {
            methodId = room.methods.Assign(m_rpc.method, m_settings.limits.maxMethodsPerRoom);
            if (methodId == 0) {
                RefuseRpc(peer, 0, RpcRefusal::UnknownMethod);
                return true;
            }
            // The policy is fixed when the method gets its id: the operator's, else the room's declared.
            if (auto s = m_serverPolicies.find(m_rpc.method); s != m_serverPolicies.end()) {
                room.policies[methodId] = s->second;
            } else if (auto d = room.declared.find(m_rpc.method); d != room.declared.end()) {
                // The policy is moved out before the erase, which destroys the entry d points to.
                // From then on the room finds it by id.
                room.policies[methodId] = std::move(d->second);
                room.declared.erase(d);
            }
            // Queued ahead of the call itself, whose relayed frame carries the id with an empty
            // name.
            m_outbox.SendToRoom(room, MethodRegisteredMessage{methodId, m_rpc.method});
        }
    } else if (room.methods.Name(methodId) == nullptr) {
        RefuseRpc(peer, methodId, RpcRefusal::UnknownMethod);
        return true;
    }
    const RpcPolicy& policy = PolicyOf(room, methodId);
    // The buffered flag counts just for calls to the whole room. A call to the master or one
    // player that sets it is still relayed, but not stored.
    const bool buffered =
        m_rpc.buffered && (m_rpc.target == RpcTarget::All || m_rpc.target == RpcTarget::Others);
    switch (policy.senders) {
        case RpcSenders::Anyone:
            break;
        case RpcSenders::Master:
            if (peer.actor != room.master) {
                RefuseRpc(peer, methodId, RpcRefusal::Sender);
                return true;
            }
            break;
        case RpcSenders::ViewOwner: {
            // Scene views and ids without an entry fall to the master; an instantiated view asks
            // Controller, which also gives the master once the owner has left.
            std::int32_t controller = room.master;
            if (auto v = room.views.find(m_rpc.viewId); v != room.views.end()) {
                controller = room.Controller(v->second);
            }
            if (controller != peer.actor) {
                RefuseRpc(peer, methodId, RpcRefusal::Sender);
                return true;
            }
            break;
        }
    }
    // The bit is built from the corrected buffered flag, not from what the client sent.
    if ((policy.targets & RpcTargetBit(m_rpc.target, buffered)) == 0) {
        RefuseRpc(peer, methodId, RpcRefusal::Target);
        return true;
    }
    const double now = m_clock.Seconds();
    if (policy.perSecond != 0) {
        auto [it, fresh] = peer.methodRates.try_emplace(methodId);
        // A burst below 1 is raised to 1, since each call takes a whole unit and a smaller bucket
        // could never hold one. A method's first call in this room starts its bucket with the
        // whole burst. A rate of 0 skips this block.
        const double burst = std::max<double>(1, policy.burst);
        if (fresh) {
            it->second.Start(burst, now);
        }
        if (!it->second.Take(1, policy.perSecond, burst, now)) {
            RefuseRpc(peer, methodId, RpcRefusal::Rate);
            return true;
        }
    }
    // A call to the room costs one unit for each member, the sender included: 8 in a room of 8,
    // for Others too. A call refused here has already used its unit of the method's rate.
    if (!TakeWork(peer, m_rpc.target == RpcTarget::All || m_rpc.target == RpcTarget::Others
                            ? room.members.size()
                            : 1)) {
        RefuseRpc(peer, methodId, RpcRefusal::Rate);
        return true;
    }
    m_rpc.sender = peer.actor;  // whatever the client claimed
    m_rpc.serverTime = m_clock.ServerTime();
    m_rpc.methodId = methodId;
    m_rpc.method.clear();  // the id travels; every member has the table
    m_rpc.buffered = buffered;
    // Encoded once: the buffer and the receivers below use these same bytes, so no other message
    // may be encoded before the last QueueScratch.
    if (!m_outbox.Encode(m_rpc)) {
        return true;
    }
    if (buffered) {
        const auto& limits = m_settings.limits;
        const std::size_t size = m_outbox.Scratch().size();
        // The count uses >= because one more is about to be added, the byte totals use > because
        // size is already in the sum: with a limit of 100, 90 + 10 fits and 90 + 11 does not.
        if (room.bufferedRpcs.size() >= limits.maxBufferedRpcsPerRoom ||
            room.bufferedBytes + size > limits.maxBufferedRpcBytesPerRoom ||
            peer.bufferedBytes + size > limits.maxBufferedRpcBytesPerSender) {
            RefuseRpc(peer, methodId, RpcRefusal::BufferFull);
            return true;  // not relayed either: the members and later joiners see the same room
        }
        room.bufferedRpcs.push_back({m_rpc.viewId, peer.actor, m_outbox.Scratch()});
        room.bufferedBytes += size;
        peer.bufferedBytes += size;
    }
    switch (m_rpc.target) {
        case RpcTarget::All:
        case RpcTarget::Others:
            for (Peer* m : room.members) {
                if (m_rpc.target == RpcTarget::All || m != &peer) {
                    m_outbox.QueueScratch(*m, Channel::Reliable);
                }
            }
            break;
        case RpcTarget::Master:
            if (Peer* master = room.Member(room.master)) {
                m_outbox.QueueScratch(*master, Channel::Reliable);
            }
            break;
        case RpcTarget::Player:
            if (Peer* target = room.Member(m_rpc.targetActor)) {
                m_outbox.QueueScratch(*target, Channel::Reliable);
            }
            break;
    }
    return true;
}

bool Relay::Stream(Peer& peer, std::span<const std::uint8_t> body) {
    if (!DecodeBody(body, m_stream)) {
        return false;
    }
    Room& room = *peer.room;
    // Relaying costs each entry once per receiver: past his work budget a sender's states are dropped.
    if (!TakeWork(peer, m_stream.entries.size() * (room.members.size() - 1))) {
        m_stats.streamsRefused += m_stream.entries.size();
        return true;
    }
    for (auto& e : m_stream.entries) {
        std::int32_t controller = room.master;  // scene views follow the master
        if (e.viewId >= FirstInstantiatedViewId) {
            auto it = room.views.find(e.viewId);
            if (it == room.views.end()) {
                continue;  // gone already
            }
            controller = room.Controller(it->second);
        }
        if (controller != peer.actor) {
            ++m_stats.streamsRefused;  // only the controller writes a view's state
            continue;
        }
        for (Peer* m : room.members) {
            if (m == &peer || m->dropped || m->slow || m->away) {
                continue;
            }
            auto& pending = m->pendingStates;
            // Found by its index: a message of many entries to many receivers costs one look-up each.
            auto [slot, fresh] = m->pendingIndex.try_emplace(e.viewId, pending.size());
            if (fresh) {
                // try_emplace stored pending.size() as the slot, which is exactly where this
                // push_back lands: with two states waiting, the new one gets slot 2. The index and
                // the vector must therefore change together.
                pending.push_back(Peer::PendingState{peer.actor, e.viewId, e.packed, e.payload});
            } else {
                // A newer state of the same view makes the waiting one stale.
                auto& p = pending[slot->second];
                // The sender is rewritten too, because control of the view may have passed to
                // someone else since the waiting state was stored.
                p.sender = peer.actor;
                p.packed = e.packed;
                p.payload = e.payload;
            }
            m_outbox.MarkDirty(*m);
        }
    }
    return true;
}

bool Relay::Voice(Peer& peer, std::span<const std::uint8_t> body) {
    if (!DecodeBody(body, m_voice)) {
        return false;
    }
    m_voice.sender = peer.actor;
    // One encoding serves the receivers. A failure to encode is not a malformed body, so it still
    // returns true and the speaker stays connected.
    if (!m_outbox.Encode(m_voice)) {
        return true;
    }
    for (Peer* m : peer.room->members) {
        if (m != &peer) {
            m_outbox.QueueScratch(*m, Channel::Unreliable);
        }
    }
    return true;
}

}  // namespace net::server
