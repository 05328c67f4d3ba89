// room_server.cpp -- connection states, the dispatch table, rooms, views and the relay paths.
#include "net/server/room_server.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "base/crypto/crypto.h"
#include "net/protocol/auth_token.h"
#include "net/protocol/room_model.h"
#include "net/protocol/stream_relay.h"

namespace net::server {

namespace {

enum PeerState : std::uint8_t {
    Connected = 1,      // transport connected, not yet authenticated
    Authenticated = 2,  // may join a lobby or a room
    InLobby = 4,
    InRoom = 8,
};
constexpr std::uint8_t OutOfRoom = Authenticated | InLobby;
constexpr std::uint8_t Signed = Authenticated | InLobby | InRoom;

// Batches past these sizes go out at once: unreliable ones stay under one datagram, reliable ones bounded.
constexpr std::size_t UnreliableFlushBytes = 1100;
constexpr std::size_t ReliableFlushBytes = 32 * 1024;
// Room lists and room states go in parts of about this size. Each part holds at least one entry, and the
// settings bound one entry (a listed table, a player's table) well below a packet, so every part fits.
constexpr std::size_t PartBytes = 32 * 1024;

template <typename T>
std::size_t EncodedBytes(const T& value) {
    MeasureStream measure;
    return const_cast<T&>(value).Serialize(measure) ? measure.Size() : 0;  // measuring only reads
}

// Constant-time comparison, so a digest cannot be guessed byte by byte from reply timing.
bool SameSecret(std::string_view a, std::string_view b) {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        diff |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    }
    return diff == 0;
}

// Each message costs at least this many bytes of the sender's budget, so floods of tiny messages count.
constexpr double MinMessageCost = 32;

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

}  // namespace

struct RoomServer::Peer {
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

struct RoomServer::View {
    std::int32_t owner = 0;
    InstantiatedMessage creation;  // requestId kept 0: this copy is what joiners receive
};

struct RoomServer::Room {
    RoomInfo info;  // the description every member's model holds too
    std::string lobby;
    std::string passwordDigest;        // never sent to anyone
    std::string clusterPasswordCheck;  // keyed check of the digest for the registry, made once
    std::vector<Peer*> members;        // actor order
    std::int32_t nextActor = 1;
    std::int32_t master = 0;
    std::uint32_t nextViewId = FirstInstantiatedViewId;
    MethodTable methods;
    std::unordered_map<std::uint32_t, RpcPolicy> policies;  // by method id, once the method has one
    std::unordered_map<std::string, RpcPolicy> declared;    // the creator's, by name, until first use
    std::size_t bufferedBytes = 0;
    std::map<std::uint32_t, View> views;  // ids only grow, so this is creation order
    struct BufferedRpc {
        std::uint32_t viewId;
        std::int32_t sender;
        std::vector<std::uint8_t> frame;
    };
    std::vector<BufferedRpc> bufferedRpcs;
};

struct RoomServer::Lobby {
    std::string name;
    std::vector<Peer*> members;
    bool changed = false;
    std::uint64_t lastSent = 0;
    std::size_t owed = 0;  // members waiting for a list their throttle held back
};

struct RoomServer::DispatchEntry {
    MessageId id;
    std::uint8_t states;
    Handler handler;
};

const RoomServer::DispatchEntry RoomServer::DispatchTable[] = {
    {MessageId::Hello, Connected, &RoomServer::HandleHello},
    {MessageId::JoinLobby, OutOfRoom, &RoomServer::HandleJoinLobby},
    {MessageId::LeaveLobby, InLobby, &RoomServer::HandleLeaveLobby},
    {MessageId::CreateRoom, OutOfRoom, &RoomServer::HandleCreateRoom},
    {MessageId::JoinRoom, OutOfRoom, &RoomServer::HandleJoinRoom},
    {MessageId::LeaveRoom, InRoom, &RoomServer::HandleLeaveRoom},
    {MessageId::SetRoomProperties, InRoom, &RoomServer::HandleSetRoomProperties},
    {MessageId::SetPlayerProperties, Signed, &RoomServer::HandleSetPlayerProperties},
    {MessageId::SetNickname, Signed, &RoomServer::HandleSetNickname},
    {MessageId::SetScore, Signed, &RoomServer::HandleSetScore},
    {MessageId::SetMaster, InRoom, &RoomServer::HandleSetMaster},
    {MessageId::Instantiate, Signed, &RoomServer::HandleInstantiate},
    {MessageId::Destroy, InRoom, &RoomServer::HandleDestroy},
    {MessageId::RequestOwnership, InRoom, &RoomServer::HandleRequestOwnership},
    {MessageId::TransferOwnership, InRoom, &RoomServer::HandleTransferOwnership},
    {MessageId::Ping, Signed, &RoomServer::HandlePing},
    {MessageId::Rpc, InRoom, &RoomServer::HandleRpc},
    {MessageId::Stream, InRoom, &RoomServer::HandleStream},
    {MessageId::Voice, InRoom, &RoomServer::HandleVoice},
    {MessageId::LoadLevel, InRoom, &RoomServer::HandleLoadLevel},
    {MessageId::RemovePlayer, InRoom, &RoomServer::HandleRemovePlayer},
};

// Methods without a policy of their own.
const RpcPolicy DefaultPolicy{};

std::string ValidateSettings(const ServerSettings& settings) {
    const auto& auth = settings.auth;
    switch (auth.mode) {
        case AuthMode::Token:
            if (auth.tokenKey.empty()) {
                return "token authentication needs a token key";
            }
            if (!auth.unixClock) {
                return "token authentication needs a clock";
            }
            break;
        case AuthMode::External:
            if (!auth.externalCheck) {
                return "external authentication needs a check";
            }
            break;
        case AuthMode::Open:
            if (!auth.allowOpenMode) {
                return "open authentication is not allowed by the settings";
            }
            break;
    }
    if (settings.limits.maxPlayersPerRoom == 0 || settings.limits.maxRoomNameBytes > MaxRoomNameBytes ||
        settings.limits.maxNicknameBytes > MaxNicknameBytes) {
        return "limits out of range";
    }
    // One player's table, a room's own table, one list entry and one creation must each fit in a part,
    // so that every message the server sends fits in a packet.
    const auto& l = settings.limits;
    constexpr std::size_t MaxEntryBytes = 16 * 1024;
    if (l.maxPropertyBytes > MaxEntryBytes || l.maxListedPropertyBytes > MaxEntryBytes ||
        l.maxCreationDataBytes > MaxEntryBytes) {
        return "table and creation data limits must be at most 16 KiB";
    }
    return {};
}

RoomServer::RoomServer(Transport& transport, ServerSettings settings)
    : m_transport(transport), m_settings(std::move(settings)) {
    m_scratch.reserve(4096);
    for (const auto& p : m_settings.rpcPolicies) {
        m_serverPolicies[p.method] = p;
    }
}

RoomServer::~RoomServer() = default;

std::size_t RoomServer::PeerCount() const {
    return m_peers.size();
}
std::size_t RoomServer::RoomCount() const {
    return m_rooms.size();
}

// ---- stepping ----

void RoomServer::Service(std::uint64_t nowMs, std::uint32_t waitMs) {
    if (!m_started) {
        m_start = nowMs;
        m_started = true;
    }
    m_now = nowMs;
    m_transport.Service(waitMs);
    while (m_transport.Poll(m_event)) {
        switch (m_event.type) {
            case TransportEventType::Connected:
                OnConnected(m_event.peer);
                break;
            case TransportEventType::Disconnected:
                OnDisconnected(m_event.peer, m_event.reason);
                break;
            case TransportEventType::Received: {
                auto it = m_peers.find(m_event.peer);
                if (it != m_peers.end() && !it->second->dropped) {
                    OnPacket(*it->second, m_event.channel, m_event.data);
                }
                break;
            }
        }
        ForgetDropped();
    }

    // Each peer's standing is due at its own phase of the interval, so a large server never asks for
    // every account in one step.
    if (m_settings.auth.standing && m_now - m_lastRecheck >= 50) {
        m_lastRecheck = m_now;
        RecheckStanding();
        ForgetDropped();
    }

    if (!m_held.empty()) {
        ExpireHeldSeats();
    }

    // Connections that never authenticated; a coarse check is enough and keeps steps O(traffic).
    if (m_now - m_lastAuthSweep >= 100 || m_now < m_lastAuthSweep) {
        m_lastAuthSweep = m_now;
        SweepUnauthenticated();
    }

    if (Clustered()) {
        ServiceCluster();
    }

    for (auto& lobby : m_lobbies) {
        if (lobby->changed && m_now - lobby->lastSent >= m_settings.limits.roomListIntervalMs) {
            SendRoomList(*lobby, nullptr);
        } else if (lobby->owed > 0) {
            for (Peer* p : lobby->members) {
                if (p->roomListOwed && m_now - p->lastRoomList >= m_settings.limits.roomListIntervalMs) {
                    --lobby->owed;
                    SendRoomList(*lobby, p);
                }
            }
        }
    }

    if (m_settings.sendIntervalMs == 0 || m_now - m_lastFlush >= m_settings.sendIntervalMs) {
        FlushAll();
        m_lastFlush = m_now;
    }
    m_transport.Flush();
    if (!m_slowPeers.empty()) {
        const std::vector<Peer*> slow = std::move(m_slowPeers);
        m_slowPeers.clear();
        for (Peer* p : slow) {
            Drop(*p, DisconnectReason::LimitExceeded);  // why was logged where it was found
        }
        ForgetDropped();
    }
}

std::uint32_t RoomServer::IdleWaitMs(std::uint64_t nowMs) const {
    std::uint64_t wait = 10;  // ENet's resends and pings want a service this often
    const auto until = [&](std::uint64_t last, std::uint32_t interval) {
        const std::uint64_t due = last + interval;
        wait = std::min<std::uint64_t>(wait, due > nowMs ? due - nowMs : 0);
    };
    if (!m_dirtyPeers.empty()) {
        if (m_settings.sendIntervalMs > 0) {
            until(m_lastFlush, m_settings.sendIntervalMs);
        }
        if (m_settings.streamSendIntervalMs > 0) {
            wait = std::min<std::uint64_t>(wait, 1);  // each peer's streams are due at its own phase
        }
    }
    for (const auto& lobby : m_lobbies) {
        if (lobby->changed) {
            until(lobby->lastSent, m_settings.limits.roomListIntervalMs);
        }
        if (lobby->owed > 0) {
            wait = std::min<std::uint64_t>(wait, 5);  // a member's own list interval ends soon
        }
    }
    return static_cast<std::uint32_t>(wait);
}

void RoomServer::SweepUnauthenticated() {
    for (auto& [id, p] : m_peers) {
        if (p->state == Connected && m_now - p->connectedAt >= m_settings.limits.authTimeoutMs) {
            Drop(*p, DisconnectReason::AuthTimeout);
        }
    }
    ForgetDropped();
}

void RoomServer::ForgetDropped() {
    for (PeerId id : m_doomed) {
        m_peers.erase(id);
    }
    m_doomed.clear();
}

void RoomServer::RecheckStanding() {
    const std::uint32_t interval = std::max<std::uint32_t>(1, m_settings.auth.recheckIntervalMs);
    for (auto& [id, p] : m_peers) {
        if (p->state == Connected || p->dropped) {
            continue;
        }
        if (p->standingDue == 0) {
            p->standingDue = m_now + 1 + (id * 2654435761u) % interval;
        }
        if (m_now < p->standingDue) {
            continue;
        }
        p->standingDue = m_now + interval;
        if (!m_settings.auth.standing(p->userId)) {
            spdlog::info("peer {} ({}): account banned, dropped", id, EscapeForLog(p->userId));
            Drop(*p, DisconnectReason::Banned);
        }
    }
}

void RoomServer::Shutdown() {
    for (auto& [id, peer] : m_peers) {
        FlushPeer(*peer, true);
        m_transport.DisconnectNow(id, static_cast<std::uint32_t>(DisconnectReason::ServerShutdown));
    }
    m_peers.clear();
    m_held.clear();
    m_dirtyPeers.clear();
    m_rooms.clear();
    m_roomsByName.clear();
    m_lobbies.clear();
    m_transport.Service(0);
}

void RoomServer::OnConnected(PeerId id) {
    if (m_peers.size() >= m_settings.limits.maxPeers) {
        m_transport.Disconnect(id, static_cast<std::uint32_t>(DisconnectReason::ServerFull));
        return;
    }
    auto peer = std::make_unique<Peer>();
    peer->id = id;
    peer->address = m_transport.RemoteAddress(id);
    peer->connectedAt = m_now;
    peer->budget.Start(m_settings.limits.byteBurst, m_now);
    if (m_settings.streamSendIntervalMs > 0) {
        peer->streamDue = m_now + (id * 2654435761u) % m_settings.streamSendIntervalMs;
    }
    m_peers[id] = std::move(peer);
    m_publishDue = true;
    spdlog::debug("peer {} connected", id);
}

void RoomServer::OnDisconnected(PeerId id, std::uint32_t reason) {
    auto it = m_peers.find(id);
    if (it == m_peers.end()) {
        return;
    }
    Peer& peer = *it->second;
    spdlog::debug("peer {} ({}) disconnected", id, EscapeForLog(peer.userId));
    // A lost connection (not a goodbye) keeps the member's place for a while.
    if (peer.room != nullptr && m_settings.reconnectGraceMs > 0 &&
        reason != static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect)) {
        std::unique_ptr<Peer> owned = std::move(it->second);
        m_peers.erase(it);
        HoldSeat(std::move(owned));
        return;
    }
    if (peer.room != nullptr) {
        RemoveFromRoom(peer, false);
    }
    ExitLobby(peer);
    std::erase(m_dirtyPeers, &peer);
    std::erase(m_slowPeers, &peer);
    m_peers.erase(it);
}

