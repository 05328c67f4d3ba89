// peer.h -- what the room server keeps of one connection (or of a held place), shared by its parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rate/token_bucket.h"
#include "net/cluster/seat.h"
#include "net/protocol/messages.h"
#include "net/protocol/room_model.h"
#include "net/server/event_log.h"
#include "net/transport/transport.h"

namespace net::server {

struct Room;
struct Lobby;

enum PeerState : std::uint8_t {
    Connected = 1,      // transport connected, not yet authenticated
    Authenticated = 2,  // may join a lobby or a room
    InLobby = 4,
    InRoom = 8,
};
inline constexpr std::uint8_t OutOfRoom = Authenticated | InLobby;
inline constexpr std::uint8_t Signed = Authenticated | InLobby | InRoom;

/// The server's clock for one step: monotonic ms, and the time every message is stamped with.
struct ServerClock {
    std::uint64_t now = 0;
    std::uint64_t start = 0;
    std::uint32_t ServerTime() const { return static_cast<std::uint32_t>(now - start); }
    /// now in seconds, the unit of the rate buckets.
    double Seconds() const { return static_cast<double>(now) / 1000.0; }
};

struct Peer {
    PeerId id = 0;
    std::uint8_t state = Connected;
    std::uint64_t connectedAt = 0;
    std::string userId;
    std::string nickname;
    TextTable properties;
    std::int32_t score = 0;
    Room* room = nullptr;
    std::int32_t actor = 0;
    Lobby* lobby = nullptr;
    std::string lobbyName;     // last lobby joined: new rooms are listed there
    base::TokenBucket budget;  // bytes
    base::TokenBucket work;    // entries times receivers
    std::unordered_map<std::uint32_t, base::TokenBucket> methodRates;  // per method id of his room
    std::uint64_t refusedMask = 0;    // RPC refusals already logged and told (method id % 16 x reason)
    std::size_t bufferedBytes = 0;    // of his buffered RPCs in his room
    std::size_t creationBytes = 0;    // of the creations of his views in his room
    std::string address;              // where the connection comes from, for bounds per address
    std::uint32_t lobbiesOpened = 0;  // new lobbies this connection made
    std::uint64_t lastRoomList = 0;
    bool roomListOwed = false;      // a lobby join asked for the list inside the throttle
    bool slow = false;              // over the queue bound, to be dropped
    std::uint64_t streamDue = 0;    // when held streams go out next
    std::uint64_t standingDue = 0;  // when his account's standing is asked for next
    std::string resumeKey;          // his secret for taking his place back, given with each room entry
    bool away = false;              // his connection dropped; the place is held until heldUntil
    std::uint64_t heldUntil = 0;
    bool dropped = false;
    bool dirty = false;
    std::optional<cluster::Seat> seat;  // signed in with a seat: its first room operation is served here
    std::uint64_t pendingCreate = 0;    // a create waiting for its name's cluster-wide hold
    LineAllowance roomLines = PeerRoomLines();
    std::int64_t signedInUnixMs = 0;  // when he signed in, against a newer sign-in elsewhere in the cluster

    std::vector<std::uint8_t> out[ChannelCount];
    // States relayed to him at his next stream tick: the latest of each view, in the order the views first
    // came in, so what one tick could not carry goes first in the next.
    struct PendingState {
        std::int32_t sender;
        std::uint32_t viewId;
        bool packed;
        std::vector<std::uint8_t> payload;
    };
    std::vector<PendingState> pendingStates;
    std::unordered_map<std::uint32_t, std::size_t> pendingIndex;  // view id -> its place in pendingStates

    /// What his room's members know of him.
    PlayerInfo Info() const {
        PlayerInfo p;
        p.actor = actor;
        p.userId = userId;
        p.nickname = nickname;
        p.score = score;
        p.inactive = away;
        p.properties = properties;
        return p;
    }
    void ReindexPending() {
        pendingIndex.clear();
        for (std::size_t i = 0; i < pendingStates.size(); ++i) {
            pendingIndex[pendingStates[i].viewId] = i;
        }
    }
    void ClearPending() {
        pendingStates.clear();
        pendingIndex.clear();
    }
};

/// "peer 3 (alice) from 10.0.0.1", the client-given parts escaped.
inline std::string Who(const Peer& peer) {
    std::string who = "peer " + std::to_string(peer.id);
    if (!peer.userId.empty()) {
        who += " (" + EscapeForLog(peer.userId) + ")";
    }
    return who + " from " + (peer.address.empty() ? std::string("?") : EscapeForLog(peer.address));
}

}  // namespace net::server
