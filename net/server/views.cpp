// views.cpp -- who may create, destroy and take over a view, and what joiners are replayed of them.
#include "net/server/views.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

#include "net/protocol/room_model.h"
#include "net/server/outbox.h"

namespace net::server {

// Creates, destroys and reassigns the views of a room, and keeps what joiners are replayed in
// step. Instantiate, Destroy, RequestOwnership and TransferOwnership decode a body and return
// false only when that fails; a refused or ignored request still returns true. Changes to existing
// views go through SetOwner and DestroyView, which update the room and then tell its members, and
// LeaveBehind uses both for a departing actor. Instantiate copes with a peer outside a room, while
// the other three handlers need peer.room to be set already.
Views::Views(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox, ServerStats& stats)
    : m_settings(settings), m_clock(clock), m_outbox(outbox), m_stats(stats) {}

// The message must take the old owner before view.owner is overwritten. Callers make sure that the
// new owner differs and is acceptable.
void Views::SetOwner(Room& room, View& view, std::int32_t owner) {
    OwnershipChangedMessage changed;
    changed.viewId = view.id;
    changed.previousOwner = view.owner;
    changed.newOwner = owner;
    view.owner = owner;  // joiners see the current owner
    m_outbox.SendToRoom(room, changed);
}

// Removes the buffered RPCs that pred picks and lowers the byte totals in the same pass: dropping
// a 300-byte frame from a room total of 1,000 leaves 700. Each stored frame must therefore have
// been added to the room total.
template <typename Pred>
void Views::EraseBuffered(Room& room, Pred pred) {
    std::erase_if(room.bufferedRpcs, [&](const Room::BufferedRpc& r) {
        if (!pred(r)) {
            return false;
        }
        room.bufferedBytes -= r.frame.size();
        // The sender may have left, and then only the room total changes. The min keeps his
        // unsigned total from wrapping below zero.
        if (Peer* sender = room.Member(r.sender)) {
            sender->bufferedBytes -= std::min(sender->bufferedBytes, r.frame.size());
        }
        return true;
    });
}

void Views::DestroyView(Room& room, std::uint32_t viewId, std::int32_t byActor) {
    if (auto it = room.views.find(viewId); it != room.views.end()) {
        // Size and creator are read before the erase, which invalidates the iterator.
        const std::size_t size = it->second.creation.size();
        room.creationBytes -= std::min(room.creationBytes, size);
        if (Peer* creator = room.Member(it->second.creator)) {
            creator->creationBytes -= std::min(creator->creationBytes, size);
        }
        room.views.erase(it);
    }
    // Otherwise joiners would be replayed RPCs for a view whose creation they no longer get.
    EraseBuffered(room, [viewId](const Room::BufferedRpc& r) { return r.viewId == viewId; });
    DestroyedMessage destroyed;
    destroyed.viewId = viewId;
    destroyed.byActor = byActor;
    m_outbox.SendToRoom(room, destroyed);
}

void Views::LeaveBehind(Room& room, std::int32_t actor) {
    // Ids are collected first because DestroyView erases from room.views, which must not happen
    // while the loop walks it.
    std::vector<std::uint32_t> doomed;
    for (auto& [id, view] : room.views) {
        // What the actor created goes with him, even if another player owns it now; room objects
        // stay.
        if (!view.roomObject && view.creator == actor) {
            doomed.push_back(id);
        } else if (view.owner == actor) {
            // If actor 3 leaves while owning a view made by actor 5, it returns to 5; a room
            // object returns to owner 0.
            const std::int32_t back = view.roomObject ? 0 : view.creator;
            SetOwner(room, view, back);
        }
    }
    for (std::uint32_t id : doomed) {
        DestroyView(room, id, actor);
    }
    // DestroyView cleared only the doomed views' RPCs; this also drops those he sent on views that
    // remain.
    EraseBuffered(room, [actor](const Room::BufferedRpc& r) { return r.sender == actor; });
}

bool Views::Instantiate(Peer& peer, std::span<const std::uint8_t> body) {
    InstantiateMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    if (peer.room == nullptr) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::NotInRoom);
        return true;
    }
    Room& room = *peer.room;
    if (msg.data.resource.empty() || EncodedSize(msg.data.data) > m_settings.limits.maxCreationDataBytes) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::InvalidData);
        return true;
    }
    if (msg.data.roomObject && peer.actor != room.master) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::NotMaster);
        return true;
    }
    // Ids only go up here and are not reused, so a room can run out of them even with few live
    // views.
    if (room.views.size() >= m_settings.limits.maxViewsPerRoom || room.nextViewId > MaxViewId) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::ViewLimit);
        return true;
    }
    InstantiatedMessage c;
    c.viewId = room.nextViewId;
    c.creator = peer.actor;
    c.owner = msg.data.roomObject ? 0 : peer.actor;
    c.serverTime = m_clock.ServerTime();
    c.data = std::move(msg.data);
    // Held as the frame joiners get, and bounded by those bytes per room and per creator.
    std::vector<std::uint8_t> frame;
    if (!AppendMessage(frame, c)) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::InvalidData);
        return true;
    }
    const auto& limits = m_settings.limits;
    // A total may reach the limit exactly: with 2 MiB per creator and 2,097,000 bytes held, a
    // 152-byte frame fits and a 153-byte one is refused. Nothing has been sent or stored yet, so a
    // refusal leaves the room as it was.
    if (room.creationBytes + frame.size() > limits.maxCreationBytesPerRoom ||
        peer.creationBytes + frame.size() > limits.maxCreationBytesPerSender) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::ViewLimit);
        return true;
    }
    ++room.nextViewId;
    // Set only after frame was encoded, so the other members and later joiners get a copy without
    // this request id, and the creator alone gets one he can match to his request.
    c.requestId = msg.requestId;
    const bool echo = m_outbox.Encode(c);
    for (Peer* m : room.members) {
        if (m != &peer) {
            m_outbox.QueueBytes(*m, Channel::Reliable, frame);
        } else if (echo) {
            m_outbox.QueueScratch(*m, Channel::Reliable);
        }
    }
    // Counted before frame is moved into the view. DestroyView later takes off the size of the
    // stored creation.
    room.creationBytes += frame.size();
    peer.creationBytes += frame.size();
    frame.shrink_to_fit();
    View& view = room.views[c.viewId];
    view.id = c.viewId;
    view.owner = c.owner;
    view.creator = c.creator;
    view.roomObject = c.data.roomObject;
    view.ownership = c.data.ownership;
    view.creation = std::move(frame);
    // The owner written into the stored frame, kept apart because SetOwner changes view.owner
    // without touching that frame.
    view.creationOwner = c.owner;
    return true;
}

