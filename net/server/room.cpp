// room.cpp -- the questions every part of the server asks of a room.
#include "net/server/room.h"

#include <spdlog/spdlog.h>

#include "net/server/peer.h"

namespace net::server {

const std::vector<std::uint8_t>& View::CreationFrame() {
    // The stored bytes already name the current owner, so they are returned as they are.
    if (creationOwner == owner) {
        return creation;
    }
    FrameReader frames(creation);
    MessageId type{};
    std::span<const std::uint8_t> body;
    InstantiatedMessage msg;
    // The new frame is built apart from creation, because body still points into the old bytes.
    // They are replaced only after the encoding succeeded; on failure the joiner gets the frame
    // with the former owner.
    std::vector<std::uint8_t> frame;
    if (frames.Next(type, body) && DecodeBody(body, msg)) {
        msg.owner = owner;
        if (AppendMessage(frame, msg)) {
            frame.shrink_to_fit();
            creation = std::move(frame);
            creationOwner = owner;
            return creation;
        }
    }
    spdlog::error("view {}: its creation could not be written again", id);
    return creation;
}

void Room::Admit(Peer& peer) {
    peer.state = InRoom;
    peer.room = this;
    // Numbers are never reused within a room, so appending keeps members in actor order, which
    // PickMaster relies on.
    peer.actor = nextActor++;
    peer.methodRates.clear();
    peer.refusedMask = 0;
    peer.bufferedBytes = 0;
    peer.creationBytes = 0;
    members.push_back(&peer);
    if (master == 0) {
        master = peer.actor;
    }
}

std::int32_t Room::Release(Peer& peer) {
    // Saved before it is cleared, as the caller needs it to tell the others. The master and the
    // views are left to the caller as well.
    const std::int32_t actor = peer.actor;
    std::erase(members, &peer);
    // Views of this room mean nothing in his next one.
    peer.ClearPending();
    peer.room = nullptr;
    peer.actor = 0;
    peer.state = Authenticated;
    peer.bufferedBytes = 0;
    peer.creationBytes = 0;
    return actor;
}

Peer* Room::Member(std::int32_t actor) const {
    for (Peer* p : members) {
        if (p->actor == actor) {
            return p;
        }
    }
    return nullptr;
}

std::int32_t Room::PickMaster() const {
    for (const Peer* m : members) {
        if (!m->away) {
            return m->actor;  // members are in actor order
        }
    }
    return members.empty() ? 0 : members.front()->actor;
}

std::int32_t Room::Controller(const View& view) const {
    return ViewController(view.owner, view.owner != 0 && Member(view.owner) != nullptr, master);
}

bool Room::Manages(const View& view, std::int32_t actor) const {
    // The test for 0 keeps a view without an owner from matching an actor of 0.
    const bool byOwner = view.owner != 0 && view.owner == actor;
    const bool byMaster = actor == master && (view.roomObject || view.owner == 0);
    return byOwner || byMaster;
}

}  // namespace net::server
