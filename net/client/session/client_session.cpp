// client_session.cpp -- the client's state machine, its model of the room, and message decoding.
#include "net/client/session/client_session.h"

#include <algorithm>
#include <type_traits>

#include <spdlog/spdlog.h>

#include "net/protocol/stream_relay.h"

namespace net::client {

namespace {

// Milliseconds between pings once signed in. The answer refreshes both the round trip time and the
// estimate of the server's clock, so this also sets how often that estimate is corrected.
constexpr std::uint64_t PingIntervalMs = 1000;
// Size at which the unreliable and sequenced buffers are sent. FlushStreams fills its messages to
// a slightly lower mark, so that a full one still fits once its own header is added.
constexpr std::size_t UnreliableFlushBytes = 1100;
// 32768 bytes: reliable messages gathered under a hold go out in packets of about this size. The
// assertion below keeps a gathered packet within what the server takes.
constexpr std::size_t ReliableFlushBytes = 32 * 1024;
static_assert(ReliableFlushBytes <= MaxClientPacketBytes);

// One bit per session state, so that a dispatch entry can name several states at once.
// Disconnected, Connecting and Reconnecting have none because no message is handled in them.
enum StateBit : std::uint16_t {
    Authenticating = 1 << static_cast<int>(SessionState::Authenticating),
    Connected = 1 << static_cast<int>(SessionState::Connected),
    InLobby = 1 << static_cast<int>(SessionState::InLobby),
    Joining = 1 << static_cast<int>(SessionState::Joining),
    InRoom = 1 << static_cast<int>(SessionState::InRoom),
    Leaving = 1 << static_cast<int>(SessionState::Leaving),
};
static_assert(static_cast<int>(SessionState::Reconnecting) < 16, "state bits fit the table's mask");
// The states that follow an accepted Welcome. Replies that may arrive late, such as Pong or a
// refusal, are let through in each of them.
constexpr std::uint16_t SignedIn = Connected | InLobby | Joining | InRoom | Leaving;
// Room traffic still arrives while a leave is on its way, and a join's answer is followed at once by the
// room's state.
constexpr std::uint16_t RoomTraffic = InRoom | Leaving;

// The shift stays within 16 bits because of the assertion on Reconnecting above. States without a
// StateBit still give a bit here, one that no table entry carries, so their messages are skipped.
std::uint16_t Bit(SessionState state) {
    return static_cast<std::uint16_t>(1u << static_cast<int>(state));
}

// Cuts text to at most max bytes without splitting a UTF-8 character.
std::string_view CutUtf8(std::string_view text, std::size_t max) {
    if (text.size() <= max) {
        return text;
    }
    // text[n] is the first byte that would be cut off. While it is a continuation byte (10xxxxxx)
    // the cut falls inside a character, so it moves back. With the bytes 61 C3 A9 and max 2,
    // text[2] is A9, so n drops to 1; text[1] is C3, a lead byte, and only 61 is kept.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) {
        --n;
    }
    return text.substr(0, n);
}

}  // namespace

// One row of the dispatch table: the message, the states in which it is handled, and its decoder.
// A handler returns false only for a message that breaks the protocol, and HandlePacket then ends
// the connection.
struct ClientSession::DispatchEntry {
    MessageId id;
    std::uint16_t states;
    Handler handler;
};

// An id missing from this table ends the connection, while a known id in the wrong state is merely
// skipped, so a new server message must be added here before a server sends it. JoinedRoom and
// RoomStatePart need Joining, which is why a resumed session passes through that state as well.
const ClientSession::DispatchEntry ClientSession::DispatchTable[] = {
    {MessageId::Welcome, Authenticating, &ClientSession::OnWelcome},
    {MessageId::Pong, SignedIn, &ClientSession::OnPong},
    {MessageId::JoinedLobby, SignedIn, &ClientSession::OnJoinedLobby},
    {MessageId::RoomList, SignedIn, &ClientSession::OnRoomList},
    {MessageId::RoomListChanges, SignedIn, &ClientSession::OnRoomListChanges},
    {MessageId::JoinedRoom, Joining, &ClientSession::OnJoinedRoom},
    {MessageId::RoomStatePart, Joining, &ClientSession::OnRoomStatePart},
    {MessageId::OperationFailed, SignedIn, &ClientSession::OnOperationFailed},
    {MessageId::LeftRoom, RoomTraffic, &ClientSession::OnLeftRoom},
    {MessageId::RemovedFromRoom, RoomTraffic, &ClientSession::OnRemovedFromRoom},
    {MessageId::PlayerEntered, RoomTraffic, &ClientSession::OnPlayerEntered},
    {MessageId::PlayerLeft, RoomTraffic, &ClientSession::OnPlayerLeft},
    {MessageId::MasterChanged, RoomTraffic, &ClientSession::OnMasterChanged},
    {MessageId::RoomPropertiesChanged, RoomTraffic, &ClientSession::OnRoomPropertiesChanged},
    {MessageId::PlayerPropertiesChanged, RoomTraffic, &ClientSession::OnPlayerPropertiesChanged},
    {MessageId::NicknameChanged, RoomTraffic, &ClientSession::OnNicknameChanged},
    {MessageId::ScoreChanged, RoomTraffic, &ClientSession::OnScoreChanged},
    {MessageId::Instantiated, RoomTraffic, &ClientSession::OnInstantiated},
    {MessageId::InstantiateRefused, SignedIn, &ClientSession::OnInstantiateRefused},
    {MessageId::Destroyed, RoomTraffic, &ClientSession::OnDestroyed},
    {MessageId::OwnershipChanged, RoomTraffic, &ClientSession::OnOwnershipChanged},
    {MessageId::OwnershipRequested, RoomTraffic, &ClientSession::OnOwnershipRequested},
    {MessageId::MethodRegistered, RoomTraffic, &ClientSession::OnMethodRegistered},
    {MessageId::Rpc, RoomTraffic, &ClientSession::OnRpc},
    {MessageId::RpcRefused, SignedIn, &ClientSession::OnRpcRefused},
    {MessageId::RelayedStreams, RoomTraffic, &ClientSession::OnStream},
    {MessageId::Voice, RoomTraffic, &ClientSession::OnVoice},
    {MessageId::LoadLevel, RoomTraffic, &ClientSession::OnLoadLevel},
    {MessageId::PlayerAway, RoomTraffic, &ClientSession::OnPlayerAway},
    {MessageId::Redirect, Joining, &ClientSession::OnRedirect},
    {MessageId::ServerNotice, SignedIn, &ClientSession::OnServerNotice},
    {MessageId::DropNotice, Authenticating | SignedIn, &ClientSession::OnDropNotice},
};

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
        case SessionState::Reconnecting:
            return "Reconnecting";
    }
    return "?";
}

// The transport is held by reference and used again in the destructor, so it must outlive the
// session.
ClientSession::ClientSession(Transport& transport) : m_transport(transport) {}

