// network_client.h -- the per-world network client game code talks to: connection, lobby, rooms, players,
// network instantiation, views, RPCs, state streams, level sync and offline mode.
//
// Everything incoming is dispatched in the world's Network phase, on the main loop: callbacks of enabled
// NetworkCallbacks components, RPC handlers and stream readers. While the message queue is switched off
// nothing is dispatched; events wait in order. What game code reads (room, players, views) follows the
// events dispatched so far, so it never runs ahead of the callbacks (which is why it keeps its own copy of
// the room beside the session's, which is updated as messages are decoded).
//
// Offline mode is the same room server in this process, so nothing here depends on which it is. Outgoing
// states of one send tick fit one datagram (views take turns when they do not); instantiation requests are
// paced in bytes so a map recreated at once stays inside the server's flood budget.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/rate/token_bucket.h"
#include "engine/core/handle.h"
#include "engine/core/world.h"
#include "net/client/network_types.h"
#include "net/client/network_view.h"
#include "net/client/rpc.h"
#include "net/client/session/client_session.h"
#include "net/transport/transport.h"

namespace net {

class LocalServer;
class NetworkCallbacks;
class NetworkView;

struct NetworkRegion {
    std::string name;
    std::string host;
    std::uint16_t port = 0;
};

/// Where and how to connect; plain data so it can come from a settings file.
struct NetworkSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 27015;
    /// The application's id on the service, sent nowhere yet (the protocol has no field for it).
    std::string appId;
    /// Regions by name; a region not listed connects to host:port.
    std::vector<NetworkRegion> regions;
    /// Makes the transport of each connection; empty: ENet.
    std::function<std::unique_ptr<Transport>()> transportFactory;
    /// Bytes of state one send tick carries: one datagram. Views that do not fit take turns.
    std::size_t streamBytesPerTick = 1000;
    /// Pace of instantiation requests, in encoded bytes: a saved map recreated in one frame goes out over
    /// several ticks, well inside the server's flood budget for this client.
    std::uint32_t instantiateBytesPerSecond = 96 * 1024;
    std::uint32_t instantiateByteBurst = 192 * 1024;
    /// How a connection lost in a room is taken back (in the world's monotonic time).
    client::ReconnectPolicy reconnect;
};

class NetworkClient {
public:
    static constexpr int DefaultSendRate = 30;
    static constexpr int DefaultSerializationRate = 10;
    /// Ids given to the creator's own objects until the server numbers them; above every real view id.
    static constexpr std::uint32_t FirstProvisionalViewId = MaxViewId + 1u;

    explicit NetworkClient(engine::World& world);
    ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    engine::World& GetWorld() const { return m_world; }
    NetworkSettings& Settings() { return m_settings; }
    void SetSettings(NetworkSettings settings) { m_settings = std::move(settings); }

    // ---- connection ----
    /// Connects to the server of the settings; false when already connected or connecting (or offline).
    bool ConnectUsingSettings();
    /// Connects to the named region's server (the settings' server when the region is not listed).
    bool ConnectToRegion(std::string_view region);
    /// Ends the connection (or the offline session); nothing when not connected.
    void Disconnect();
    /// Offline: the room server runs in this process, reachable from nothing outside it, so single-player
    /// follows the same rules and callbacks as multiplayer. Switching on disconnects first and returns
    /// connected; switching off leaves the local server's room without callbacks.
    void SetOfflineMode(bool offline);
    bool OfflineMode() const { return m_localServer != nullptr; }
    /// Offline: the local server, which other worlds of this process (tests) may attach to; else null.
    LocalServer* GetLocalServer() const { return m_localServer.get(); }
    ClientState State() const;
    bool IsConnected() const;
    /// Connected and not in the middle of a join or leave: operations may be called.
    bool IsConnectedAndReady() const;
    bool InLobby() const { return State() == ClientState::InLobby; }
    bool InRoom() const { return m_inRoom; }
    void SetAuthValues(AuthenticationValues values) { m_auth = std::move(values); }
    const AuthenticationValues& AuthValues() const { return m_auth; }
    void SetNickname(std::string nickname);
    const std::string& Nickname() const { return m_nickname; }
    /// The identity the server gave this client; empty before the connection completes.
    const std::string& UserId() const { return m_userId; }
    /// How the last connection ended, with what the server said of a ban or kick (valid during
    /// OnDisconnected and after it).
    const client::DisconnectedEvent& LastDisconnect() const { return m_lastDisconnect; }
    /// The server's clock as this client estimates it, in ms.
    std::uint32_t ServerTimeMs() const;

