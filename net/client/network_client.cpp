// network_client.cpp -- the per-world network client: event dispatch, the room model, views and objects.
#include "net/client/network_client.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <variant>

#include "engine/core/assert.h"

#include "net/client/local_server.h"
#include "net/client/network_callbacks.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"
#include "net/transport/enet_transport.h"

namespace net {

namespace {

// Handlers use this when an event names an actor who is in no list here, so the callback still
// gets a RoomPlayer to pass on. Apart from the actor number the fields keep RoomPlayer's defaults:
// the nickname, score and isLocal say nothing about the real player.
RoomPlayer UnknownPlayer(std::int32_t actor) {
    RoomPlayer p;
    p.actorNumber = actor;
    return p;
}

}  // namespace

// Creates the client the first time a world asks for it and returns that same one from then on.
// NetworkCallbacks::OnEnable comes through here, so enabling a first callback component is enough
// to start networking. OnDisable asks GetService directly instead, because removing a target must
// not create a client.
NetworkClient& GetNetwork(engine::World& world) {
    if (NetworkClient* client = world.GetService<NetworkClient>()) {
        return *client;
    }
    // Ownership passes to the world with the unique_ptr; callers hold a reference and must not
    // delete it.
    return world.SetService(std::make_unique<NetworkClient>(world));
}

// The hook captures this, so the destructor has to remove it; a hook left behind would call Update
// on a destroyed client at the next Network phase.
NetworkClient::NetworkClient(engine::World& world) : m_world(world) {
    m_hook = m_world.AddHook(engine::Phase::Network, [this] { Update(); });
}

NetworkClient::~NetworkClient() {
    m_world.RemoveHook(m_hook);
}

// ---- state ----

client::SessionState NetworkClient::SessionState() const {
    // No session exists before the first Connect or SetOfflineMode(true), and that reads as
    // Disconnected, so callers of this method need no null check of their own.
    return m_session ? m_session->State() : client::SessionState::Disconnected;
}

// Maps the session's state to the one game code sees. Reconnecting is asked first so that it wins
// over whatever step the session is at while it restores the connection; otherwise a client in the
// middle of that would show up as connecting or authenticating.
ClientState NetworkClient::State() const {
    if (m_session && m_session->Reconnecting()) {
        return ClientState::Reconnecting;
    }
    switch (SessionState()) {
        case client::SessionState::Disconnected:
            return ClientState::Disconnected;
        case client::SessionState::Connecting:
            return ClientState::Connecting;
        case client::SessionState::Authenticating:
            return ClientState::Authenticating;
        case client::SessionState::Connected:
            return ClientState::ConnectedToMaster;
        case client::SessionState::InLobby:
            return ClientState::InLobby;
        case client::SessionState::Joining:
            return ClientState::Joining;
        // The session knows it is in before the joined-room callback ran; game code sees it from then on.
        case client::SessionState::InRoom:
            // The two values differ between the session's entry into the room and the dispatch of
            // CreatedRoomEvent or JoinedRoomEvent, which call SnapshotRoom and set m_inRoom. Until
            // then m_room and m_players hold nothing to read, so Joined would promise too much.
            return m_inRoom ? ClientState::Joined : ClientState::Joining;
        case client::SessionState::Leaving:
            return ClientState::Leaving;
        case client::SessionState::Reconnecting:
            return ClientState::Reconnecting;
    }
    // Reached just for a value outside the enumerators above. The switch has no default, which
    // lets a compiler warn when a new session state is not mapped.
    return ClientState::Disconnected;
}

// Relies on the order of the enumerators in ClientState: whatever is declared from
// ConnectedToMaster on counts as connected. A new state put in the wrong place there changes this
// answer without an error here.
bool NetworkClient::IsConnected() const {
    return State() >= ClientState::ConnectedToMaster;
}

// Narrower than IsConnected: the transitional states Joining, Leaving and Reconnecting give false,
// since the client is between two places then.
bool NetworkClient::IsConnectedAndReady() const {
    const ClientState s = State();
    return s == ClientState::ConnectedToMaster || s == ClientState::InLobby || s == ClientState::Joined;
}

std::uint32_t NetworkClient::ServerTimeMs() const {
    if (!m_session) {
        // Without a session there is no server clock, so the world's own unscaled time stands in
        // for it: 12.5 s after the start gives 12500. The value jumps once a session exists, so do
        // not compare stamps taken before and after.
        return static_cast<std::uint32_t>(m_world.GetTime().UnscaledTimeSinceStart() * 1000.0);
    }
    return m_session->ServerTimeMs();
}

// ---- connection ----

bool NetworkClient::ConnectUsingSettings() {
    return Connect(m_settings.host, m_settings.port);
}

// The first region whose name matches exactly is used. An unknown name is no error: the call falls
// back to the default host and port, so a misspelt region connects there without a warning.
bool NetworkClient::ConnectToRegion(std::string_view region) {
    for (const auto& r : m_settings.regions) {
        if (r.name == region) {
            return Connect(r.host, r.port);
        }
    }
    return Connect(m_settings.host, m_settings.port);
}

// Starts a connection and returns whether the attempt was begun, not whether it succeeded. The
// outcome arrives later as a session event through Dispatch, for example ConnectedEvent, which
// leads to OnConnectedToMaster. An attempt made while the session is in another state than
// Disconnected is turned down.
bool NetworkClient::Connect(const std::string& host, std::uint16_t port) {
    if (m_localServer) {
        m_world.GetLog().Warning("Connect ignored: the client is in offline mode");
        return false;
    }
    if (SessionState() != client::SessionState::Disconnected) {
        return false;
    }
    // The transport and session are made once and kept for later connects, so a changed
    // transportFactory has no effect until SetOfflineMode has dropped both. The transport comes
    // first because the session is built on a reference to it.
    if (!m_session) {
        m_transport =
            m_settings.transportFactory ? m_settings.transportFactory() : std::make_unique<EnetTransport>();
        m_session = std::make_unique<client::ClientSession>(*m_transport);
    }
    // Set at each connect rather than when the session is made, so that changes to the settings
    // between two connections take effect.
    m_session->SetReconnectPolicy(m_settings.reconnect);
    client::AuthValues auth{m_auth.Parameter("username"), m_auth.Parameter("token")};
    // Names the user but leaves the token out, so the log holds no credential.
    m_world.GetLog().Info("Connecting to {}:{} as '{}'", host, port, auth.username);
    return m_session->Connect(host, port, std::move(auth), m_nickname);
}

// Offline, disconnecting means leaving offline mode, which drops the session and the local server
// at once. Online, the session is only asked to close: the room, the views and the user id stay
// until DisconnectedEvent is dispatched.
void NetworkClient::Disconnect() {
    if (m_localServer) {
        SetOfflineMode(false);
        return;
    }
    if (m_session) {
        m_session->Disconnect();
    }
}

// Switches in both directions by tearing down what is there and, for offline mode, building a
// session against a LocalServer in this process. Asking for the mode already in force does
// nothing, so a running offline room survives a repeated call.
void NetworkClient::SetOfflineMode(bool offline) {
    if (offline == OfflineMode()) {
        return;
    }
    // The session is closed before its queue is read below, so that the event reporting this
    // disconnect can be among those moved to m_carriedOver.
    if (m_session && SessionState() != client::SessionState::Disconnected) {
        m_session->Disconnect();
    }
    // The old connection only reports how it ended; its room is gone with it.
    client::SessionEvent event;
    // The queue belongs to the session and would be lost with it at the reset. DisconnectedEvent
    // is saved so that OnDisconnected still reaches game code at a later Update; the other events
    // describe a room that ClearRoom removes here, and are dropped.
    while (m_session && m_session->PollEvent(event)) {
        if (std::holds_alternative<client::DisconnectedEvent>(event)) {
            m_carriedOver.push_back(std::move(event));
        }
    }
    ClearRoom();
    // Taken down in the reverse order of creation: the session refers to the transport, and
    // offline that transport came from the local server. Resetting the server or transport first
    // would leave the session with a dangling reference.
    m_session.reset();
    m_transport.reset();
    m_localServer.reset();
    m_userId.clear();
    if (!offline) {
        return;
    }
    m_localServer = std::make_unique<LocalServer>();
    m_transport = m_localServer->NewClientTransport();
    m_session = std::make_unique<client::ClientSession>(*m_transport);
    // The local server gets a user name even when no values were set: an empty one becomes
    // "offline". The token is sent empty.
    const std::string user = m_auth.Parameter("username");
    m_session->Connect("local", m_localServer->Port(),
                       client::AuthValues{user.empty() ? "offline" : user, {}}, m_nickname);
    // Connected before the call returns, as a local room should be: a handful of exchanges, no waiting.
    for (int i = 0; i < 8 && SessionState() != client::SessionState::Connected; ++i) {
        // Each round carries one exchange in both directions, and the loop ends as soon as the
        // session reports Connected, after eight rounds at the latest. Only the session's state is
        // ahead on return: ConnectedEvent stays queued, so m_userId and OnConnectedToMaster follow
        // with the next Update.
        ServiceLocal();
    }
}

// One full exchange without waiting: the session sends its requests, the server handles them, and
// the second session call picks up the answers. Without that last call an answer would be seen one
// frame later. Requires m_session and m_localServer to exist.
void NetworkClient::ServiceLocal() {
    // Both sides are given the same reading, in whole milliseconds (2.0504 s becomes 2050), so no
    // time passes between request and answer.
    const auto now = static_cast<std::uint64_t>(std::llround(m_world.MonotonicSeconds() * 1000.0));
    m_session->Service(now);
    m_localServer->Service(now);
    m_session->Service(now);
}

// The name is kept here even without a session, because Connect and SetOfflineMode pass m_nickname
// on. With a session it is forwarded at once as well.
void NetworkClient::SetNickname(std::string nickname) {
    m_nickname = std::move(nickname);
    if (m_session) {
        m_session->SetNickname(m_nickname);
    }
}

// ---- lobby and rooms ----

bool NetworkClient::JoinLobby(const TypedLobby& lobby) {
    m_lobby = lobby;
    return m_session && m_session->JoinLobby(lobby.name);
}

bool NetworkClient::LeaveLobby() {
    return m_session && m_session->LeaveLobby();
}

void NetworkClient::SwitchLobby(const std::optional<TypedLobby>& lobby) {
    // The server creates the room in the lobby the client is in, so switch lobbies first when asked to.
    if (lobby && *lobby != m_lobby && m_session->JoinLobby(lobby->name)) {
        m_lobby = *lobby;
    }
}

bool NetworkClient::CreateRoom(std::string_view name, const RoomOptions& options,
                               std::optional<TypedLobby> lobby, std::string_view passwordDigest) {
    // Forgets an earlier random join. If the flag stayed set, a failure of this request could be
    // reported through OnJoinRandomFailed instead of OnJoinRoomFailed.
    m_joiningRandom = false;
    if (!m_session) {
        return false;
    }
    SwitchLobby(lobby);
    // The registered RPC policies are merged in at this moment, so one registered later does not
    // reach a room that was already requested.
    return m_session->CreateRoom(name, WithPolicies(options), passwordDigest);
}

bool NetworkClient::JoinRoom(std::string_view name, std::string_view passwordDigest) {
    m_joiningRandom = false;
    return m_session && m_session->JoinRoom(name, passwordDigest);
}

bool NetworkClient::JoinOrCreateRoom(std::string_view name, const RoomOptions& options,
                                     std::optional<TypedLobby> lobby, std::string_view passwordDigest) {
    m_joiningRandom = false;
    if (!m_session) {
        return false;
    }
    SwitchLobby(lobby);
    // The policies go along because this client may turn out to be the one that creates the room.
    return m_session->JoinOrCreateRoom(name, WithPolicies(options), passwordDigest);
}

bool NetworkClient::JoinRandomRoom() {
    // The flag is set after the session has accepted the request. A call turned down here leaves
    // it as it was, so the answer to a join already under way is still reported through the right
    // callback.
    if (!m_session || !m_session->JoinRandomRoom(false)) {
        return false;
    }
    m_joiningRandom = true;
    return true;
}

bool NetworkClient::LeaveRoom(bool becomeInactive) {
    return m_session && m_session->LeaveRoom(becomeInactive);
}

bool NetworkClient::SetCustomProperties(const TextTable& changes) {
    if (!m_inRoom) {
        return false;
    }
    if (!IsMasterClient()) {
        m_world.GetLog().Warning("SetCustomProperties: only the master client changes the room");
        return false;
    }
    // m_room.customProperties is not touched here. It changes when RoomPropertiesChangedEvent is
    // dispatched, so a read straight after this call still gives the old values.
    return m_session->SetRoomProperties(changes);
}

bool NetworkClient::SetRoomOpen(bool open) {
    if (!IsMasterClient()) {
        return false;
    }
    // The two flags travel in one request; nullopt marks the one to leave as it is. SetRoomVisible
    // is the mirror image.
    return m_session->SetRoomFlags(open, std::nullopt);
}

bool NetworkClient::SetRoomVisible(bool visible) {
    if (!IsMasterClient()) {
        return false;
    }
    return m_session->SetRoomFlags(std::nullopt, visible);
}

// ---- players ----

const RoomPlayer* NetworkClient::FindPlayer(std::int32_t actorNumber) const {
    // The result points into m_players, so inserting or erasing a player, or a new snapshot,
    // invalidates it. That is why the event handlers copy the player before they run callbacks,
    // which may change the list.
    for (const auto& p : m_players) {
        if (p.actorNumber == actorNumber) {
            return &p;
        }
    }
    return nullptr;
}

RoomPlayer* NetworkClient::MutablePlayer(std::int32_t actorNumber) {
    // Shares the search with the const version. The cast is valid because m_players itself is not
    // const and this method is called on a non-const client.
    return const_cast<RoomPlayer*>(static_cast<const NetworkClient*>(this)->FindPlayer(actorNumber));
}

// Adds the policies registered on this client to a copy of the room's options. A policy named in
// the options wins over a registered one: options with "Fire" and registrations for "Fire" and
// "Chat" give the options' "Fire" plus the registered "Chat". Once MaxRpcPolicies is reached, the
// remaining registrations are left out without a message.
RoomOptions NetworkClient::WithPolicies(const RoomOptions& options) const {
    RoomOptions out = options;
    for (const RpcPolicy& policy : m_rpcPolicies) {
        const bool named = std::any_of(out.rpcPolicies.begin(), out.rpcPolicies.end(),
                                       [&policy](const RpcPolicy& p) { return p.method == policy.method; });
        if (!named && out.rpcPolicies.size() < MaxRpcPolicies) {
            out.rpcPolicies.push_back(policy);
        }
    }
    return out;
}

// Keeps one policy per method name. Registering the same method again replaces the earlier policy;
// rooms created from then on get the new one through WithPolicies.
void NetworkClient::RegisterRpcPolicy(RpcPolicy policy) {
    if (policy.method.empty() || policy.method.size() > MaxMethodNameBytes) {
        m_world.GetLog().Error("RPC policy for '{}' not kept: the name is not usable",
                               EscapeForLog(policy.method));
        return;
    }
    // Searched before the size check below, so an existing policy can still be replaced when the
    // list is full.
    for (RpcPolicy& p : m_rpcPolicies) {
        if (p.method == policy.method) {
            p = std::move(policy);
            return;
        }
    }
    if (m_rpcPolicies.size() >= MaxRpcPolicies) {
        m_world.GetLog().Error("RPC policy for '{}' not kept: {} policies at most", policy.method,
                               MaxRpcPolicies);
        return;
    }
    m_rpcPolicies.push_back(std::move(policy));
}

bool NetworkClient::RemovePlayer(const RoomPlayer& player, std::string_view reason) {
    if (!IsMasterClient()) {
        m_world.GetLog().Warning("RemovePlayer: only the master client removes players");
        return false;
    }
    // Naming oneself or an actor who is not in the room gives false and sends nothing. On success
    // m_players stays unchanged here; the player goes when PlayerLeftEvent is dispatched.
    if (player.actorNumber == m_localActor || FindPlayer(player.actorNumber) == nullptr) {
        return false;
    }
    return m_session->RemovePlayer(player.actorNumber, reason);
}

bool NetworkClient::SetMasterClient(const RoomPlayer& player) {
    if (!IsMasterClient()) {
        m_world.GetLog().Warning("SetMasterClient: only the master client hands the role over");
        return false;
    }
    // The local player is turned down because he holds the role already. m_masterActor keeps its
    // value until MasterSwitchedEvent arrives, so this client goes on seeing itself as master for
    // a while after a successful call.
    if (player.actorNumber == m_localActor || FindPlayer(player.actorNumber) == nullptr) {
        return false;
    }
    return m_session->SetMasterClient(player.actorNumber);
}

bool NetworkClient::SetScore(std::int32_t score) {
    return m_session && m_session->SetScore(score);
}

std::optional<std::int32_t> NetworkClient::ScoreOf(std::int32_t actorNumber) const {
    const RoomPlayer* p = FindPlayer(actorNumber);
    // An unknown actor gives nullopt, which keeps him apart from a player whose score is 0.
    // SetScore does not write to this list; the value follows with ScoreChangedEvent.
    return p ? std::optional<std::int32_t>(p->score) : std::nullopt;
}

bool NetworkClient::SetLocalPlayerProperties(const TextTable& changes) {
    // Merged locally whether or not there is a connection. m_localProperties thus stays the full
    // set, which the ConnectedEvent handler sends on each new connection, while the call below
    // sends just the changes. The comparison with Connected relies on the order of SessionState.
    ApplyPropertyChanges(m_localProperties, changes);
    if (m_session && SessionState() >= client::SessionState::Connected) {
        return m_session->SetPlayerProperties(changes);
    }
    return true;  // sent with the next connection
}

// ---- rates and levels ----

void NetworkClient::SetSendRate(int perSecond) {
    // The lower bound keeps the division 1.0 / m_sendRate in Update defined: 0 or a negative rate
    // becomes 1, and 5000 becomes 1000. SetSerializationRate does the same for SerializeViews.
    m_sendRate = std::clamp(perSecond, 1, 1000);
}

void NetworkClient::SetSerializationRate(int perSecond) {
    m_serializationRate = std::clamp(perSecond, 1, 1000);
}

bool NetworkClient::LoadScene(int buildIndex) {
    // Checked before the queue is stopped. An unknown index loads nothing, so no scene-loaded
    // handler would run to turn the queue back on and the client would stay silent. Update looks
    // at m_queueRunning before each event, so the rest of the current batch waits as well.
    if (!m_world.Scenes().HasScene(buildIndex)) {
        m_world.GetLog().Error("Level {} is not a registered scene", buildIndex);
        return false;
    }
    // Nothing else is dispatched until the game's scene-loaded handler turns the queue back on, so no room
    // message reaches objects that the load is about to destroy.
    m_queueRunning = false;
    return m_world.Scenes().LoadScene(buildIndex);
}

// The master's way to move the room to another level. The checks and the request come before the
// local load, so when one of them fails the master stays in the same level as the others.
bool NetworkClient::LoadLevel(int buildIndex) {
    if (!IsMasterClient()) {
        m_world.GetLog().Warning("LoadLevel: only the master client loads levels");
        return false;
    }
    if (!m_world.Scenes().HasScene(buildIndex)) {
        m_world.GetLog().Error("LoadLevel: {} is not a registered scene", buildIndex);
        return false;
    }
    if (!m_session->LoadLevel(buildIndex)) {
        return false;
    }
    // Recorded directly rather than on an event, so m_room already names the new level while the
    // scene loads.
    m_room.level = buildIndex;
    return LoadScene(buildIndex);
}

// ---- voice ----

bool NetworkClient::SendVoice(std::span<const std::uint8_t> frame) {
    return m_session && m_session->SendVoice(frame);
}

// ---- the frame ----

void NetworkClient::Update() {
    // The order within a frame matters. The session is serviced first, so that what just arrived
    // is dispatched in this frame; waiting creations go out next, even while dispatch is paused;
    // views are written last, so their states include what the callbacks changed.
    if (m_localServer) {
        // Offline: the local server answers within this frame, at no send rate and no latency.
        ServiceLocal();
    } else if (m_session) {
        const double now = m_world.GetTime().UnscaledTimeSinceStart();
        // A negative m_lastService means the session was never serviced, so the first frame does
        // it at once. The microsecond absorbs rounding: at 20 per second the interval is 0.05 s,
        // and three frames of a 60 Hz loop that add up to 0.04999999 s still count instead of
        // slipping to the fourth.
        if (m_lastService < 0.0 || now - m_lastService + 1e-6 >= 1.0 / m_sendRate) {
            m_lastService = now;
            // Two clocks are in use: unscaled world time decides when a service is due, while the
            // session itself is given the monotonic clock, as in ServiceLocal.
            m_session->Service(static_cast<std::uint64_t>(std::llround(m_world.MonotonicSeconds() * 1000.0)));
        }
    }
    DrainInstantiations();
    // Only what arrived before dispatch began: an RPC a handler sends to itself waits for the next frame.
    std::size_t budget = m_session ? m_session->PendingEvents() : 0;
    client::SessionEvent event;
    // m_queueRunning is tested before NextEvent takes an event out. In the other order, the event
    // after a LoadScene would be removed from the queue and lost.
    while (m_queueRunning && NextEvent(event, budget)) {
        Dispatch(event);
    }
    SerializeViews();
}

bool NetworkClient::NextEvent(client::SessionEvent& event, std::size_t& budget) {
    // Events saved from a replaced session go first and are not charged to the budget, which
    // counts the current session's queue. If an old DisconnectedEvent came after the new session's
    // ConnectedEvent, its handler would clear the m_userId that had just been set.
    if (!m_carriedOver.empty()) {
        event = std::move(m_carriedOver.front());
        m_carriedOver.pop_front();
        return true;
    }
    // m_session is looked at again for each event, because a handler may have called
    // SetOfflineMode and so replaced or dropped it during this loop.
    if (budget == 0 || !m_session || !m_session->PollEvent(event)) {
        return false;
    }
    --budget;
    return true;
}

namespace {

// Declared without a body, so using it with something other than a std::variant fails to compile.
template <class E, class Variant>
struct IndexIn;
template <class E, class... Ts>
struct IndexIn<E, std::variant<Ts...>> {
    // Finds the position of E among the variant's types at compile time. For B in variant<A, B, C>
    // the array is {false, true, false} and the result is 1. A type not in the list would give the
    // count, here 3, which is no valid index.
    static constexpr std::size_t Value = [] {
        constexpr bool matches[] = {std::is_same_v<E, Ts>...};
        for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
            if (matches[i]) {
                return i;
            }
        }
        return sizeof...(Ts);
    }();
};

}  // namespace