// Each refusal is counted and answered with the request id, so the client can tell which of its
// requests failed.
void Views::RefuseInstantiate(Peer& peer, std::uint32_t requestId, InstantiateRefusal reason) {
    ++m_stats.instantiationsRefused;
    spdlog::debug("peer {}: instantiation {} refused: {}", peer.id, requestId, ToString(reason));
    m_outbox.Queue(peer, Channel::Reliable, InstantiateRefusedMessage{requestId, reason});
}

bool Views::Destroy(Peer& peer, std::span<const std::uint8_t> body) {
    DestroyMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    auto it = room.views.find(msg.viewId);
    // The view may already be gone by the time the request arrives, so this is ignored and not
    // treated as a bad message.
    if (it == room.views.end()) {
        return true;
    }
    if (!room.Manages(it->second, peer.actor)) {
        return true;
    }
    DestroyView(room, msg.viewId, peer.actor);
    return true;
}

bool Views::RequestOwnership(Peer& peer, std::span<const std::uint8_t> body) {
    RequestOwnershipMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    auto it = room.views.find(msg.viewId);
    if (it == room.views.end() || it->second.owner == peer.actor) {
        return true;
    }
    View& view = it->second;
    switch (view.ownership) {
        case OwnershipOption::Fixed:
            break;
        case OwnershipOption::Takeover:
            SetOwner(room, view, peer.actor);
            break;
        case OwnershipOption::Request:
            // This only passes the request on and leaves the owner as it is. With no controller in
            // the room, the request is dropped.
            if (Peer* controller = room.Member(room.Controller(view))) {
                OwnershipRequestedMessage request;
                request.viewId = msg.viewId;
                request.requester = peer.actor;
                m_outbox.Queue(*controller, Channel::Reliable, request);
            }
            break;
    }
    return true;
}

bool Views::TransferOwnership(Peer& peer, std::span<const std::uint8_t> body) {
    TransferOwnershipMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    auto it = room.views.find(msg.viewId);
    if (it == room.views.end()) {
        return true;
    }
    View& view = it->second;
    // Owner 0 names no member, so it skips the lookup; any other target must be in the room.
    const bool targetOk = msg.newOwner == 0 || room.Member(msg.newOwner) != nullptr;
    if (room.Manages(view, peer.actor) && targetOk && msg.newOwner != view.owner) {
        SetOwner(room, view, msg.newOwner);
    }
    return true;
}

}  // namespace net::server