    // ---- lobby and rooms ----
    bool JoinLobby(const TypedLobby& lobby = {});
    bool LeaveLobby();
    const TypedLobby& Lobby() const { return m_lobby; }
    /// The last complete room list of the lobby.
    const std::vector<RoomListEntry>& RoomList() const { return m_roomList; }
    /// Creates a room in lobby (default: the current one; another lobby is joined first). An empty name asks
    /// the server for one. passwordDigest protects the room on the server, which checks it on every join.
    bool CreateRoom(std::string_view name, const RoomOptions& options = {},
                    std::optional<TypedLobby> lobby = std::nullopt, std::string_view passwordDigest = {});
    bool JoinRoom(std::string_view name, std::string_view passwordDigest = {});
    bool JoinOrCreateRoom(std::string_view name, const RoomOptions& options = {},
                          std::optional<TypedLobby> lobby = std::nullopt,
                          std::string_view passwordDigest = {});
    /// Any open, visible room without password that has room; OnJoinRandomFailed when there is none.
    bool JoinRandomRoom();
    bool LeaveRoom(bool becomeInactive = false);
    /// Null outside rooms; valid until the next dispatch.
    const CurrentRoom* Room() const { return m_inRoom ? &m_room : nullptr; }
    /// Master only; a null value removes a key. Everyone (this client included) gets
    /// OnRoomPropertiesUpdate once the server has applied it.
    bool SetCustomProperties(const TextTable& changes);
    bool SetRoomOpen(bool open);
    bool SetRoomVisible(bool visible);

    // ---- players ----
    /// In actor order; valid until the next dispatch.
    const std::vector<RoomPlayer>& Players() const { return m_players; }
    const RoomPlayer* FindPlayer(std::int32_t actorNumber) const;
    const RoomPlayer* LocalPlayer() const { return FindPlayer(m_localActor); }
    const RoomPlayer* MasterClient() const { return FindPlayer(m_masterActor); }
    std::int32_t LocalActorNumber() const { return m_inRoom ? m_localActor : 0; }
    std::int32_t MasterActorNumber() const { return m_inRoom ? m_masterActor : 0; }
    bool IsMasterClient() const { return m_inRoom && m_localActor == m_masterActor; }
    /// Master only: hands the master role to another player in the room.
    bool SetMasterClient(const RoomPlayer& player);
    /// Master only: the server takes player out of the room (not off the server), destroys his objects as
    /// on a leave and tells him reason (cut to MaxReasonBytes).
    bool RemovePlayer(const RoomPlayer& player, std::string_view reason);
    bool SetScore(std::int32_t score);
    std::optional<std::int32_t> ScoreOf(std::int32_t actorNumber) const;
    /// Changes of the local player's custom properties (null removes); kept for rooms joined later.
    bool SetLocalPlayerProperties(const TextTable& changes);
    const TextTable& LocalPlayerProperties() const { return m_localProperties; }

    // ---- RPC policies ----
    /// Declares who may call method, with which targets and how often; declared once at start-up, sent with
    /// every room this client creates, and enforced by the server. A later declaration of the same method
    /// replaces the earlier one.
    void RegisterRpcPolicy(RpcPolicy policy);
    const std::vector<RpcPolicy>& RpcPolicies() const { return m_rpcPolicies; }

    // ---- rates, message queue, levels ----
    int SendRate() const { return m_sendRate; }
    void SetSendRate(int perSecond);
    int SerializationRate() const { return m_serializationRate; }
    void SetSerializationRate(int perSecond);
    /// Off: nothing incoming is dispatched (callbacks, RPCs, streams, instantiations); it waits in order.
    void SetMessageQueueRunning(bool running) { m_queueRunning = running; }
    bool IsMessageQueueRunning() const { return m_queueRunning; }
    /// On: every client of the room loads the level the master loaded, joiners included.
    void SetAutomaticallySyncScene(bool sync) { m_autoSyncScene = sync; }
    bool AutomaticallySyncScene() const { return m_autoSyncScene; }
    /// Master only: stops the message queue, loads the scene of that build index and publishes it to the
    /// room. The game's scene-loaded handler turns the queue back on.
    bool LoadLevel(int buildIndex);

