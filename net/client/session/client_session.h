// client_session.h -- the engine-free client of the room server: connection, lobby, room, views, relay.
//
// Stepped by Service() on the caller's thread. Everything that arrives becomes an event in a queue that the
// caller pulls with PollEvent(), so a caller that wants to hold messages back (while a level loads) simply
// stops pulling. The session's own model of the room (net::RoomModel: players, master, views, RPC method
// ids; the same type the server keeps) is updated as messages are decoded, so it can run ahead of the
// events still queued.
//
// Sending: reliable messages and voice leave at once (each operation pushes its datagram out, so an RPC
// does not wait for the next Service). Callers that issue many operations in one frame (a master
// recreating a saved map) wrap them in HoldSends()/ReleaseSends() to pack them into few datagrams. State
// streams are collected per view and leave as one Stream message per send tick: at the next Service, or
// at FlushStreams().
//
// Incoming messages are dispatched by a table (message id, session states it is accepted in, handler),
// the mirror of the server's; a message outside its states is ignored, an unknown or malformed one ends
// the connection.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "net/protocol/messages.h"
#include "net/protocol/room_model.h"
#include "net/transport/transport.h"

namespace net::client {

enum class SessionState : std::uint8_t {
    Disconnected,
    Connecting,      ///< transport connecting
    Authenticating,  ///< Hello sent, waiting for Welcome
    Connected,       ///< signed in, in no lobby and no room
    InLobby,
    Joining,  ///< a create or join is pending
    InRoom,
    Leaving,
    Reconnecting,  ///< the connection dropped in a room: waiting to try again (the room model kept)
};

const char* ToString(SessionState state);

struct AuthValues {
    std::string username;
    std::string token;
};

/// How a session that loses its connection in a room tries to take its place back: attempts with doubling
/// waits, until the server's grace period is surely over.
struct ReconnectPolicy {
    bool enabled = true;
    std::uint32_t firstDelayMs = 250;
    std::uint32_t maxDelayMs = 4000;
    /// Given up this long after the loss (the server holds a place for its grace period, 30 s by default).
    std::uint32_t giveUpAfterMs = 30000;
};

// The room model is shared with the server (net/protocol/room_model.h).
using net::Player;
using net::RoomInfo;
using net::RoomModel;
using net::ViewInfo;

// ---- events ----
struct ConnectedEvent {
    std::string userId;
};
struct AuthFailedEvent {};
struct DisconnectedEvent {
    DisconnectedEvent() = default;
    DisconnectedEvent(DisconnectReason reason) : cause(reason) {}  // NOLINT: most drops carry nothing else
    DisconnectReason cause = DisconnectReason::None;
    /// What the server said with a ban or kick (DropNotice), empty otherwise; shown as text.
    std::string notice;
    std::int64_t banEndsAtUnix = 0;  ///< 0: none, or a ban until lifted
};
struct JoinedLobbyEvent {
    std::string lobby;
};
struct RoomListEvent {
    std::string lobby;
    std::vector<RoomListEntry> rooms;  ///< the complete list
};
struct CreatedRoomEvent {};
struct CreateFailedEvent {
    ErrorCode code = ErrorCode::None;
    std::string message;
};
struct JoinedRoomEvent {
    bool created = false;
};
struct JoinFailedEvent {
    ErrorCode code = ErrorCode::None;
    std::string message;
};
struct LeftRoomEvent {
    /// Back after a lost connection, but the server no longer held the place: it was held too long, its
    /// room closed, or the server restarted. The player is out of the room and should be told so.
    bool placeGone = false;
};
/// The connection dropped while in a room; the session tries to take its place back (ConnectionResumed),
/// else ends with LeftRoom (the place was gone) or Disconnected (the server stayed out of reach).
struct ConnectionLostEvent {
    DisconnectReason cause = DisconnectReason::None;
};
/// Back in the same room as the same actor. The model is the room as it is now; liveViews are the room's
/// views (creations of the new ones follow as InstantiateEvents).
struct ConnectionResumedEvent {
    std::vector<std::uint32_t> liveViews;
};
/// Another member's connection dropped (away) and his place is held, or he took it back.
struct PlayerAwayEvent {
    std::int32_t actor = 0;
    bool away = false;
};
struct PlayerEnteredEvent {
    std::int32_t actor = 0;
};
struct PlayerLeftEvent {
    std::int32_t actor = 0;
    bool inactive = false;
};
struct MasterSwitchedEvent {
    std::int32_t newMaster = 0;
    std::int32_t previousMaster = 0;
};
struct RoomPropertiesChangedEvent {
    std::int32_t sender = 0;
    TextTable changes;
};
struct PlayerPropertiesChangedEvent {
    std::int32_t actor = 0;
    TextTable changes;
};
struct NicknameChangedEvent {
    std::int32_t actor = 0;
    std::string nickname;
};
struct ScoreChangedEvent {
    std::int32_t actor = 0;
    std::int32_t score = 0;
};
struct InstantiateEvent {
    std::uint32_t viewId = 0;
    std::int32_t creator = 0;
    std::int32_t owner = 0;
    std::uint32_t requestId = 0;  ///< the id Instantiate() returned, on the creator's side; else 0
    std::uint32_t serverTime = 0;
    InstantiateData data;
};
struct DestroyEvent {
    std::uint32_t viewId = 0;
    std::int32_t byActor = 0;
};
struct OwnershipChangedEvent {
    std::uint32_t viewId = 0;
    std::int32_t newOwner = 0;
    std::int32_t previousOwner = 0;
};
struct OwnershipRequestEvent {
    std::uint32_t viewId = 0;
    std::int32_t requester = 0;
};
/// The server refused an instantiation this session asked for; the provisional object should go.
struct InstantiateRefusedEvent {
    std::uint32_t requestId = 0;  ///< the id Instantiate() returned
    InstantiateRefusal reason = InstantiateRefusal::None;
};
/// The master removed this player from the room; the session is out of the room (as after LeftRoomEvent,
/// which is not raised as well).
struct RemovedFromRoomEvent {
    std::int32_t byActor = 0;
    std::string reason;  ///< the master's text, bounded; show it as text
};
/// The server dropped an RPC of this session that broke the method's policy (told once per method and
/// reason).
struct RpcRefusedEvent {
    std::string method;
    RpcRefusal reason = RpcRefusal::None;
};
struct RpcEvent {
    std::int32_t sender = 0;  ///< stamped by the server
    std::uint32_t serverTime = 0;
    std::uint32_t viewId = 0;
    std::uint32_t methodId = 0;
    std::string method;  ///< resolved from the room's method table
    ValueArray parameters;
};
/// One view's state from one Stream batch.
struct StreamEvent {
    std::int32_t sender = 0;
    std::uint32_t serverTime = 0;
    std::uint32_t viewId = 0;
    bool packed = false;
    std::vector<std::uint8_t> payload;  ///< packed only: the view's compact encoding
    ValueArray values;                  ///< not packed: the decoded values
};
struct VoiceEvent {
    std::int32_t sender = 0;
    std::vector<std::uint8_t> frame;
};
/// The server said something about itself: it is draining and stops within secondsLeft (counted from now).
struct ServerNoticeEvent {
    ServerNoticeKind kind = ServerNoticeKind::Draining;
    std::uint32_t secondsLeft = 0;
};
struct LevelLoadedEvent {
    std::int32_t level = 0;
    std::int32_t byActor = 0;
};

using SessionEvent =
    std::variant<ConnectedEvent, AuthFailedEvent, DisconnectedEvent, JoinedLobbyEvent, RoomListEvent,
                 CreatedRoomEvent, CreateFailedEvent, JoinedRoomEvent, JoinFailedEvent, LeftRoomEvent,
                 PlayerEnteredEvent, PlayerLeftEvent, MasterSwitchedEvent, RoomPropertiesChangedEvent,
                 PlayerPropertiesChangedEvent, NicknameChangedEvent, ScoreChangedEvent, InstantiateEvent,
                 DestroyEvent, OwnershipChangedEvent, OwnershipRequestEvent, RpcEvent, StreamEvent,
                 VoiceEvent, LevelLoadedEvent, InstantiateRefusedEvent, RemovedFromRoomEvent, RpcRefusedEvent,
                 ConnectionLostEvent, ConnectionResumedEvent, PlayerAwayEvent, ServerNoticeEvent>;

class ClientSession {
public:
    /// The transport outlives the session; one session per transport.
    explicit ClientSession(Transport& transport);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Connection. Operations return false when the state does not allow them (nothing is sent then).
    bool Connect(std::string_view host, std::uint16_t port, AuthValues auth, std::string nickname);
    void Disconnect();
    /// Receives, decodes into events, and sends what was queued since the last call (the stream batch
    /// among it). nowMs: monotonic ms.
    void Service(std::uint64_t nowMs);
    /// While held, operations collect in the outgoing batch; ReleaseSends() (or Service) sends it. Holds
    /// nest.
    void HoldSends() { ++m_hold; }
    void ReleaseSends();
    /// Sends the collected stream batch now.
    void FlushStreams();
    /// Takes the oldest event; false when there is none.
    bool PollEvent(SessionEvent& event);
    std::size_t PendingEvents() const { return m_events.size(); }

