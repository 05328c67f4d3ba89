// server_settings.h -- what the room server is configured with and what it counts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/cluster/directory.h"
#include "net/protocol/messages.h"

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
    /// Work budget per peer beside the bytes: what relaying his messages costs the server, in entries
    /// times receivers (a stream entry or an RPC to each member). Past it his streams and RPCs are
    /// dropped, not he: a master streaming 200 props at 10/s to 63 members uses a quarter.
    std::uint32_t workPerSecond = 500000;
    std::uint32_t workBurst = 1000000;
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
    /// Creations are replayed to every joiner and held as long as their views live: their encoded bytes
    /// are bounded per room and per creator (a 1,000-object map of small props stays well within).
    std::size_t maxCreationBytesPerRoom = 8 * 1024 * 1024;
    std::size_t maxCreationBytesPerSender = 2 * 1024 * 1024;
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
    /// Places held for dropped members coming from one address; a member dropping past it is removed as
    /// on leave, so dropping on purpose keeps no seats or room names from others. A held place also goes
    /// at once when its room is full and a live player asks to join.
    std::uint32_t maxHeldPlacesPerAddress = 16;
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
    /// Hellos by outcome: [None] signed in, else the reason the connection was sent away with.
    std::array<std::uint64_t, static_cast<std::size_t>(DisconnectReason::Last) + 1> signIns{};
    /// Refused creates and joins, [operation][code].
    std::array<std::array<std::uint64_t, static_cast<std::size_t>(ErrorCode::Last) + 1>,
               static_cast<std::size_t>(RoomOperation::Last) + 1>
        operationsRefused{};
    // As of the end of the last step.
    std::uint64_t lobbies = 0;
    std::uint64_t lobbyMembers = 0;
    std::uint64_t heldPlaces = 0;
    double lastStepSeconds = 0;  ///< the last step's work, its wait for the socket left out
};

}  // namespace net::server
