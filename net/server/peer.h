// peer.h -- what the room server keeps of one connection (or of a held place), shared by its parts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/cluster/seat.h"
#include "net/protocol/messages.h"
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
};

// Constant-time comparison, so a digest cannot be guessed byte by byte from reply timing.
inline bool SameSecret(std::string_view a, std::string_view b) {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        diff |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    }
    return diff == 0;
}

// A token bucket: rate per second, burst; refilled from the time since the last take.
struct Bucket {
    double tokens = 0;
    std::uint64_t last = 0;

    void Start(double burst, std::uint64_t now) {
        tokens = burst;
        last = now;
    }
    bool Take(double cost, double rate, double burst, std::uint64_t now) {
        if (now > last) {
            tokens = std::min(burst, tokens + static_cast<double>(now - last) * rate / 1000.0);
        }
        last = now;
        if (tokens < cost) {
            return false;
        }
        tokens -= cost;
        return true;
    }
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
    std::string lobbyName;                                  // last lobby joined: new rooms are listed there
    Bucket budget;                                          // bytes
    std::unordered_map<std::uint32_t, Bucket> methodRates;  // per method id of his room
    std::uint64_t refusedMask = 0;    // RPC refusals already logged and told (method id % 16 x reason)
    std::size_t bufferedBytes = 0;    // of his buffered RPCs in his room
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

}  // namespace net::server