void RoomServer::Drop(Peer& peer, DisconnectReason reason) {
    if (peer.dropped) {
        return;
    }
    spdlog::info("dropping peer {} ({}): {}", peer.id, EscapeForLog(peer.userId), ToString(reason));
    ++m_stats.peersDropped;
    if (peer.room != nullptr) {
        RemoveFromRoom(peer, false);
    }
    ExitLobby(peer);
    for (auto& buffer : peer.out) {
        buffer.clear();
    }
    std::erase(m_dirtyPeers, &peer);
    std::erase(m_slowPeers, &peer);
    m_transport.Disconnect(peer.id, static_cast<std::uint32_t>(reason));
    peer.dropped = true;
    m_doomed.push_back(peer.id);
}

void RoomServer::OnPacket(Peer& peer, Channel channel, std::span<const std::uint8_t> data) {
    (void)channel;
    ++m_stats.packetsIn;
    m_stats.bytesIn += data.size();
    if (data.size() > m_settings.limits.maxPacketBytes) {
        Drop(peer, DisconnectReason::MessageTooLarge);
        return;
    }
    const auto& limits = m_settings.limits;
    FrameReader frames(data);
    MessageId id{};
    std::span<const std::uint8_t> body;
    while (frames.Next(id, body)) {
        ++m_stats.messagesIn;
        // The budget is in bytes: what a message costs the server to relay grows with its size.
        const double cost = std::max(MinMessageCost, static_cast<double>(body.size() + 2));
        if (!peer.budget.Take(cost, limits.bytesPerSecond, limits.byteBurst, m_now)) {
            Drop(peer, DisconnectReason::Flood);
            return;
        }
        const DispatchEntry* entry = nullptr;
        for (const auto& e : DispatchTable) {
            if (e.id == id) {
                entry = &e;
                break;
            }
        }
        if (entry == nullptr) {
            Drop(peer, DisconnectReason::MalformedMessage);  // unknown, or a server-to-client id
            return;
        }
        if ((entry->states & peer.state) == 0) {
            if (peer.state == Connected) {
                Drop(peer, DisconnectReason::AuthFailed);  // nothing before authentication
                return;
            }
            // Out of step with the connection's state (a late message after leaving): ignored.
            spdlog::debug("peer {}: {} ignored in this state", peer.id, ToString(id));
            continue;
        }
        if (!(this->*entry->handler)(peer, body)) {
            if (!peer.dropped) {
                Drop(peer, DisconnectReason::MalformedMessage);
            }
            return;
        }
        if (peer.dropped) {
            return;
        }
    }
    if (frames.Failed()) {
        Drop(peer, DisconnectReason::MalformedMessage);
    }
}

// ---- authentication ----

bool RoomServer::Authenticate(const HelloMessage& hello, std::string& userId) {
    const auto& auth = m_settings.auth;
    if (hello.username.empty()) {
        return false;
    }
    switch (auth.mode) {
        case AuthMode::Token: {
            if (auth.tokenKey.empty() || !auth.unixClock) {
                return false;
            }
            auto claims = VerifyToken(hello.token, auth.tokenKey, auth.unixClock());
            if (!claims || claims->accountId != hello.username) {
                return false;
            }
            userId = claims->accountId;
            return true;
        }
        case AuthMode::External: {
            if (!auth.externalCheck) {
                return false;
            }
            AuthVerdict verdict = auth.externalCheck(hello.username, hello.token);
            if (!verdict.accepted || verdict.userId.empty() || verdict.userId.size() > MaxUserNameBytes) {
                return false;
            }
            userId = std::move(verdict.userId);
            return true;
        }
        case AuthMode::Open:
            if (!auth.allowOpenMode) {
                return false;
            }
            userId = hello.username;
            return true;
    }
    return false;
}

bool RoomServer::HandleHello(Peer& peer, std::span<const std::uint8_t> body) {
    HelloMessage hello;
    if (!DecodeBody(body, hello)) {
        return false;
    }
    if (hello.version != ProtocolVersion) {
        Drop(peer, DisconnectReason::ProtocolMismatch);
        return true;
    }
    if (hello.nickname.size() > m_settings.limits.maxNicknameBytes) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    std::string userId;
    const bool seated = Clustered() && hello.token.starts_with(cluster::SeatPrefix);
    if (!(seated ? AuthenticateSeat(hello, peer, userId) : Authenticate(hello, userId))) {
        spdlog::info("peer {}: authentication refused for user \"{}\"", peer.id,
                     EscapeForLog(hello.username));
        Drop(peer, DisconnectReason::AuthFailed);
        return true;
    }
    if (m_settings.auth.standing && !m_settings.auth.standing(userId)) {
        spdlog::info("peer {}: account \"{}\" is banned", peer.id, EscapeForLog(userId));
        Drop(peer, DisconnectReason::AuthFailed);
        return true;
    }
    Peer* held = nullptr;
    if (!ClaimIdentity(peer, userId, hello.resumeKey, held)) {
        return true;
    }
    peer.userId = std::move(userId);
    peer.nickname = std::move(hello.nickname);
    peer.state = Authenticated;
    WelcomeMessage welcome;
    welcome.userId = peer.userId;
    welcome.serverTime = ServerTime();
    welcome.resumed = held != nullptr;
    Queue(peer, Channel::Reliable, welcome);
    if (held != nullptr) {
        ResumeSeat(peer, *held);
    }
    return true;
}

// ---- held places ----

namespace {

std::string NewResumeKey() {
    unsigned char bytes[16];
    if (!base::crypto::RandomBytes(bytes, sizeof bytes)) {
        return {};  // no key: the place cannot be taken back, only held until it expires
    }
    return base::crypto::Hex(bytes, sizeof bytes);
}

}  // namespace

