// directory.h -- what a room server knows of the other servers of its cluster, and the calls it makes to keep
// its own entry there. Implementations do their I/O on their own thread: every call here returns at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/cluster/moderation.h"
#include "net/protocol/messages.h"

namespace net::cluster {

constexpr std::size_t MaxServerIdBytes = 32;
constexpr std::size_t MaxRoomsPerServer = 10000;
/// Hex of the keyed password check (HMAC-SHA256).
constexpr std::size_t PasswordCheckBytes = 64;

/// One room as its server lists it for the cluster.
struct RoomRecord {
    std::string lobby;
    RoomListEntry entry;
    /// Keyed check of the room's password digest (PasswordCheck), empty without a password. Lets another
    /// server refuse a wrong password before sending the player over; the holder checks again.
    std::string passwordCheck;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, lobby, MaxLobbyNameBytes));
        NET_SERIALIZE(entry.Serialize(s));
        return SerializeString(s, passwordCheck, PasswordCheckBytes);
    }
};

/// A server's entry: where players reach it, its load, and its rooms.
struct ServerRecord {
    std::string id;
    std::string host;
    std::uint16_t port = 0;
    std::uint32_t players = 0;
    std::uint32_t capacity = 0;
    /// Unix ms after which the entry is stale whatever the store says.
    std::int64_t expiresAtMs = 0;
    std::vector<RoomRecord> rooms;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, id, MaxServerIdBytes));
        NET_SERIALIZE(SerializeString(s, host, MaxHostBytes));
        NET_SERIALIZE(SerializeInt(s, port, 1, 0xffff));
        NET_SERIALIZE(SerializeInt(s, players, 0, 0xffffffffLL));
        NET_SERIALIZE(SerializeInt(s, capacity, 0, 0xffffffffLL));
        NET_SERIALIZE(SerializeInt(s, expiresAtMs, 0, INT64_MAX));
        std::size_t count = rooms.size();
        NET_SERIALIZE(SerializeCount(s, count, MaxRoomsPerServer));
        if constexpr (Stream::IsReading) {
            rooms.resize(count);
        }
        for (auto& r : rooms) {
            NET_SERIALIZE(r.Serialize(s));
        }
        return true;
    }
};

/// The other servers as last read, each entry checked (signature, expiry, bounds). Shared read-only.
struct ClusterView {
    std::vector<ServerRecord> servers;
};

struct ClaimAnswer {
    std::uint64_t ticket = 0;
    std::string name;
    bool granted = false;
    bool unavailable = false;  ///< the store could not be asked (refused too)
};

class Directory {
public:
    virtual ~Directory() = default;
    /// This server's id in the cluster (fresh for every process, so a restarted server refuses old seats).
    virtual const std::string& ServerId() const = 0;
    /// The key seats and password checks are signed with. Never logged.
    virtual const std::string& ClusterKey() const = 0;
    /// Replaces what the next heartbeat writes for this server.
    virtual void Publish(std::uint32_t players, std::vector<RoomRecord> rooms) = 0;
    /// The latest view of the other servers; never null.
    virtual std::shared_ptr<const ClusterView> View() const = 0;
    /// Asks for a cluster-wide hold on a room name; the answer comes back through PollClaim.
    virtual void Claim(std::uint64_t ticket, const std::string& name) = 0;
    /// Gives a held name back (the room closed).
    virtual void Release(const std::string& name) = 0;
    /// Takes the next claim answer; false when there is none.
    virtual bool PollClaim(ClaimAnswer& answer) = 0;
    /// Takes the next ban, lifted ban or kick told to the cluster (its signature checked); false when
    /// there is none.
    virtual bool PollNotice(ModerationNotice& notice) {
        (void)notice;
        return false;
    }
    /// Replaces who the next heartbeat lists as online here (for the operator's players command).
    virtual void PublishOnline(std::vector<OnlinePlayer> players) { (void)players; }
    /// Tells the cluster's servers (this one too) a notice, signed with the cluster key.
    virtual void Announce(ModerationNotice notice) { (void)notice; }
};

/// Keyed check of a room's password digest, bound to the room's name.
std::string PasswordCheck(std::string_view clusterKey, std::string_view room, std::string_view digest);

}  // namespace net::cluster
