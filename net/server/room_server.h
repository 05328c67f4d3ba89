// room_server.h -- the lobby and room server: authentication, rooms, views, relay. Stepped by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/cluster/directory.h"
#include "net/cluster/seat.h"
#include "net/protocol/messages.h"
#include "net/transport/transport.h"

namespace net::server {

enum class AuthMode : std::uint8_t {
    Token,     ///< a token signed with the configured key whose account id equals "username"
    External,  ///< the configured check decides (the account backend plugs in here)
    Open,      ///< any non-empty username; only for the embedded single-machine server
};

struct AuthVerdict {
    bool accepted = false;
    std::string userId;  ///< the identity the server uses from then on
};

/// Called on the server's thread, once per Hello; must not block for long.
using ExternalAuthCheck = std::function<AuthVerdict(std::string_view username, std::string_view token)>;
/// Whether a signed-in account may stay (false: banned). Asked at sign-in and then for every connected
/// player once per recheckIntervalMs (spread over the interval), on the server's thread: keep it quick.
using StandingCheck = std::function<bool(std::string_view userId)>;

struct AuthSettings {
    AuthMode mode = AuthMode::Token;
    /// Key of the signed tokens. Never logged.
    std::string tokenKey;
    /// Open mode is refused unless this is also set, so it cannot be switched on by one wrong word.
    bool allowOpenMode = false;
    ExternalAuthCheck externalCheck;
    /// Seconds since the Unix epoch, for token expiry. The host passes the system clock, tests a fixed one.
    std::function<std::int64_t()> unixClock;
    /// Ban source, in every mode (plain tokens too): refused accounts cannot sign in, and connected ones
    /// are dropped at the next re-check.
    StandingCheck standing;
    std::uint32_t recheckIntervalMs = 10000;
};

/// Every size and rate the server bounds. Breaking a hard one disconnects the offender with a reason;
/// RPC policies and soft bounds drop the message and keep the connection.
struct ServerLimits {
    std::size_t maxPeers = 4000;  // ENet tops out at 4095 peers per host
    std::size_t maxPacketBytes = 64 * 1024;
    /// Flood budget per peer, in bytes of what it sends (each message costs at least 32 B): steady rate
    /// and burst. A master streaming 200 props at 10/s or recreating a 1,000-object map stays well within.
    std::uint32_t bytesPerSecond = 256 * 1024;
    std::uint32_t byteBurst = 1024 * 1024;
    /// Bytes queued to one peer and not yet taken by the transport; past it the peer is dropped (a reader
    /// that does not keep up), the others are unaffected.
    std::size_t maxQueuedBytesPerPeer = 8 * 1024 * 1024;
    std::size_t maxRooms = 2000;
    /// Lobbies open at once beyond the open ones (a lobby goes when its last member leaves), and new lobbies
    /// one connection may open in its life. Neither keeps anyone out of an open lobby or one that exists.
    std::size_t maxLobbies = 16;
    std::uint32_t maxLobbiesPerConnection = 4;
    std::uint8_t maxPlayersPerRoom = 64;
    std::size_t maxProperties = 64;       ///< entries of one room's or player's table
    std::size_t maxPropertyBytes = 8192;  ///< encoded size of one table
    std::size_t maxRoomNameBytes = 64;
    std::size_t maxNicknameBytes = 32;
    std::size_t maxViewsPerRoom = 8192;
    std::size_t maxBufferedRpcsPerRoom = 2048;
    /// Buffered RPCs are replayed to every joiner: their bytes are bounded per room and per sender.
    std::size_t maxBufferedRpcBytesPerRoom = 1024 * 1024;
    std::size_t maxBufferedRpcBytesPerSender = 256 * 1024;
    std::size_t maxMethodsPerRoom = 1024;
    std::size_t maxCreationDataBytes = 4096;
    /// Encoded bytes of one room's lobby-listed properties; keys past it are left out of the list.
    std::size_t maxListedPropertyBytes = 512;
    std::uint32_t authTimeoutMs = 5000;
    /// Room lists go to a lobby at most this often, and to one peer at most this often (joining a lobby
    /// again within it gets the list when the interval is over).
    std::uint32_t roomListIntervalMs = 500;
    /// Scores relayed by SetScore; others are dropped.
    std::int32_t minScore = 0;
    std::int32_t maxScore = 100;
    /// Wrong room passwords, per guesser: per account and per address (above the account's: a few players
    /// may share one address) in a window. Past either, that guesser's joins of protected rooms are refused
    /// for the rest of the window, the right password too; nobody else's are.
    std::uint32_t maxWrongPasswordsPerAccount = 5;
    std::uint32_t maxWrongPasswordsPerAddress = 30;
    std::uint32_t wrongPasswordWindowMs = 60000;
};

/// Several servers as one lobby. Without a directory the server is alone (the embedded default).
struct ClusterSettings {
    /// Outlives the server; its calls never wait on the network.
    cluster::Directory* directory = nullptr;
    /// How long a player sent to another server has to get there.
    std::uint32_t seatLifetimeMs = 10000;
    /// A new room goes to another server only when this one has more than this many players beyond the
    /// least loaded one (or when its room limit is reached).
    std::uint32_t placementMargin = 32;
    /// This server's rooms reach the directory at most this often.
    std::uint32_t publishIntervalMs = 100;
    /// Unix time in ms, for seat expiry; the system clock when empty.
    std::function<std::int64_t()> unixMsClock;
};

struct ServerSettings {
    AuthSettings auth;
    ClusterSettings cluster;
    ServerLimits limits;
    /// Outgoing batches go out at most this often (0: at the end of every Service).
    std::uint32_t sendIntervalMs = 0;
    /// State streams may wait longer than the rest and go out together: fewer datagrams for the same data,
    /// at up to this much extra delay on streams only (0: with everything else).
    std::uint32_t streamSendIntervalMs = 0;
    /// A room member whose connection drops (not a leave, not a drop by the server) keeps his place this
    /// long: actor number, objects (frozen on the others) and properties, for his client to take back with
    /// its resume key. Past it he is removed as on leave. 0: removed at once.
    std::uint32_t reconnectGraceMs = 30000;
    /// Lobbies always open to everyone, whatever the lobby limits; the default lobby ("") always is.
    std::vector<std::string> openLobbies;
    /// RPC policies set by the operator; they win over a room's declared policy of the same method.
    std::vector<RpcPolicy> rpcPolicies;
};

/// Checks settings before a server starts; the text says what is wrong, empty when fine.
std::string ValidateSettings(const ServerSettings& settings);

struct ServerStats {
    std::uint64_t messagesIn = 0;
    std::uint64_t messagesOut = 0;
    std::uint64_t packetsIn = 0;
    std::uint64_t packetsOut = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t peersDropped = 0;
    std::uint64_t rpcsRefused = 0;      ///< dropped by a method's policy or the buffer caps
    std::uint64_t streamsRefused = 0;   ///< stream entries of views the sender does not control
    std::uint64_t messagesRefused = 0;  ///< other messages dropped by a bound (score range, etc.)
    std::uint64_t instantiationsRefused = 0;
    std::uint64_t seatsHeld = 0;     ///< places kept for a member whose connection dropped
    std::uint64_t seatsResumed = 0;  ///< of them, taken back in time
};

class RoomServer {
public:
    /// The transport must already listen; it outlives the server.
    RoomServer(Transport& transport, ServerSettings settings);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    /// Handles everything that arrived, then sends what is due. nowMs is a monotonic clock in ms; waitMs lets
    /// the transport block for traffic first.
    void Service(std::uint64_t nowMs, std::uint32_t waitMs = 0);
    /// How long the caller may wait for traffic before the server has something due (a held stream batch,
    /// a throttled room list, transport timers); at most 10 ms.
    std::uint32_t IdleWaitMs(std::uint64_t nowMs) const;
    /// Disconnects everyone with ServerShutdown.
    void Shutdown();