bool RoomServer::ClaimIdentity(Peer& peer, const std::string& userId, const std::string& resumeKey,
                               Peer*& held) {
    const bool open = m_settings.auth.mode == AuthMode::Open;
    const auto keyFits = [&resumeKey](const Peer* p) {
        return p != nullptr && p->room != nullptr && !resumeKey.empty() && !p->resumeKey.empty() &&
               SameSecret(p->resumeKey, resumeKey);
    };
    Peer* live = nullptr;
    for (auto& [otherId, other] : m_peers) {
        if (other.get() != &peer && !other->dropped && other->state != Connected && other->userId == userId) {
            live = other.get();
        }
    }
    for (auto& h : m_held) {
        if (h->userId == userId) {
            held = h.get();
        }
    }
    if (live != nullptr) {
        if (keyFits(live)) {
            // His old connection hangs (the server has not seen it time out): the place moves over.
            spdlog::info("peer {} ({}): connection taken over by {}", live->id, EscapeForLog(userId),
                         peer.id);
            auto it = m_peers.find(live->id);
            m_transport.Disconnect(live->id, static_cast<std::uint32_t>(DisconnectReason::Replaced));
            std::unique_ptr<Peer> owned = std::move(it->second);
            m_peers.erase(it);
            HoldSeat(std::move(owned));
            held = live;
        } else if (open) {
            // Open mode has no credential: replacing would let anyone push anyone out by name.
            spdlog::info("peer {}: name \"{}\" is in use by a live connection", peer.id,
                         EscapeForLog(userId));
            Drop(peer, DisconnectReason::NameTaken);
            return false;
        } else {
            // One connection per account: the newer replaces the older (a shared token gives one seat).
            spdlog::info("peer {} ({}): replaced by a newer connection {}", live->id, EscapeForLog(userId),
                         peer.id);
            Drop(*live, DisconnectReason::Replaced);
        }
    }
    if (held != nullptr && !keyFits(held)) {
        if (open) {
            spdlog::info("peer {}: name \"{}\" has a held place", peer.id, EscapeForLog(userId));
            Drop(peer, DisconnectReason::NameTaken);
            held = nullptr;
            return false;
        }
        // The same account in a new session: the old place is given up.
        ReleaseSeat(*held);
        held = nullptr;
    }
    return true;
}

void RoomServer::HoldSeat(std::unique_ptr<Peer> owned) {
    Peer& peer = *owned;
    Room& room = *peer.room;
    std::erase(m_dirtyPeers, &peer);
    std::erase(m_slowPeers, &peer);
    for (auto& buffer : peer.out) {
        buffer.clear();
    }
    peer.ClearPending();
    peer.dirty = false;
    peer.slow = false;
    peer.id = 0;
    peer.away = true;
    peer.heldUntil = m_now + m_settings.reconnectGraceMs;
    ++m_stats.seatsHeld;
    spdlog::info("room \"{}\": {} (actor {}) lost the connection, place held {} ms",
                 EscapeForLog(room.info.name), EscapeForLog(peer.userId), peer.actor,
                 m_settings.reconnectGraceMs);
    m_held.push_back(std::move(owned));
    SendToRoom(room, PlayerAwayMessage{peer.actor, true});
    if (room.master == peer.actor) {
        const std::int32_t next = PickMaster(room);
        if (next != peer.actor) {
            room.master = next;
            SendToRoom(room, MasterChangedMessage{next, peer.actor});
        }
    }
}

void RoomServer::ResumeSeat(Peer& peer, Peer& held) {
    Room& room = *held.room;
    peer.room = &room;
    peer.actor = held.actor;
    peer.nickname = std::move(held.nickname);
    peer.properties = std::move(held.properties);
    peer.score = held.score;
    peer.lobbyName = std::move(held.lobbyName);
    peer.bufferedBytes = held.bufferedBytes;
    peer.lobbiesOpened = held.lobbiesOpened;
    // The key he came with is spent; the JoinedRoom below carries the one for his next drop.
    peer.resumeKey = NewResumeKey();
    peer.state = InRoom;
    std::replace(room.members.begin(), room.members.end(), &held, &peer);
    std::erase_if(m_held, [&held](const std::unique_ptr<Peer>& p) { return p.get() == &held; });
    ++m_stats.seatsResumed;
    spdlog::info("room \"{}\": {} took actor {} back", EscapeForLog(room.info.name),
                 EscapeForLog(peer.userId), peer.actor);
    SendRoomState(peer, room, false, true);
    SendToRoom(room, PlayerAwayMessage{peer.actor, false}, Channel::Reliable, &peer);
}

void RoomServer::ReleaseSeat(Peer& held) {
    spdlog::info("room \"{}\": held place of {} (actor {}) given up", EscapeForLog(held.room->info.name),
                 EscapeForLog(held.userId), held.actor);
    RemoveFromRoom(held, false);
    std::erase_if(m_held, [&held](const std::unique_ptr<Peer>& p) { return p.get() == &held; });
}

void RoomServer::ExpireHeldSeats() {
    for (std::size_t i = 0; i < m_held.size();) {
        if (m_now >= m_held[i]->heldUntil) {
            ReleaseSeat(*m_held[i]);  // erases it
        } else {
            ++i;
        }
    }
}

std::int32_t RoomServer::PickMaster(const Room& room) const {
    for (const Peer* m : room.members) {
        if (!m->away) {
            return m->actor;  // members are in actor order
        }
    }
    return room.members.empty() ? 0 : room.members.front()->actor;
}

// ---- lobbies ----

bool RoomServer::IsOpenLobby(std::string_view name) const {
    const auto& open = m_settings.openLobbies;
    return name.empty() || std::find(open.begin(), open.end(), name) != open.end();
}

RoomServer::Lobby* RoomServer::FindOrCreateLobby(Peer& peer, const std::string& name) {
    for (auto& l : m_lobbies) {
        if (l->name == name) {
            return l.get();
        }
    }
    // Only new lobbies other than the open ones are bounded: a junk name never keeps anyone out of a
    // lobby that exists, and the emptied ones are freed, so the bound holds lobbies in use, not names seen.
    if (!IsOpenLobby(name)) {
        const auto& limits = m_settings.limits;
        const auto others = static_cast<std::size_t>(std::count_if(
            m_lobbies.begin(), m_lobbies.end(), [this](const auto& l) { return !IsOpenLobby(l->name); }));
        if (peer.lobbiesOpened >= limits.maxLobbiesPerConnection || others >= limits.maxLobbies) {
            spdlog::info("peer {} ({}): lobby \"{}\" refused: {} lobbies opened by him, {} open", peer.id,
                         EscapeForLog(peer.userId), EscapeForLog(name), peer.lobbiesOpened, others);
            return nullptr;
        }
        ++peer.lobbiesOpened;
    }
    auto lobby = std::make_unique<Lobby>();
    lobby->name = name;
    m_lobbies.push_back(std::move(lobby));
    return m_lobbies.back().get();
}

void RoomServer::EnterLobby(Peer& peer, Lobby& lobby) {
    if (peer.lobby == &lobby) {
        return;  // leaving first would free the lobby he is the last member of
    }
    ExitLobby(peer);
    lobby.members.push_back(&peer);
    peer.lobby = &lobby;
    peer.lobbyName = lobby.name;
    peer.state = InLobby;
}

void RoomServer::ExitLobby(Peer& peer) {
    if (peer.lobby != nullptr) {
        if (peer.roomListOwed) {
            peer.roomListOwed = false;
            --peer.lobby->owed;
        }
        Lobby* lobby = peer.lobby;
        std::erase(lobby->members, &peer);
        peer.lobby = nullptr;
        if (peer.state == InLobby) {
            peer.state = Authenticated;
        }
        if (lobby->members.empty()) {
            // Its rooms keep their lobby's name; joining the name again lists them.
            std::erase_if(m_lobbies, [lobby](const std::unique_ptr<Lobby>& l) { return l.get() == lobby; });
        }
    }
}

void RoomServer::MarkListChanged(const std::string& lobbyName) {
    m_publishDue = true;
    for (auto& l : m_lobbies) {
        if (l->name == lobbyName) {
            l->changed = true;
        }
    }
}

void RoomServer::SendRoomList(Lobby& lobby, Peer* only) {
    RoomListMessage list;
    list.lobby = lobby.name;
    for (const auto& room : m_rooms) {
        if (room->lobby != lobby.name || !room->info.isVisible) {
            continue;
        }
        list.rooms.push_back(ListEntry(*room));
    }
    if (Clustered()) {
        AppendRemoteRooms(lobby.name, list);
    }
    // Encoded once, in parts that each fit a packet; every member gets the same parts.
    m_parts.clear();
    RoomListMessage part;
    part.lobby = lobby.name;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < list.rooms.size(); ++i) {
        const std::size_t size = EncodedBytes(list.rooms[i]);
        if (!part.rooms.empty() && bytes + size > PartBytes) {
            part.more = true;
            AppendPart(part);
            part.rooms.clear();
            bytes = 0;
        }
        bytes += size;
        part.rooms.push_back(std::move(list.rooms[i]));
    }
    part.more = false;
    AppendPart(part);
    const auto send = [this](Peer& p) {
        for (const auto& frame : m_parts) {
            QueueBytes(p, Channel::Reliable, frame);
        }
        p.lastRoomList = m_now;
        p.roomListOwed = false;
    };
    if (only != nullptr) {
        send(*only);
        return;
    }
    for (Peer* p : lobby.members) {
        send(*p);
    }
    lobby.changed = false;
    lobby.lastSent = m_now;
    lobby.owed = 0;
}

void RoomServer::AppendPart(const RoomListMessage& part) {
    m_parts.emplace_back();
    if (!AppendMessage(m_parts.back(), part)) {
        spdlog::error("could not encode a room list part");
        m_parts.pop_back();
    }
}

RoomListEntry RoomServer::ListEntry(const Room& room) const {
    RoomListEntry e;
    e.name = room.info.name;
    e.playerCount = static_cast<std::uint8_t>(room.members.size());
    e.maxPlayers = room.info.maxPlayers;
    e.isOpen = room.info.isOpen;
    e.isVisible = room.info.isVisible;
    e.hasPassword = !room.passwordDigest.empty();
    // Listed properties are bounded per room: every lobby member gets every room's.
    for (const auto& key : room.info.lobbyListedKeys) {
        if (const Value* v = room.info.properties.Find(key)) {
            e.listedProperties.Set(key, *v);
            if (EncodedSize(e.listedProperties) > m_settings.limits.maxListedPropertyBytes) {
                e.listedProperties.Erase(key);
            }
        }
    }
    return e;
}