// Nobody calls Service after this, so the transport gets one last turn here to carry the queued
// messages and the goodbye. No event is queued, since there is no one left to poll it.
ClientSession::~ClientSession() {
    if (m_peer != 0) {
        Flush();
        m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect));
        m_transport.Service(0);
    }
}

// True means only that the attempt has begun: ConnectedEvent follows once the server's Welcome
// arrives in Service. Any state but Disconnected refuses the call without an event, whereas a
// failed start returns false and queues one too.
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
    // A fresh Hello, so that no resume key or token of an earlier connection goes along with this
    // one.
    m_hello = HelloMessage{};
    m_hello.username = std::move(auth.username);
    m_hello.token = std::move(auth.token);
    // Copied here and moved on the next line; the two must stay in this order or the Hello would
    // carry an empty name.
    m_hello.nickname = nickname;
    m_nickname = std::move(nickname);
    m_host = std::string(host);
    m_port = port;
    // Service wipes the token in the Hello once it is sent, so TryResume needs this copy to sign
    // in again.
    m_token = m_hello.token;
    m_resumeKey.clear();
    m_resuming = false;
    ForgetParts();
    m_state = SessionState::Connecting;
    return true;
}

// Ends the session at the caller's wish, and does nothing when there is no connection. While a
// lost place is being taken back there may be no peer between two attempts, so that case is tested
// first and AbandonResume queues the event.
void ClientSession::Disconnect() {
    if (m_resuming) {
        if (m_peer != 0) {
            m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect));
            m_peer = 0;
        }
        AbandonResume(DisconnectReason::ClientDisconnect);
        return;
    }
    if (m_peer == 0) {
        return;
    }
    // Sends what is already encoded. Stream states still waiting in m_streamBatch are not part of
    // it; they are dropped by ResetRoom below.
    Flush();
    m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect));
    m_peer = 0;
    m_state = SessionState::Disconnected;
    ResetRoom();
    EndFollowing();
    Emit(DisconnectedEvent{DisconnectReason::ClientDisconnect});
}

// Ends the connection from the client's side when the server broke the protocol or an identity did
// not match. Queued messages are thrown away instead of flushed, and no attempt to resume is made.
// Handlers may call this in the middle of a packet; HandlePacket sees m_peer at 0 and stops
// reading.
void ClientSession::Fail(DisconnectReason reason) {
    if (m_peer != 0) {
        m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(reason));
    }
    m_peer = 0;
    m_state = SessionState::Disconnected;
    ResetRoom();
    ClearOutgoing();
    EndFollowing();
    Emit(DisconnectedEvent{reason});
}

void ClientSession::EndFollowing() {
    // A join sent on to another server reads as Joining until it is answered: a connection that ends on
    // the way ends the join.
    if (m_following) {
        // Cleared before the event is queued, so a followed join is reported as failed once,
        // whichever path ends the connection.
        m_following = false;
        EmitJoinFailed(ErrorCode::GameDoesNotExist);
    }
}

// Bytes encoded for one connection must not leave on the next, where they would arrive before the
// Hello.
void ClientSession::ClearOutgoing() {
    for (auto& b : m_out) {
        b.clear();
    }
    m_streamBatch.entries.clear();
}

void ClientSession::ForgetParts() {
    // Parts never cross connections: what one server left incomplete is no part of another's.
    m_roomListParts.clear();
    // OnRoomList and OnRoomListChanges treat an open list as one in progress, so a flag left over
    // from the old server would make them refuse the new server's messages.
    m_roomListOpen = false;
    // A part count above zero makes OnJoinedRoom refuse the next join as overlapping, so an
    // unfinished join has to go with its connection.
    m_pendingJoin = JoinedRoomMessage{};
}

// Forgets the room along with the actor number and the resume key, which belong to it. A caller
// that still needs the key must set it afterwards, as CompleteJoin does, and a session that means
// to resume must not come here first.
void ClientSession::ResetRoom() {
    m_model.Clear();
    m_localActor = 0;
    m_resumeKey.clear();
    m_streamBatch.entries.clear();
}

// The session's heartbeat, which the caller must run regularly: received messages turn into
// events, resume attempts start, pings and streams go out only from here. The closing Flush takes
// no notice of m_hold, so held messages wait until the next Service at the latest.
void ClientSession::Service(std::uint64_t nowMs) {
    // Set before any packet is read, because the handlers use it for the clock offset, the ping
    // timer and the retry times.
    m_now = nowMs;
    m_transport.Service(0);
    while (m_transport.Poll(m_event)) {
        // After a redirect or a disconnect the transport may still deliver events of the old peer.
        // They must not touch the connection that replaced it.
        if (m_event.peer != m_peer || m_peer == 0) {
            continue;
        }
        switch (m_event.type) {
            case TransportEventType::Connected:
                // The state changes before the Hello is sent, because Send leaves its bytes queued
                // while the state is Connecting.
                m_state = SessionState::Authenticating;
                // A notice kept from an earlier connection says nothing about how this one will
                // end.
                m_dropNotice.reset();
                Send(Channel::Reliable, m_hello);
                m_hello.token.clear();
                break;
            case TransportEventType::Disconnected: {
                auto reason = static_cast<DisconnectReason>(m_event.reason);
                // The reason is a plain number from the other end, so one beyond the known range
                // is read as None. RetryResume counts None as a link that is down and goes on
                // trying.
                if (m_event.reason > static_cast<std::uint32_t>(DisconnectReason::Last)) {
                    reason = DisconnectReason::None;
                }
                // The transport has already closed this peer. Zeroing it first keeps the code
                // below from sending to it or disconnecting it again.
                m_peer = 0;
                ClearOutgoing();
                // An attempt to resume that fails, or that the server refuses, ends up here as
                // well. It counts as one more try rather than as a new loss.
                if (m_resuming) {
                    RetryResume(reason);
                    break;
                }
                // StartResume changes nothing when it returns false, so the ordinary ending below
                // still finds the room and the flags as they were. A connection made for a
                // redirected join is not resumed, as there is no room to go back to yet.
                if (!m_following && StartResume(reason)) {
                    break;
                }
                // Read before the flag is cleared, since both event choices below depend on it.
                const bool wasFollowing = m_following;
                m_state = SessionState::Disconnected;
                m_following = false;
                ResetRoom();
                if (wasFollowing) {
                    // The server we were sent to could not be reached or refused the seat.
                    EmitJoinFailed(ErrorCode::GameDoesNotExist);
                }
                // On a redirect the seat was refused, not the user's own credentials, so the
                // failure is reported as a failed join and not as a failed sign-in.
                if (reason == DisconnectReason::AuthFailed && !wasFollowing) {
                    Emit(AuthFailedEvent{});
                }
                DisconnectedEvent ended{reason};
                // Only the notice of this very drop counts: one for another reason was not about it.
                if (m_dropNotice &&
                    (m_dropNotice->reason == reason || reason == DisconnectReason::AuthFailed)) {
                    ended.notice = std::move(m_dropNotice->text);
                    ended.banEndsAtUnix = m_dropNotice->endsAtUnix;
                }
                m_dropNotice.reset();
                Emit(std::move(ended));
                break;
            }
            case TransportEventType::Received:
                HandlePacket(m_event.data);
                break;
        }
    }
    // Done after polling, so a loss noticed in this same call has already set its retry time.
    if (m_state == SessionState::Reconnecting && m_now >= m_retryAt) {
        TryResume();
    }
    // The comparison relies on the order in which SessionState is declared: Connected and the
    // states after it are signed in, except Reconnecting, which has to be excluded by name.
    if (m_peer != 0 && m_state >= SessionState::Connected && m_state != SessionState::Reconnecting &&
        m_now - m_lastPing >= PingIntervalMs) {
        m_lastPing = m_now;
        // Only the low 32 bits of the clock are sent. OnPong subtracts in the same width, so the
        // round trip stays right when they wrap.
        Send(Channel::Reliable, PingMessage{static_cast<std::uint32_t>(m_now)});
    }
    // Streams are encoded first, so that the Flush after it also carries the last, partly filled
    // message.
    FlushStreams();
    Flush();
}

