// held_places.cpp -- holding, resuming and expiring the places of dropped members.
#include "net/server/held_places.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "base/crypto/crypto.h"
#include "net/protocol/room_model.h"
#include "net/server/outbox.h"
#include "net/server/room.h"

namespace net::server {

std::string NewResumeKey() {
    // 16 bytes make a 128-bit key, too many values to guess.
    unsigned char bytes[16];
    if (!base::crypto::RandomBytes(bytes, sizeof bytes)) {
        return {};  // no key: the place cannot be taken back, only held until it expires
    }
    return base::crypto::Hex(bytes, sizeof bytes);
}

HeldPlaces::HeldPlaces(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox,
                       ServerStats& stats)
    : m_settings(settings), m_clock(clock), m_outbox(outbox), m_stats(stats) {}

bool HeldPlaces::KeyFits(const Peer* p, const std::string& key) {
    // Both keys must be non-empty: a place held without a key would otherwise be taken back by
    // anyone sending an empty one, as two empty strings are equal.
    return p != nullptr && p->room != nullptr && !key.empty() && !p->resumeKey.empty() &&
           base::crypto::ConstantTimeEqual(p->resumeKey, key);
}

Peer* HeldPlaces::FindByUser(const std::string& userId) const {
    Peer* found = nullptr;
    for (const auto& h : m_held) {
        if (h->userId == userId) {
            // The loop runs on, so the last match wins. Hold appends at the back, which makes that
            // the newest place of the account.
            found = h.get();
        }
    }
    return found;
}

bool HeldPlaces::MayHold(const Peer& peer) const {
    const auto fromThere = std::count_if(m_held.begin(), m_held.end(),
                                         [&peer](const auto& h) { return h->address == peer.address; });
    // Counts places already held: with a bound of 4, a fourth place is allowed and a fifth is not.
    return static_cast<std::size_t>(fromThere) < m_settings.limits.maxHeldPlacesPerAddress;
}

Peer* HeldPlaces::OldestIn(const Room& room) const {
    Peer* oldest = nullptr;
    for (Peer* m : room.members) {
        // Hold adds the same grace time to each place, so the earliest deadline belongs to the one
        // held longest.
        if (m->away && (oldest == nullptr || m->heldUntil < oldest->heldUntil)) {
            oldest = m;
        }
    }
    return oldest;
}

void HeldPlaces::Hold(std::unique_ptr<Peer> owned) {
    Peer& peer = *owned;
    // The peer must be in a room. He stays in its member list while away, which is why the Peer
    // object has to be kept alive here.
    Room& room = *peer.room;
    m_outbox.Forget(peer);
    peer.ClearPending();
    peer.dirty = false;
    peer.slow = false;
    peer.id = 0;
    peer.away = true;
    peer.heldUntil = m_clock.now + m_settings.reconnectGraceMs;
    ++m_stats.seatsHeld;
    spdlog::info("room \"{}\": {} (actor {}) lost the connection, place held {} ms",
                 EscapeForLog(room.info.name), EscapeForLog(peer.userId), peer.actor,
                 m_settings.reconnectGraceMs);
    // Moves the pointer, not the Peer, so the reference taken above stays valid while owned is now
    // empty.
    m_held.push_back(std::move(owned));
    m_outbox.SendToRoom(room, PlayerAwayMessage{peer.actor, true});
    if (room.master == peer.actor) {
        const std::int32_t next = room.PickMaster();
        // PickMaster may settle on the same actor; the role then stays and nothing is sent.
        if (next != peer.actor) {
            room.master = next;
            m_outbox.SendToRoom(room, MasterChangedMessage{next, peer.actor});
        }
    }
}

void HeldPlaces::Resume(Peer& peer, Peer& held) {
    Room& room = *held.room;
    peer.room = &room;
    peer.actor = held.actor;
    peer.nickname = std::move(held.nickname);
    peer.properties = std::move(held.properties);
    peer.score = held.score;
    peer.lobbyName = std::move(held.lobbyName);
    peer.bufferedBytes = held.bufferedBytes;
    peer.creationBytes = held.creationBytes;
    // Carried over so that dropping and resuming does not reset the number of lobbies a connection
    // may open.
    peer.lobbiesOpened = held.lobbiesOpened;
    // The key he came with is spent; the JoinedRoom the server sends next carries the one for his next drop.
    peer.resumeKey = NewResumeKey();
    peer.state = InRoom;
    // Must come before the erase below, which frees held; the room would otherwise keep a dangling
    // pointer. Replacing in place also keeps the member order.
    std::replace(room.members.begin(), room.members.end(), &held, &peer);
    std::erase_if(m_held, [&held](const std::unique_ptr<Peer>& p) { return p.get() == &held; });
    ++m_stats.seatsResumed;
    spdlog::info("room \"{}\": {} took actor {} back", EscapeForLog(room.info.name),
                 EscapeForLog(peer.userId), peer.actor);
}

std::unique_ptr<Peer> HeldPlaces::Take(Peer& held) {
    auto it = std::find_if(m_held.begin(), m_held.end(), [&held](const auto& p) { return p.get() == &held; });
    // Null when the peer is not held here, for example because he was already taken out.
    if (it == m_held.end()) {
        return nullptr;
    }
    std::unique_ptr<Peer> owned = std::move(*it);
    m_held.erase(it);
    return owned;
}

std::vector<std::unique_ptr<Peer>> HeldPlaces::TakeExpired() {
    std::vector<std::unique_ptr<Peer>> expired;
    for (std::size_t i = 0; i < m_held.size();) {
        // The deadline itself counts as expired: a drop at 1000 with a grace of 5000 ends at 6000.
        if (m_clock.now >= m_held[i]->heldUntil) {
            expired.push_back(std::move(m_held[i]));
            // The next place slides into this index, so i stays put. Erasing in order also keeps
            // the newest last, which FindByUser relies on.
            m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return expired;
}

}  // namespace net::server