bool RoomServer::HandleJoinLobby(Peer& peer, std::span<const std::uint8_t> body) {
    JoinLobbyMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Lobby* lobby = FindOrCreateLobby(peer, msg.lobby);
    if (lobby == nullptr) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    EnterLobby(peer, *lobby);
    JoinedLobbyMessage joined;
    joined.lobby = lobby->name;
    Queue(peer, Channel::Reliable, joined);
    // The list is the largest answer the server gives: one per peer per interval, however often he asks.
    if (peer.lastRoomList == 0 || m_now - peer.lastRoomList >= m_settings.limits.roomListIntervalMs) {
        SendRoomList(*lobby, &peer);
    } else if (!peer.roomListOwed) {
        peer.roomListOwed = true;
        ++lobby->owed;
    }
    return true;
}

bool RoomServer::HandleLeaveLobby(Peer& peer, std::span<const std::uint8_t> body) {
    LeaveLobbyMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    ExitLobby(peer);
    return true;
}

// ---- rooms ----

RoomServer::Room* RoomServer::FindRoom(std::string_view name) {
    auto it = m_roomsByName.find(std::string(name));
    return it == m_roomsByName.end() ? nullptr : it->second;
}

void RoomServer::Fail(Peer& peer, RoomOperation op, ErrorCode code) {
    OperationFailedMessage msg;
    msg.operation = op;
    msg.code = code;
    msg.message = ErrorMessage(code);
    Queue(peer, Channel::Reliable, msg);
}

bool RoomServer::ApplyChanges(TextTable& table, const TextTable& changes) const {
    // Past this no change can leave the table within its bound (each key is set or removed once).
    if (changes.Size() > table.Size() + m_settings.limits.maxProperties) {
        return false;
    }
    TextTable merged = table;
    ApplyPropertyChanges(merged, changes);  // the same rule every client's model applies
    if (merged.Size() > m_settings.limits.maxProperties ||
        EncodedSize(merged) > m_settings.limits.maxPropertyBytes) {
        return false;
    }
    table = std::move(merged);
    return true;
}

ErrorCode RoomServer::CreateRoom(Peer& peer, std::string name, RoomOptions& options,
                                 const std::string& digest) {
    const auto& limits = m_settings.limits;
    if (name.size() > limits.maxRoomNameBytes || options.lobbyListedKeys.size() > limits.maxProperties) {
        return ErrorCode::InvalidArguments;
    }
    if (m_rooms.size() >= limits.maxRooms) {
        return ErrorCode::ServerRoomLimit;
    }
    if (name.empty()) {
        do {
            name = fmt::format("Room-{:06x}", ++m_roomCounter);
        } while (FindRoom(name) != nullptr);
    } else if (FindRoom(name) != nullptr) {
        return ErrorCode::GameNameTaken;
    }
    auto room = std::make_unique<Room>();
    if (!ApplyChanges(room->info.properties, options.properties)) {
        return ErrorCode::InvalidArguments;
    }
    room->info.name = std::move(name);
    room->lobby = peer.lobbyName;
    room->info.maxPlayers = options.maxPlayers == 0 ? limits.maxPlayersPerRoom
                                                    : std::min(options.maxPlayers, limits.maxPlayersPerRoom);
    room->info.isOpen = options.isOpen;
    room->info.isVisible = options.isVisible;
    room->passwordDigest = digest;
    room->info.hasPassword = !digest.empty();
    room->info.lobbyListedKeys = std::move(options.lobbyListedKeys);
    for (auto& p : options.rpcPolicies) {
        if (!p.method.empty()) {
            room->declared[p.method] = std::move(p);
        }
    }
    Room& r = *room;
    m_roomsByName[r.info.name] = &r;
    m_rooms.push_back(std::move(room));
    spdlog::info("room \"{}\" created by {}", EscapeForLog(r.info.name), EscapeForLog(peer.userId));
    AddToRoom(peer, r, true);
    return ErrorCode::None;
}

ErrorCode RoomServer::CheckJoin(const Room& room, const std::string& digest) const {
    if (!room.info.isOpen) {
        return ErrorCode::GameClosed;
    }
    if (room.members.size() >= room.info.maxPlayers) {
        return ErrorCode::GameFull;
    }
    if (!room.passwordDigest.empty() && !SameSecret(room.passwordDigest, digest)) {
        return ErrorCode::WrongPassword;
    }
    return ErrorCode::None;
}

ErrorCode RoomServer::CheckPassword(Peer& peer, Room& room, const std::string& digest) {
    if (room.passwordDigest.empty()) {
        return ErrorCode::None;
    }
    return CountGuess(peer, SameSecret(room.passwordDigest, digest)) ? ErrorCode::None
                                                                     : ErrorCode::WrongPassword;
}

bool RoomServer::CountGuess(const Peer& peer, bool right) {
    const auto& limits = m_settings.limits;
    // The bounds are the guesser's own, so guessing costs him and never locks a room for its friends.
    const auto entry = [&](std::unordered_map<std::string, WrongPasswords>& map,
                           const std::string& key) -> WrongPasswords& {
        if (map.size() >= 4 * limits.maxPeers) {
            std::erase_if(
                map, [&](const auto& e) { return m_now - e.second.window >= limits.wrongPasswordWindowMs; });
        }
        WrongPasswords& w = map[key];
        if (m_now - w.window >= limits.wrongPasswordWindowMs) {
            w = {m_now, 0};
        }
        return w;
    };
    WrongPasswords& account = entry(m_wrongByAccount, peer.userId);
    WrongPasswords* address = peer.address.empty() ? nullptr : &entry(m_wrongByAddress, peer.address);
    // Past a bound every attempt is refused, the right one too: guessing gets no answer to learn from.
    if (account.count >= limits.maxWrongPasswordsPerAccount ||
        (address != nullptr && address->count >= limits.maxWrongPasswordsPerAddress)) {
        return false;
    }
    if (right) {
        return true;
    }
    ++account.count;
    if (address != nullptr) {
        ++address->count;
    }
    if (account.count == limits.maxWrongPasswordsPerAccount ||
        (address != nullptr && address->count == limits.maxWrongPasswordsPerAddress)) {
        spdlog::warn("peer {} ({}, {}): wrong passwords limit reached", peer.id, EscapeForLog(peer.userId),
                     EscapeForLog(peer.address));
    }
    return false;
}

void RoomServer::AddToRoom(Peer& peer, Room& room, bool created) {
    ExitLobby(peer);
    peer.state = InRoom;
    peer.room = &room;
    peer.actor = room.nextActor++;
    peer.methodRates.clear();
    peer.refusedMask = 0;
    peer.bufferedBytes = 0;
    room.members.push_back(&peer);
    if (room.master == 0) {
        room.master = peer.actor;
    }

    peer.resumeKey = NewResumeKey();

    PlayerInfo info;
    info.actor = peer.actor;
    info.userId = peer.userId;
    info.nickname = peer.nickname;
    info.score = peer.score;
    info.properties = peer.properties;

    SendRoomState(peer, room, created, false);

    PlayerEnteredMessage entered;
    entered.player = std::move(info);
    SendToRoom(room, entered, Channel::Reliable, &peer);
    MarkListChanged(room.lobby);
}

void RoomServer::SendRoomState(Peer& peer, Room& room, bool created, bool resumed) {
    JoinedRoomMessage joined;
    joined.created = created;
    joined.resumeKey = peer.resumeKey;
    joined.resumed = resumed;
    RoomState& s = joined.room;
    s.name = room.info.name;
    s.maxPlayers = room.info.maxPlayers;
    s.isOpen = room.info.isOpen;
    s.isVisible = room.info.isVisible;
    s.hasPassword = !room.passwordDigest.empty();
    s.properties = room.info.properties;
    s.lobbyListedKeys = room.info.lobbyListedKeys;
    s.localActor = peer.actor;
    s.masterActor = room.master;
    s.level = room.info.level;
    s.serverTime = ServerTime();
    // Players and view ids fill the JoinedRoom up to a part's size; the rest follow in RoomStatePart
    // messages of that size, so a room of large tables still reaches its joiner in packets that fit.
    std::vector<RoomStatePartMessage> parts;
    std::size_t bytes = EncodedBytes(joined);
    // True: the item goes in the JoinedRoom itself; false: in parts.back().
    const auto place = [&](std::size_t size) {
        const bool partEmpty = !parts.empty() && parts.back().players.empty() && parts.back().viewIds.empty();
        if (bytes + size > PartBytes && !partEmpty) {
            parts.emplace_back();
            bytes = 0;
        }
        bytes += size;
        return parts.empty();
    };
    for (Peer* m : room.members) {
        PlayerInfo p;
        p.actor = m->actor;
        p.userId = m->userId;
        p.nickname = m->nickname;
        p.score = m->score;
        p.inactive = m->away;
        p.properties = m->properties;
        if (place(EncodedBytes(p))) {
            s.players.push_back(std::move(p));
        } else {
            parts.back().players.push_back(std::move(p));
        }
    }
    if (resumed) {
        constexpr std::size_t MaxViewIdBytes = 5;
        for (const auto& [id, view] : room.views) {
            if (place(MaxViewIdBytes)) {
                joined.viewIds.push_back(id);
            } else {
                parts.back().viewIds.push_back(id);
            }
        }
    }
    joined.parts = static_cast<std::uint32_t>(parts.size());
    Queue(peer, Channel::Reliable, joined);
    for (const auto& part : parts) {
        Queue(peer, Channel::Reliable, part);
    }
    // What a late joiner needs to rebuild the room: the method table, creations in order, then buffered RPCs.
    // One who takes his place back has what was buffered before he dropped; creations he has are skipped.
    for (std::size_t i = 0; i < room.methods.Size(); ++i) {
        Queue(peer, Channel::Reliable,
              MethodRegisteredMessage{static_cast<std::uint32_t>(i + 1), room.methods.Names()[i]});
    }
    for (const auto& [id, view] : room.views) {
        Queue(peer, Channel::Reliable, view.creation);
    }
    if (!resumed) {
        for (const auto& rpc : room.bufferedRpcs) {
            QueueBytes(peer, Channel::Reliable, rpc.frame);
        }
    }
}