// Ends one hold. Holds nest, and only the release of the last one sends what was gathered; a
// release without a hold has no effect.
void ClientSession::ReleaseSends() {
    if (m_hold > 0 && --m_hold == 0) {
        Flush();
    }
}

// Encodes the states queued since the last call and empties the batch. Without a peer the batch is
// left as it is.
void ClientSession::FlushStreams() {
    if (m_peer == 0 || m_streamBatch.entries.empty()) {
        return;
    }
    m_streamBatch.sender = m_localActor;
    // A batch larger than one datagram goes as several messages, each within one.
    std::vector<std::uint8_t>& buffer = m_out[static_cast<int>(Channel::Sequenced)];
    StreamMessage part;
    part.sender = m_localActor;
    std::size_t partBytes = 0;
    auto sendPart = [&] {
        if (!part.entries.empty()) {
            Send(Channel::Sequenced, part);
            part.entries.clear();
            partBytes = 0;
        }
    };
    for (auto& e : m_streamBatch.entries) {
        // An estimate that allows 8 bytes per entry besides its payload, counted against a budget
        // of 1100 - 16 = 1084. Three payloads of 500 bytes make 508, then 1016, then 1524, so the
        // third starts a new message. An entry above the budget by itself goes alone in its own
        // message.
        const std::size_t size = e.payload.size() + 8;
        if (partBytes + size > UnreliableFlushBytes - 16) {
            sendPart();
        }
        partBytes += size;
        part.entries.push_back(std::move(e));
    }
    sendPart();
    m_streamBatch.entries.clear();
    // What Send left in the buffer goes out now, unless the caller holds sends.
    if (m_hold == 0 && !buffer.empty()) {
        Flush();
    }
}

// Hands out events in the order they were queued and leaves event untouched when there are none.
// The room model is updated while messages are read, so it may already be ahead of the event being
// polled.
bool ClientSession::PollEvent(SessionEvent& event) {
    if (m_events.empty()) {
        return false;
    }
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

// Encodes the message at the end of its channel's buffer. True means it was queued or passed to
// the transport, not that it arrived; false means it was not sent, for want of a peer, because it
// could not be encoded, or because it is too large.
template <typename Message>
bool ClientSession::Send(Channel channel, const Message& message) {
    if (m_peer == 0) {
        return false;
    }
    auto& buffer = m_out[static_cast<int>(channel)];
    // Marks where this message begins, so it can be taken back or split off without disturbing
    // those queued before it.
    const std::size_t before = buffer.size();
    if (!AppendMessage(buffer, message)) {
        return false;
    }
    if (buffer.size() - before > MaxClientPacketBytes) {
        // No packet the server takes can carry it: refused here rather than lost on the way.
        spdlog::warn("session: {} of {} B is over the packet size, not sent", ToString(Message::Id),
                     buffer.size() - before);
        buffer.resize(before);
        return false;
    }
    // Keep unreliable batches within one datagram, and held reliable ones within packets the server takes.
    const std::size_t limit = channel == Channel::Reliable ? ReliableFlushBytes : UnreliableFlushBytes;
    // The earlier messages go out as one packet and the new one starts the next, so no message is
    // divided between packets. With 700 bytes waiting on the unreliable channel, a message of 600
    // makes 1300, over 1100: the 700 are sent and the 600 stay. When the buffer was empty, a
    // single message over the limit stays whole.
    if (before != 0 && buffer.size() > limit) {
        std::vector<std::uint8_t> tail(buffer.begin() + static_cast<std::ptrdiff_t>(before), buffer.end());
        buffer.resize(before);
        m_transport.Send(m_peer, channel, buffer);
        buffer = std::move(tail);
    }
    // Everything but streams leaves at once unless the caller holds sends.
    if (m_hold == 0 && channel != Channel::Sequenced && m_state != SessionState::Connecting) {
        Flush();
    }
    return true;
}

// Sends bytes as they are, without framing or a size check. Everything queued goes out first, even
// under a hold, so that the raw bytes do not overtake it.
bool ClientSession::SendRaw(Channel channel, std::span<const std::uint8_t> bytes) {
    if (m_peer == 0) {
        return false;
    }
    Flush();
    return m_transport.Send(m_peer, channel, bytes);
}

// Passes each channel's buffer to the transport as one packet. It does not look at m_hold; callers
// that should respect a hold test it themselves.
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
    // Allowed from inside a lobby too, which switches to the new one. The state moves to InLobby
    // only when OnJoinedLobby gets the answer.
    if (m_state != SessionState::Connected && m_state != SessionState::InLobby) {
        return false;
    }
    return Send(Channel::Reliable, JoinLobbyMessage{std::string(lobby)});
}

bool ClientSession::LeaveLobby() {
    if (m_state != SessionState::InLobby) {
        return false;
    }
    // Leaving takes effect at once; the session does not wait for a confirmation.
    m_state = SessionState::Connected;
    return Send(Channel::Reliable, LeaveLobbyMessage{});
}

// Sends a request to enter a room and remembers it in case the server redirects the player.
// Nothing is recorded and the state stays as it was when the message cannot be sent.
template <typename Message>
bool ClientSession::SendJoin(const Message& msg) {
    if (!Send(Channel::Reliable, msg)) {
        return false;
    }
    // Kept so the request can be made again on another server of the cluster.
    if constexpr (std::is_same_v<Message, CreateRoomMessage>) {
        m_lastCreate = msg;
        m_lastRequestCreates = true;
    } else {
        m_lastJoin = msg;
        // A join that may create a room can be redirected as a creation, so the options and
        // password are also kept in that form. The room's name is left out because the redirect
        // supplies it.
        m_lastCreate = CreateRoomMessage{};
        m_lastCreate.options = msg.options;
        m_lastCreate.passwordDigest = msg.passwordDigest;
        m_lastRequestCreates = false;
    }
    // Has to be saved before the state changes: a refused join returns the session to this state,
    // and ContinueAfterRedirect uses it to tell whether a lobby must be joined again.
    m_stateBeforeJoin = m_state;
    m_state = SessionState::Joining;
    return true;
}