/// One row per session event, in the variant's order: what it needs and who handles it.
struct NetworkClient::EventRoute {
    // The variant index this row is meant for. Dispatch compares it with the row's actual
    // position, which is how a row in the wrong place is noticed.
    std::size_t index;
    const char* name;  ///< for reading the table
    // InRoom rows are skipped while m_inRoom is false. CreatedRoom and JoinedRoom must be Any,
    // since their handlers are what sets m_inRoom; with InRoom they would never run.
    EventNeed need;
    // A plain function pointer, so a row needs no allocation and the table can be built from
    // constant expressions.
    void (*handle)(NetworkClient&, client::SessionEvent&);
};

// Builds one table row. The type of the Handler parameter, a member function taking E&, selects
// the matching OnEvent overload, so a row whose event has no handler does not compile.
template <class E, void (NetworkClient::*Handler)(E&)>
constexpr NetworkClient::EventRoute NetworkClient::Route(const char* name, EventNeed need) {
    // The lambda captures nothing, which is what lets it convert to the function pointer in
    // EventRoute. std::get<E> holds because Dispatch picks the row by the event's own index.
    return {IndexIn<E, client::SessionEvent>::Value, name, need,
            [](NetworkClient& c, client::SessionEvent& e) { (c.*Handler)(std::get<E>(e)); }};
}

