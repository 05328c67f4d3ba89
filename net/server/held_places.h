// held_places.h -- places kept for room members whose connection dropped, until they take them back
// with their resume key or the grace time ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/server/peer.h"
#include "net/server/server_settings.h"

namespace net::server {

class Outbox;

/// Owns the peers of held places. Taking a place out (resumed, released, expired) hands the peer back to
/// the server, which removes him from his room when the place is given up.
class HeldPlaces {
public:
    HeldPlaces(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox, ServerStats& stats);

    /// Keeps the place of a member whose connection ended: the room is told, the master role moves on.
    void Hold(std::unique_ptr<Peer> owned);
    /// The held place of an account, if any.
    Peer* FindByUser(const std::string& userId) const;
    /// Whether key takes back the place of p (a member with a key).
    static bool KeyFits(const Peer* p, const std::string& key);
    /// Whether one more place may be held for peer (his address is within its bound).
    bool MayHold(const Peer& peer) const;
    /// The place of room held longest, if any.
    Peer* OldestIn(const Room& room) const;
    /// Moves held's place (actor, properties, score) to peer, who gets a new resume key; held is freed.
    /// The server sends him the room next.
    void Resume(Peer& peer, Peer& held);
    /// Gives a held place up: the peer is the server's to remove from his room.
    std::unique_ptr<Peer> Take(Peer& held);
    /// The places whose grace time is over, taken out.
    std::vector<std::unique_ptr<Peer>> TakeExpired();
    std::size_t Count() const { return m_held.size(); }
    void Clear() { m_held.clear(); }

private:
    const ServerSettings& m_settings;
    const ServerClock& m_clock;
    Outbox& m_outbox;
    ServerStats& m_stats;
    std::vector<std::unique_ptr<Peer>> m_held;
};

/// A fresh secret for taking a place back; empty when no random bytes could be had.
std::string NewResumeKey();

}  // namespace net::server