bool ClientSession::CreateRoom(std::string_view name, const RoomOptions& options,
                               std::string_view passwordDigest) {
    // Requests to enter a room start only from Connected or InLobby. As SendJoin moves to Joining,
    // this also keeps a second request from starting while one is unanswered.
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
    // The options go along because the server may have to create the room with them.
    msg.options = options;
    return SendJoin(msg);
}

bool ClientSession::JoinRandomRoom(bool createIfNone, const RoomOptions& options) {
    if (m_state != SessionState::Connected && m_state != SessionState::InLobby) {
        return false;
    }
    JoinRoomMessage msg;
    // No name is set, so the choice of room is left to the server.
    msg.mode = createIfNone ? JoinMode::RandomOrCreate : JoinMode::Random;
    msg.options = options;
    return SendJoin(msg);
}

// In a connected room this only asks, and LeftRoomEvent comes with the server's answer. During a
// resume there is no signed-in connection to ask over, so the room and the session end immediately
// and becomeInactive has no effect.
bool ClientSession::LeaveRoom(bool becomeInactive) {
    if (m_resuming) {
        // Leaving while the connection is away: the attempts end, and with them the room.
        if (m_peer != 0) {
            m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect));
            m_peer = 0;
        }
        m_resuming = false;
        m_state = SessionState::Disconnected;
        ResetRoom();
        ClearOutgoing();
        // LeftRoomEvent comes before DisconnectedEvent, so the listener sees the room close before
        // the connection does.
        Emit(LeftRoomEvent{});
        Emit(DisconnectedEvent{DisconnectReason::ClientDisconnect});
        return true;
    }
    if (m_state != SessionState::InRoom) {
        return false;
    }
    // Leaving still lets room traffic in, so the model stays current until the server's LeftRoom
    // arrives.
    m_state = SessionState::Leaving;
    return Send(Channel::Reliable, LeaveRoomMessage{becomeInactive});
}

bool ClientSession::SetRoomProperties(const TextTable& changes) {
    if (!InRoom()) {
        return false;
    }
    // The local copy is left alone: OnRoomPropertiesChanged applies the change once the server
    // announces it.
    SetRoomPropertiesMessage msg;
    msg.changes = changes;
    return Send(Channel::Reliable, msg);
}

// An empty optional leaves that flag as it is. With open = false and visible empty, only
// RoomFlagOpen is added to the mask, which tells the server to read isOpen and ignore isVisible.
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
    // Player values may also be set outside a room. Reconnecting passes this test, but m_peer is 0
    // then and Send returns false.
    if (m_state < SessionState::Connected) {
        return false;
    }
    return Send(Channel::Reliable, SetPlayerPropertiesMessage{changes});
}

bool ClientSession::SetNickname(std::string_view nickname) {
    // Kept whatever the state, because the Hello sent after a redirect takes the name from here.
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
    // Only a request: masterActor changes when OnMasterChanged hears of it from the server.
    return Send(Channel::Reliable, SetMasterMessage{actor});
}

bool ClientSession::LoadLevel(std::int32_t level) {
    if (!InRoom() || level < 0) {
        return false;
    }
    // Unlike the room properties, the level is set locally at once, without waiting for the server
    // to announce it.
    m_model.info.level = level;
    LoadLevelMessage msg;
    msg.level = level;
    return Send(Channel::Reliable, msg);
}

bool ClientSession::RemovePlayer(std::int32_t actor, std::string_view reason) {
    if (!InRoom()) {
        return false;
    }
    RemovePlayerMessage msg;
    msg.actor = actor;
    // Shortened on a character boundary to the longest reason allowed, so a long text is cut
    // instead of making the removal fail.
    msg.reason = CutUtf8(reason, MaxReasonBytes);
    return Send(Channel::Reliable, msg);
}

// Returns the id of the request, not of the view. The view comes later in an InstantiateEvent with
// the same requestId, or the request ends in an InstantiateRefusedEvent. 0 means nothing was sent.
std::uint32_t ClientSession::Instantiate(const InstantiateData& data) {
    if (!InRoom()) {
        return 0;
    }
    InstantiateMessage msg;
    msg.requestId = m_nextRequest++;
    msg.data = data;
    return Send(Channel::Reliable, msg) ? msg.requestId : 0;
}

// The view stays in the model until OnDestroyed confirms its removal.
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
    // Find gives 0 for a method whose id is not known yet, and the name is sent in full instead.
    // Calls made before OnMethodRegistered records the id therefore all carry the name.
    msg.methodId = m_model.methods.Find(method);
    if (msg.methodId == 0) {
        msg.method = method;  // first call in this room: the server answers with the id
    }
    msg.parameters = parameters;
    return Send(Channel::Reliable, msg);
}

bool ClientSession::SendStream(std::uint32_t viewId, const ValueArray& values) {
    std::vector<std::uint8_t> payload;
    WriteStream w(payload);
    // The same SerializeArray reads in OnStream and writes here, so it takes a mutable array. The
    // cast lets the const values pass through it.
    auto& v = const_cast<ValueArray&>(values);
    if (!SerializeArray(w, v, ValueLimits::MaxCount)) {
        return false;
    }
    // Marked as not packed, which tells the receiving OnStream to decode the payload into values.
    // Bytes queued by SendStreamPayload are marked packed and handed on undecoded.
    return QueueStream(viewId, false, payload);
}

bool ClientSession::SendStreamPayload(std::uint32_t viewId, std::span<const std::uint8_t> payload) {
    return QueueStream(viewId, true, payload);
}

// Holds a view's state until the next FlushStreams. Only the newest state of a view is kept: if
// view 7 is queued twice between two calls of Service, the second payload replaces the first and
// one entry is sent.
bool ClientSession::QueueStream(std::uint32_t viewId, bool packed, std::span<const std::uint8_t> payload) {
    if (!InRoom() || payload.size() > MaxStreamPayloadBytes || viewId > MaxViewId) {
        return false;
    }
    for (auto& e : m_streamBatch.entries) {
        if (e.viewId == viewId) {
            e.packed = packed;
            e.payload.assign(payload.begin(), payload.end());
            return true;
        }
    }
    // Tested after the search above, so a full batch still accepts newer states for views it
    // already holds and turns away only further views.
    if (m_streamBatch.entries.size() >= MaxStreamEntries) {
        return false;
    }
    StreamEntry& e = m_streamBatch.entries.emplace_back();
    e.viewId = viewId;
    e.packed = packed;
    e.payload.assign(payload.begin(), payload.end());
    return true;
}

bool ClientSession::SendVoice(std::span<const std::uint8_t> frame) {
    if (!InRoom()) {
        return false;
    }
    VoiceMessage msg;
    msg.sender = m_localActor;
    msg.frame.assign(frame.begin(), frame.end());
    // Voice goes on the unreliable channel and, unlike streams, leaves at once when no hold is
    // set.
    return Send(Channel::Unreliable, msg);
}