void RoomServer::RemoveFromRoom(Peer& peer, bool inactive) {
    Room* roomPtr = peer.room;
    if (roomPtr == nullptr) {
        return;
    }
    Room& room = *roomPtr;
    const std::int32_t actor = peer.actor;
    std::erase(room.members, &peer);
    // Views of this room mean nothing in his next one, and his states mean nothing to those who stay.
    peer.ClearPending();
    for (Peer* m : room.members) {
        if (std::erase_if(m->pendingStates,
                          [actor](const Peer::PendingState& p) { return p.sender == actor; })) {
            m->ReindexPending();
        }
    }
    peer.room = nullptr;
    peer.actor = 0;
    peer.state = Authenticated;

    PlayerLeftMessage left;
    left.actor = actor;
    left.inactive = inactive;
    SendToRoom(room, left);

    if (room.master == actor) {
        room.master = PickMaster(room);
        if (room.master != 0) {
            MasterChangedMessage changed;
            changed.newMaster = room.master;
            changed.previousMaster = actor;
            SendToRoom(room, changed);
        }
    }

    // His player objects go with him; what he controls of others' falls back to its creator or the room.
    std::vector<std::uint32_t> doomed;
    for (auto& [id, view] : room.views) {
        if (!view.creation.data.roomObject && view.creation.creator == actor) {
            doomed.push_back(id);
        } else if (view.owner == actor) {
            const std::int32_t back = view.creation.data.roomObject ? 0 : view.creation.creator;
            SetOwner(room, view, back);
        }
    }
    for (std::uint32_t id : doomed) {
        DestroyView(room, id, actor);
    }
    EraseBuffered(room, [actor](const Room::BufferedRpc& r) { return r.sender == actor; });
    peer.bufferedBytes = 0;

    MarkListChanged(room.lobby);
    if (room.members.empty()) {
        CloseRoom(room);
    }
}

void RoomServer::CloseRoom(Room& room) {
    spdlog::info("room \"{}\" closed", EscapeForLog(room.info.name));
    if (Clustered()) {
        m_settings.cluster.directory->Release(room.info.name);
        m_publishDue = true;
    }
    m_roomsByName.erase(room.info.name);
    std::erase_if(m_rooms, [&room](const std::unique_ptr<Room>& r) { return r.get() == &room; });
}

bool RoomServer::HandleCreateRoom(Peer& peer, std::span<const std::uint8_t> body) {
    CreateRoomMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    ErrorCode code = ErrorCode::None;
    if (Clustered()) {
        const bool placed = TakeSeat(peer, cluster::SeatKind::Create, msg.name);
        code = StartClusterCreate(peer, std::move(msg.name), std::move(msg.options),
                                  std::move(msg.passwordDigest), placed);
    } else {
        code = CreateRoom(peer, std::move(msg.name), msg.options, msg.passwordDigest);
    }
    if (code != ErrorCode::None) {
        Fail(peer, RoomOperation::Create, code);
    }
    return true;
}

bool RoomServer::HandleJoinRoom(Peer& peer, std::span<const std::uint8_t> body) {
    JoinRoomMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    if (peer.pendingCreate != 0) {
        Fail(peer, RoomOperation::Join, ErrorCode::InvalidState);
        return true;
    }
    // A player sent here for this room is served here; anyone else may be sent on.
    const bool seated = TakeSeat(peer, cluster::SeatKind::Join, msg.name) && msg.mode == JoinMode::Join;
    const bool routable = Clustered() && !seated;
    const bool random = msg.mode == JoinMode::Random || msg.mode == JoinMode::RandomOrCreate;
    Room* room = nullptr;
    if (random) {
        for (auto& r : m_rooms) {
            if (r->lobby == peer.lobbyName && r->info.isVisible && r->passwordDigest.empty() &&
                CheckJoin(*r, {}) == ErrorCode::None) {
                room = r.get();
                break;
            }
        }
    } else {
        room = FindRoom(msg.name);
    }
    if (room == nullptr && routable && RouteJoin(peer, msg)) {
        return true;
    }
    if (room == nullptr) {
        if (msg.mode == JoinMode::Join) {
            Fail(peer, RoomOperation::Join, ErrorCode::GameDoesNotExist);
        } else if (msg.mode == JoinMode::Random) {
            Fail(peer, RoomOperation::Join, ErrorCode::NoMatchFound);
        } else {
            std::string name = random ? std::string() : std::move(msg.name);
            const ErrorCode code = Clustered()
                                       ? StartClusterCreate(peer, std::move(name), std::move(msg.options),
                                                            std::move(msg.passwordDigest), !routable)
                                       : CreateRoom(peer, std::move(name), msg.options, msg.passwordDigest);
            if (code != ErrorCode::None) {
                Fail(peer, RoomOperation::Create, code);
            }
        }
        return true;
    }
    ErrorCode code = CheckJoin(*room, room->passwordDigest);  // everything but the password
    if (code == ErrorCode::None) {
        code = CheckPassword(peer, *room, msg.passwordDigest);
    }
    if (code != ErrorCode::None) {
        Fail(peer, RoomOperation::Join, code);
        return true;
    }
    AddToRoom(peer, *room, false);
    return true;
}

bool RoomServer::HandleLeaveRoom(Peer& peer, std::span<const std::uint8_t> body) {
    LeaveRoomMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    RemoveFromRoom(peer, msg.becomeInactive);
    Queue(peer, Channel::Reliable, LeftRoomMessage{});
    return true;
}

RoomServer::Peer* RoomServer::Member(Room& room, std::int32_t actor) {
    for (Peer* p : room.members) {
        if (p->actor == actor) {
            return p;
        }
    }
    return nullptr;
}

bool RoomServer::HandleSetRoomProperties(Peer& peer, std::span<const std::uint8_t> body) {
    SetRoomPropertiesMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    if (peer.actor != room.master) {
        return true;  // only the master changes the room
    }
    if (!ApplyChanges(room.info.properties, msg.changes)) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    if (msg.flagMask & RoomFlagOpen) {
        room.info.isOpen = msg.isOpen;
    }
    if (msg.flagMask & RoomFlagVisible) {
        room.info.isVisible = msg.isVisible;
    }
    RoomPropertiesChangedMessage changed;
    changed.sender = peer.actor;
    changed.changes = std::move(msg.changes);
    changed.flagMask = msg.flagMask;
    changed.isOpen = room.info.isOpen;
    changed.isVisible = room.info.isVisible;
    SendToRoom(room, changed);
    MarkListChanged(room.lobby);
    return true;
}

bool RoomServer::HandleSetPlayerProperties(Peer& peer, std::span<const std::uint8_t> body) {
    SetPlayerPropertiesMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    if (!ApplyChanges(peer.properties, msg.changes)) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    if (peer.room != nullptr) {
        PlayerPropertiesChangedMessage changed;
        changed.actor = peer.actor;
        changed.changes = std::move(msg.changes);
        SendToRoom(*peer.room, changed);
    }
    return true;
}

bool RoomServer::HandleSetNickname(Peer& peer, std::span<const std::uint8_t> body) {
    SetNicknameMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    if (msg.nickname.size() > m_settings.limits.maxNicknameBytes) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    peer.nickname = std::move(msg.nickname);
    if (peer.room != nullptr) {
        NicknameChangedMessage changed;
        changed.actor = peer.actor;
        changed.nickname = peer.nickname;
        SendToRoom(*peer.room, changed);
    }
    return true;
}

bool RoomServer::HandleSetScore(Peer& peer, std::span<const std::uint8_t> body) {
    SetScoreMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    if (msg.score < m_settings.limits.minScore || msg.score > m_settings.limits.maxScore) {
        ++m_stats.messagesRefused;
        spdlog::debug("peer {}: score {} out of range, dropped", peer.id, msg.score);
        return true;
    }
    peer.score = msg.score;
    if (peer.room != nullptr) {
        ScoreChangedMessage changed;
        changed.actor = peer.actor;
        changed.score = peer.score;
        SendToRoom(*peer.room, changed);
    }
    return true;
}

bool RoomServer::HandleSetMaster(Peer& peer, std::span<const std::uint8_t> body) {
    SetMasterMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    const Peer* target = Member(room, msg.actor);
    if (peer.actor != room.master || msg.actor == room.master || target == nullptr || target->away) {
        return true;  // only the current master hands the role over, and only to someone present
    }
    MasterChangedMessage changed;
    changed.previousMaster = room.master;
    changed.newMaster = msg.actor;
    room.master = msg.actor;
    SendToRoom(room, changed);
    return true;
}

// ---- views ----

std::int32_t RoomServer::Controller(const Room& room, const View& view) const {
    if (view.owner != 0) {
        for (const Peer* p : room.members) {
            if (p->actor == view.owner) {
                return view.owner;
            }
        }
    }
    return room.master;
}

void RoomServer::SetOwner(Room& room, View& view, std::int32_t owner) {
    OwnershipChangedMessage changed;
    changed.viewId = view.creation.viewId;
    changed.previousOwner = view.owner;
    changed.newOwner = owner;
    view.owner = owner;
    view.creation.owner = owner;  // joiners see the current owner
    SendToRoom(room, changed);
}

template <typename Pred>
void RoomServer::EraseBuffered(Room& room, Pred pred) {
    std::erase_if(room.bufferedRpcs, [&](const Room::BufferedRpc& r) {
        if (!pred(r)) {
            return false;
        }
        room.bufferedBytes -= r.frame.size();
        if (Peer* sender = Member(room, r.sender)) {
            sender->bufferedBytes -= std::min(sender->bufferedBytes, r.frame.size());
        }
        return true;
    });
}

void RoomServer::DestroyView(Room& room, std::uint32_t viewId, std::int32_t byActor) {
    room.views.erase(viewId);
    EraseBuffered(room, [viewId](const Room::BufferedRpc& r) { return r.viewId == viewId; });
    DestroyedMessage destroyed;
    destroyed.viewId = viewId;
    destroyed.byActor = byActor;
    SendToRoom(room, destroyed);
}