    std::size_t PeerCount() const;
    std::size_t RoomCount() const;
    /// Lobbies with members (the others are freed).
    std::size_t LobbyCount() const { return m_lobbies.size(); }
    /// Places held for members whose connection dropped, not yet taken back or expired.
    std::size_t HeldSeatCount() const { return m_held.size(); }
    const ServerStats& Stats() const { return m_stats; }

private:
    struct Peer;
    struct Room;
    struct Lobby;
    struct View;
    using Handler = bool (RoomServer::*)(Peer&, std::span<const std::uint8_t>);
    struct DispatchEntry;
    static const DispatchEntry DispatchTable[];

    // Connection.
    void OnConnected(PeerId id);
    void OnDisconnected(PeerId id, std::uint32_t reason);
    void OnPacket(Peer& peer, Channel channel, std::span<const std::uint8_t> data);
    void Drop(Peer& peer, DisconnectReason reason);
    void SweepUnauthenticated();
    /// Forgets the peers dropped since the last call (the transport raises no event for them).
    void ForgetDropped();
    bool Authenticate(const HelloMessage& hello, std::string& userId);

    // Held places (room_server.cpp, "held places").
    /// Keeps the place of a member whose connection ended; the peer leaves m_peers for m_held.
    void HoldSeat(std::unique_ptr<Peer> owned);
    /// Settles the other connections and held places of the account signing in on peer: false when peer
    /// is refused (open mode, name in use). held is set to the place the Hello's resume key takes back.
    bool ClaimIdentity(Peer& peer, const std::string& userId, const std::string& resumeKey, Peer*& held);
    /// Moves held's place (actor, properties, score) to peer and sends him the room as it is now.
    void ResumeSeat(Peer& peer, Peer& held);
    /// Removes a held place as on leave.
    void ReleaseSeat(Peer& held);
    void ExpireHeldSeats();
    /// JoinedRoom and what a member needs to rebuild the room (the table, creations, buffered RPCs unless
    /// resumed: his scene has them).
    void SendRoomState(Peer& peer, Room& room, bool created, bool resumed);
    /// The lowest actor whose connection is live, else the lowest held, else 0.
    std::int32_t PickMaster(const Room& room) const;