// Room events that arrive after this client left the room (or before it is in one) change nothing.
const NetworkClient::EventRoute NetworkClient::EventRoutes[] = {
    Route<client::ConnectedEvent, &NetworkClient::OnEvent>("Connected", EventNeed::Any),
    Route<client::AuthFailedEvent, &NetworkClient::OnEvent>("AuthFailed", EventNeed::Any),
    Route<client::DisconnectedEvent, &NetworkClient::OnEvent>("Disconnected", EventNeed::Any),
    Route<client::JoinedLobbyEvent, &NetworkClient::OnEvent>("JoinedLobby", EventNeed::Any),
    Route<client::RoomListEvent, &NetworkClient::OnEvent>("RoomList", EventNeed::Any),
    Route<client::CreatedRoomEvent, &NetworkClient::OnEvent>("CreatedRoom", EventNeed::Any),
    Route<client::CreateFailedEvent, &NetworkClient::OnEvent>("CreateFailed", EventNeed::Any),
    Route<client::JoinedRoomEvent, &NetworkClient::OnEvent>("JoinedRoom", EventNeed::Any),
    Route<client::JoinFailedEvent, &NetworkClient::OnEvent>("JoinFailed", EventNeed::Any),
    Route<client::LeftRoomEvent, &NetworkClient::OnEvent>("LeftRoom", EventNeed::Any),
    Route<client::PlayerEnteredEvent, &NetworkClient::OnEvent>("PlayerEntered", EventNeed::InRoom),
    Route<client::PlayerLeftEvent, &NetworkClient::OnEvent>("PlayerLeft", EventNeed::InRoom),
    Route<client::MasterSwitchedEvent, &NetworkClient::OnEvent>("MasterSwitched", EventNeed::InRoom),
    Route<client::RoomPropertiesChangedEvent, &NetworkClient::OnEvent>("RoomProperties", EventNeed::InRoom),
    Route<client::PlayerPropertiesChangedEvent, &NetworkClient::OnEvent>("PlayerProperties",
                                                                         EventNeed::InRoom),
    Route<client::NicknameChangedEvent, &NetworkClient::OnEvent>("NicknameChanged", EventNeed::InRoom),
    Route<client::ScoreChangedEvent, &NetworkClient::OnEvent>("ScoreChanged", EventNeed::InRoom),
    Route<client::InstantiateEvent, &NetworkClient::OnEvent>("Instantiate", EventNeed::InRoom),
    Route<client::DestroyEvent, &NetworkClient::OnEvent>("Destroy", EventNeed::InRoom),
    Route<client::OwnershipChangedEvent, &NetworkClient::OnEvent>("OwnershipChanged", EventNeed::InRoom),
    Route<client::OwnershipRequestEvent, &NetworkClient::OnEvent>("OwnershipRequest", EventNeed::InRoom),
    Route<client::RpcEvent, &NetworkClient::OnEvent>("Rpc", EventNeed::InRoom),
    Route<client::StreamEvent, &NetworkClient::OnEvent>("Stream", EventNeed::InRoom),
    Route<client::VoiceEvent, &NetworkClient::OnEvent>("Voice", EventNeed::InRoom),
    Route<client::LevelLoadedEvent, &NetworkClient::OnEvent>("LevelLoaded", EventNeed::InRoom),
    Route<client::InstantiateRefusedEvent, &NetworkClient::OnEvent>("InstantiateRefused", EventNeed::InRoom),
    Route<client::RemovedFromRoomEvent, &NetworkClient::OnEvent>("RemovedFromRoom", EventNeed::InRoom),
    Route<client::RpcRefusedEvent, &NetworkClient::OnEvent>("RpcRefused", EventNeed::Any),
    Route<client::ConnectionLostEvent, &NetworkClient::OnEvent>("ConnectionLost", EventNeed::InRoom),
    Route<client::ConnectionResumedEvent, &NetworkClient::OnEvent>("ConnectionResumed", EventNeed::InRoom),
    Route<client::PlayerAwayEvent, &NetworkClient::OnEvent>("PlayerAway", EventNeed::InRoom),
    Route<client::ServerNoticeEvent, &NetworkClient::OnEvent>("ServerNotice", EventNeed::Any),
};
// Looks the handler up by the variant's index, without a search. This depends on the table being
// in the variant's order. The static_assert catches a missing or surplus row at compile time; two
// swapped rows keep the count right and are caught by the assert on route.index when such an event
// arrives.
void NetworkClient::Dispatch(client::SessionEvent& event) {
    static_assert(std::size(EventRoutes) == std::variant_size_v<client::SessionEvent>,
                  "every session event has a route");
    const EventRoute& route = EventRoutes[event.index()];
    KESTRUNE_ASSERT(route.index == event.index());
    // Not a fault: the session had these queued before its leave went through.
    if (route.need == EventNeed::InRoom && !m_inRoom) {
        return;
    }
    route.handle(*this, event);
}

