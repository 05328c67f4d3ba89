// client_session.cpp -- the client's state machine, its model of the room, and message decoding.
#include "net/client/session/client_session.h"

#include <algorithm>

namespace net::client {

namespace {

constexpr std::uint64_t PingIntervalMs = 1000;
constexpr std::size_t UnreliableFlushBytes = 1100;

void ApplyChanges(TextTable& table, const TextTable& changes) {
    for (const auto& e : changes.entries) {
        if (e.value.IsNull()) {
            table.Erase(e.key);
        } else {
            table.Set(e.key, e.value);
        }
    }
}

Player ToPlayer(PlayerInfo&& info) {
    Player p;
    p.actor = info.actor;
    p.userId = std::move(info.userId);
    p.nickname = std::move(info.nickname);
    p.score = info.score;
    p.inactive = info.inactive;
    p.properties = std::move(info.properties);
    return p;
}

}  // namespace

const char* ToString(SessionState state) {
    switch (state) {
        case SessionState::Disconnected:
            return "Disconnected";
        case SessionState::Connecting:
            return "Connecting";
        case SessionState::Authenticating:
            return "Authenticating";
        case SessionState::Connected:
            return "Connected";
        case SessionState::InLobby:
            return "InLobby";
        case SessionState::Joining:
            return "Joining";
        case SessionState::InRoom:
            return "InRoom";
        case SessionState::Leaving:
            return "Leaving";
    }
    return "?";
}

ClientSession::ClientSession(Transport& transport) : m_transport(transport) {}

ClientSession::~ClientSession() {
    if (m_peer != 0) {
        Flush();
        m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect));
        m_transport.Service(0);
    }
}

bool ClientSession::Connect(std::string_view host, std::uint16_t port, AuthValues auth,
                            std::string nickname) {
    if (m_state != SessionState::Disconnected) {
        return false;
    }
    m_peer = m_transport.Connect(host, port);
    if (m_peer == 0) {
        Emit(DisconnectedEvent{DisconnectReason::ConnectFailed});
        return false;
    }
    m_hello = HelloMessage{};
    m_hello.username = std::move(auth.username);
    m_hello.token = std::move(auth.token);
    m_hello.nickname = nickname;
    m_nickname = std::move(nickname);
    m_state = SessionState::Connecting;
    return true;
}

void ClientSession::Disconnect() {
    if (m_peer == 0) {
        return;
    }
    Flush();
    m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect));
    m_peer = 0;
    m_state = SessionState::Disconnected;
    ResetRoom();
    Emit(DisconnectedEvent{DisconnectReason::ClientDisconnect});
}

void ClientSession::Fail(DisconnectReason reason) {
    if (m_peer != 0) {
        m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(reason));
    }
    m_peer = 0;
    m_state = SessionState::Disconnected;
    ResetRoom();
    for (auto& b : m_out) {
        b.clear();
    }
    Emit(DisconnectedEvent{reason});
}

void ClientSession::ResetRoom() {
    m_room = RoomInfo{};
    m_localActor = 0;
    m_masterActor = 0;
    m_players.clear();
    m_views.clear();
}

void ClientSession::Service(std::uint64_t nowMs) {
    m_now = nowMs;
    m_transport.Service(0);
    while (m_transport.Poll(m_event)) {
        if (m_event.peer != m_peer || m_peer == 0) {
            continue;
        }
        switch (m_event.type) {
            case TransportEventType::Connected:
                m_state = SessionState::Authenticating;
                Send(Channel::Reliable, m_hello);
                m_hello.token.clear();
                break;
            case TransportEventType::Disconnected: {
                auto reason = static_cast<DisconnectReason>(m_event.reason);
                if (m_event.reason > static_cast<std::uint32_t>(DisconnectReason::Last)) {
                    reason = DisconnectReason::None;
                }
                m_peer = 0;
                m_state = SessionState::Disconnected;
                ResetRoom();
                for (auto& b : m_out) {
                    b.clear();
                }
                if (reason == DisconnectReason::AuthFailed) {
                    Emit(AuthFailedEvent{});
                }
                Emit(DisconnectedEvent{reason});
                break;
            }
            case TransportEventType::Received:
                HandlePacket(m_event.data);
                break;
        }
    }
    if (m_peer != 0 && m_state >= SessionState::Connected && m_now - m_lastPing >= PingIntervalMs) {
        m_lastPing = m_now;
        Send(Channel::Reliable, PingMessage{static_cast<std::uint32_t>(m_now)});
    }
    Flush();
}