    void SetReconnectPolicy(const ReconnectPolicy& policy) { m_reconnect = policy; }
    /// Between a lost connection and the end of the attempts to take the place back.
    bool Reconnecting() const { return m_resuming; }
    /// The server's secret for taking this session's room place back; empty outside rooms.
    const std::string& ResumeKey() const { return m_resumeKey; }

    // Lobby and rooms.
    bool JoinLobby(std::string_view lobby);
    bool LeaveLobby();
    bool CreateRoom(std::string_view name, const RoomOptions& options, std::string_view passwordDigest = {});
    bool JoinRoom(std::string_view name, std::string_view passwordDigest = {});
    bool JoinOrCreateRoom(std::string_view name, const RoomOptions& options,
                          std::string_view passwordDigest = {});
    bool JoinRandomRoom(bool createIfNone = false, const RoomOptions& options = {});
    bool LeaveRoom(bool becomeInactive = false);
    /// Master only on the server's side; a null value removes a key.
    bool SetRoomProperties(const TextTable& changes);
    bool SetRoomFlags(std::optional<bool> open, std::optional<bool> visible);
    bool SetPlayerProperties(const TextTable& changes);
    bool SetNickname(std::string_view nickname);
    bool SetScore(std::int32_t score);
    bool SetMasterClient(std::int32_t actor);
    bool LoadLevel(std::int32_t level);
    /// Master only on the server's side: takes actor out of the room with a reason (cut to MaxReasonBytes
    /// on a character boundary).
    bool RemovePlayer(std::int32_t actor, std::string_view reason);