    // ---- network objects ----
    /// Builds the template resource here at once (with a provisional view id until the server numbers it)
    /// and on every other client of the room; the object is the local player's. Null when not in a room or
    /// the template is unknown.
    engine::Object* Instantiate(std::string_view resource, engine::Vec3 position, engine::Quat rotation,
                                std::uint8_t group = 0, ValueArray data = {});
    /// Master only: the same for an object of the room (owner actor 0), which stays when its creator leaves.
    engine::Object* InstantiateRoomObject(std::string_view resource, engine::Vec3 position,
                                          engine::Quat rotation, std::uint8_t group = 0,
                                          ValueArray data = {});
    /// Network-destroys the object for everyone: its owner may, and the master for room objects.
    bool Destroy(engine::Object& object);
    bool Destroy(NetworkView& view);
    /// Master only: network-destroys what the server lets the master destroy of that player's objects
    /// (those he created or owns that now belong to the room). Returns how many went.
    int DestroyPlayerObjects(std::int32_t actorNumber);
    NetworkView* FindView(std::uint32_t viewId) const;
    /// Every view known to this client, in no particular order.
    std::vector<NetworkView*> Views() const;
    /// Instantiation requests waiting for their turn within the pace (their objects exist here already).
    std::size_t QueuedInstantiations() const { return m_instantiateQueue.size(); }

    // ---- used by NetworkView and NetworkCallbacks ----
    void RegisterView(NetworkView& view);
    void UnregisterView(NetworkView& view);
    bool SendRpc(NetworkView& view, std::string_view method, RpcTargets target, std::int32_t targetActor,
                 ValueArray values);
    bool RequestOwnership(NetworkView& view);
    bool TransferOwnership(NetworkView& view, std::int32_t actorNumber);
    /// The actor controlling a view with this owner (see ViewController); 0 out of a room.
    std::int32_t ControllerOf(std::int32_t ownerActor) const;
    /// Whether a view with this owner is controlled here (see NetworkView::IsMine).
    bool IsControlledLocally(std::int32_t ownerActor) const;
    void AddCallbackTarget(NetworkCallbacks& target);
    void RemoveCallbackTarget(NetworkCallbacks& target);
    /// The engine-free session of the current connection (the local server's offline); null before the
    /// first connect.
    client::ClientSession* Session() const { return m_session.get(); }

    // ---- voice frames, for the voice kit ----
    using VoiceReceiver =
        std::function<void(std::int32_t senderActor, const std::vector<std::uint8_t>& frame)>;
    void SetVoiceReceiver(VoiceReceiver receiver) { m_voiceReceiver = std::move(receiver); }
    bool SendVoice(std::span<const std::uint8_t> frame);

private:
    struct PendingInstantiation {
        engine::Ref<NetworkView> view;
        std::uint32_t provisionalId = 0;
        std::string resource;
        /// While queued: the request to send; empty once sent.
        std::optional<InstantiateData> request;
        /// Operations issued on the view before its id was known, replayed with the real id.
        std::vector<std::function<void(std::uint32_t viewId)>> deferred;
    };

    void Update();
    bool Connect(const std::string& host, std::uint16_t port);
    /// The next event to dispatch: what an ended connection carried over first, then at most budget of the
    /// session's.
    bool NextEvent(client::SessionEvent& event, std::size_t& budget);
    /// Offline: sends what is queued, lets the local server answer, and takes the answers in.
    void ServiceLocal();
    void Dispatch(client::SessionEvent& event);
    enum class EventNeed : std::uint8_t { Any, InRoom };
    struct EventRoute;
    template <class E, void (NetworkClient::*Handler)(E&)>
    static constexpr EventRoute Route(const char* name, EventNeed need);
    void SerializeViews();
    struct EncodedState {
        bool packed = false;
        std::vector<std::uint8_t> payload;  ///< packed
        ValueArray values;                  ///< tagged
        std::size_t size = 0;               ///< 0: nothing to send
    };
    /// The view's state packed by its declared or recorded schema, or tagged when it has neither.
    EncodedState EncodeState(NetworkView& view, ValueArray values);
    /// Sends queued instantiation requests while the pace allows, oldest first.
    void DrainInstantiations();
    /// The next unused provisional view id.
    std::uint32_t NextProvisionalId();
    /// options with this client's RPC policies added (those options already name stay).
    RoomOptions WithPolicies(const RoomOptions& options) const;
    template <class F>
    void ForEachCallback(F&& f);