bool ClientSession::PollEvent(SessionEvent& event) {
    if (m_events.empty()) {
        return false;
    }
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

template <typename Message>
bool ClientSession::Send(Channel channel, const Message& message) {
    if (m_peer == 0) {
        return false;
    }
    auto& buffer = m_out[static_cast<int>(channel)];
    const std::size_t before = buffer.size();
    if (!AppendMessage(buffer, message)) {
        return false;
    }
    // Keep unreliable batches within one datagram.
    if (channel != Channel::Reliable && before != 0 && buffer.size() > UnreliableFlushBytes) {
        std::vector<std::uint8_t> tail(buffer.begin() + static_cast<std::ptrdiff_t>(before), buffer.end());
        buffer.resize(before);
        m_transport.Send(m_peer, channel, buffer);
        buffer = std::move(tail);
    }
    return true;
}

bool ClientSession::SendRaw(Channel channel, std::span<const std::uint8_t> bytes) {
    if (m_peer == 0) {
        return false;
    }
    Flush();
    return m_transport.Send(m_peer, channel, bytes);
}

void ClientSession::Flush() {
    if (m_peer == 0) {
        return;
    }
    bool sent = false;
    for (int c = 0; c < ChannelCount; ++c) {
        if (!m_out[c].empty()) {
            m_transport.Send(m_peer, static_cast<Channel>(c), m_out[c]);
            m_out[c].clear();
            sent = true;
        }
    }
    if (sent) {
        m_transport.Flush();
    }
}

// ---- operations ----

bool ClientSession::JoinLobby(std::string_view lobby) {
    if (m_state != SessionState::Connected && m_state != SessionState::InLobby) {
        return false;
    }
    return Send(Channel::Reliable, JoinLobbyMessage{std::string(lobby)});
}

bool ClientSession::LeaveLobby() {
    if (m_state != SessionState::InLobby) {
        return false;
    }
    m_state = SessionState::Connected;
    return Send(Channel::Reliable, LeaveLobbyMessage{});
}

template <typename Message>
bool ClientSession::SendJoin(const Message& msg) {
    if (!Send(Channel::Reliable, msg)) {
        return false;
    }
    m_stateBeforeJoin = m_state;
    m_state = SessionState::Joining;
    return true;
}

bool ClientSession::CreateRoom(std::string_view name, const RoomOptions& options,
                               std::string_view passwordDigest) {
    if (m_state != SessionState::Connected && m_state != SessionState::InLobby) {
        return false;
    }
    CreateRoomMessage msg;
    msg.name = name;
    msg.options = options;
    msg.passwordDigest = passwordDigest;
    return SendJoin(msg);
}

bool ClientSession::JoinRoom(std::string_view name, std::string_view passwordDigest) {
    if (m_state != SessionState::Connected && m_state != SessionState::InLobby) {
        return false;
    }
    JoinRoomMessage msg;
    msg.mode = JoinMode::Join;
    msg.name = name;
    msg.passwordDigest = passwordDigest;
    return SendJoin(msg);
}

bool ClientSession::JoinOrCreateRoom(std::string_view name, const RoomOptions& options,
                                     std::string_view passwordDigest) {
    if (m_state != SessionState::Connected && m_state != SessionState::InLobby) {
        return false;
    }
    JoinRoomMessage msg;
    msg.mode = JoinMode::JoinOrCreate;
    msg.name = name;
    msg.passwordDigest = passwordDigest;
    msg.options = options;
    return SendJoin(msg);
}

bool ClientSession::JoinRandomRoom(bool createIfNone, const RoomOptions& options) {
    if (m_state != SessionState::Connected && m_state != SessionState::InLobby) {
        return false;
    }
    JoinRoomMessage msg;
    msg.mode = createIfNone ? JoinMode::RandomOrCreate : JoinMode::Random;
    msg.options = options;
    return SendJoin(msg);
}

bool ClientSession::LeaveRoom(bool becomeInactive) {
    if (m_state != SessionState::InRoom) {
        return false;
    }
    m_state = SessionState::Leaving;
    return Send(Channel::Reliable, LeaveRoomMessage{becomeInactive});
}

bool ClientSession::SetRoomProperties(const TextTable& changes) {
    if (!InRoom()) {
        return false;
    }
    SetRoomPropertiesMessage msg;
    msg.changes = changes;
    return Send(Channel::Reliable, msg);
}

bool ClientSession::SetRoomFlags(std::optional<bool> open, std::optional<bool> visible) {
    if (!InRoom()) {
        return false;
    }
    SetRoomPropertiesMessage msg;
    if (open) {
        msg.flagMask |= RoomFlagOpen;
        msg.isOpen = *open;
    }
    if (visible) {
        msg.flagMask |= RoomFlagVisible;
        msg.isVisible = *visible;
    }
    return Send(Channel::Reliable, msg);
}

bool ClientSession::SetPlayerProperties(const TextTable& changes) {
    if (m_state < SessionState::Connected) {
        return false;
    }
    return Send(Channel::Reliable, SetPlayerPropertiesMessage{changes});
}

bool ClientSession::SetNickname(std::string_view nickname) {
    m_nickname = nickname;
    if (m_state < SessionState::Connected) {
        m_hello.nickname = m_nickname;  // goes with the Hello
        return true;
    }
    return Send(Channel::Reliable, SetNicknameMessage{m_nickname});
}

bool ClientSession::SetScore(std::int32_t score) {
    if (m_state < SessionState::Connected) {
        return false;
    }
    return Send(Channel::Reliable, SetScoreMessage{score});
}

bool ClientSession::SetMasterClient(std::int32_t actor) {
    if (!InRoom()) {
        return false;
    }
    return Send(Channel::Reliable, SetMasterMessage{actor});
}

bool ClientSession::LoadLevel(std::int32_t level) {
    if (!InRoom() || level < 0) {
        return false;
    }
    m_room.level = level;
    LoadLevelMessage msg;
    msg.level = level;
    return Send(Channel::Reliable, msg);
}

std::uint32_t ClientSession::Instantiate(const InstantiateData& data) {
    if (!InRoom()) {
        return 0;
    }
    InstantiateMessage msg;
    msg.requestId = m_nextRequest++;
    msg.data = data;
    return Send(Channel::Reliable, msg) ? msg.requestId : 0;
}

bool ClientSession::Destroy(std::uint32_t viewId) {
    return InRoom() && Send(Channel::Reliable, DestroyMessage{viewId});
}

bool ClientSession::RequestOwnership(std::uint32_t viewId) {
    return InRoom() && Send(Channel::Reliable, RequestOwnershipMessage{viewId});
}

bool ClientSession::TransferOwnership(std::uint32_t viewId, std::int32_t newOwner) {
    return InRoom() && Send(Channel::Reliable, TransferOwnershipMessage{viewId, newOwner});
}

bool ClientSession::SendRpc(std::uint32_t viewId, std::string_view method, const ValueArray& parameters,
                            RpcTarget target, std::int32_t targetActor, bool buffered) {
    if (!InRoom()) {
        return false;
    }
    RpcMessage msg;
    msg.target = target;
    msg.targetActor = targetActor;
    msg.buffered = buffered;
    msg.sender = m_localActor;
    msg.viewId = viewId;
    msg.method = method;
    msg.parameters = parameters;
    return Send(Channel::Reliable, msg);
}

bool ClientSession::SendStream(std::uint32_t viewId, const ValueArray& values) {
    if (!InRoom()) {
        return false;
    }
    StreamMessage msg;
    msg.sender = m_localActor;
    msg.viewId = viewId;
    msg.values = values;
    return Send(Channel::Sequenced, msg);
}

bool ClientSession::SendVoice(std::span<const std::uint8_t> frame) {
    if (!InRoom()) {
        return false;
    }
    VoiceMessage msg;
    msg.sender = m_localActor;
    msg.frame.assign(frame.begin(), frame.end());
    return Send(Channel::Unreliable, msg);
}

// ---- queries ----

const Player* ClientSession::FindPlayer(std::int32_t actor) const {
    for (const auto& p : m_players) {
        if (p.actor == actor) {
            return &p;
        }
    }
    return nullptr;
}

Player* ClientSession::MutablePlayer(std::int32_t actor) {
    return const_cast<Player*>(static_cast<const ClientSession*>(this)->FindPlayer(actor));
}

const ViewInfo* ClientSession::FindView(std::uint32_t viewId) const {
    auto it = m_views.find(viewId);
    return it == m_views.end() ? nullptr : &it->second;
}

std::int32_t ClientSession::Controller(std::uint32_t viewId) const {
    const ViewInfo* view = FindView(viewId);
    if (view != nullptr && view->owner != 0 && FindPlayer(view->owner) != nullptr) {
        return view->owner;
    }
    return m_masterActor;
}

std::uint32_t ClientSession::ServerTimeMs() const {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(m_now) + m_serverOffset);
}

