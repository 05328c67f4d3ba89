// room.cpp -- the questions every part of the server asks of a room.
#include "net/server/room.h"

#include "net/server/peer.h"

namespace net::server {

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
    if (view.owner != 0 && Member(view.owner) != nullptr) {
        return view.owner;
    }
    return master;
}

bool Room::Manages(const View& view, std::int32_t actor) const {
    const bool byOwner = view.owner != 0 && view.owner == actor;
    const bool byMaster = actor == master && (view.creation.data.roomObject || view.owner == 0);
    return byOwner || byMaster;
}

}  // namespace net::server
