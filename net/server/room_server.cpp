// room_server.cpp -- connection states, the dispatch table, rooms, views and the relay paths.
#include "net/server/room_server.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>

#include "net/protocol/auth_token.h"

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

// Constant-time comparison, so a digest cannot be guessed byte by byte from reply timing.
bool SameSecret(std::string_view a, std::string_view b) {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        diff |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    }
    return diff == 0;
}

template <typename T>
std::size_t EncodedSize(const T& value) {
    MeasureStream m;
    auto& v = const_cast<T&>(value);
    if constexpr (std::is_same_v<T, TextTable>) {
        SerializeTable(m, v, ValueLimits::MaxCount);
    } else {
        SerializeArray(m, v, ValueLimits::MaxCount);
    }
    return m.Size();
}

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
    std::string lobbyName;  // last lobby joined: new rooms are listed there
    double tokens = 0;
    std::uint64_t lastRefill = 0;
    bool dropped = false;
    bool dirty = false;
    std::vector<std::uint8_t> out[ChannelCount];
};

struct RoomServer::View {
    std::int32_t owner = 0;
    InstantiatedMessage creation;  // requestId kept 0: this copy is what joiners receive
};

struct RoomServer::Room {
    std::string name;
    std::string lobby;
    std::uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    std::string passwordDigest;  // never sent to anyone
    TextTable properties;
    std::vector<std::string> listedKeys;
    std::vector<Peer*> members;  // actor order
    std::int32_t nextActor = 1;
    std::int32_t master = 0;
    std::int32_t level = -1;
    std::uint32_t nextViewId = FirstInstantiatedViewId;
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
    {MessageId::Instantiate, InRoom, &RoomServer::HandleInstantiate},
    {MessageId::Destroy, InRoom, &RoomServer::HandleDestroy},
    {MessageId::RequestOwnership, InRoom, &RoomServer::HandleRequestOwnership},
    {MessageId::TransferOwnership, InRoom, &RoomServer::HandleTransferOwnership},
    {MessageId::Ping, Signed, &RoomServer::HandlePing},
    {MessageId::Rpc, InRoom, &RoomServer::HandleRpc},
    {MessageId::Stream, InRoom, &RoomServer::HandleStream},
    {MessageId::Voice, InRoom, &RoomServer::HandleVoice},
    {MessageId::LoadLevel, InRoom, &RoomServer::HandleLoadLevel},
};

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
    return {};
}

RoomServer::RoomServer(Transport& transport, ServerSettings settings)
    : m_transport(transport), m_settings(std::move(settings)) {
    m_scratch.reserve(4096);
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
                OnDisconnected(m_event.peer);
                break;
            case TransportEventType::Received: {
                auto it = m_peers.find(m_event.peer);
                if (it != m_peers.end()) {
                    Peer& peer = *it->second;
                    OnPacket(peer, m_event.channel, m_event.data);
                    if (peer.dropped) {
                        m_peers.erase(it);
                    }
                }
                break;
            }
        }
    }

    // Connections that never authenticated; a coarse check is enough and keeps steps O(traffic).
    if (m_now - m_lastAuthSweep >= 100 || m_now < m_lastAuthSweep) {
        m_lastAuthSweep = m_now;
        SweepUnauthenticated();
    }

    for (auto& lobby : m_lobbies) {
        if (lobby->changed && m_now - lobby->lastSent >= m_settings.limits.roomListIntervalMs) {
            SendRoomList(*lobby, nullptr);
        }
    }

    if (m_settings.sendIntervalMs == 0 || m_now - m_lastFlush >= m_settings.sendIntervalMs) {
        const bool streams = m_settings.streamSendIntervalMs == 0 ||
                             m_now - m_lastStreamFlush >= m_settings.streamSendIntervalMs;
        if (streams) {
            m_lastStreamFlush = m_now;
        }
        FlushAll(streams);
        m_lastFlush = m_now;
    }
    m_transport.Flush();
}

void RoomServer::SweepUnauthenticated() {
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        Peer& p = *it->second;
        if (p.state == Connected && m_now - p.connectedAt >= m_settings.limits.authTimeoutMs) {
            Drop(p, DisconnectReason::AuthTimeout);
            it = m_peers.erase(it);
        } else {
            ++it;
        }
    }
}