// ---- queries ----

std::uint32_t ClientSession::ServerTimeMs() const {
    // m_now is the time of the last Service, so the result does not advance between two calls.
    // With m_now at 5000 and an offset of 120000 it is 125000; the narrowing makes it wrap like
    // the server's 32-bit time.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(m_now) + m_serverOffset);
}

// ---- receiving ----

void ClientSession::HandlePacket(std::span<const std::uint8_t> data) {
    // One packet may hold several messages, handled in order. A handler can change the state or
    // end the connection, so both are looked at anew for each message.
    FrameReader frames(data);
    MessageId id{};
    std::span<const std::uint8_t> body;
    while (frames.Next(id, body)) {
        const DispatchEntry* entry = nullptr;
        for (const auto& e : DispatchTable) {
            if (e.id == id) {
                entry = &e;
                break;
            }
        }
        if (entry == nullptr) {
            Fail(DisconnectReason::MalformedMessage);  // a client-to-server id, or unknown
            return;
        }
        // Tested before the body is decoded, so a message that is out of step is skipped unread
        // and cannot end the connection by its content.
        if ((entry->states & Bit(m_state)) == 0) {
            continue;  // out of step with this session (room traffic after leaving): ignored
        }
        if (!(this->*entry->handler)(body)) {
            Fail(DisconnectReason::MalformedMessage);
            return;
        }
        // After a redirect m_peer is already the new connection, so only the Connecting state
        // shows that the remaining messages came from the old server.
        if (m_peer == 0 || m_state == SessionState::Connecting) {
            return;  // gone, or gone on to another server (the rest was the old one's)
        }
    }
    // The loop also ends at a frame that cannot be read, so the reader is asked whether it stopped
    // at the end of the data or at an error.
    if (frames.Failed()) {
        Fail(DisconnectReason::MalformedMessage);
    }
}

// Completes a sign-in, which has three forms: the continuation of a redirected join, an attempt to
// take a lost place back, or a plain connection. Only a plain connection, or a resume whose place
// is gone, yields ConnectedEvent.
bool ClientSession::OnWelcome(std::span<const std::uint8_t> body) {
    WelcomeMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // A first estimate that ignores travel time; OnPong replaces it with one that allows for half
    // the round trip.
    m_serverOffset = static_cast<std::int64_t>(m.serverTime) - static_cast<std::int64_t>(m_now);
    m_lastPing = m_now;
    if (m_following) {
        // The seat must sign in the same user as before. Fail has already ended the connection, so
        // the handler returns true: with false, HandlePacket would call Fail again and a second
        // DisconnectedEvent would be queued.
        if (m.userId != m_userId) {
            Fail(DisconnectReason::AuthFailed);
            return true;
        }
        ContinueAfterRedirect();
        return true;
    }
    m_userId = m.userId;
    m_state = SessionState::Connected;
    if (m_resuming) {
        if (m.resumed) {
            // Joining lets JoinedRoom and its parts through the dispatch table. m_resuming stays
            // set, because CompleteJoin accepts a resumed room only with it.
            m_state = SessionState::Joining;  // the room as it is now follows
            return true;
        }
        // Signed in again, but the place is gone (held too long, or the room closed).
        spdlog::info("reconnected, but the room place was not kept");
        // The old room ends here and the session goes on as newly connected, so the listener gets
        // LeftRoomEvent first and then ConnectedEvent.
        m_resuming = false;
        ResetRoom();
        Emit(LeftRoomEvent{true});
    }
    Emit(ConnectedEvent{m.userId});
    return true;
}

// For failures found on the client, where no server message names the operation: the kind of the
// last request picks the event.
void ClientSession::EmitJoinFailed(ErrorCode code) {
    if (m_lastRequestCreates) {
        Emit(CreateFailedEvent{code, ErrorMessage(code)});
    } else {
        Emit(JoinFailedEvent{code, ErrorMessage(code)});
    }
}

bool ClientSession::OnDropNotice(std::span<const std::uint8_t> body) {
    DropNoticeMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // Held until the connection ends, when Service adds its text and ban end to DisconnectedEvent
    // if the reasons agree.
    m_dropNotice = std::move(m);
    return true;
}

// Moves a join to the server that has the room: the old connection is dropped, a new one started,
// and the request is repeated once the new server sends Welcome. The listener sees no disconnect
// along the way unless the new connection fails.
bool ClientSession::OnRedirect(std::span<const std::uint8_t> body) {
    RedirectMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // A server never sends on a player it was sent; a second hop means something is wrong.
    if (m_following || m.host.empty() || m.seat.empty()) {
        spdlog::warn("session: redirect to {}:{} not followed", EscapeForLog(m.host), m.port);
        // The current connection stays in use; only the join is given up, and the player is back
        // where he asked from.
        m_state = m_stateBeforeJoin;
        m_following = false;
        EmitJoinFailed(ErrorCode::InvalidState);
        return true;
    }
    m_redirectOperation = m.operation;
    m_redirectRoom = std::move(m.room);
    // Replacing m_peer makes Service ignore whatever the old connection still reports, so this
    // disconnect does not show up as a lost session.
    m_transport.Disconnect(m_peer, static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect));
    ClearOutgoing();
    ForgetParts();
    m_peer = m_transport.Connect(m.host, m.port);
    // The old server has already been left, so there is nothing to fall back on: the join fails
    // and the session is over.
    if (m_peer == 0) {
        m_state = SessionState::Disconnected;
        EmitJoinFailed(ErrorCode::GameDoesNotExist);
        Emit(DisconnectedEvent{DisconnectReason::ConnectFailed});
        return true;
    }
    m_hello = HelloMessage{};
    m_hello.username = m_userId;
    m_hello.token = std::move(m.seat);
    m_hello.nickname = m_nickname;
    // A lost connection is taken back on the server the room lives on, signed in with the account's own
    // token (valid on every server of the cluster): the seat is taken once and expires in seconds.
    m_host = m.host;
    m_port = m.port;
    // Makes OnWelcome repeat the request instead of reporting a new connection.
    m_following = true;
    m_state = SessionState::Connecting;
    return true;
}

// Sends the lobby and the room request back to back on the reliable channel without waiting for
// the first answer. It uses Send rather than SendJoin, which would overwrite m_stateBeforeJoin and
// the remembered request.
void ClientSession::ContinueAfterRedirect() {
    // Back where the player was on the old server (its lobby), then the operation again.
    m_state = SessionState::Connected;
    if (m_stateBeforeJoin == SessionState::InLobby) {
        Send(Channel::Reliable, JoinLobbyMessage{m_lobby});
    }
    if (m_redirectOperation == RoomOperation::Create) {
        CreateRoomMessage msg = m_lastCreate;
        msg.name = m_redirectRoom;
        Send(Channel::Reliable, msg);
    } else {
        JoinRoomMessage msg;
        // A plain join by name, even if the first request was for a random room, because the
        // redirect has already named the room.
        msg.mode = JoinMode::Join;
        msg.name = m_redirectRoom;
        msg.passwordDigest = m_lastJoin.passwordDigest;
        Send(Channel::Reliable, msg);
    }
    // OnJoinedLobby leaves this state alone when the lobby's answer comes in. If the room request
    // is refused, OnOperationFailed puts back m_stateBeforeJoin, the lobby included.
    m_state = SessionState::Joining;
}