bool RoomServer::HandleInstantiate(Peer& peer, std::span<const std::uint8_t> body) {
    InstantiateMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    if (peer.room == nullptr) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::NotInRoom);
        return true;
    }
    Room& room = *peer.room;
    if (msg.data.resource.empty() || EncodedSize(msg.data.data) > m_settings.limits.maxCreationDataBytes) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::InvalidData);
        return true;
    }
    if (msg.data.roomObject && peer.actor != room.master) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::NotMaster);
        return true;
    }
    if (room.views.size() >= m_settings.limits.maxViewsPerRoom || room.nextViewId > MaxViewId) {
        RefuseInstantiate(peer, msg.requestId, InstantiateRefusal::ViewLimit);
        return true;
    }
    const std::uint32_t viewId = room.nextViewId++;
    View& view = room.views[viewId];
    view.owner = msg.data.roomObject ? 0 : peer.actor;
    InstantiatedMessage& c = view.creation;
    c.viewId = viewId;
    c.creator = peer.actor;
    c.owner = view.owner;
    c.serverTime = ServerTime();
    c.data = std::move(msg.data);
    for (Peer* m : room.members) {
        c.requestId = m == &peer ? msg.requestId : 0;
        Queue(*m, Channel::Reliable, c);
    }
    c.requestId = 0;
    return true;
}

void RoomServer::RefuseInstantiate(Peer& peer, std::uint32_t requestId, InstantiateRefusal reason) {
    ++m_stats.instantiationsRefused;
    spdlog::debug("peer {}: instantiation {} refused: {}", peer.id, requestId, ToString(reason));
    Queue(peer, Channel::Reliable, InstantiateRefusedMessage{requestId, reason});
}

bool RoomServer::HandleDestroy(Peer& peer, std::span<const std::uint8_t> body) {
    DestroyMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    auto it = room.views.find(msg.viewId);
    if (it == room.views.end()) {
        return true;
    }
    const View& view = it->second;
    const bool byOwner = view.owner != 0 && view.owner == peer.actor;
    const bool byMaster = peer.actor == room.master && (view.creation.data.roomObject || view.owner == 0);
    if (!byOwner && !byMaster) {
        return true;
    }
    DestroyView(room, msg.viewId, peer.actor);
    return true;
}

bool RoomServer::HandleRequestOwnership(Peer& peer, std::span<const std::uint8_t> body) {
    RequestOwnershipMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    auto it = room.views.find(msg.viewId);
    if (it == room.views.end() || it->second.owner == peer.actor) {
        return true;
    }
    View& view = it->second;
    switch (view.creation.data.ownership) {
        case OwnershipOption::Fixed:
            break;
        case OwnershipOption::Takeover:
            SetOwner(room, view, peer.actor);
            break;
        case OwnershipOption::Request:
            if (Peer* controller = Member(room, Controller(room, view))) {
                OwnershipRequestedMessage request;
                request.viewId = msg.viewId;
                request.requester = peer.actor;
                Queue(*controller, Channel::Reliable, request);
            }
            break;
    }
    return true;
}

bool RoomServer::HandleTransferOwnership(Peer& peer, std::span<const std::uint8_t> body) {
    TransferOwnershipMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    auto it = room.views.find(msg.viewId);
    if (it == room.views.end()) {
        return true;
    }
    View& view = it->second;
    const bool byOwner = view.owner != 0 && view.owner == peer.actor;
    const bool byMaster = peer.actor == room.master && (view.creation.data.roomObject || view.owner == 0);
    const bool targetOk = msg.newOwner == 0 || Member(room, msg.newOwner) != nullptr;
    if ((byOwner || byMaster) && targetOk && msg.newOwner != view.owner) {
        SetOwner(room, view, msg.newOwner);
    }
    return true;
}

// ---- relay ----

bool RoomServer::HandlePing(Peer& peer, std::span<const std::uint8_t> body) {
    PingMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    PongMessage pong;
    pong.clientTime = msg.clientTime;
    pong.serverTime = ServerTime();
    Queue(peer, Channel::Reliable, pong);
    return true;
}

const RpcPolicy& RoomServer::PolicyOf(Room& room, std::uint32_t methodId) {
    auto it = room.policies.find(methodId);
    return it == room.policies.end() ? DefaultPolicy : it->second;
}

void RoomServer::RefuseRpc(Peer& peer, std::uint32_t methodId, RpcRefusal reason) {
    ++m_stats.rpcsRefused;
    // Told and logged once per method (ids folded to 12) and reason: a looping client costs no log flood.
    static_assert(static_cast<unsigned>(RpcRefusal::Last) * 12 <= 64);
    const std::uint64_t bit = 1ull << ((methodId % 12) * static_cast<unsigned>(RpcRefusal::Last) +
                                       (static_cast<unsigned>(reason) - 1));
    if ((peer.refusedMask & bit) != 0) {
        return;
    }
    peer.refusedMask |= bit;
    const std::string* name = peer.room != nullptr ? peer.room->methods.Name(methodId) : nullptr;
    spdlog::info("peer {} ({}): RPC \"{}\" dropped: {}", peer.id, EscapeForLog(peer.userId),
                 EscapeForLog(name != nullptr ? *name : std::string()), ToString(reason));
    Queue(peer, Channel::Reliable, RpcRefusedMessage{methodId, reason});
}

bool RoomServer::HandleRpc(Peer& peer, std::span<const std::uint8_t> body) {
    if (!DecodeBody(body, m_rpc)) {
        return false;
    }
    Room& room = *peer.room;
    if (m_rpc.viewId >= FirstInstantiatedViewId && room.views.find(m_rpc.viewId) == room.views.end()) {
        return true;  // a view already gone: late, not hostile
    }
    std::uint32_t methodId = m_rpc.methodId;
    if (methodId == 0) {
        if (m_rpc.method.empty()) {
            return true;
        }
        methodId = room.methods.Find(m_rpc.method);
        if (methodId == 0) {
            methodId = room.methods.Assign(m_rpc.method, m_settings.limits.maxMethodsPerRoom);
            if (methodId == 0) {
                RefuseRpc(peer, 0, RpcRefusal::UnknownMethod);
                return true;
            }
            // The policy is fixed when the method gets its id: the operator's, else the room's declared.
            if (auto s = m_serverPolicies.find(m_rpc.method); s != m_serverPolicies.end()) {
                room.policies[methodId] = s->second;
            } else if (auto d = room.declared.find(m_rpc.method); d != room.declared.end()) {
                room.policies[methodId] = std::move(d->second);
                room.declared.erase(d);
            }
            SendToRoom(room, MethodRegisteredMessage{methodId, m_rpc.method});
        }
    } else if (room.methods.Name(methodId) == nullptr) {
        RefuseRpc(peer, methodId, RpcRefusal::UnknownMethod);
        return true;
    }
    const RpcPolicy& policy = PolicyOf(room, methodId);
    const bool buffered =
        m_rpc.buffered && (m_rpc.target == RpcTarget::All || m_rpc.target == RpcTarget::Others);
    switch (policy.senders) {
        case RpcSenders::Anyone:
            break;
        case RpcSenders::Master:
            if (peer.actor != room.master) {
                RefuseRpc(peer, methodId, RpcRefusal::Sender);
                return true;
            }
            break;
        case RpcSenders::ViewOwner: {
            std::int32_t controller = room.master;
            if (auto v = room.views.find(m_rpc.viewId); v != room.views.end()) {
                controller = Controller(room, v->second);
            }
            if (controller != peer.actor) {
                RefuseRpc(peer, methodId, RpcRefusal::Sender);
                return true;
            }
            break;
        }
    }
    if ((policy.targets & RpcTargetBit(m_rpc.target, buffered)) == 0) {
        RefuseRpc(peer, methodId, RpcRefusal::Target);
        return true;
    }
    if (policy.perSecond != 0) {
        auto [it, fresh] = peer.methodRates.try_emplace(methodId);
        const double burst = std::max<double>(1, policy.burst);
        if (fresh) {
            it->second.Start(burst, m_now);
        }
        if (!it->second.Take(1, policy.perSecond, burst, m_now)) {
            RefuseRpc(peer, methodId, RpcRefusal::Rate);
            return true;
        }
    }
    m_rpc.sender = peer.actor;  // whatever the client claimed
    m_rpc.serverTime = ServerTime();
    m_rpc.methodId = methodId;
    m_rpc.method.clear();  // the id travels; every member has the table
    m_rpc.buffered = buffered;
    if (!EncodeScratch(m_rpc)) {
        return true;
    }
    if (buffered) {
        const auto& limits = m_settings.limits;
        const std::size_t size = m_scratch.size();
        if (room.bufferedRpcs.size() >= limits.maxBufferedRpcsPerRoom ||
            room.bufferedBytes + size > limits.maxBufferedRpcBytesPerRoom ||
            peer.bufferedBytes + size > limits.maxBufferedRpcBytesPerSender) {
            RefuseRpc(peer, methodId, RpcRefusal::BufferFull);
            return true;  // not relayed either: the members and later joiners see the same room
        }
        room.bufferedRpcs.push_back({m_rpc.viewId, peer.actor, m_scratch});
        room.bufferedBytes += size;
        peer.bufferedBytes += size;
    }
    switch (m_rpc.target) {
        case RpcTarget::All:
        case RpcTarget::Others:
            for (Peer* m : room.members) {
                if (m_rpc.target == RpcTarget::All || m != &peer) {
                    QueueScratch(*m, Channel::Reliable);
                }
            }
            break;
        case RpcTarget::Master:
            if (Peer* master = Member(room, room.master)) {
                QueueScratch(*master, Channel::Reliable);
            }
            break;
        case RpcTarget::Player:
            if (Peer* target = Member(room, m_rpc.targetActor)) {
                QueueScratch(*target, Channel::Reliable);
            }
            break;
    }
    return true;
}