void RoomServer::Shutdown() {
    for (auto& [id, peer] : m_peers) {
        FlushPeer(*peer, true);
        m_transport.Disconnect(id, static_cast<std::uint32_t>(DisconnectReason::ServerShutdown));
    }
    m_peers.clear();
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
    peer->connectedAt = m_now;
    peer->tokens = m_settings.limits.messageBurst;
    peer->lastRefill = m_now;
    m_peers[id] = std::move(peer);
    spdlog::debug("peer {} connected", id);
}

void RoomServer::OnDisconnected(PeerId id) {
    auto it = m_peers.find(id);
    if (it == m_peers.end()) {
        return;
    }
    Peer& peer = *it->second;
    spdlog::debug("peer {} ({}) disconnected", id, peer.userId);
    if (peer.room != nullptr) {
        RemoveFromRoom(peer, false);
    }
    ExitLobby(peer);
    std::erase(m_dirtyPeers, &peer);
    m_peers.erase(it);
}

void RoomServer::Drop(Peer& peer, DisconnectReason reason) {
    if (peer.dropped) {
        return;
    }
    spdlog::info("dropping peer {} ({}): {}", peer.id, peer.userId, ToString(reason));
    ++m_stats.peersDropped;
    if (peer.room != nullptr) {
        RemoveFromRoom(peer, false);
    }
    ExitLobby(peer);
    for (auto& buffer : peer.out) {
        buffer.clear();
    }
    std::erase(m_dirtyPeers, &peer);
    m_transport.Disconnect(peer.id, static_cast<std::uint32_t>(reason));
    peer.dropped = true;
}