bool ClientSession::OnPong(std::span<const std::uint8_t> body) {
    PongMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // Unsigned subtraction in 32 bits stays right across a wrap: sent at 0xFFFFFFF0 and answered
    // at 0x00000010, it gives 32.
    const auto rtt = static_cast<std::uint32_t>(static_cast<std::uint32_t>(m_now) - m.clientTime);
    m_roundTripMs = rtt;
    // The answer is taken to have left the server half a round trip ago. With rtt 80, serverTime
    // 125000 and m_now 5080 the offset is 125000 + 40 - 5080 = 119960, so ServerTimeMs gives
    // 125040.
    m_serverOffset = static_cast<std::int64_t>(m.serverTime) + rtt / 2 - static_cast<std::int64_t>(m_now);
    return true;
}

bool ClientSession::OnJoinedLobby(std::span<const std::uint8_t> body) {
    JoinedLobbyMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // An answer that arrives while a join is under way must not pull the session out of Joining.
    if (m_state == SessionState::Connected) {
        m_state = SessionState::InLobby;
    }
    if (m_following) {
        return true;  // the lobby of the server we were sent to stands in for the old one's
    }
    // Remembered so that a redirect can enter the same lobby on the other server.
    m_lobby = m.lobby;
    Emit(JoinedLobbyEvent{m.lobby});
    return true;
}

// Gathers the parts of a lobby's room list and publishes it when the last one, with more unset,
// has come. Until then the list held before stays in place.
bool ClientSession::OnRoomList(std::span<const std::uint8_t> body) {
    RoomListMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // The parts of one list go back to back, so a part of another lobby's list is no part of this one.
    if ((m_roomListOpen && m.lobby != m_roomListLobby) ||
        m_roomListParts.size() + m.rooms.size() > MaxRoomListEntries) {
        return false;
    }
    m_roomListOpen = m.more;
    m_roomListLobby = m.lobby;
    m_roomListParts.insert(m_roomListParts.end(), std::make_move_iterator(m.rooms.begin()),
                           std::make_move_iterator(m.rooms.end()));
    if (m.more) {
        return true;  // the rest of this list follows
    }
    m_roomList = std::move(m_roomListParts);
    m_roomListParts.clear();
    // OnRoomListChanges accepts changes only for this lobby, whose full list is now held.
    m_heldListLobby = m_roomListLobby;
    Emit(RoomListEvent{std::move(m.lobby), m_roomList});
    return true;
}

bool ClientSession::OnRoomListChanges(std::span<const std::uint8_t> body) {
    RoomListChangesMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    if (m_roomListOpen || m.lobby != m_heldListLobby) {
        return false;  // changes never come between the parts of a list, nor for a list we do not hold
    }
    // Removals come before additions, so a room named in both is present afterwards with its new
    // entry.
    for (const auto& name : m.removed) {
        std::erase_if(m_roomList, [&name](const RoomListEntry& e) { return e.name == name; });
    }
    for (auto& entry : m.rooms) {
        auto it = std::find_if(m_roomList.begin(), m_roomList.end(),
                               [&entry](const RoomListEntry& e) { return e.name == entry.name; });
        if (it != m_roomList.end()) {
            *it = std::move(entry);
        } else if (m_roomList.size() < MaxRoomListEntries) {
            m_roomList.push_back(std::move(entry));
        } else {
            // Ends the connection instead of letting the list grow past MaxRoomListEntries.
            return false;
        }
    }
    Emit(RoomListEvent{std::move(m.lobby), m_roomList});
    return true;
}

bool ClientSession::OnJoinedRoom(std::span<const std::uint8_t> body) {
    if (m_pendingJoin.parts > 0) {
        return false;  // the previous one is not complete yet
    }
    JoinedRoomMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // parts is the number of RoomStatePart messages still to come. The join waits in m_pendingJoin
    // until they have all arrived, and the state stays Joining meanwhile.
    if (m.parts > 0) {
        m_pendingJoin = std::move(m);
        return true;
    }
    return CompleteJoin(m);
}

bool ClientSession::OnRoomStatePart(std::span<const std::uint8_t> body) {
    RoomStatePartMessage part;
    if (m_pendingJoin.parts == 0 || !DecodeBody(body, part)) {
        return false;
    }
    JoinedRoomMessage& m = m_pendingJoin;
    auto& players = m.room.players;
    // The limits apply to the sum of all parts, not to each. View ids belong only to a resumed
    // join; in any other, a single one is refused.
    if (players.size() + part.players.size() > MaxPlayersOnWire ||
        m.viewIds.size() + part.viewIds.size() > (m.resumed ? MaxResumedViews : 0)) {
        return false;
    }
    players.insert(players.end(), std::make_move_iterator(part.players.begin()),
                   std::make_move_iterator(part.players.end()));
    m.viewIds.insert(m.viewIds.end(), part.viewIds.begin(), part.viewIds.end());
    // With parts at 2, the first part brings it to 1 and waits; the second brings it to 0 and
    // completes the join.
    if (--m.parts > 0) {
        return true;
    }
    JoinedRoomMessage complete = std::move(m);
    // Emptied before the join completes, so the next JoinedRoom finds nothing pending.
    m_pendingJoin = JoinedRoomMessage{};
    return CompleteJoin(complete);
}

// Turns a complete answer into the current room. A resumed place is merged into the model already
// held, while a new room replaces everything. The contents of m are moved out, so the caller must
// not use it afterwards.
bool ClientSession::CompleteJoin(JoinedRoomMessage& m) {
    if (m.resumed) {
        // The server must give back the very actor this session lost, and only while the session
        // is trying to resume.
        if (!m_resuming || m.room.localActor != m_localActor) {
            return false;  // a place this session never had
        }
        m_resumeKey = m.resumeKey;
        ApplyResumed(m);
        return true;
    }
    ResetRoom();
    // Set after ResetRoom, which clears the key of the previous room.
    m_resumeKey = m.resumeKey;
    RoomState& s = m.room;
    RoomInfo& info = m_model.info;
    info.name = std::move(s.name);
    info.maxPlayers = s.maxPlayers;
    info.isOpen = s.isOpen;
    info.isVisible = s.isVisible;
    info.hasPassword = s.hasPassword;
    info.properties = std::move(s.properties);
    info.lobbyListedKeys = std::move(s.lobbyListedKeys);
    info.level = s.level;
    m_localActor = s.localActor;
    m_model.masterActor = s.masterActor;
    for (auto& p : s.players) {
        m_model.AddPlayer(std::move(p));
    }
    m_state = SessionState::InRoom;
    m_following = false;
    // A newly created room reports CreatedRoomEvent first and JoinedRoomEvent after it.
    if (m.created) {
        Emit(CreatedRoomEvent{});
    }
    Emit(JoinedRoomEvent{m.created});
    return true;
}