template <class F>
void NetworkClient::ForEachCallback(F&& f) {
    // The loop runs over a copy, so adding or removing targets during a callback does not disturb
    // it. A component enabled by a callback gets its first call with the next event.
    const auto targets = m_callbacks;  // callbacks may enable or disable others
    for (const auto& ref : targets) {
        // Checked right before the call, not when the copy was made: an earlier callback for the
        // same event may have destroyed or disabled this component.
        NetworkCallbacks* c = ref.Get();
        if (c != nullptr && c->IsActiveAndEnabled()) {
            f(*c);
        }
    }
    // Clears out targets that were destroyed without being removed. It works on m_callbacks, after
    // the loop, and so keeps entries added meanwhile.
    std::erase_if(m_callbacks, [](const engine::Ref<NetworkCallbacks>& r) { return !r; });
}

void NetworkClient::AddCallbackTarget(NetworkCallbacks& target) {
    const engine::Ref<NetworkCallbacks> ref(&target);
    // A target already listed keeps its place and is not added twice, so an OnEnable that runs
    // again does not lead to double callbacks.
    if (std::find(m_callbacks.begin(), m_callbacks.end(), ref) == m_callbacks.end()) {
        m_callbacks.push_back(ref);
    }
}

void NetworkClient::RemoveCallbackTarget(NetworkCallbacks& target) {
    const engine::Ref<NetworkCallbacks> ref(&target);
    std::erase(m_callbacks, ref);
}

// Sends the state of the views this client controls, at the serialization rate and within a byte
// budget per tick. Views are collected, sorted so that the longest waiting come first, encoded by
// EncodeState and sent until the budget is used up.
void NetworkClient::SerializeViews() {
    // With fewer than two players there is nobody to receive a state. The time and tick are left
    // alone too, so sending can start at once when a second player enters.
    if (!m_inRoom || !m_session || m_players.size() < 2) {
        return;
    }
    const double now = m_world.GetTime().UnscaledTimeSinceStart();
    if (now - m_lastSerialize + 1e-6 < 1.0 / m_serializationRate) {
        return;
    }
    m_lastSerialize = now;
    ++m_streamTick;
    std::vector<NetworkView*> due;
    for (NetworkView* view : Views()) {
        // A provisional view is left out because the server does not know its id yet. IsMine keeps
        // two clients from writing the same object's state.
        if (!view->IsProvisional() && view->HasObserved() && view->GetObject().ActiveInHierarchy() &&
            view->IsMine()) {
            due.push_back(view);
        }
    }
    // One tick's states leave as one datagram, so the sequenced channel never drops part of a tick for
    // arriving after another part. Views that do not fit go first next tick.
    std::sort(due.begin(), due.end(), [](const NetworkView* x, const NetworkView* y) {
        // Oldest tick first, then the lower id, so the order is the same for equal ticks. With a
        // budget of 1000 bytes and three views of 450 that start equal, tick 1 sends views 1 and 2
        // (900 bytes), tick 2 sends 3 and 1, and tick 3 sends 2 and 1, so none is starved.
        return x->m_lastStreamTick != y->m_lastStreamTick ? x->m_lastStreamTick < y->m_lastStreamTick
                                                          : x->ViewId() < y->ViewId();
    });
    std::size_t bytes = 0;
    for (NetworkView* view : due) {
        StreamBuffer stream = StreamBuffer::ForWriting();
        MessageInfo info{m_localActor, LocalPlayer(), ServerTimeMs(), view};
        // False means that there is nothing to send. The view keeps its old m_lastStreamTick, so
        // it stays near the front for the tick in which it does have something.
        if (!view->WriteState(stream, info)) {
            continue;
        }
        EncodedState state = EncodeState(*view, stream.TakeValues());
        // Size 0 is EncodeState's sign that the state cannot be sent; it has dealt with the
        // logging itself. The other views still go out.
        if (state.size == 0) {
            continue;
        }
        const std::size_t cost = state.size + StreamEntryOverhead;
        // The first state goes out even when it alone is over the budget. Without the bytes > 0
        // test such a view would stop the loop at the front of the order in each tick, and the
        // views behind it would never be sent. A view cut off here writes a fresh state next time.
        if (bytes > 0 && bytes + cost > m_settings.streamBytesPerTick) {
            break;
        }
        bytes += cost;
        view->m_lastStreamTick = m_streamTick;
        if (state.packed) {
            m_session->SendStreamPayload(view->ViewId(), state.payload);
        } else {
            m_session->SendStream(view->ViewId(), state.values);
        }
    }
    // The batch leaves now rather than at the next service.
    m_session->FlushStreams();
}

// Picks the form in which a state travels: packed by the layout the view declares, else packed by
// a layout recorded from its own values, else as tagged values. A result with size 0 means that
// nothing is to be sent.
NetworkClient::EncodedState NetworkClient::EncodeState(NetworkView& view, ValueArray values) {
    EncodedState out;
    if (const StreamSchema* declared = view.DeclaredStreamSchema()) {
        if (!PackStream(*declared, values, false, out.payload)) {
            if (!view.m_layoutMismatchLogged) {  // a code fault that repeats every tick: say it once
                view.m_layoutMismatchLogged = true;
                m_world.GetLog().Error("State of view {} does not fit its declared layout; not sent",
                                       view.ViewId());
            }
            // A declared layout that does not match is not replaced by another form: the state is
            // dropped. m_layoutMismatchLogged belongs to the view, so a second faulty view still
            // gets its own message.
            return {};
        }
    } else if (!view.m_recordedSchema || !PackStream(*view.m_recordedSchema, values, true, out.payload)) {
        // The layout of the first send holds until the values change shape.
        view.m_recordedSchema = RecordSchema(values);
        // The failed attempt may have left bytes in the payload, and the size check below would
        // take them for a packed state. If RecordSchema finds no layout for these values, the
        // payload stays empty and the tagged form is used.
        out.payload.clear();
        if (view.m_recordedSchema) {
            PackStream(*view.m_recordedSchema, values, true, out.payload);
        }
    }
    // An empty payload means that no layout applied. One over the limit is not sent packed either;
    // both cases go on to the tagged form, which has to pass the same limit.
    if (!out.payload.empty() && out.payload.size() <= MaxStreamPayloadBytes) {
        out.packed = true;
        out.size = out.payload.size();
        return out;
    }
    // Arrays and tables: the tagged form.
    MeasureStream measure;
    // Counts the bytes without producing them, so the size is known before the values are handed
    // over. SerializeViews needs that size for its budget.
    if (!SerializeArray(measure, values, ValueLimits::MaxCount) || measure.Size() > MaxStreamPayloadBytes) {
        m_world.GetLog().Error("State of view {} is over {} bytes; not sent", view.ViewId(),
                               MaxStreamPayloadBytes);
        return {};
    }
    out.size = measure.Size();
    out.values = std::move(values);
    return out;
}

// ---- the room model ----

const client::Player* NetworkClient::BackendPlayer(std::int32_t actorNumber) const {
    return m_session ? m_session->FindPlayer(actorNumber) : nullptr;
}

RoomPlayer NetworkClient::MakePlayer(const client::Player& p) const {
    RoomPlayer r;
    r.actorNumber = p.actor;
    r.nickname = p.nickname;
    r.userId = p.userId;
    r.score = p.score;
    r.customProperties = p.properties;
    // Compares with m_localActor, which therefore has to be set before players are converted;
    // SnapshotRoom does that first.
    r.isLocal = p.actor == m_localActor;
    r.isAway = p.inactive;
    return r;
}

// Replaces the room model with the session's current view of the room. The session can be ahead of
// the events dispatched so far, so an event may follow for something the copy already contains.
// The PlayerEntered handler, for one, checks whether the player is listed before it inserts him.
// Requires m_session.
void NetworkClient::SnapshotRoom() {
    const client::RoomInfo& info = m_session->Room();
    const auto& players = m_session->Players();
    m_localActor = m_session->LocalActor();
    m_masterActor = m_session->MasterActor();
    // Starts from a fresh value so that nothing of an earlier room remains in a field not assigned
    // below.
    m_room = CurrentRoom{};
    m_room.name = info.name;
    m_room.maxPlayers = info.maxPlayers;
    m_room.isOpen = info.isOpen;
    m_room.isVisible = info.isVisible;
    m_room.hasPassword = info.hasPassword;
    m_room.customProperties = info.properties;
    m_room.lobbyListedKeys = info.lobbyListedKeys;
    m_room.level = info.level;
    m_players.clear();
    for (const auto& p : players) {
        m_players.push_back(MakePlayer(p));
    }
    m_room.playerCount = m_players.size();
    // Set last, when the model is complete. From here on Dispatch lets room events through and
    // State reports Joined.
    m_inRoom = true;
}

// Drops the local side of a room and sends nothing. Disconnecting, leaving, being removed and
// switching the offline mode all come through here. With no room the collections are already
// empty, so a repeated call does no harm; on a switch to offline it runs once directly and again
// with the carried-over event.
void NetworkClient::ClearRoom() {
    // Network objects belong to the room: leaving it removes this client's copies. Scene views stay with
    // their scene.
    for (auto it = m_views.begin(); it != m_views.end();) {
        NetworkView* view = it->second.Get();
        if (view == nullptr) {
            it = m_views.erase(it);
        } else if (view->IsInstantiated()) {
            // erase returns the next valid iterator, so the loop goes on after the removal. The
            // entry and the m_registered flag go before Destroy, so the object is no longer to be
            // found through FindView when its destruction begins.
            it = m_views.erase(it);
            view->m_registered = false;
            m_world.Destroy(view->GetObject());
        } else {
            ++it;
        }
    }
    // Operations deferred on provisional views are discarded along with their requests, without
    // being run: the ids they wait for belong to a room that is gone.
    m_pending.clear();
    m_instantiateQueue.clear();
    m_inRoom = false;
    m_room = CurrentRoom{};
    m_players.clear();
    m_localActor = 0;
    m_masterActor = 0;
    m_joiningRandom = false;
}