    // Views. Instantiate returns a request id (0 when not in a room) that comes back in the InstantiateEvent,
    // or in an InstantiateRefusedEvent when the server refuses.
    std::uint32_t Instantiate(const InstantiateData& data);
    bool Destroy(std::uint32_t viewId);
    bool RequestOwnership(std::uint32_t viewId);
    bool TransferOwnership(std::uint32_t viewId, std::int32_t newOwner);
    /// Calls by name: the first call of a method in a room carries the name, later ones the room's id.
    bool SendRpc(std::uint32_t viewId, std::string_view method, const ValueArray& parameters,
                 RpcTarget target, std::int32_t targetActor = 0, bool buffered = false);
    /// Puts one view's state into this tick's stream batch (a later call for the same view replaces it).
    bool SendStream(std::uint32_t viewId, const ValueArray& values);
    /// As SendStream, with the view's own compact encoding (at most MaxStreamPayloadBytes).
    bool SendStreamPayload(std::uint32_t viewId, std::span<const std::uint8_t> payload);
    bool SendVoice(std::span<const std::uint8_t> frame);
    /// Queues an already framed packet on a channel as it is (tests feed hostile input through this).
    bool SendRaw(Channel channel, std::span<const std::uint8_t> bytes);

    // What the session knows.
    /// A join the cluster sent to another server reads as Joining all the way.
    SessionState State() const { return m_following ? SessionState::Joining : m_state; }
    bool InRoom() const { return m_state == SessionState::InRoom; }
    const std::string& UserId() const { return m_userId; }
    const std::string& Nickname() const { return m_nickname; }
    std::int32_t LocalActor() const { return m_localActor; }
    std::int32_t MasterActor() const { return m_model.masterActor; }
    bool IsMasterClient() const { return InRoom() && m_localActor == m_model.masterActor; }
    const RoomInfo& Room() const { return m_model.info; }
    const RoomModel& Model() const { return m_model; }
    /// Players in actor order; valid until the next Service.
    const std::vector<Player>& Players() const { return m_model.players; }
    const Player* FindPlayer(std::int32_t actor) const { return m_model.FindPlayer(actor); }
    const Player* LocalPlayer() const { return FindPlayer(m_localActor); }
    const std::vector<RoomListEntry>& RoomList() const { return m_roomList; }
    const ViewInfo* FindView(std::uint32_t viewId) const { return m_model.FindView(viewId); }
    /// Who writes a view's state: its owner while present, else the master.
    std::int32_t Controller(std::uint32_t viewId) const { return m_model.Controller(viewId); }
    /// The server's clock as estimated from the last ping, in ms.
    std::uint32_t ServerTimeMs() const;
    /// Round trip of the last ping, in ms.
    std::uint32_t RoundTripMs() const { return m_roundTripMs; }

private:
    using Handler = bool (ClientSession::*)(std::span<const std::uint8_t>);
    struct DispatchEntry;
    static const DispatchEntry DispatchTable[];