// ---- receiving ----

void ClientSession::HandlePacket(std::span<const std::uint8_t> data) {
    FrameReader frames(data);
    MessageId id{};
    std::span<const std::uint8_t> body;
    while (frames.Next(id, body)) {
        if (!HandleMessage(id, body)) {
            Fail(DisconnectReason::MalformedMessage);
            return;
        }
        if (m_peer == 0) {
            return;
        }
    }
    if (frames.Failed()) {
        Fail(DisconnectReason::MalformedMessage);
    }
}

bool ClientSession::HandleMessage(MessageId id, std::span<const std::uint8_t> body) {
    switch (id) {
        case MessageId::Welcome: {
            WelcomeMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            m_userId = m.userId;
            m_serverOffset = static_cast<std::int64_t>(m.serverTime) - static_cast<std::int64_t>(m_now);
            m_state = SessionState::Connected;
            m_lastPing = m_now;
            Emit(ConnectedEvent{m.userId});
            return true;
        }
        case MessageId::Pong: {
            PongMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            const auto rtt = static_cast<std::uint32_t>(static_cast<std::uint32_t>(m_now) - m.clientTime);
            m_roundTripMs = rtt;
            m_serverOffset =
                static_cast<std::int64_t>(m.serverTime) + rtt / 2 - static_cast<std::int64_t>(m_now);
            return true;
        }
        case MessageId::JoinedLobby: {
            JoinedLobbyMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            if (m_state == SessionState::Connected) {
                m_state = SessionState::InLobby;
            }
            Emit(JoinedLobbyEvent{m.lobby});
            return true;
        }
        case MessageId::RoomList: {
            RoomListMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            m_roomList = m.rooms;
            Emit(RoomListEvent{std::move(m.lobby), std::move(m.rooms)});
            return true;
        }
        case MessageId::JoinedRoom: {
            JoinedRoomMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            ResetRoom();
            RoomState& s = m.room;
            m_room.name = std::move(s.name);
            m_room.maxPlayers = s.maxPlayers;
            m_room.isOpen = s.isOpen;
            m_room.isVisible = s.isVisible;
            m_room.hasPassword = s.hasPassword;
            m_room.properties = std::move(s.properties);
            m_room.lobbyListedKeys = std::move(s.lobbyListedKeys);
            m_room.level = s.level;
            m_localActor = s.localActor;
            m_masterActor = s.masterActor;
            for (auto& p : s.players) {
                m_players.push_back(ToPlayer(std::move(p)));
            }
            std::sort(m_players.begin(), m_players.end(),
                      [](const Player& a, const Player& b) { return a.actor < b.actor; });
            m_state = SessionState::InRoom;
            if (m.created) {
                Emit(CreatedRoomEvent{});
            }
            Emit(JoinedRoomEvent{m.created});
            return true;
        }
        case MessageId::OperationFailed: {
            OperationFailedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            if (m_state == SessionState::Joining) {
                m_state = m_stateBeforeJoin;  // the server keeps a refused joiner where he was
            }
            if (m.operation == RoomOperation::Create) {
                Emit(CreateFailedEvent{m.code, std::move(m.message)});
            } else {
                Emit(JoinFailedEvent{m.code, std::move(m.message)});
            }
            return true;
        }
        case MessageId::LeftRoom: {
            LeftRoomMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            ResetRoom();
            m_state = SessionState::Connected;
            Emit(LeftRoomEvent{});
            return true;
        }
        case MessageId::PlayerEntered: {
            PlayerEnteredMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            const std::int32_t actor = m.player.actor;
            auto pos = std::lower_bound(m_players.begin(), m_players.end(), actor,
                                        [](const Player& p, std::int32_t a) { return p.actor < a; });
            m_players.insert(pos, ToPlayer(std::move(m.player)));
            Emit(PlayerEnteredEvent{actor});
            return true;
        }
        case MessageId::PlayerLeft: {
            PlayerLeftMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            std::erase_if(m_players, [&m](const Player& p) { return p.actor == m.actor; });
            Emit(PlayerLeftEvent{m.actor, m.inactive});
            return true;
        }
        case MessageId::MasterChanged: {
            MasterChangedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            m_masterActor = m.newMaster;
            Emit(MasterSwitchedEvent{m.newMaster, m.previousMaster});
            return true;
        }
        case MessageId::RoomPropertiesChanged: {
            RoomPropertiesChangedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            ApplyChanges(m_room.properties, m.changes);
            m_room.isOpen = m.isOpen;
            m_room.isVisible = m.isVisible;
            Emit(RoomPropertiesChangedEvent{m.sender, std::move(m.changes)});
            return true;
        }
        case MessageId::PlayerPropertiesChanged: {
            PlayerPropertiesChangedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            if (Player* p = MutablePlayer(m.actor)) {
                ApplyChanges(p->properties, m.changes);
            }
            Emit(PlayerPropertiesChangedEvent{m.actor, std::move(m.changes)});
            return true;
        }
        case MessageId::NicknameChanged: {
            NicknameChangedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            if (Player* p = MutablePlayer(m.actor)) {
                p->nickname = m.nickname;
            }
            Emit(NicknameChangedEvent{m.actor, std::move(m.nickname)});
            return true;
        }
        case MessageId::ScoreChanged: {
            ScoreChangedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            if (Player* p = MutablePlayer(m.actor)) {
                p->score = m.score;
            }
            Emit(ScoreChangedEvent{m.actor, m.score});
            return true;
        }
        case MessageId::Instantiated: {
            InstantiatedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            ViewInfo& v = m_views[m.viewId];
            v.viewId = m.viewId;
            v.creator = m.creator;
            v.owner = m.owner;
            v.data = m.data;
            Emit(
                InstantiateEvent{m.viewId, m.creator, m.owner, m.requestId, m.serverTime, std::move(m.data)});
            return true;
        }
        case MessageId::Destroyed: {
            DestroyedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            m_views.erase(m.viewId);
            Emit(DestroyEvent{m.viewId, m.byActor});
            return true;
        }
        case MessageId::OwnershipChanged: {
            OwnershipChangedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            auto it = m_views.find(m.viewId);
            if (it != m_views.end()) {
                it->second.owner = m.newOwner;
            }
            Emit(OwnershipChangedEvent{m.viewId, m.newOwner, m.previousOwner});
            return true;
        }
        case MessageId::OwnershipRequested: {
            OwnershipRequestedMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            Emit(OwnershipRequestEvent{m.viewId, m.requester});
            return true;
        }
        case MessageId::Rpc: {
            RpcMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            Emit(RpcEvent{m.sender, m.serverTime, m.viewId, std::move(m.method), std::move(m.parameters)});
            return true;
        }
        case MessageId::Stream: {
            StreamMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            Emit(StreamEvent{m.sender, m.serverTime, m.viewId, std::move(m.values)});
            return true;
        }
        case MessageId::Voice: {
            VoiceMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            Emit(VoiceEvent{m.sender, std::move(m.frame)});
            return true;
        }
        case MessageId::LoadLevel: {
            LoadLevelMessage m;
            if (!DecodeBody(body, m)) {
                return false;
            }
            m_room.level = m.level;
            Emit(LevelLoadedEvent{m.level, m.sender});
            return true;
        }
        default:
            return false;  // a client-to-server id, or unknown
    }
}

}  // namespace net::client