bool RoomServer::HandleStream(Peer& peer, std::span<const std::uint8_t> body) {
    if (!DecodeBody(body, m_stream)) {
        return false;
    }
    Room& room = *peer.room;
    for (auto& e : m_stream.entries) {
        std::int32_t controller = room.master;  // scene views follow the master
        if (e.viewId >= FirstInstantiatedViewId) {
            auto it = room.views.find(e.viewId);
            if (it == room.views.end()) {
                continue;  // gone already
            }
            controller = Controller(room, it->second);
        }
        if (controller != peer.actor) {
            ++m_stats.streamsRefused;  // only the controller writes a view's state
            continue;
        }
        for (Peer* m : room.members) {
            if (m == &peer || m->dropped || m->slow || m->away) {
                continue;
            }
            auto& pending = m->pendingStates;
            // Found by its index: a message of many entries to many receivers costs one look-up each.
            auto [slot, fresh] = m->pendingIndex.try_emplace(e.viewId, pending.size());
            if (fresh) {
                pending.push_back(Peer::PendingState{peer.actor, e.viewId, e.packed, e.payload});
            } else {
                // A newer state of the same view makes the waiting one stale.
                auto& p = pending[slot->second];
                p.sender = peer.actor;
                p.packed = e.packed;
                p.payload = e.payload;
            }
            if (!m->dirty) {
                m->dirty = true;
                m_dirtyPeers.push_back(m);
            }
        }
    }
    return true;
}