    template <typename Message>
    bool Send(Channel channel, const Message& message);
    void Flush();
    /// Sends a create or join request and waits in Joining for its answer.
    template <typename Message>
    bool SendJoin(const Message& msg);
    bool QueueStream(std::uint32_t viewId, bool packed, std::span<const std::uint8_t> payload);
    void HandlePacket(std::span<const std::uint8_t> data);
    void ResetRoom();
    /// Drops a room list or room state still waiting for parts (a new connection starts afresh).
    void ForgetParts();
    void Emit(SessionEvent event) { m_events.push_back(std::move(event)); }
    void Fail(DisconnectReason reason);
    void ClearOutgoing();

    // Handlers: false means the body was malformed (the connection ends).
    bool OnWelcome(std::span<const std::uint8_t> body);
    bool OnPong(std::span<const std::uint8_t> body);
    bool OnJoinedLobby(std::span<const std::uint8_t> body);
    bool OnRoomList(std::span<const std::uint8_t> body);
    bool OnRoomListChanges(std::span<const std::uint8_t> body);
    bool OnJoinedRoom(std::span<const std::uint8_t> body);
    bool OnRoomStatePart(std::span<const std::uint8_t> body);
    /// Applies a JoinedRoom whose parts have all arrived.
    bool CompleteJoin(JoinedRoomMessage& m);
    bool OnOperationFailed(std::span<const std::uint8_t> body);
    bool OnLeftRoom(std::span<const std::uint8_t> body);
    bool OnRemovedFromRoom(std::span<const std::uint8_t> body);
    bool OnPlayerEntered(std::span<const std::uint8_t> body);
    bool OnPlayerLeft(std::span<const std::uint8_t> body);
    bool OnMasterChanged(std::span<const std::uint8_t> body);
    bool OnRoomPropertiesChanged(std::span<const std::uint8_t> body);
    bool OnPlayerPropertiesChanged(std::span<const std::uint8_t> body);
    bool OnNicknameChanged(std::span<const std::uint8_t> body);
    bool OnScoreChanged(std::span<const std::uint8_t> body);
    bool OnInstantiated(std::span<const std::uint8_t> body);
    bool OnInstantiateRefused(std::span<const std::uint8_t> body);
    bool OnDestroyed(std::span<const std::uint8_t> body);
    bool OnOwnershipChanged(std::span<const std::uint8_t> body);
    bool OnOwnershipRequested(std::span<const std::uint8_t> body);
    bool OnMethodRegistered(std::span<const std::uint8_t> body);
    bool OnRpc(std::span<const std::uint8_t> body);
    bool OnRpcRefused(std::span<const std::uint8_t> body);
    bool OnServerNotice(std::span<const std::uint8_t> body);
    bool OnStream(std::span<const std::uint8_t> body);
    bool OnVoice(std::span<const std::uint8_t> body);
    bool OnLoadLevel(std::span<const std::uint8_t> body);
    bool OnPlayerAway(std::span<const std::uint8_t> body);