void RoomServer::OnPacket(Peer& peer, Channel channel, std::span<const std::uint8_t> data) {
    (void)channel;
    ++m_stats.packetsIn;
    m_stats.bytesIn += data.size();
    if (data.size() > m_settings.limits.maxPacketBytes) {
        Drop(peer, DisconnectReason::MessageTooLarge);
        return;
    }
    // Refill the token bucket for the time since the last packet.
    const auto& limits = m_settings.limits;
    peer.tokens =
        std::min<double>(limits.messageBurst, peer.tokens + static_cast<double>(m_now - peer.lastRefill) *
                                                                limits.messagesPerSecond / 1000.0);
    peer.lastRefill = m_now;

    FrameReader frames(data);
    MessageId id{};
    std::span<const std::uint8_t> body;
    while (frames.Next(id, body)) {
        ++m_stats.messagesIn;
        peer.tokens -= 1.0;
        if (peer.tokens < 0) {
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
    if (!Authenticate(hello, userId)) {
        spdlog::info("peer {}: authentication refused for user {}", peer.id, hello.username);
        Drop(peer, DisconnectReason::AuthFailed);
        return true;
    }
    peer.userId = std::move(userId);
    peer.nickname = std::move(hello.nickname);
    peer.state = Authenticated;
    WelcomeMessage welcome;
    welcome.userId = peer.userId;
    welcome.serverTime = ServerTime();
    Queue(peer, Channel::Reliable, welcome);
    return true;
}

// ---- lobbies ----

RoomServer::Lobby* RoomServer::FindOrCreateLobby(const std::string& name) {
    for (auto& l : m_lobbies) {
        if (l->name == name) {
            return l.get();
        }
    }
    if (m_lobbies.size() >= m_settings.limits.maxLobbies) {
        return nullptr;
    }
    auto lobby = std::make_unique<Lobby>();
    lobby->name = name;
    m_lobbies.push_back(std::move(lobby));
    return m_lobbies.back().get();
}

void RoomServer::EnterLobby(Peer& peer, Lobby& lobby) {
    ExitLobby(peer);
    lobby.members.push_back(&peer);
    peer.lobby = &lobby;
    peer.lobbyName = lobby.name;
    peer.state = InLobby;
}

void RoomServer::ExitLobby(Peer& peer) {
    if (peer.lobby != nullptr) {
        std::erase(peer.lobby->members, &peer);
        peer.lobby = nullptr;
        if (peer.state == InLobby) {
            peer.state = Authenticated;
        }
    }
}

void RoomServer::MarkListChanged(const std::string& lobbyName) {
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
        if (room->lobby != lobby.name || !room->isVisible) {
            continue;
        }
        RoomListEntry e;
        e.name = room->name;
        e.playerCount = static_cast<std::uint8_t>(room->members.size());
        e.maxPlayers = room->maxPlayers;
        e.isOpen = room->isOpen;
        e.isVisible = room->isVisible;
        e.hasPassword = !room->passwordDigest.empty();
        for (const auto& key : room->listedKeys) {
            if (const Value* v = room->properties.Find(key)) {
                e.listedProperties.Set(key, *v);
            }
        }
        list.rooms.push_back(std::move(e));
    }
    if (!EncodeScratch(list)) {
        return;
    }
    if (only != nullptr) {
        QueueScratch(*only, Channel::Reliable);
        return;
    }
    for (Peer* p : lobby.members) {
        QueueScratch(*p, Channel::Reliable);
    }
    lobby.changed = false;
    lobby.lastSent = m_now;
}

bool RoomServer::HandleJoinLobby(Peer& peer, std::span<const std::uint8_t> body) {
    JoinLobbyMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Lobby* lobby = FindOrCreateLobby(msg.lobby);
    if (lobby == nullptr) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    EnterLobby(peer, *lobby);
    JoinedLobbyMessage joined;
    joined.lobby = lobby->name;
    Queue(peer, Channel::Reliable, joined);
    SendRoomList(*lobby, &peer);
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
    TextTable merged = table;
    for (const auto& e : changes.entries) {
        if (e.value.IsNull()) {
            merged.Erase(e.key);
        } else {
            merged.Set(e.key, e.value);
        }
    }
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
    if (!ApplyChanges(room->properties, options.properties)) {
        return ErrorCode::InvalidArguments;
    }
    room->name = std::move(name);
    room->lobby = peer.lobbyName;
    room->maxPlayers = options.maxPlayers == 0 ? limits.maxPlayersPerRoom
                                               : std::min(options.maxPlayers, limits.maxPlayersPerRoom);
    room->isOpen = options.isOpen;
    room->isVisible = options.isVisible;
    room->passwordDigest = digest;
    room->listedKeys = std::move(options.lobbyListedKeys);
    Room& r = *room;
    m_roomsByName[r.name] = &r;
    m_rooms.push_back(std::move(room));
    spdlog::info("room '{}' created by {}", r.name, peer.userId);
    AddToRoom(peer, r, true);
    return ErrorCode::None;
}

ErrorCode RoomServer::CheckJoin(const Room& room, const std::string& digest) const {
    if (!room.isOpen) {
        return ErrorCode::GameClosed;
    }
    if (room.members.size() >= room.maxPlayers) {
        return ErrorCode::GameFull;
    }
    if (!room.passwordDigest.empty() && !SameSecret(room.passwordDigest, digest)) {
        return ErrorCode::WrongPassword;
    }
    return ErrorCode::None;
}

void RoomServer::AddToRoom(Peer& peer, Room& room, bool created) {
    ExitLobby(peer);
    peer.state = InRoom;
    peer.room = &room;
    peer.actor = room.nextActor++;
    room.members.push_back(&peer);
    if (room.master == 0) {
        room.master = peer.actor;
    }

    PlayerInfo info;
    info.actor = peer.actor;
    info.userId = peer.userId;
    info.nickname = peer.nickname;
    info.score = peer.score;
    info.properties = peer.properties;

    JoinedRoomMessage joined;
    joined.created = created;
    RoomState& s = joined.room;
    s.name = room.name;
    s.maxPlayers = room.maxPlayers;
    s.isOpen = room.isOpen;
    s.isVisible = room.isVisible;
    s.hasPassword = !room.passwordDigest.empty();
    s.properties = room.properties;
    s.lobbyListedKeys = room.listedKeys;
    s.localActor = peer.actor;
    s.masterActor = room.master;
    s.level = room.level;
    s.serverTime = ServerTime();
    for (Peer* m : room.members) {
        PlayerInfo p;
        p.actor = m->actor;
        p.userId = m->userId;
        p.nickname = m->nickname;
        p.score = m->score;
        p.properties = m->properties;
        s.players.push_back(std::move(p));
    }
    Queue(peer, Channel::Reliable, joined);
    // What a late joiner needs to rebuild the room: creations in order, then buffered RPCs.
    for (const auto& [id, view] : room.views) {
        Queue(peer, Channel::Reliable, view.creation);
    }
    for (const auto& rpc : room.bufferedRpcs) {
        QueueBytes(peer, Channel::Reliable, rpc.frame);
    }

    PlayerEnteredMessage entered;
    entered.player = std::move(info);
    SendToRoom(room, entered, Channel::Reliable, &peer);
    MarkListChanged(room.lobby);
}

void RoomServer::RemoveFromRoom(Peer& peer, bool inactive) {
    Room* roomPtr = peer.room;
    if (roomPtr == nullptr) {
        return;
    }
    Room& room = *roomPtr;
    const std::int32_t actor = peer.actor;
    std::erase(room.members, &peer);
    peer.room = nullptr;
    peer.actor = 0;
    peer.state = Authenticated;

    PlayerLeftMessage left;
    left.actor = actor;
    left.inactive = inactive;
    SendToRoom(room, left);

    if (room.master == actor) {
        room.master =
            room.members.empty() ? 0 : room.members.front()->actor;  // lowest actor: members are in order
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
    std::erase_if(room.bufferedRpcs, [actor](const Room::BufferedRpc& r) { return r.sender == actor; });

    MarkListChanged(room.lobby);
    if (room.members.empty()) {
        CloseRoom(room);
    }
}

void RoomServer::CloseRoom(Room& room) {
    spdlog::info("room '{}' closed", room.name);
    m_roomsByName.erase(room.name);
    std::erase_if(m_rooms, [&room](const std::unique_ptr<Room>& r) { return r.get() == &room; });
}

bool RoomServer::HandleCreateRoom(Peer& peer, std::span<const std::uint8_t> body) {
    CreateRoomMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    const ErrorCode code = CreateRoom(peer, std::move(msg.name), msg.options, msg.passwordDigest);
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
    const bool random = msg.mode == JoinMode::Random || msg.mode == JoinMode::RandomOrCreate;
    Room* room = nullptr;
    if (random) {
        for (auto& r : m_rooms) {
            if (r->lobby == peer.lobbyName && r->isVisible && r->passwordDigest.empty() &&
                CheckJoin(*r, {}) == ErrorCode::None) {
                room = r.get();
                break;
            }
        }
    } else {
        room = FindRoom(msg.name);
    }
    if (room == nullptr) {
        if (msg.mode == JoinMode::Join) {
            Fail(peer, RoomOperation::Join, ErrorCode::GameDoesNotExist);
        } else if (msg.mode == JoinMode::Random) {
            Fail(peer, RoomOperation::Join, ErrorCode::NoMatchFound);
        } else {
            std::string name = random ? std::string() : std::move(msg.name);
            const ErrorCode code = CreateRoom(peer, std::move(name), msg.options, msg.passwordDigest);
            if (code != ErrorCode::None) {
                Fail(peer, RoomOperation::Create, code);
            }
        }
        return true;
    }
    const ErrorCode code = CheckJoin(*room, msg.passwordDigest);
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
    if (!ApplyChanges(room.properties, msg.changes)) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    if (msg.flagMask & RoomFlagOpen) {
        room.isOpen = msg.isOpen;
    }
    if (msg.flagMask & RoomFlagVisible) {
        room.isVisible = msg.isVisible;
    }
    RoomPropertiesChangedMessage changed;
    changed.sender = peer.actor;
    changed.changes = std::move(msg.changes);
    changed.flagMask = msg.flagMask;
    changed.isOpen = room.isOpen;
    changed.isVisible = room.isVisible;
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
    if (peer.actor != room.master || msg.actor == room.master || Member(room, msg.actor) == nullptr) {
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

void RoomServer::DestroyView(Room& room, std::uint32_t viewId, std::int32_t byActor) {
    room.views.erase(viewId);
    std::erase_if(room.bufferedRpcs, [viewId](const Room::BufferedRpc& r) { return r.viewId == viewId; });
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
    Room& room = *peer.room;
    if (EncodedSize(msg.data.data) > m_settings.limits.maxCreationDataBytes ||
        room.views.size() >= m_settings.limits.maxViewsPerRoom) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    if (msg.data.resource.empty() || (msg.data.roomObject && peer.actor != room.master) ||
        room.nextViewId > MaxViewId) {
        return true;  // room objects are the master's to create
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

bool RoomServer::HandleRpc(Peer& peer, std::span<const std::uint8_t> body) {
    if (!DecodeBody(body, m_rpc)) {
        return false;
    }
    Room& room = *peer.room;
    if (m_rpc.method.empty() ||
        (m_rpc.viewId >= FirstInstantiatedViewId && room.views.find(m_rpc.viewId) == room.views.end())) {
        return true;
    }
    m_rpc.sender = peer.actor;  // whatever the client claimed
    m_rpc.serverTime = ServerTime();
    if (!EncodeScratch(m_rpc)) {
        return true;
    }
    switch (m_rpc.target) {
        case RpcTarget::All:
        case RpcTarget::Others:
            for (Peer* m : room.members) {
                if (m_rpc.target == RpcTarget::All || m != &peer) {
                    QueueScratch(*m, Channel::Reliable);
                }
            }
            if (m_rpc.buffered) {
                if (room.bufferedRpcs.size() < m_settings.limits.maxBufferedRpcsPerRoom) {
                    room.bufferedRpcs.push_back({m_rpc.viewId, peer.actor, m_scratch});
                } else {
                    spdlog::warn("room '{}': buffered RPC limit reached, {} not kept", room.name,
                                 m_rpc.method);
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
    std::int32_t controller = room.master;  // scene views follow the master
    if (m_stream.viewId >= FirstInstantiatedViewId) {
        auto it = room.views.find(m_stream.viewId);
        if (it == room.views.end()) {
            return true;
        }
        controller = Controller(room, it->second);
    }
    if (controller != peer.actor) {
        return true;  // only the controller writes a view's state
    }
    m_stream.sender = peer.actor;
    m_stream.serverTime = ServerTime();
    if (!EncodeScratch(m_stream)) {
        return true;
    }
    for (Peer* m : room.members) {
        if (m != &peer) {
            QueueScratch(*m, Channel::Sequenced);
        }
    }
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
    room.level = msg.level;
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
    if (peer.dropped) {
        return;
    }
    auto& buffer = peer.out[static_cast<int>(channel)];
    const std::size_t limit = channel == Channel::Reliable ? ReliableFlushBytes : UnreliableFlushBytes;
    if (!buffer.empty() && buffer.size() + frame.size() > limit) {
        m_transport.Send(peer.id, channel, buffer);
        ++m_stats.packetsOut;
        m_stats.bytesOut += buffer.size();
        buffer.clear();
    }
    buffer.insert(buffer.end(), frame.begin(), frame.end());
    ++m_stats.messagesOut;
    if (!peer.dirty) {
        peer.dirty = true;
        m_dirtyPeers.push_back(&peer);
    }
}

void RoomServer::FlushPeer(Peer& peer, bool streams) {
    for (int c = 0; c < ChannelCount; ++c) {
        auto& buffer = peer.out[c];
        if (buffer.empty() || (!streams && c == static_cast<int>(Channel::Sequenced))) {
            continue;
        }
        m_transport.Send(peer.id, static_cast<Channel>(c), buffer);
        ++m_stats.packetsOut;
        m_stats.bytesOut += buffer.size();
        buffer.clear();
    }
    peer.dirty = !peer.out[static_cast<int>(Channel::Sequenced)].empty();
}

void RoomServer::FlushAll(bool streams) {
    std::size_t kept = 0;
    for (Peer* p : m_dirtyPeers) {
        FlushPeer(*p, streams);
        if (p->dirty) {
            m_dirtyPeers[kept++] = p;  // stream data waits for its own tick
        }
    }
    m_dirtyPeers.resize(kept);
}

}  // namespace net::server