// ---- event handlers ----

void NetworkClient::OnEvent(client::ConnectedEvent& e) {
    m_userId = e.userId;
    // Sends the full set gathered by SetLocalPlayerProperties, including what was set before there
    // was a connection. An empty table costs no message.
    if (m_session && !m_localProperties.Empty()) {
        m_session->SetPlayerProperties(m_localProperties);
    }
    m_world.GetLog().Info("Connected as '{}'{}", EscapeForLog(m_userId), OfflineMode() ? " (offline)" : "");
    ForEachCallback([](NetworkCallbacks& c) { c.OnConnectedToMaster(); });
}

void NetworkClient::OnEvent(client::AuthFailedEvent&) {
    m_world.GetLog().Warning("The server refused the authentication values");
}

void NetworkClient::OnEvent(client::DisconnectedEvent& e) {
    // The model is cleared before the callbacks run, so OnDisconnected sees no room, no players
    // and no user id. The same order holds for leaving and for being removed.
    ClearRoom();
    m_roomList.clear();
    m_userId.clear();
    const DisconnectReason cause = e.cause;
    // Kept after the callbacks, so the reason can still be looked up by code that was not
    // listening at the time.
    m_lastDisconnect = e;
    m_world.GetLog().Info("Disconnected: {}", ToString(cause));
    ForEachCallback([cause](NetworkCallbacks& c) { c.OnDisconnected(cause); });
}

void NetworkClient::OnEvent(client::JoinedLobbyEvent& e) {
    // Takes the name the server confirms. The other fields of m_lobby stay as JoinLobby or
    // SwitchLobby recorded them.
    m_lobby.name = e.lobby;
    ForEachCallback([](NetworkCallbacks& c) { c.OnJoinedLobby(); });
}

void NetworkClient::OnEvent(client::RoomListEvent& e) {
    // The new list replaces the old one as a whole. Callbacks get a reference to m_roomList, so a
    // component that needs the entries later has to copy them.
    m_roomList = std::move(e.rooms);
    ForEachCallback([this](NetworkCallbacks& c) { c.OnRoomListUpdate(m_roomList); });
}

void NetworkClient::OnEvent(client::CreatedRoomEvent&) {
    // Taken here and not with JoinedRoomEvent, so that OnCreatedRoom can already use the room, for
    // example to load a level or to instantiate.
    SnapshotRoom();
    ForEachCallback([](NetworkCallbacks& c) { c.OnCreatedRoom(); });
}

void NetworkClient::OnEvent(client::CreateFailedEvent& e) {
    m_joiningRandom = false;
    ForEachCallback([&e](NetworkCallbacks& c) { c.OnCreateRoomFailed(e.code, e.message); });
}

void NetworkClient::OnEvent(client::JoinedRoomEvent& e) {
    // A creator had his snapshot with CreatedRoomEvent, and a second one is skipped so as not to
    // overwrite what OnCreatedRoom changed, such as the level LoadLevel recorded. A plain joiner
    // has none yet. The m_inRoom test covers a creator whose room model was cleared in between.
    if (!e.created || !m_inRoom) {
        SnapshotRoom();
    }
    m_joiningRandom = false;
    m_world.GetLog().Info("Joined room '{}' as actor {}", EscapeForLog(m_room.name), m_localActor);
    ForEachCallback([](NetworkCallbacks& c) { c.OnJoinedRoom(); });
    // A joiner follows the level the master has loaded; what the room sends next waits for the scene.
    if (m_inRoom && m_autoSyncScene && !IsMasterClient() && m_room.level >= 0 &&
        m_room.level != m_world.Scenes().ActiveSceneIndex()) {
        // Decided after the callbacks, and m_inRoom is tested again because OnJoinedRoom may have
        // ended the stay. A negative level means that there is no level to follow, and if the
        // scene is active already nothing is loaded, so the queue keeps running.
        LoadScene(m_room.level);
    }
}

void NetworkClient::OnEvent(client::JoinFailedEvent& e) {
    // Copied before the flag is cleared, and the callbacks use the copy. A callback that tries
    // JoinRandomRoom again sets the flag anew without changing how this failure is reported to the
    // remaining targets.
    const bool random = m_joiningRandom;
    m_joiningRandom = false;
    ForEachCallback([&e, random](NetworkCallbacks& c) {
        if (random) {
            c.OnJoinRandomFailed(e.code, e.message);
        } else {
            c.OnJoinRoomFailed(e.code, e.message);
        }
    });
}

void NetworkClient::OnEvent(client::LeftRoomEvent& e) {
    // Both kinds of leaving end with OnLeftRoom. When the place was lost during a reconnection,
    // OnRoomPlaceLost comes first, and the room is already cleared for both.
    ClearRoom();
    if (e.placeGone) {
        m_world.GetLog().Warning("Reconnected, but the room place was gone");
        ForEachCallback([](NetworkCallbacks& c) { c.OnRoomPlaceLost(); });
    }
    ForEachCallback([](NetworkCallbacks& c) { c.OnLeftRoom(); });
}

void NetworkClient::OnEvent(client::PlayerEnteredEvent& e) {
    // The player may be listed already, because a snapshot can be ahead of this event. He is not
    // inserted twice, but the callback still runs.
    if (FindPlayer(e.actor) == nullptr) {
        const client::Player* p = BackendPlayer(e.actor);
        RoomPlayer player = p ? MakePlayer(*p) : UnknownPlayer(e.actor);
        auto pos =
            std::lower_bound(m_players.begin(), m_players.end(), e.actor,
                             [](const RoomPlayer& a, std::int32_t actor) { return a.actorNumber < actor; });
        // Inserted in order of actor number: with 1, 2 and 5 present, 3 goes between 2 and 5.
        // lower_bound needs the list to be sorted, so code that adds players elsewhere has to keep
        // that order.
        m_players.insert(pos, std::move(player));
        m_room.playerCount = m_players.size();
    }
    // The player is listed by now in either case, so the lookup cannot give null. It is a copy
    // because a callback may change m_players and leave a reference dangling.
    const RoomPlayer entered = *FindPlayer(e.actor);
    ForEachCallback([&entered](NetworkCallbacks& c) { c.OnPlayerEnteredRoom(entered); });
}

void NetworkClient::OnEvent(client::PlayerLeftEvent& e) {
    const RoomPlayer* p = FindPlayer(e.actor);
    // Copied before the erase below; afterwards the pointer would refer to another player or past
    // the end.
    const RoomPlayer left = p ? *p : UnknownPlayer(e.actor);
    std::erase_if(m_players, [&e](const RoomPlayer& r) { return r.actorNumber == e.actor; });
    m_room.playerCount = m_players.size();
    ForEachCallback([&left](NetworkCallbacks& c) { c.OnPlayerLeftRoom(left); });
}

void NetworkClient::OnEvent(client::MasterSwitchedEvent& e) {
    // Updated before the callbacks, so a component that asks for the master inside
    // OnMasterClientSwitched gets the new one.
    m_masterActor = e.newMaster;
    const RoomPlayer* p = FindPlayer(e.newMaster);
    const RoomPlayer master = p ? *p : UnknownPlayer(e.newMaster);
    m_world.GetLog().Info("Master client is now actor {} (was {})", e.newMaster, e.previousMaster);
    ForEachCallback([&master](NetworkCallbacks& c) { c.OnMasterClientSwitched(master); });
}

void NetworkClient::OnEvent(client::RoomPropertiesChangedEvent& e) {
    ApplyPropertyChanges(m_room.customProperties, e.changes);
    // The open and visible flags are not part of e.changes, so they are read from the session,
    // which holds their current values.
    m_room.isOpen = m_session->Room().isOpen;
    m_room.isVisible = m_session->Room().isVisible;
    ForEachCallback([&e](NetworkCallbacks& c) { c.OnRoomPropertiesUpdate(e.changes); });
}

void NetworkClient::OnEvent(client::PlayerPropertiesChangedEvent& e) {
    RoomPlayer* p = MutablePlayer(e.actor);
    // Changes for someone who is not in the list are dropped without a callback, as there is no
    // table to apply them to.
    if (p == nullptr) {
        return;
    }
    ApplyPropertyChanges(p->customProperties, e.changes);
    const RoomPlayer player = *p;
    ForEachCallback([&player, &e](NetworkCallbacks& c) { c.OnPlayerPropertiesUpdate(player, e.changes); });
}

void NetworkClient::OnEvent(client::NicknameChangedEvent& e) {
    // Updates the list without a callback; code that shows names has to read them again. Scores
    // are handled the same way.
    if (RoomPlayer* p = MutablePlayer(e.actor)) {
        p->nickname = e.nickname;
    }
}

void NetworkClient::OnEvent(client::ScoreChangedEvent& e) {
    if (RoomPlayer* p = MutablePlayer(e.actor)) {
        p->score = e.score;
    }
}