void RoomServer::RelayPendingStates(Peer& peer) {
    auto& pending = peer.pendingStates;
    auto& out = peer.out[static_cast<int>(Channel::Sequenced)];
    // With a stream tick each receiver gets one datagram a tick, and what does not fit waits for the next;
    // without one (every step is a tick) everything waiting leaves at once, a datagram at a time.
    const bool oneDatagram = m_settings.streamSendIntervalMs > 0;
    constexpr std::size_t FrameHeaderBytes = 12;  // id, length and time take at most this
    std::vector<RelayedState> states;
    while (!pending.empty()) {
        const std::size_t room = UnreliableFlushBytes > out.size() + FrameHeaderBytes
                                     ? UnreliableFlushBytes - out.size() - FrameHeaderBytes
                                     : 0;
        states.clear();
        std::size_t bytes = 0;
        std::size_t taken = 0;
        for (; taken < pending.size(); ++taken) {
            const auto& p = pending[taken];
            const RelayedState state{p.sender, p.viewId, p.packed, p.payload};
            const std::size_t size = RelayedEntrySize(state);
            if (!states.empty() && bytes + size > room) {
                break;
            }
            bytes += size;
            states.push_back(state);
        }
        if (AppendRelayedStreams(out, ServerTime(), states)) {
            ++m_stats.messagesOut;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
        peer.ReindexPending();
        if (oneDatagram || pending.empty()) {
            return;
        }
        if (!SendBatch(peer, Channel::Sequenced, out)) {
            peer.ClearPending();  // he is over his bound and goes
            return;
        }
    }
}

bool RoomServer::HandleRemovePlayer(Peer& peer, std::span<const std::uint8_t> body) {
    RemovePlayerMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    Peer* target = Member(room, msg.actor);
    if (peer.actor != room.master || target == nullptr || target == &peer) {
        ++m_stats.messagesRefused;
        spdlog::debug("peer {}: removal of actor {} refused", peer.id, msg.actor);
        return true;
    }
    spdlog::info("room \"{}\": {} removed {} (\"{}\")", EscapeForLog(room.info.name),
                 EscapeForLog(peer.userId), EscapeForLog(target->userId), EscapeForLog(msg.reason));
    const std::int32_t by = peer.actor;
    if (target->away) {
        ReleaseSeat(*target);  // nobody to tell
        return true;
    }
    RemoveFromRoom(*target, false);  // his objects go as on leave; the room may not close: the master stays
    Queue(*target, Channel::Reliable, RemovedFromRoomMessage{by, std::move(msg.reason)});
    return true;
}

bool RoomServer::HandleVoice(Peer& peer, std::span<const std::uint8_t> body) {
    if (!DecodeBody(body, m_voice)) {
        return false;
    }
    m_voice.sender = peer.actor;
    if (!EncodeScratch(m_voice)) {
        return true;
    }
    for (Peer* m : peer.room->members) {
        if (m != &peer) {
            QueueScratch(*m, Channel::Unreliable);
        }
    }
    return true;
}

bool RoomServer::HandleLoadLevel(Peer& peer, std::span<const std::uint8_t> body) {
    LoadLevelMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    if (peer.actor != room.master) {
        return true;
    }
    room.info.level = msg.level;
    msg.sender = peer.actor;
    SendToRoom(room, msg, Channel::Reliable, &peer);
    return true;
}

// ---- sending ----

template <typename Message>
void RoomServer::Queue(Peer& peer, Channel channel, const Message& message) {
    if (EncodeScratch(message)) {
        QueueScratch(peer, channel);
    }
}

template <typename Message>
void RoomServer::SendToRoom(Room& room, const Message& message, Channel channel, const Peer* except) {
    if (!EncodeScratch(message)) {
        return;
    }
    for (Peer* m : room.members) {
        if (m != except) {
            QueueScratch(*m, channel);
        }
    }
}

template <typename Message>
bool RoomServer::EncodeScratch(const Message& message) {
    m_scratch.clear();
    if (!AppendMessage(m_scratch, message)) {
        spdlog::error("could not encode {}", ToString(Message::Id));
        return false;
    }
    return true;
}

void RoomServer::QueueScratch(Peer& peer, Channel channel) {
    QueueBytes(peer, channel, m_scratch);
}

void RoomServer::QueueBytes(Peer& peer, Channel channel, std::span<const std::uint8_t> frame) {
    if (peer.dropped || peer.slow || peer.away) {
        return;
    }
    if (frame.size() > m_transport.MaxPacketBytes()) {
        // A message the transport cannot carry would leave him with a room he only half knows.
        spdlog::error("peer {} ({}): a message of {} B is over the packet size, peer dropped", peer.id,
                      EscapeForLog(peer.userId), frame.size());
        MarkForDrop(peer);
        return;
    }
    auto& buffer = peer.out[static_cast<int>(channel)];
    const std::size_t limit = channel == Channel::Reliable ? ReliableFlushBytes : UnreliableFlushBytes;
    if (!buffer.empty() && buffer.size() + frame.size() > limit) {
        if (!SendBatch(peer, channel, buffer)) {
            return;
        }
    }
    buffer.insert(buffer.end(), frame.begin(), frame.end());
    ++m_stats.messagesOut;
    if (!peer.dirty) {
        peer.dirty = true;
        m_dirtyPeers.push_back(&peer);
    }
}

bool RoomServer::SendBatch(Peer& peer, Channel channel, std::vector<std::uint8_t>& buffer) {
    // A peer that does not take what it is sent would grow the server without bound: past its bound it
    // goes (after this step), and nobody else waits for it.
    if (m_transport.QueuedBytes(peer.id) + buffer.size() > m_settings.limits.maxQueuedBytesPerPeer) {
        spdlog::info("peer {} ({}): {} B waiting to go out, dropped", peer.id, EscapeForLog(peer.userId),
                     m_transport.QueuedBytes(peer.id));
        MarkForDrop(peer);
        return false;
    }
    if (!m_transport.Send(peer.id, channel, buffer)) {
        spdlog::warn("peer {} ({}): the transport refused a packet of {} B, peer dropped", peer.id,
                     EscapeForLog(peer.userId), buffer.size());
        MarkForDrop(peer);
        return false;
    }
    ++m_stats.packetsOut;
    m_stats.bytesOut += buffer.size();
    buffer.clear();
    return true;
}

void RoomServer::MarkForDrop(Peer& peer) {
    for (auto& b : peer.out) {
        b.clear();
    }
    peer.ClearPending();
    if (!peer.slow) {
        peer.slow = true;
        m_slowPeers.push_back(&peer);
    }
}

void RoomServer::FlushPeer(Peer& peer, bool streams) {
    if (streams && !peer.pendingStates.empty() && !peer.slow && !peer.dropped) {
        RelayPendingStates(peer);
    }
    for (int c = 0; c < ChannelCount; ++c) {
        auto& buffer = peer.out[c];
        if (buffer.empty() || (!streams && c == static_cast<int>(Channel::Sequenced))) {
            continue;
        }
        if (!SendBatch(peer, static_cast<Channel>(c), buffer)) {
            break;
        }
    }
    peer.dirty = !peer.out[static_cast<int>(Channel::Sequenced)].empty() || !peer.pendingStates.empty();
}

void RoomServer::FlushAll() {
    const std::uint32_t interval = m_settings.streamSendIntervalMs;
    std::size_t kept = 0;
    for (Peer* p : m_dirtyPeers) {
        // Held streams go out at each peer's own phase of the interval, so the server never sends every
        // peer's batch in one burst (a burst of thousands of datagrams delays the RPCs queued behind it).
        const bool streams = interval == 0 || m_now >= p->streamDue;
        if (streams && interval > 0) {
            p->streamDue = m_now + interval;
        }
        FlushPeer(*p, streams);
        if (p->dirty) {
            m_dirtyPeers[kept++] = p;  // stream data waits for its own tick
        }
    }
    m_dirtyPeers.resize(kept);
}

// ---- cluster ----

struct RoomServer::PendingCreate {
    PeerId peer = 0;
    std::string name;
    RoomOptions options;
    std::string digest;
    bool autoName = false;
    int attempts = 0;
};

namespace {

// Names the server picks itself: random, so two servers do not pick the same one at once.
std::string RandomRoomName() {
    unsigned char bytes[4];
    if (!base::crypto::RandomBytes(bytes, sizeof bytes)) {
        return {};
    }
    return "Room-" + base::crypto::Hex(bytes, sizeof bytes);
}

constexpr std::size_t MaxRememberedSeats = 100000;
constexpr int MaxAutoNameAttempts = 3;

}  // namespace

std::int64_t RoomServer::UnixMs() const {
    if (m_settings.cluster.unixMsClock) {
        return m_settings.cluster.unixMsClock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool RoomServer::AuthenticateSeat(const HelloMessage& hello, Peer& peer, std::string& userId) {
    cluster::Directory& directory = *m_settings.cluster.directory;
    const std::int64_t now = UnixMs();
    auto seat = cluster::VerifySeat(hello.token, directory.ClusterKey(), now);
    if (!seat || seat->serverId != directory.ServerId() || seat->userId != hello.username) {
        spdlog::info("seat refused for user \"{}\": forged, expired or for another server",
                     EscapeForLog(hello.username));
        return false;
    }
    if (m_usedSeats.size() >= 1024) {
        std::erase_if(m_usedSeats, [now](const auto& e) { return e.second <= now; });
    }
    if (m_usedSeats.size() >= MaxRememberedSeats) {
        spdlog::warn("seat refused for user \"{}\": too many seats in flight", EscapeForLog(hello.username));
        return false;
    }
    const std::string nonce(reinterpret_cast<const char*>(seat->nonce.data()), seat->nonce.size());
    if (!m_usedSeats.emplace(nonce, seat->expiresAtMs).second) {
        spdlog::info("seat refused for user \"{}\": used before", EscapeForLog(hello.username));
        return false;
    }
    userId = seat->userId;
    peer.seat = std::move(*seat);
    return true;
}

bool RoomServer::TakeSeat(Peer& peer, cluster::SeatKind kind, std::string_view room) {
    if (!peer.seat) {
        return false;
    }
    const bool covers = peer.seat->kind == kind && peer.seat->IsForRoom(room);
    peer.seat.reset();
    return covers;
}

void RoomServer::ServiceCluster() {
    cluster::Directory& directory = *m_settings.cluster.directory;
    cluster::ClaimAnswer answer;
    while (directory.PollClaim(answer)) {
        FinishClusterCreate(answer);
    }
    if (m_clusterView == nullptr || m_now - m_lastViewCheck >= 50) {
        m_lastViewCheck = m_now;
        auto view = directory.View();
        if (view != m_clusterView) {
            m_clusterView = std::move(view);
            for (auto& lobby : m_lobbies) {
                lobby->changed = true;
            }
        }
    }
    // Player counts change without a room list change; publish them once a second anyway.
    const std::uint64_t since = m_now - m_lastPublish;
    if ((m_publishDue && since >= m_settings.cluster.publishIntervalMs) || since >= 1000) {
        PublishRooms();
    }
}

void RoomServer::PublishRooms() {
    m_lastPublish = m_now;
    m_publishDue = false;
    const std::string& key = m_settings.cluster.directory->ClusterKey();
    std::vector<cluster::RoomRecord> rooms;
    rooms.reserve(m_rooms.size());
    for (const auto& room : m_rooms) {
        cluster::RoomRecord r;
        r.lobby = room->lobby;
        r.entry = ListEntry(*room);
        if (!room->passwordDigest.empty()) {
            if (room->clusterPasswordCheck.empty()) {
                room->clusterPasswordCheck =
                    cluster::PasswordCheck(key, room->info.name, room->passwordDigest);
            }
            r.passwordCheck = room->clusterPasswordCheck;
        }
        rooms.push_back(std::move(r));
    }
    m_settings.cluster.directory->Publish(static_cast<std::uint32_t>(m_peers.size()), std::move(rooms));
}

void RoomServer::AppendRemoteRooms(const std::string& lobby, RoomListMessage& list) const {
    if (m_clusterView == nullptr) {
        return;
    }
    for (const auto& server : m_clusterView->servers) {
        for (const auto& room : server.rooms) {
            if (list.rooms.size() >= MaxRoomListEntries) {
                return;
            }
            // A name held here wins over a stale entry elsewhere.
            if (room.lobby == lobby && room.entry.isVisible && !m_roomsByName.contains(room.entry.name)) {
                list.rooms.push_back(room.entry);
            }
        }
    }
}

void RoomServer::Redirect(Peer& peer, const cluster::ServerRecord& server, cluster::SeatKind kind,
                          RoomOperation op, const std::string& room) {
    const auto& c = m_settings.cluster;
    RedirectMessage msg;
    msg.host = server.host;
    msg.port = server.port;
    msg.operation = op;
    msg.room = room;
    msg.seat =
        cluster::SignSeat(kind, server.id, peer.userId, room,
                          UnixMs() + static_cast<std::int64_t>(c.seatLifetimeMs), c.directory->ClusterKey());
    if (msg.seat.empty()) {
        Fail(peer, op, ErrorCode::InvalidState);
        return;
    }
    spdlog::debug("peer {} ({}): sent to server {} for room \"{}\"", peer.id, EscapeForLog(peer.userId),
                  server.id, EscapeForLog(room));
    Queue(peer, Channel::Reliable, msg);
}

bool RoomServer::RouteJoin(Peer& peer, JoinRoomMessage& msg) {
    if (m_clusterView == nullptr) {
        return false;
    }
    const bool random = msg.mode == JoinMode::Random || msg.mode == JoinMode::RandomOrCreate;
    const cluster::ServerRecord* holder = nullptr;
    const cluster::RoomRecord* found = nullptr;
    for (const auto& server : m_clusterView->servers) {
        for (const auto& room : server.rooms) {
            const auto& e = room.entry;
            const bool match = random ? room.lobby == peer.lobbyName && e.isVisible && e.isOpen &&
                                            !e.hasPassword && e.playerCount < e.maxPlayers
                                      : e.name == msg.name;
            if (match) {
                holder = &server;
                found = &room;
                break;
            }
        }
        if (found != nullptr) {
            break;
        }
    }
    if (found == nullptr) {
        return false;
    }
    // What the entry shows is refused here; the holder checks again when the player arrives.
    ErrorCode code = ErrorCode::None;
    if (!found->entry.isOpen) {
        code = ErrorCode::GameClosed;
    } else if (found->entry.playerCount >= found->entry.maxPlayers) {
        code = ErrorCode::GameFull;
    } else if (found->entry.hasPassword) {
        const std::string check = cluster::PasswordCheck(m_settings.cluster.directory->ClusterKey(),
                                                         found->entry.name, msg.passwordDigest);
        if (!CountGuess(peer, base::crypto::ConstantTimeEqual(check, found->passwordCheck))) {
            code = ErrorCode::WrongPassword;
        }
    }
    if (code != ErrorCode::None) {
        Fail(peer, RoomOperation::Join, code);
        return true;
    }
    Redirect(peer, *holder, cluster::SeatKind::Join, RoomOperation::Join, found->entry.name);
    return true;
}

ErrorCode RoomServer::StartClusterCreate(Peer& peer, std::string name, RoomOptions options,
                                         std::string digest, bool placed) {
    const auto& limits = m_settings.limits;
    if (peer.pendingCreate != 0) {
        return ErrorCode::InvalidState;
    }
    if (name.size() > limits.maxRoomNameBytes || options.lobbyListedKeys.size() > limits.maxProperties) {
        return ErrorCode::InvalidArguments;
    }
    // Placement: here unless another server is lighter by more than the margin, or this one is full.
    if (!placed && m_clusterView != nullptr) {
        const cluster::ServerRecord* lightest = nullptr;
        for (const auto& server : m_clusterView->servers) {
            if (server.players < server.capacity &&
                (lightest == nullptr || server.players < lightest->players)) {
                lightest = &server;
            }
        }
        const bool full = m_rooms.size() >= limits.maxRooms;
        if (lightest != nullptr &&
            (full || m_peers.size() > lightest->players + std::size_t{m_settings.cluster.placementMargin})) {
            Redirect(peer, *lightest, cluster::SeatKind::Create, RoomOperation::Create, name);
            return ErrorCode::None;
        }
    }
    if (m_rooms.size() >= limits.maxRooms) {
        return ErrorCode::ServerRoomLimit;
    }
    auto pending = std::make_unique<PendingCreate>();
    pending->autoName = name.empty();
    if (pending->autoName) {
        name = RandomRoomName();
    }
    const auto takenInView = [this](const std::string& n) {
        if (m_clusterView != nullptr) {
            for (const auto& server : m_clusterView->servers) {
                for (const auto& room : server.rooms) {
                    if (room.entry.name == n) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    if (name.empty() || (!pending->autoName && (FindRoom(name) != nullptr || takenInView(name)))) {
        return name.empty() ? ErrorCode::InvalidState : ErrorCode::GameNameTaken;
    }
    pending->peer = peer.id;
    pending->name = name;
    pending->options = std::move(options);
    pending->digest = std::move(digest);
    const std::uint64_t ticket = m_nextTicket++;
    peer.pendingCreate = ticket;
    m_pendingCreates[ticket] = std::move(pending);
    m_settings.cluster.directory->Claim(ticket, name);
    return ErrorCode::None;
}

void RoomServer::FinishClusterCreate(const cluster::ClaimAnswer& answer) {
    auto it = m_pendingCreates.find(answer.ticket);
    if (it == m_pendingCreates.end()) {
        if (answer.granted) {
            m_settings.cluster.directory->Release(answer.name);
        }
        return;
    }
    std::unique_ptr<PendingCreate> pending = std::move(it->second);
    m_pendingCreates.erase(it);
    auto peerIt = m_peers.find(pending->peer);
    Peer* peer = peerIt == m_peers.end() || peerIt->second->dropped ? nullptr : peerIt->second.get();
    if (peer == nullptr || peer->pendingCreate != answer.ticket || peer->room != nullptr) {
        if (answer.granted) {
            m_settings.cluster.directory->Release(answer.name);
        }
        return;
    }
    peer->pendingCreate = 0;
    if (!answer.granted) {
        if (!answer.unavailable && pending->autoName && pending->attempts + 1 < MaxAutoNameAttempts) {
            const std::string name = RandomRoomName();
            if (!name.empty()) {
                const std::uint64_t ticket = m_nextTicket++;
                peer->pendingCreate = ticket;
                pending->name = name;
                ++pending->attempts;
                m_pendingCreates[ticket] = std::move(pending);
                m_settings.cluster.directory->Claim(ticket, name);
                return;
            }
        }
        if (answer.unavailable) {
            spdlog::warn("room \"{}\" not created: the registry is unreachable", EscapeForLog(answer.name));
        }
        Fail(*peer, RoomOperation::Create,
             answer.unavailable ? ErrorCode::InvalidState : ErrorCode::GameNameTaken);
        return;
    }
    const ErrorCode code = CreateRoom(*peer, pending->name, pending->options, pending->digest);
    if (code != ErrorCode::None) {
        m_settings.cluster.directory->Release(answer.name);
        Fail(*peer, RoomOperation::Create, code);
    }
}

}  // namespace net::server
