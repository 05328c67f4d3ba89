// cluster_link.h -- this server in a cluster: other servers' rooms, redirects with signed seats, and
// room names held cluster-wide. Inert without a directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/cluster/directory.h"
#include "net/cluster/seat.h"
#include "net/protocol/messages.h"
#include "net/server/peer.h"
#include "net/server/server_settings.h"

namespace net::server {

class Outbox;
class PasswordGuesses;
class Rooms;

/// A create waiting for its name's cluster-wide hold.
struct PendingCreate {
    PeerId peer = 0;
    std::string name;
    RoomOptions options;
    std::string digest;
    bool autoName = false;
    int attempts = 0;
};

/// A claim the directory answered, for the server to settle with the peer it was for.
struct ClaimOutcome {
    std::uint64_t ticket = 0;
    cluster::ClaimAnswer answer;
    std::unique_ptr<PendingCreate> pending;
};

class ClusterLink {
public:
    ClusterLink(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox,
                PasswordGuesses& guesses);

    bool Enabled() const { return m_settings.cluster.directory != nullptr; }
    /// Signs in a player who came with a seat: userId is set and the seat kept on peer when it holds.
    bool AuthenticateSeat(const HelloMessage& hello, Peer& peer, std::string& userId);
    /// Takes the seat a peer came with for its first room operation; true when it covers this one (the
    /// operation is then served here, never sent on).
    static bool TakeSeat(Peer& peer, cluster::SeatKind kind, std::string_view room);
    /// A create in a cluster: placed on the least-loaded server, its name held cluster-wide first. None
    /// when the peer was sent on or his create now waits for the name's hold.
    ErrorCode StartCreate(Peer& peer, std::string name, RoomOptions options, std::string digest, bool placed,
                          const Rooms& rooms, std::size_t peerCount);
    /// A join whose room is not here: sent to the server that has it. False when no server has one.
    bool RouteJoin(Peer& peer, JoinRoomMessage& msg);
    /// Claims answered since the last call for creates still waiting; the others are settled here.
    std::vector<ClaimOutcome> TakeAnswers();
    /// Claims a new name for a refused automatic one; false when the create is over (tell the peer).
    bool Retry(Peer& peer, std::unique_ptr<PendingCreate>& pending, const cluster::ClaimAnswer& answer);
    /// Gives a name's cluster-wide hold back.
    void Release(const std::string& name);
    /// Reads the cluster view and publishes this server's rooms when due; true when the view changed
    /// (every lobby's list is due).
    bool Service(Rooms& rooms, std::size_t peerCount);
    void PublishDue() { m_publishDue = true; }
    /// A draining server creates no more rooms: every create goes to another server, or is refused.
    void SetDraining() { m_draining = true; }
    /// Bans and kicks told to the cluster since the last call, for the server to drop their accounts'
    /// connections; bans (and lifted bans) are also kept for sign-ins here.
    std::vector<cluster::ModerationNotice> TakeNotices();
    /// Whether the online list is due (once a second); true resets the wait.
    bool OnlineDue();
    void PublishOnline(std::vector<cluster::OnlinePlayer> players) {
        m_settings.cluster.directory->PublishOnline(std::move(players));
    }
    /// Tells the other servers that userId signed in here, so his connections there go.
    void AnnounceSession(const std::string& userId);
    /// Unix time in ms (the cluster's clock setting, else the system's).
    std::int64_t UnixMs() const;
    /// A ban told to the cluster that holds for userId now, if any.
    const cluster::ModerationNotice* BanOf(const std::string& userId) const;
    /// Other servers' listed rooms of lobby, those with names held here left out.
    void AppendRemoteRooms(const std::string& lobby, const Rooms& rooms, RoomListMessage& list) const;

private:
    void Publish(Rooms& rooms, std::size_t peerCount);
    void Redirect(Peer& peer, const cluster::ServerRecord& server, cluster::SeatKind kind, RoomOperation op,
                  const std::string& room);
    void Claim(Peer& peer, std::unique_ptr<PendingCreate> pending);

    const ServerSettings& m_settings;
    const ServerClock& m_clock;
    Outbox& m_outbox;
    PasswordGuesses& m_guesses;
    std::shared_ptr<const cluster::ClusterView> m_view;
    std::uint64_t m_lastViewCheck = 0;
    std::uint64_t m_lastPublish = 0;
    std::uint64_t m_lastOnline = 0;
    bool m_onlineSent = false;
    bool m_publishDue = true;
    bool m_draining = false;
    std::uint64_t m_nextTicket = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<PendingCreate>> m_pendingCreates;
    std::unordered_map<std::string, std::int64_t> m_usedSeats;          // nonce -> its expiry
    std::unordered_map<std::string, cluster::ModerationNotice> m_bans;  // account -> latest ban heard of
};

}  // namespace net::server