void NetworkClient::OnEvent(client::InstantiateEvent& e) {
    // Three cases follow. A request id found in m_pending answers this client's own request, whose
    // object already exists. A known view id is a repeated creation. What remains is built as a
    // new object, including one whose request was forgotten when the connection resumed.
    if (e.requestId != 0) {
        auto it = m_pending.find(e.requestId);
        if (it != m_pending.end()) {
            PendingInstantiation pending = std::move(it->second);
            m_pending.erase(it);
            if (NetworkView* view = pending.view.Get()) {
                // The provisional key is removed before the view takes its real id, and the view
                // is then entered under the new one. Otherwise m_views would keep an entry under
                // an id that no longer belongs to this view, and later events with the real id
                // would not find it.
                m_views.erase(pending.provisionalId);
                view->SetRealViewId(e.viewId);
                m_views[e.viewId] = engine::Ref<NetworkView>(view);
            }
            // Replayed even when the object is gone already: a destroy asked for meanwhile is among them.
            for (auto& op : pending.deferred) {
                // Run in the order in which they were asked for, so an RPC followed by a destroy
                // reaches the server in that order.
                op(e.viewId);
            }
            return;
        }
    }
    if (NetworkView* known = FindView(e.viewId)) {
        // A creation sent again after a reconnection: the object is here, its owner may have changed.
        if (known->OwnerActorNr() != e.owner) {
            known->SetOwnerActor(e.owner);
        }
        return;
    }
    NetworkView::Instantiation inst;
    inst.viewId = e.viewId;
    inst.creator = e.creator;
    inst.owner = e.owner;
    inst.roomObject = e.data.roomObject;
    inst.ownership = e.data.ownership;
    inst.resource = e.data.resource;
    inst.group = e.data.group;
    inst.data = std::move(e.data.data);
    // inst is moved here, but e.data.resource was copied into it and not moved, so the message
    // below can still name the template.
    if (BuildObject(ToEngine(e.data.position), ToEngine(e.data.rotation), std::move(inst)) == nullptr) {
        m_world.GetLog().Error("Cannot build network object '{}' (view {}): no such template",
                               EscapeForLog(e.data.resource), e.viewId);
    }
}

void NetworkClient::OnEvent(client::DestroyEvent& e) {
    // No view is found when this client destroyed the object itself, since DestroyLocal has
    // already removed it. That case needs nothing more.
    if (NetworkView* view = FindView(e.viewId)) {
        DestroyLocal(*view);
    }
}

void NetworkClient::OnEvent(client::OwnershipChangedEvent& e) {
    NetworkView* view = FindView(e.viewId);
    if (view == nullptr) {
        return;
    }
    // The owner changes first, so IsMine already answers for the new owner inside
    // OnOwnershipTransferred.
    view->SetOwnerActor(e.newOwner);
    const std::int32_t previous = e.previousOwner;
    // Held as a Ref and looked at again for each target: a callback may destroy the object, and
    // those after it must not receive a dead view.
    const engine::Ref<NetworkView> ref(view);
    ForEachCallback([&ref, previous](NetworkCallbacks& c) {
        if (NetworkView* v = ref.Get()) {
            c.OnOwnershipTransferred(*v, previous);
        }
    });
}

void NetworkClient::OnEvent(client::OwnershipRequestEvent& e) {
    NetworkView* view = FindView(e.viewId);
    // Control may have passed on while the request was on its way; then it is no longer this
    // client's to answer.
    if (view == nullptr || !view->IsMine()) {
        return;
    }
    const RoomPlayer* p = FindPlayer(e.requester);
    const RoomPlayer requester = p ? *p : UnknownPlayer(e.requester);
    const engine::Ref<NetworkView> ref(view);
    ForEachCallback([&ref, &requester](NetworkCallbacks& c) {
        if (NetworkView* v = ref.Get()) {
            c.OnOwnershipRequest(*v, requester);
        }
    });
}

void NetworkClient::OnEvent(client::RpcEvent& e) {
    NetworkView* view = FindView(e.viewId);
    if (view == nullptr) {
        m_world.GetLog().Warning("RPC '{}' for view {} dropped: no such view here", EscapeForLog(e.method),
                                 e.viewId);
        return;
    }
    // The player pointer is null if the sender has left already, while the actor number is still
    // given. It points into m_players, so it is meant for use during the call and not for keeping.
    const MessageInfo info{e.sender, FindPlayer(e.sender), e.serverTime, view};
    view->ReceiveRpc(e.method, e.parameters, info);
}

void NetworkClient::OnEvent(client::StreamEvent& e) {
    NetworkView* view = FindView(e.viewId);
    // The controller writes its own state; a late packet from a former controller is stale.
    if (view == nullptr || view->IsMine() || !view->HasObserved()) {
        return;
    }
    // A packed state is turned into e.values by this call; a tagged one arrives with the values
    // filled in. A state that does not fit is dropped whole, so the object never gets part of an
    // update.
    if (e.packed && !UnpackStream(e.payload, view->DeclaredStreamSchema(), e.values)) {
        m_world.GetLog().Warning("State of view {} from actor {} dropped: not in the view's layout", e.viewId,
                                 e.sender);
        return;
    }
    StreamBuffer stream = StreamBuffer::ForReading(std::move(e.values));
    MessageInfo info{e.sender, FindPlayer(e.sender), e.serverTime, view};
    view->ReadState(stream, info);
}

void NetworkClient::OnEvent(client::InstantiateRefusedEvent& e) {
    auto it = m_pending.find(e.requestId);
    // The request is unknown if the room was cleared or the connection resumed since it was sent,
    // because both empty m_pending. The object is gone then and no callback is due.
    if (it == m_pending.end()) {
        return;
    }
    // Moved out of the map before the object is destroyed and callbacks run. The deferred
    // operations end with this local value, without being run.
    PendingInstantiation pending = std::move(it->second);
    m_pending.erase(it);
    m_world.GetLog().Warning("The server refused '{}': {}", pending.resource, ToString(e.reason));
    // What was asked of the provisional view meanwhile (RPCs, a destroy) has no object to go to.
    if (NetworkView* view = pending.view.Get()) {
        DestroyLocal(*view);
    }
    const std::string resource = pending.resource;
    const InstantiateRefusal reason = e.reason;
    ForEachCallback([&resource, reason](NetworkCallbacks& c) { c.OnInstantiateRefused(resource, reason); });
}

void NetworkClient::OnEvent(client::RemovedFromRoomEvent& e) {
    // Logged before ClearRoom, which wipes the room's name.
    m_world.GetLog().Info("Removed from room '{}' by actor {}: {}", EscapeForLog(m_room.name), e.byActor,
                          EscapeForLog(e.reason));
    ClearRoom();
    const std::string reason = e.reason;
    ForEachCallback([&reason](NetworkCallbacks& c) { c.OnRemovedFromRoom(reason); });
    ForEachCallback([](NetworkCallbacks& c) { c.OnLeftRoom(); });
}

// ---- reconnection ----

void NetworkClient::OnEvent(client::ConnectionLostEvent& e) {
    // Nothing is cleared here: the room, players and views stay as they are until the connection
    // resumes or the stay ends.
    const DisconnectReason cause = e.cause;
    m_world.GetLog().Warning("Connection lost in room '{}' ({}); reconnecting", EscapeForLog(m_room.name),
                             ToString(cause));
    ForEachCallback([cause](NetworkCallbacks& c) { c.OnConnectionLost(cause); });
}

void NetworkClient::OnEvent(client::ConnectionResumedEvent& e) {
    // The old list and master are copied first because SnapshotRoom overwrites both. The
    // comparison further down needs them to tell who came and went.
    const std::vector<RoomPlayer> before = m_players;
    const std::int32_t masterBefore = m_masterActor;
    SnapshotRoom();
    // Objects destroyed while this client was away go. Requests whose answer was lost go too: the server's
    // copy, if it made one, is among the creations that follow.
    std::sort(e.liveViews.begin(), e.liveViews.end());
    // Collected first and destroyed afterwards, because DestroyLocal erases from m_views and would
    // invalidate the iterator of the loop below.
    std::vector<NetworkView*> gone;
    for (auto& [id, ref] : m_views) {
        NetworkView* view = ref.Get();
        if (view != nullptr && view->IsInstantiated() && id < FirstProvisionalViewId &&
            !std::binary_search(e.liveViews.begin(), e.liveViews.end(), id)) {
            gone.push_back(view);
        }
    }
    // Ids in the provisional range were passed over above, since the server's list cannot contain
    // them. Here go those whose request was already sent. Requests still in m_instantiateQueue
    // never left, so their objects stay and are sent later.
    for (auto& [request, pending] : m_pending) {
        if (NetworkView* view = pending.view.Get()) {
            gone.push_back(view);
        }
    }
    m_pending.clear();
    for (NetworkView* view : gone) {
        DestroyLocal(*view);
    }
    m_world.GetLog().Info("Back in room '{}' as actor {}", EscapeForLog(m_room.name), m_localActor);
    // Who came and went meanwhile, as if it had been seen live.
    const auto has = [](const std::vector<RoomPlayer>& list, std::int32_t actor) {
        return std::any_of(list.begin(), list.end(),
                           [actor](const RoomPlayer& p) { return p.actorNumber == actor; });
    };
    // With actors 1, 2 and 3 before and 1, 3 and 4 now, OnPlayerLeftRoom runs for 2 and
    // OnPlayerEnteredRoom for 4. The one who left is passed as he was before the connection
    // dropped.
    for (const RoomPlayer& p : before) {
        if (!has(m_players, p.actorNumber)) {
            ForEachCallback([&p](NetworkCallbacks& c) { c.OnPlayerLeftRoom(p); });
        }
    }
    for (const RoomPlayer& p : m_players) {
        if (!has(before, p.actorNumber)) {
            ForEachCallback([&p](NetworkCallbacks& c) { c.OnPlayerEnteredRoom(p); });
        }
    }
    if (m_masterActor != masterBefore) {
        const RoomPlayer* p = FindPlayer(m_masterActor);
        const RoomPlayer master = p ? *p : UnknownPlayer(m_masterActor);
        ForEachCallback([&master](NetworkCallbacks& c) { c.OnMasterClientSwitched(master); });
    }
    // Comes last, so a component that acts on it has already heard of the changes in players and
    // master.
    ForEachCallback([](NetworkCallbacks& c) { c.OnConnectionResumed(); });
}