    // Event handlers.
    void OnEvent(client::ConnectedEvent& e);
    void OnEvent(client::AuthFailedEvent& e);
    void OnEvent(client::DisconnectedEvent& e);
    void OnEvent(client::JoinedLobbyEvent& e);
    void OnEvent(client::RoomListEvent& e);
    void OnEvent(client::CreatedRoomEvent& e);
    void OnEvent(client::CreateFailedEvent& e);
    void OnEvent(client::JoinedRoomEvent& e);
    void OnEvent(client::JoinFailedEvent& e);
    void OnEvent(client::LeftRoomEvent& e);
    void OnEvent(client::PlayerEnteredEvent& e);
    void OnEvent(client::PlayerLeftEvent& e);
    void OnEvent(client::MasterSwitchedEvent& e);
    void OnEvent(client::RoomPropertiesChangedEvent& e);
    void OnEvent(client::PlayerPropertiesChangedEvent& e);
    void OnEvent(client::NicknameChangedEvent& e);
    void OnEvent(client::ScoreChangedEvent& e);
    void OnEvent(client::InstantiateEvent& e);
    void OnEvent(client::DestroyEvent& e);
    void OnEvent(client::OwnershipChangedEvent& e);
    void OnEvent(client::OwnershipRequestEvent& e);
    void OnEvent(client::RpcEvent& e);
    void OnEvent(client::StreamEvent& e);
    void OnEvent(client::VoiceEvent& e);
    void OnEvent(client::LevelLoadedEvent& e);
    void OnEvent(client::InstantiateRefusedEvent& e);
    void OnEvent(client::RemovedFromRoomEvent& e);
    void OnEvent(client::RpcRefusedEvent& e);
    void OnEvent(client::ServerNoticeEvent& e);
    void OnEvent(client::ConnectionLostEvent& e);
    void OnEvent(client::ConnectionResumedEvent& e);
    void OnEvent(client::PlayerAwayEvent& e);

    /// Takes the room and players from the session (or offline room) when entering a room.
    void SnapshotRoom();
    /// Joins lobby first when one is given and differs from the current one (rooms are made in the current
    /// lobby).
    void SwitchLobby(const std::optional<TypedLobby>& lobby);
    void ClearRoom();
    RoomPlayer* MutablePlayer(std::int32_t actorNumber);
    RoomPlayer MakePlayer(const client::Player& p) const;
    const client::Player* BackendPlayer(std::int32_t actorNumber) const;
    engine::Object* InstantiateImpl(std::string_view resource, engine::Vec3 position, engine::Quat rotation,
                                    std::uint8_t group, ValueArray data, bool roomObject);
    /// Builds instantiation.resource from the template registry and gives its root view the identity.
    engine::Object* BuildObject(engine::Vec3 position, engine::Quat rotation,
                                NetworkView::Instantiation instantiation);
    void DestroyLocal(NetworkView& view);
    /// Runs op with the view's real id now, or once the server has numbered it.
    void WithViewId(NetworkView& view, std::function<void(std::uint32_t)> op);
    bool MayDestroy(const NetworkView& view) const;
    bool LoadScene(int buildIndex);
    client::SessionState SessionState() const;

    engine::World& m_world;
    engine::World::HookId m_hook = 0;
    NetworkSettings m_settings;
    AuthenticationValues m_auth;
    std::string m_nickname;
    std::string m_userId;
    client::DisconnectedEvent m_lastDisconnect;
    TextTable m_localProperties;

    // Declared before the transport and session, so those go first.
    std::unique_ptr<LocalServer> m_localServer;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<client::ClientSession> m_session;
    std::deque<client::SessionEvent> m_carriedOver;

    TypedLobby m_lobby;
    bool m_joiningRandom = false;
    std::vector<RoomListEntry> m_roomList;

    // The room as dispatched so far.
    bool m_inRoom = false;
    CurrentRoom m_room;
    std::vector<RoomPlayer> m_players;
    std::int32_t m_localActor = 0;
    std::int32_t m_masterActor = 0;

    std::unordered_map<std::uint32_t, engine::Ref<NetworkView>> m_views;
    std::unordered_map<std::uint32_t, PendingInstantiation> m_pending;  // sent, by request id
    std::deque<PendingInstantiation> m_instantiateQueue;                // not sent yet, in order
    base::TokenBucket m_instantiateBucket;
    bool m_instantiateStarted = false;
    std::vector<RpcPolicy> m_rpcPolicies;
    /// Set while a template is being built, so the view it creates takes the instantiation at creation.
    NetworkView::Instantiation* m_building = nullptr;
    NetworkView* m_buildingAdopter = nullptr;

    std::vector<engine::Ref<NetworkCallbacks>> m_callbacks;
    VoiceReceiver m_voiceReceiver;
    std::uint32_t m_nextProvisional = FirstProvisionalViewId;

    int m_sendRate = DefaultSendRate;
    int m_serializationRate = DefaultSerializationRate;
    double m_lastService = -1.0;
    double m_lastSerialize = 0.0;
    std::uint64_t m_streamTick = 0;
    /// What a stream batch adds to each view's state: view id, packed flag, length.
    static constexpr std::size_t StreamEntryOverhead = 8;
    bool m_queueRunning = true;
    bool m_autoSyncScene = false;

    static const EventRoute EventRoutes[];

    friend class NetworkView;
};

/// The world's network client, created (and plugged into the Network phase) on first use.
NetworkClient& GetNetwork(engine::World& world);

}  // namespace net