    // Handlers: false means the body was malformed and the peer is dropped.
    bool HandleHello(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleJoinLobby(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleLeaveLobby(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleCreateRoom(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleJoinRoom(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleLeaveRoom(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleSetRoomProperties(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleSetPlayerProperties(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleSetNickname(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleSetScore(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleSetMaster(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleInstantiate(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleDestroy(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleRequestOwnership(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleTransferOwnership(Peer& peer, std::span<const std::uint8_t> body);
    bool HandlePing(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleRpc(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleStream(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleVoice(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleLoadLevel(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleRemovePlayer(Peer& peer, std::span<const std::uint8_t> body);
    void RecheckStanding();
    /// The policy of a method in a room (the server's, else the room's declared, else the default).
    const RpcPolicy& PolicyOf(Room& room, std::uint32_t methodId);
    void RefuseRpc(Peer& peer, std::uint32_t methodId, RpcRefusal reason);
    void RefuseInstantiate(Peer& peer, std::uint32_t requestId, InstantiateRefusal reason);

    // Lobbies and rooms.
    bool IsOpenLobby(std::string_view name) const;
    /// The lobby of that name, made if the lobby limits let peer open it; null when they do not.
    Lobby* FindOrCreateLobby(Peer& peer, const std::string& name);
    void EnterLobby(Peer& peer, Lobby& lobby);
    void ExitLobby(Peer& peer);
    void MarkListChanged(const std::string& lobbyName);
    void SendRoomList(Lobby& lobby, Peer* only);
    void AppendPart(const RoomListMessage& part);  // encodes one part into m_parts
    Room* FindRoom(std::string_view name);
    ErrorCode CreateRoom(Peer& peer, std::string name, RoomOptions& options, const std::string& digest);
    ErrorCode CheckJoin(const Room& room, const std::string& digest) const;
    /// Checks a digest against a protected room's, counting wrong ones per account and address.
    ErrorCode CheckPassword(Peer& peer, Room& room, const std::string& digest);
    /// Whether peer still may guess; then `right` decides and a wrong guess is counted.
    bool CountGuess(const Peer& peer, bool right);
    void AddToRoom(Peer& peer, Room& room, bool created);
    void RemoveFromRoom(Peer& peer, bool inactive);
    void CloseRoom(Room& room);
    void Fail(Peer& peer, RoomOperation op, ErrorCode code);
    /// What a lobby list shows of one room.
    RoomListEntry ListEntry(const Room& room) const;

    // Cluster: other servers' rooms in the lobby, redirects with signed seats, names held cluster-wide.
    struct PendingCreate;
    bool Clustered() const { return m_settings.cluster.directory != nullptr; }
    std::int64_t UnixMs() const;
    bool AuthenticateSeat(const HelloMessage& hello, Peer& peer, std::string& userId);
    void ServiceCluster();
    void PublishRooms();
    void AppendRemoteRooms(const std::string& lobby, RoomListMessage& list) const;
    /// Takes the seat a peer came with for its first room operation; true when it covers this one (the
    /// operation is then served here, never sent on).
    bool TakeSeat(Peer& peer, cluster::SeatKind kind, std::string_view room);
    /// A create in a cluster: placed on the least-loaded server, its name held cluster-wide first.
    ErrorCode StartClusterCreate(Peer& peer, std::string name, RoomOptions options, std::string digest,
                                 bool placed);
    void FinishClusterCreate(const cluster::ClaimAnswer& answer);
    /// A join whose room is not here: sent to the server that has it. False when no server has one.
    bool RouteJoin(Peer& peer, JoinRoomMessage& msg);
    void Redirect(Peer& peer, const cluster::ServerRecord& server, cluster::SeatKind kind, RoomOperation op,
                  const std::string& room);
    bool ApplyChanges(TextTable& table, const TextTable& changes) const;
    Peer* Member(Room& room, std::int32_t actor);
    std::int32_t Controller(const Room& room, const View& view) const;
    void SetOwner(Room& room, View& view, std::int32_t owner);
    void DestroyView(Room& room, std::uint32_t viewId, std::int32_t byActor);
    template <typename Pred>
    void EraseBuffered(Room& room, Pred pred);

    // Sending. Frames are appended to per-peer batches and sent once per send tick.
    template <typename Message>
    void Queue(Peer& peer, Channel channel, const Message& message);
    /// Encodes message once and queues it to every member of room but except.
    template <typename Message>
    void SendToRoom(Room& room, const Message& message, Channel channel = Channel::Reliable,
                    const Peer* except = nullptr);
    /// Encodes message once into the scratch buffer for QueueScratch.
    template <typename Message>
    bool EncodeScratch(const Message& message);
    void QueueScratch(Peer& peer, Channel channel);
    void QueueBytes(Peer& peer, Channel channel, std::span<const std::uint8_t> frame);
    void FlushPeer(Peer& peer, bool streams);
    void RelayPendingStates(Peer& peer);  // appends his waiting states to his stream buffer
    /// Hands one batch to the transport; false (and the peer marked slow) when the peer is over its bound.
    bool SendBatch(Peer& peer, Channel channel, std::vector<std::uint8_t>& buffer);
    /// A peer that cannot be sent to (over his queue bound, a packet refused): nothing more is queued to
    /// him and he is dropped after this step's flush.
    void MarkForDrop(Peer& peer);
    void FlushAll();
    std::uint32_t ServerTime() const { return static_cast<std::uint32_t>(m_now - m_start); }

    Transport& m_transport;
    ServerSettings m_settings;
    std::uint64_t m_now = 0;
    std::uint64_t m_start = 0;
    bool m_started = false;
    std::uint64_t m_lastFlush = 0;
    std::uint64_t m_lastAuthSweep = 0;
    std::uint64_t m_lastRecheck = 0;
    std::unordered_map<std::string, RpcPolicy> m_serverPolicies;
    std::uint64_t m_roomCounter = 0;
    ServerStats m_stats;

    std::unordered_map<PeerId, std::unique_ptr<Peer>> m_peers;
    std::vector<Peer*> m_dirtyPeers;
    std::vector<PeerId> m_doomed;
    std::vector<Peer*> m_slowPeers;              // over their queue bound; dropped after the flush
    std::vector<std::unique_ptr<Peer>> m_held;   // places of members whose connection dropped
    std::vector<std::unique_ptr<Room>> m_rooms;  // creation order: the order of the room list
    std::unordered_map<std::string, Room*> m_roomsByName;
    std::vector<std::unique_ptr<Lobby>> m_lobbies;

    // Reused on every message so the relay path allocates nothing once warm.
    TransportEvent m_event;
    std::vector<std::uint8_t> m_scratch;
    std::vector<std::vector<std::uint8_t>> m_parts;  // one room list, encoded in parts
    StreamMessage m_stream;
    StreamMessage m_streamOut;
    RpcMessage m_rpc;
    VoiceMessage m_voice;

    // Cluster state (empty when alone).
    std::shared_ptr<const cluster::ClusterView> m_clusterView;
    std::uint64_t m_lastViewCheck = 0;
    std::uint64_t m_lastPublish = 0;
    bool m_publishDue = true;
    std::uint64_t m_nextTicket = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<PendingCreate>> m_pendingCreates;
    std::unordered_map<std::string, std::int64_t> m_usedSeats;  // nonce -> its expiry
    struct WrongPasswords {
        std::uint64_t window = 0;
        std::uint32_t count = 0;
    };
    std::unordered_map<std::string, WrongPasswords> m_wrongByAccount;
    std::unordered_map<std::string, WrongPasswords> m_wrongByAddress;
};

}  // namespace net::server