void NetworkClient::OnEvent(client::PlayerAwayEvent& e) {
    RoomPlayer* p = MutablePlayer(e.actor);
    if (p == nullptr) {
        return;
    }
    // The player stays in the list and still counts in playerCount; only the flag changes. He is
    // taken out if PlayerLeftEvent follows.
    p->isAway = e.away;
    const RoomPlayer player = *p;
    const bool away = e.away;
    m_world.GetLog().Info("Actor {} {}", e.actor, away ? "lost the connection (place held)" : "is back");
    ForEachCallback([&player, away](NetworkCallbacks& c) { c.OnPlayerAway(player, away); });
}

void NetworkClient::OnEvent(client::RpcRefusedEvent& e) {
    m_world.GetLog().Warning("The server dropped RPC '{}': {}", EscapeForLog(e.method), ToString(e.reason));
    const std::string method = e.method;
    const RpcRefusal reason = e.reason;
    ForEachCallback([&method, reason](NetworkCallbacks& c) { c.OnRpcRefused(method, reason); });
}

void NetworkClient::OnEvent(client::ServerNoticeEvent& e) {
    m_world.GetLog().Warning("The server stops in {} s (draining)", e.secondsLeft);
    const std::uint32_t seconds = e.secondsLeft;
    ForEachCallback([seconds](NetworkCallbacks& c) { c.OnServerDraining(seconds); });
}

void NetworkClient::OnEvent(client::VoiceEvent& e) {
    // Without a receiver the frame is dropped; nothing is kept for one that is set later.
    if (m_voiceReceiver) {
        m_voiceReceiver(e.sender, e.frame);
    }
}

void NetworkClient::OnEvent(client::LevelLoadedEvent& e) {
    // Recorded even when scenes are not synchronized automatically, so that the game can read the
    // room's level and load it itself.
    m_room.level = e.level;
    if (m_autoSyncScene) {
        LoadScene(e.level);
    }
}

// ---- views ----

NetworkView* NetworkClient::FindView(std::uint32_t viewId) const {
    auto it = m_views.find(viewId);
    // Null stands for two cases: the id is unknown, or its object was destroyed and left an
    // expired reference in the map.
    return it == m_views.end() ? nullptr : it->second.Get();
}

// Returns a separate list, so a caller may destroy or unregister views while going through it, as
// DestroyPlayerObjects does. Expired references are left out, so the pointers are valid at the
// moment of the call.
std::vector<NetworkView*> NetworkClient::Views() const {
    std::vector<NetworkView*> out;
    out.reserve(m_views.size());
    for (const auto& [id, ref] : m_views) {
        if (NetworkView* v = ref.Get()) {
            out.push_back(v);
        }
    }
    return out;
}

void NetworkClient::RegisterView(NetworkView& view) {
    auto& slot = m_views[view.ViewId()];
    NetworkView* existing = slot.Get();
    // Registering the same view again is no conflict and gives no warning. A different live view
    // under this id is displaced: it stays in the world but can no longer be found by id.
    if (existing != nullptr && existing != &view) {
        m_world.GetLog().Warning("View id {} is used by '{}' and '{}'; the newer one takes it", view.ViewId(),
                                 existing->GetObject().Name(), view.GetObject().Name());
        existing->m_registered = false;
    }
    slot = engine::Ref<NetworkView>(&view);
    view.m_registered = true;
}

void NetworkClient::UnregisterView(NetworkView& view) {
    auto it = m_views.find(view.ViewId());
    // The entry goes only if it still belongs to this view. Otherwise a displaced view would, on
    // its way out, remove the newer one that took over its id.
    if (it != m_views.end() && it->second.Get() == &view) {
        m_views.erase(it);
    }
    view.m_registered = false;
}

std::int32_t NetworkClient::ControllerOf(std::int32_t ownerActor) const {
    if (!m_inRoom) {
        return 0;
    }
    // He is in his own room even before the player list names him.
    const bool present = ownerActor == m_localActor || FindPlayer(ownerActor) != nullptr;
    return ViewController(ownerActor, present, m_masterActor);
}

bool NetworkClient::IsControlledLocally(std::int32_t ownerActor) const {
    // The m_inRoom test is needed: outside a room ControllerOf returns 0 and m_localActor is 0
    // too, so the comparison alone would be true for whatever owner is asked about.
    return m_inRoom && ControllerOf(ownerActor) == m_localActor;
}

// Runs op with the server's id for the view: at once if it has one, otherwise when the
// InstantiateEvent for its request arrives. Until then op is stored with the request, which waits
// in m_instantiateQueue before sending and in m_pending after. If the request is refused, dropped
// or cleared with the room, op is discarded.
void NetworkClient::WithViewId(NetworkView& view, std::function<void(std::uint32_t)> op) {
    if (!view.IsProvisional()) {
        op(view.ViewId());
        return;
    }
    for (auto& pending : m_instantiateQueue) {
        if (pending.provisionalId == view.ViewId()) {
            pending.deferred.push_back(std::move(op));
            return;
        }
    }
    for (auto& [request, pending] : m_pending) {
        if (pending.provisionalId == view.ViewId()) {
            pending.deferred.push_back(std::move(op));
            return;
        }
    }
}

// Sends an RPC, or stores it until the view has a real id. True therefore means accepted, not
// delivered.
bool NetworkClient::SendRpc(NetworkView& view, std::string_view method, RpcTargets target,
                            std::int32_t targetActor, ValueArray values) {
    if (!m_inRoom) {
        m_world.GetLog().Warning("RPC '{}' not sent: not in a room", method);
        return false;
    }
    if (view.ViewId() == 0 || method.empty() || method.size() > MaxMethodNameBytes) {
        m_world.GetLog().Warning("RPC '{}' not sent: the view has no id or the name is not usable", method);
        return false;
    }
    RpcTarget wire = RpcTarget::All;
    bool buffered = false;
    // An explicit actor overrides target, whose value is then ignored, and such an RPC is not
    // buffered. The buffered targets split into a plain target and a flag: OthersBuffered becomes
    // Others with buffered set.
    if (targetActor != 0) {
        wire = RpcTarget::Player;
    } else {
        switch (target) {
            case RpcTargets::All:
                wire = RpcTarget::All;
                break;
            case RpcTargets::Others:
                wire = RpcTarget::Others;
                break;
            case RpcTargets::MasterClient:
                wire = RpcTarget::Master;
                break;
            case RpcTargets::AllBuffered:
                wire = RpcTarget::All;
                buffered = true;
                break;
            case RpcTargets::OthersBuffered:
                wire = RpcTarget::Others;
                buffered = true;
                break;
        }
    }
    // The lambda may run long after this call returned, so it owns a copy of the name, which
    // arrived as a string_view, and takes over the values. m_session is checked inside for the
    // same reason.
    WithViewId(view, [this, name = std::string(method), values = std::move(values), wire, targetActor,
                      buffered](std::uint32_t viewId) {
        if (m_session) {
            m_session->SendRpc(viewId, name, values, wire, targetActor, buffered);
        }
    });
    return true;
}

bool NetworkClient::RequestOwnership(NetworkView& view) {
    if (!m_inRoom || !view.IsInstantiated()) {
        return false;
    }
    // Asking for what one already owns succeeds without a message, so no OnOwnershipTransferred
    // follows. In the other successful case the owner changes when OwnershipChangedEvent is
    // dispatched.
    if (view.OwnerActorNr() == m_localActor) {
        return true;
    }
    if (view.GetOwnershipOption() == OwnershipOption::Fixed) {
        m_world.GetLog().Warning("RequestOwnership: view {} has fixed ownership", view.ViewId());
        return false;
    }
    WithViewId(view, [this](std::uint32_t viewId) {
        if (m_session) {
            m_session->RequestOwnership(viewId);
        }
    });
    return true;
}

bool NetworkClient::TransferOwnership(NetworkView& view, std::int32_t actorNumber) {
    if (!m_inRoom || !view.IsInstantiated()) {
        return false;
    }
    // An owner may pass on his view, and the master may pass on those of the room. With local
    // actor 3, a view owned by 3 qualifies; one owned by 2 does not, even for the master, unless
    // it is a room object. Owner 0 is the room, hence the first test.
    const bool mayTransfer = (view.OwnerActorNr() != 0 && view.OwnerActorNr() == m_localActor) ||
                             (IsMasterClient() && (view.IsRoomObject() || view.OwnerActorNr() == 0));
    // The new owner has to be in the room; 0 gives the view back to the room and needs no lookup.
    if (!mayTransfer || (actorNumber != 0 && FindPlayer(actorNumber) == nullptr)) {
        m_world.GetLog().Warning("TransferOwnership: view {} cannot go to actor {} from here", view.ViewId(),
                                 actorNumber);
        return false;
    }
    WithViewId(view, [this, actorNumber](std::uint32_t viewId) {
        if (m_session) {
            m_session->TransferOwnership(viewId, actorNumber);
        }
    });
    return true;
}

// ---- network objects ----

engine::Object* NetworkClient::Instantiate(std::string_view resource, engine::Vec3 position,
                                           engine::Quat rotation, std::uint8_t group, ValueArray data) {
    return InstantiateImpl(resource, position, rotation, group, std::move(data), false);
}

engine::Object* NetworkClient::InstantiateRoomObject(std::string_view resource, engine::Vec3 position,
                                                     engine::Quat rotation, std::uint8_t group,
                                                     ValueArray data) {
    return InstantiateImpl(resource, position, rotation, group, std::move(data), true);
}