bool ClientSession::OnOperationFailed(std::span<const std::uint8_t> body) {
    OperationFailedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // Only a pending join changes the state. A refusal that arrives in another state is still
    // reported but moves nothing.
    if (m_state == SessionState::Joining) {
        m_state = m_stateBeforeJoin;  // the server keeps a refused joiner where he was
        m_following = false;
    }
    if (m.operation == RoomOperation::Create) {
        Emit(CreateFailedEvent{m.code, std::move(m.message)});
    } else {
        Emit(JoinFailedEvent{m.code, std::move(m.message)});
    }
    return true;
}

bool ClientSession::OnLeftRoom(std::span<const std::uint8_t> body) {
    LeftRoomMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    ResetRoom();
    // Connected even when the join was made from a lobby; the lobby has to be joined again.
    m_state = SessionState::Connected;
    Emit(LeftRoomEvent{});
    return true;
}

bool ClientSession::OnRemovedFromRoom(std::span<const std::uint8_t> body) {
    RemovedFromRoomMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    ResetRoom();
    m_state = SessionState::Connected;
    Emit(RemovedFromRoomEvent{m.byActor, std::move(m.reason)});
    return true;
}

bool ClientSession::OnPlayerEntered(std::span<const std::uint8_t> body) {
    PlayerEnteredMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // Copied out first because the player is moved into the model on the next line.
    const std::int32_t actor = m.player.actor;
    m_model.AddPlayer(std::move(m.player));
    Emit(PlayerEnteredEvent{actor});
    return true;
}

bool ClientSession::OnPlayerLeft(std::span<const std::uint8_t> body) {
    PlayerLeftMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // The player is dropped from the model even when he is only inactive, and already gone when
    // the event is polled, so the event carries what the listener needs.
    m_model.RemovePlayer(m.actor);
    Emit(PlayerLeftEvent{m.actor, m.inactive});
    return true;
}

bool ClientSession::OnMasterChanged(std::span<const std::uint8_t> body) {
    MasterChangedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    m_model.masterActor = m.newMaster;
    Emit(MasterSwitchedEvent{m.newMaster, m.previousMaster});
    return true;
}

bool ClientSession::OnRoomPropertiesChanged(std::span<const std::uint8_t> body) {
    RoomPropertiesChangedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // Applied before the changes are moved into the event, which leaves m.changes empty or
    // unspecified.
    ApplyPropertyChanges(m_model.info.properties, m.changes);
    m_model.info.isOpen = m.isOpen;
    m_model.info.isVisible = m.isVisible;
    Emit(RoomPropertiesChangedEvent{m.sender, std::move(m.changes)});
    return true;
}

bool ClientSession::OnPlayerPropertiesChanged(std::span<const std::uint8_t> body) {
    PlayerPropertiesChangedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // A player who is not in the model has nothing to update, yet the event is queued all the
    // same. The nickname and score handlers do likewise.
    if (Player* p = m_model.FindPlayer(m.actor)) {
        ApplyPropertyChanges(p->properties, m.changes);
    }
    Emit(PlayerPropertiesChangedEvent{m.actor, std::move(m.changes)});
    return true;
}

bool ClientSession::OnNicknameChanged(std::span<const std::uint8_t> body) {
    NicknameChangedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    if (Player* p = m_model.FindPlayer(m.actor)) {
        p->nickname = m.nickname;
    }
    Emit(NicknameChangedEvent{m.actor, std::move(m.nickname)});
    return true;
}

bool ClientSession::OnScoreChanged(std::span<const std::uint8_t> body) {
    ScoreChangedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    if (Player* p = m_model.FindPlayer(m.actor)) {
        p->score = m.score;
    }
    Emit(ScoreChangedEvent{m.actor, m.score});
    return true;
}

bool ClientSession::OnInstantiated(std::span<const std::uint8_t> body) {
    InstantiatedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // Creates the entry or refreshes the one already held. After a resume the creations are sent
    // again, and a view that was kept gets its current owner this way.
    ViewInfo& v = m_model.views[m.viewId];
    v.viewId = m.viewId;
    v.creator = m.creator;
    v.owner = m.owner;
    // Copied into the model here and moved into the event below, so the order matters.
    v.data = m.data;
    Emit(InstantiateEvent{m.viewId, m.creator, m.owner, m.requestId, m.serverTime, std::move(m.data)});
    return true;
}

bool ClientSession::OnInstantiateRefused(std::span<const std::uint8_t> body) {
    InstantiateRefusedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    Emit(InstantiateRefusedEvent{m.requestId, m.reason});
    return true;
}

bool ClientSession::OnDestroyed(std::span<const std::uint8_t> body) {
    DestroyedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    m_model.views.erase(m.viewId);
    Emit(DestroyEvent{m.viewId, m.byActor});
    return true;
}

bool ClientSession::OnOwnershipChanged(std::span<const std::uint8_t> body) {
    OwnershipChangedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    if (ViewInfo* v = m_model.FindView(m.viewId)) {
        v->owner = m.newOwner;
    }
    Emit(OwnershipChangedEvent{m.viewId, m.newOwner, m.previousOwner});
    return true;
}

bool ClientSession::OnOwnershipRequested(std::span<const std::uint8_t> body) {
    OwnershipRequestedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    Emit(OwnershipRequestEvent{m.viewId, m.requester});
    return true;
}

bool ClientSession::OnMethodRegistered(std::span<const std::uint8_t> body) {
    MethodRegisteredMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // From here on SendRpc finds the id and sends it in place of the name, and OnRpc can turn it
    // back into a name.
    return m_model.methods.Record(m.methodId, m.method);  // a conflicting table is a broken server
}

bool ClientSession::OnRpc(std::span<const std::uint8_t> body) {
    RpcMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    const std::string* name = m_model.methods.Name(m.methodId);
    if (name == nullptr) {
        return false;  // the server announces every id before its first use
    }
    Emit(RpcEvent{m.sender, m.serverTime, m.viewId, m.methodId, *name, std::move(m.parameters)});
    return true;
}

bool ClientSession::OnRpcRefused(std::span<const std::uint8_t> body) {
    RpcRefusedMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    // Refusals are accepted in every signed-in state, so the id may be unknown by now. That gives
    // an empty name and, unlike in OnRpc, does not end the connection.
    const std::string* name = m_model.methods.Name(m.methodId);
    Emit(RpcRefusedEvent{name != nullptr ? *name : std::string(), m.reason});
    return true;
}

bool ClientSession::OnServerNotice(std::span<const std::uint8_t> body) {
    ServerNoticeMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    Emit(ServerNoticeEvent{m.kind, m.secondsLeft});
    return true;
}