    // Taking a held place back (client_session.cpp, "reconnection").
    /// A lost connection: true when the session starts trying to take its place back.
    bool StartResume(DisconnectReason cause);
    /// A failed attempt: waits and tries again, or gives up.
    void RetryResume(DisconnectReason cause);
    void TryResume();
    /// Ends the attempts: the room is gone for this session.
    void AbandonResume(DisconnectReason cause);
    /// JoinedRoom with resumed set: the model follows the room as it is now.
    void ApplyResumed(JoinedRoomMessage& m);

    // Cluster: a join or create answered by another server. The session goes there on its own and makes
    // the request again; the caller sees one join (or one failure).
    bool OnRedirect(std::span<const std::uint8_t> body);
    bool OnDropNotice(std::span<const std::uint8_t> body);
    void ContinueAfterRedirect();
    void EmitJoinFailed(ErrorCode code);
    /// A connection that ends while following a redirect: the join fails, and the state reads as it is.
    void EndFollowing();

    Transport& m_transport;
    PeerId m_peer = 0;
    SessionState m_state = SessionState::Disconnected;
    SessionState m_stateBeforeJoin = SessionState::Connected;
    HelloMessage m_hello;
    std::string m_userId;
    std::string m_nickname;
    std::uint64_t m_now = 0;
    std::uint64_t m_lastPing = 0;
    std::int64_t m_serverOffset = 0;
    std::uint32_t m_roundTripMs = 0;
    std::uint32_t m_nextRequest = 1;

    std::string m_host;
    std::uint16_t m_port = 0;
    std::string m_token;      // for signing in again after a lost connection
    std::string m_resumeKey;  // of the current room, from the server
    ReconnectPolicy m_reconnect;
    bool m_resuming = false;
    std::uint64_t m_lostAt = 0;
    std::uint64_t m_retryAt = 0;
    std::uint32_t m_retryDelay = 0;

    RoomModel m_model;
    std::int32_t m_localActor = 0;
    std::vector<RoomListEntry> m_roomList;
    // A room list or a room state that arrives in parts is kept here until its last part.
    std::vector<RoomListEntry> m_roomListParts;
    bool m_roomListOpen = false;  // a part with more set came last
    std::string m_roomListLobby;
    std::string m_heldListLobby;  // of m_roomList, the last complete list: the one changes apply to
    JoinedRoomMessage m_pendingJoin;
    std::string m_lobby;  // the last lobby joined
    CreateRoomMessage m_lastCreate;
    JoinRoomMessage m_lastJoin;
    bool m_lastRequestCreates = false;
    bool m_following = false;                       // on the way to the server a redirect named
    std::optional<DropNoticeMessage> m_dropNotice;  // told by this connection's server before it drops us
    RoomOperation m_redirectOperation = RoomOperation::Join;
    std::string m_redirectRoom;

    std::deque<SessionEvent> m_events;
    std::vector<std::uint8_t> m_out[ChannelCount];
    int m_hold = 0;
    StreamMessage m_streamBatch;  // this tick's views, sent as one message
    TransportEvent m_event;
};

}  // namespace net::client