// Builds the object from its template and makes sure that its root carries the network view with
// this creation's data. While the template is instantiated, m_building offers the data to the
// views that come up, and m_buildingAdopter tells which one took it. Returns null if the template
// cannot be instantiated.
engine::Object* NetworkClient::BuildObject(engine::Vec3 position, engine::Quat rotation,
                                           NetworkView::Instantiation instantiation) {
    const std::string resource = instantiation.resource;
    // Objects created here keep the ownership option their template set, which InstantiateImpl
    // then puts in the request. Copies of other clients' objects take the option that came with
    // the creation.
    const bool remote = !instantiation.provisional && instantiation.creator != m_localActor;
    const OwnershipOption option = instantiation.ownership;
    m_building = &instantiation;
    m_buildingAdopter = nullptr;
    engine::Object* root = m_world.Templates().Instantiate(m_world, resource, position, rotation);
    NetworkView* adopter = m_buildingAdopter;
    // Cleared before AddComponent below and before returning: m_building points to this function's
    // parameter, and a view added later must not take it for its own creation.
    m_building = nullptr;
    m_buildingAdopter = nullptr;
    if (root == nullptr) {
        return nullptr;
    }
    NetworkView* view = root->GetComponent<NetworkView>();
    if (view == nullptr) {
        view = &root->AddComponent<NetworkView>();
    }
    if (view != adopter) {
        // A view deeper in the template took the creation first; the root's view is the object's.
        if (adopter != nullptr) {
            // The nested view gives the creation back by taking an empty one, so that two views do
            // not claim the same id.
            adopter->Assign(NetworkView::Instantiation{});
        }
        view->Assign(instantiation);
    }
    if (remote) {
        view->SetOwnershipOption(option);
    }
    return root;
}

// Creates the object locally at once under a provisional id and queues the request, so game code
// can use the result without waiting for the server. The answer later swaps the id
// (InstantiateEvent) or removes the object (InstantiateRefusedEvent).
engine::Object* NetworkClient::InstantiateImpl(std::string_view resource, engine::Vec3 position,
                                               engine::Quat rotation, std::uint8_t group, ValueArray data,
                                               bool roomObject) {
    if (!m_inRoom) {
        m_world.GetLog().Warning("Instantiate '{}': not in a room", resource);
        return nullptr;
    }
    if (roomObject && !IsMasterClient()) {
        m_world.GetLog().Warning("InstantiateRoomObject '{}': only the master client creates room objects",
                                 resource);
        return nullptr;
    }
    if (resource.empty() || resource.size() > MaxResourceNameBytes || !m_world.Templates().Has(resource)) {
        m_world.GetLog().Error("Instantiate '{}': no such template", resource);
        return nullptr;
    }
    NetworkView::Instantiation inst;
    inst.creator = m_localActor;
    inst.owner = roomObject ? 0 : m_localActor;
    inst.roomObject = roomObject;
    inst.resource = std::string(resource);
    inst.group = group;
    // A copy, because the values are needed twice: here for the local view and further down,
    // moved, for the request.
    inst.data = data;
    inst.viewId = NextProvisionalId();
    inst.provisional = true;
    // Saved before inst is moved into BuildObject. The queue entry needs it so that WithViewId can
    // match a view to its request.
    const std::uint32_t provisionalId = inst.viewId;
    engine::Object* root = BuildObject(position, rotation, std::move(inst));
    if (root == nullptr) {
        return nullptr;
    }
    // The lookup cannot fail: BuildObject has added a view to the root if the template had none.
    NetworkView& view = *root->GetComponent<NetworkView>();
    InstantiateData wire;
    wire.resource = std::string(resource);
    wire.position = ToNet(position);
    wire.rotation = ToNet(rotation);
    wire.group = group;
    wire.data = std::move(data);
    wire.roomObject = roomObject;
    wire.ownership = view.GetOwnershipOption();  // as the template set it
    m_instantiateQueue.push_back(PendingInstantiation{
        engine::Ref<NetworkView>(&view), provisionalId, std::string(resource), std::move(wire), {}});
    // Tried right away, so with enough byte budget the request leaves in this call and not in the
    // next frame.
    DrainInstantiations();
    return root;
}

std::uint32_t NetworkClient::NextProvisionalId() {
    // Provisional ids wrap within their own range, skipping ones still waiting for the server.
    for (;;) {
        const std::uint32_t id = m_nextProvisional++;
        // After the largest value the counter wraps to 0 and is set back to the start of the
        // range. Provisional ids thus stay at or above FirstProvisionalViewId, which the
        // ConnectionResumed handler uses to tell them from the server's ids.
        if (m_nextProvisional == 0) {
            m_nextProvisional = FirstProvisionalViewId;
        }
        if (m_views.find(id) == m_views.end()) {
            return id;
        }
    }
}

// Sends queued creations in the order they were made, limited by a byte budget that refills over
// time, so that a burst of new objects does not flood the connection. Called for each new request
// and again in each Update for those left over.
void NetworkClient::DrainInstantiations() {
    const double now = m_world.GetTime().UnscaledTimeSinceStart();
    const double burst = m_settings.instantiateByteBurst;
    // The bucket is started once, with the full burst available from the first use.
    if (!m_instantiateStarted) {
        m_instantiateBucket.Start(burst, now);
        m_instantiateStarted = true;
    }
    if (m_instantiateQueue.empty() || !m_session || !m_session->InRoom()) {
        return;  // reconnecting: the requests wait
    }
    // Held so that the requests of this pass can leave together. The loop is left by its condition
    // or by break, so ReleaseSends below is reached; a return added inside it would leave the
    // sends on hold.
    m_session->HoldSends();
    while (!m_instantiateQueue.empty()) {
        PendingInstantiation& next = m_instantiateQueue.front();
        // Nobody will see an object destroyed before its request left: it never goes.
        NetworkView* view = next.view.Get();
        if (view == nullptr || view->GetObject().IsDestroyed()) {
            m_instantiateQueue.pop_front();
            continue;
        }
        // Built to learn the request's size on the wire. Its request id of 0 is just for
        // measuring; the session assigns the real one when sending.
        InstantiateMessage message{0, *next.request};
        MeasureStream measure;
        message.Serialize(measure);
        const auto cost = static_cast<double>(measure.Size());
        // A request that cannot be paid for ends the pass instead of being skipped, which keeps
        // the order. With a burst of 4000 bytes and requests of 1500, two go at once and 1000
        // bytes remain; at 10000 bytes per second the third can follow 0.05 s later.
        if (!m_instantiateBucket.Take(cost, m_settings.instantiateBytesPerSecond, burst, now)) {
            break;
        }
        const std::uint32_t request = m_session->Instantiate(*next.request);
        // 0 means that the session did not take the request. No answer would ever arrive, so the
        // local object is removed instead of staying provisional for good.
        if (request == 0) {
            m_world.GetLog().Error("Instantiate '{}': the request could not be sent", next.resource);
            DestroyLocal(*view);
            m_instantiateQueue.pop_front();
            continue;
        }
        // The payload is no longer needed once it is sent. The entry moves to m_pending with its
        // view reference and deferred operations, under the id the server's answer will carry.
        next.request.reset();
        m_pending[request] = std::move(next);
        m_instantiateQueue.pop_front();
    }
    m_session->ReleaseSends();
}

bool NetworkClient::MayDestroy(const NetworkView& view) const {
    // Owner 0 is the room and not an actor. Without the first test it would match m_localActor
    // while that is 0, outside a room.
    const bool byOwner = view.OwnerActorNr() != 0 && view.OwnerActorNr() == m_localActor;
    const bool byMaster = IsMasterClient() && (view.IsRoomObject() || view.OwnerActorNr() == 0);
    return byOwner || byMaster;
}

bool NetworkClient::Destroy(engine::Object& object) {
    NetworkView* view = object.GetComponent<NetworkView>();
    if (view == nullptr) {
        m_world.GetLog().Warning("Destroy '{}': not a network object", object.Name());
        return false;
    }
    return Destroy(*view);
}

// Asks the server to destroy the object and removes the local copy without waiting for the answer.
// Views that belong to a scene are turned down, as are objects this client has no say over.
bool NetworkClient::Destroy(NetworkView& view) {
    if (!m_inRoom || !view.IsInstantiated()) {
        m_world.GetLog().Warning("Destroy '{}': not a network-instantiated object in this room",
                                 view.GetObject().Name());
        return false;
    }
    if (!MayDestroy(view)) {
        m_world.GetLog().Warning("Destroy '{}' (view {}): only its owner, or the master for room objects",
                                 view.GetObject().Name(), view.ViewId());
        return false;
    }
    // Comes before DestroyLocal, while the view can still be matched to its request. For a request
    // already sent, the destroy is stored and goes out with the server's answer. For one still in
    // the queue, DrainInstantiations drops request and destroy together, so the server hears of
    // neither.
    WithViewId(view, [this](std::uint32_t viewId) {
        if (m_session) {
            m_session->Destroy(viewId);
        }
    });
    DestroyLocal(view);
    return true;
}

// Removes this client's copy without telling the server. Unregistering comes first, so events
// dispatched from here on no longer find the view.
void NetworkClient::DestroyLocal(NetworkView& view) {
    UnregisterView(view);
    m_world.Destroy(view.GetObject());
}

int NetworkClient::DestroyPlayerObjects(std::int32_t actorNumber) {
    if (!IsMasterClient()) {
        m_world.GetLog().Warning("DestroyPlayerObjects: master client only");
        return 0;
    }
    int destroyed = 0;
    for (NetworkView* view : Views()) {
        // Matches objects the actor created as well as those he owns now, so one he made and gave
        // away is looked at too. MayDestroy then decides whether the master may remove it.
        if (!view->IsInstantiated() ||
            (view->CreatorActorNr() != actorNumber && view->OwnerActorNr() != actorNumber)) {
            continue;
        }
        if (MayDestroy(*view)) {
            Destroy(*view);
            // Counts the objects destroyed, not the ones matched: with three matches of which one
            // belongs to another player, the result is 2 and a warning names the third.
            ++destroyed;
        } else {
            m_world.GetLog().Warning(
                "DestroyPlayerObjects: view {} is owned by actor {}; the server keeps it", view->ViewId(),
                view->OwnerActorNr());
        }
    }
    return destroyed;
}

}  // namespace net