// Unpacks the states of several senders into one event each. Only a message that cannot be read as
// a whole ends the connection; one bad state costs that state alone.
bool ClientSession::OnStream(std::span<const std::uint8_t> body) {
    RelayedStreamsRead relayed;
    if (!ReadRelayedStreams(body, relayed)) {
        return false;
    }
    std::size_t dropped = relayed.dropped;
    for (const RelayedState& state : relayed.states) {
        StreamEvent ev;
        ev.sender = state.sender;
        // The message carries only the low part of the server's time, and the session's own
        // estimate of the clock supplies the rest.
        ev.serverTime = ExpandServerTime(relayed.serverTimeLow, ServerTimeMs());
        ev.viewId = state.viewId;
        ev.packed = state.packed;
        if (state.packed) {
            ev.payload.assign(state.payload.begin(), state.payload.end());
        } else {
            ReadStream r(state.payload);
            // Bytes left over after the values count as malformed, just like values that cannot be
            // read.
            if (!SerializeArray(r, ev.values, ValueLimits::MaxCount) || !r.AtEnd()) {
                ++dropped;  // one sender's bad state; the others' still count
                continue;
            }
        }
        Emit(std::move(ev));
    }
    if (dropped > 0 || relayed.truncated) {
        // Counts both stages: if the reader returned 5 states and dropped 1, and one of the 5
        // failed above, the log says 2 of 6.
        spdlog::warn("relayed states: {} of {} dropped as malformed{}", dropped,
                     relayed.states.size() + relayed.dropped,
                     relayed.truncated ? ", the rest truncated" : "");
    }
    return true;
}

bool ClientSession::OnVoice(std::span<const std::uint8_t> body) {
    VoiceMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    Emit(VoiceEvent{m.sender, std::move(m.frame)});
    return true;
}

bool ClientSession::OnPlayerAway(std::span<const std::uint8_t> body) {
    PlayerAwayMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    Player* p = m_model.FindPlayer(m.actor);
    if (p == nullptr) {
        return true;  // late: he is gone already
    }
    // An absent player stays in the model, marked inactive, until PlayerLeft removes him.
    p->inactive = m.away;
    Emit(PlayerAwayEvent{m.actor, m.away});
    return true;
}

// ---- reconnection ----

bool ClientSession::StartResume(DisconnectReason cause) {
    // Only a lost link: a server that ends the connection on purpose (shutdown, ban, replaced) means it.
    const bool inRoom = m_state == SessionState::InRoom;
    // All of these must hold: resuming is enabled, the player was fully in a room, the link timed
    // out, and the server had given a key to reclaim the place.
    if (!m_reconnect.enabled || !inRoom || cause != DisconnectReason::Timeout || m_resumeKey.empty()) {
        return false;
    }
    spdlog::info("connection lost in room; trying to take the place back");
    m_resuming = true;
    // Stays fixed through all attempts, since the time to give up is measured from the loss and
    // not from the last try.
    m_lostAt = m_now;
    m_retryDelay = m_reconnect.firstDelayMs;
    m_retryAt = m_now + m_retryDelay;
    m_state = SessionState::Reconnecting;
    // Old states are dropped, but the room model, actor number and key are kept: ApplyResumed and
    // CompleteJoin compare against them.
    m_streamBatch.entries.clear();
    Emit(ConnectionLostEvent{cause});
    return true;
}

// Decides after each failed attempt whether to wait and try again or to give up. m_peer is already
// 0 when it is called.
void ClientSession::RetryResume(DisconnectReason cause) {
    // A refusal by the server ends the attempts; a link still down does not.
    const bool linkDown = cause == DisconnectReason::Timeout || cause == DisconnectReason::ConnectFailed ||
                          cause == DisconnectReason::None;
    if (!linkDown || m_now - m_lostAt >= m_reconnect.giveUpAfterMs) {
        AbandonResume(cause);
        return;
    }
    // Doubles the wait up to the maximum: a first delay of 500 and a maximum of 4000 give 500,
    // 1000, 2000, 4000, 4000. The lower bound of 1 lets a first delay of 0 grow, to 2 and then 4.
    m_retryDelay = std::min(m_reconnect.maxDelayMs, std::max<std::uint32_t>(1, m_retryDelay) * 2);
    m_retryAt = m_now + m_retryDelay;
    m_state = SessionState::Reconnecting;
}

// Starts one attempt on the server that holds the room, which after a redirect is the one
// redirected to. An attempt that cannot even start goes to RetryResume, just like one that fails
// later.
void ClientSession::TryResume() {
    m_peer = m_transport.Connect(m_host, m_port);
    if (m_peer == 0) {
        RetryResume(DisconnectReason::ConnectFailed);
        return;
    }
    // The Hello's token was wiped after sending, and after a redirect it had been the one-time
    // seat, so the account's own token is put back.
    m_hello.token = m_token;
    m_hello.resumeKey = m_resumeKey;
    ForgetParts();
    m_state = SessionState::Connecting;
}

// Gives the place up for good and ends the session. The caller must already have closed or lost
// the connection, because this only resets the session's own state.
void ClientSession::AbandonResume(DisconnectReason cause) {
    spdlog::warn("could not take the room place back: {}", ToString(cause));
    m_resuming = false;
    m_state = SessionState::Disconnected;
    m_resumeKey.clear();
    ResetRoom();
    ClearOutgoing();
    if (cause == DisconnectReason::AuthFailed) {
        Emit(AuthFailedEvent{});
    }
    Emit(DisconnectedEvent{cause});
}

// Brings the held model up to date after a resume without clearing it, so views that still exist
// keep their entries and learned RPC ids stay valid. The actor number was already checked by
// CompleteJoin.
void ClientSession::ApplyResumed(JoinedRoomMessage& m) {
    RoomState& s = m.room;
    RoomInfo& info = m_model.info;
    info.name = std::move(s.name);
    info.maxPlayers = s.maxPlayers;
    info.isOpen = s.isOpen;
    info.isVisible = s.isVisible;
    info.hasPassword = s.hasPassword;
    info.properties = std::move(s.properties);
    info.lobbyListedKeys = std::move(s.lobbyListedKeys);
    info.level = s.level;
    m_model.masterActor = s.masterActor;
    // The player list is replaced as a whole, which covers everyone who came or went in the
    // meantime.
    m_model.players.clear();
    for (auto& p : s.players) {
        m_model.AddPlayer(std::move(p));
    }
    // Views destroyed while away go; the creations that follow bring the new ones and current owners.
    std::sort(m.viewIds.begin(), m.viewIds.end());
    std::erase_if(m_model.views, [&m](const auto& entry) {
        return !std::binary_search(m.viewIds.begin(), m.viewIds.end(), entry.first);
    });
    m_resuming = false;
    m_state = SessionState::InRoom;
    // Starts a new ping interval, counted from the moment the room is back.
    m_lastPing = m_now;
    Emit(ConnectionResumedEvent{std::move(m.viewIds)});
}

bool ClientSession::OnLoadLevel(std::span<const std::uint8_t> body) {
    LoadLevelMessage m;
    if (!DecodeBody(body, m)) {
        return false;
    }
    m_model.info.level = m.level;
    Emit(LevelLoadedEvent{m.level, m.sender});
    return true;
}

}  // namespace net::client
