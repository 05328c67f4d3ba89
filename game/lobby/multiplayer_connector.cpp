// multiplayer_connector.cpp -- the room lifecycle from the connection's side.
#include "game/lobby/multiplayer_connector.h"

#include "engine/core/world.h"
#include "game/core/room_property.h"

namespace game {

namespace {

// Follows a client through connecting, joining a room, loading its map and going back to scene 0.
// One connector per world, kept in the world's class state, receives the network callbacks. When a
// room is joined, only the master loads a scene, using the map id in the room's properties; the
// others rely on the scene synchronisation that both Connect overloads switch on. Leaving returns
// to scene 0, after a short wait if the place was lost. Each scene load ends with messages running
// and time at normal speed.
constexpr const char* ConnectorName = "MultiplayerConnector";

struct ConnectorState {
    engine::Ref<MultiplayerConnector> instance;
    std::optional<net::TypedLobby> m_Lobby;
};

}  // namespace

// Looks in three places, cheapest first: the remembered reference, an object with the connector's
// name, then a new object. An object found by name may lack the component, so that is checked
// separately and added if needed.
MultiplayerConnector& MultiplayerConnector::Instance(engine::World& world) {
    ConnectorState& state = world.ClassState<ConnectorState>();
    if (MultiplayerConnector* existing = state.instance.Get()) {
        return *existing;
    }
    engine::Object* object = world.FindByPath(ConnectorName);
    if (object == nullptr) {
        object = &world.CreateObject(ConnectorName);
    }
    MultiplayerConnector* connector = object->GetComponent<MultiplayerConnector>();
    if (connector == nullptr) {
        connector = &object->AddComponent<MultiplayerConnector>();
    }
    // Persistent at once, not only from its first frame: a scene load in the frame it was made would end it.
    object->MarkPersistent();
    state.instance = connector;
    return *connector;
}

const net::TypedLobby& MultiplayerConnector::Lobby(engine::World& world) {
    ConnectorState& state = world.ClassState<ConnectorState>();
    if (!state.m_Lobby) {
        state.m_Lobby = net::TypedLobby{LobbyName, net::LobbyType::Default};
    }
    return *state.m_Lobby;
}

void MultiplayerConnector::OnStart() {
    GetObject().MarkPersistent();
    // The handler holds a Ref instead of the bare pointer, so an event that arrives once the
    // component is gone finds null and does nothing.
    const engine::Ref<MultiplayerConnector> self(this);
    m_sceneLoaded = GetWorld().Scenes().SceneLoaded().Subscribe([self](int index, const std::string& name) {
        if (MultiplayerConnector* connector = self.Get()) {
            connector->OnSceneLoaded(index, name);
        }
    });
}

void MultiplayerConnector::OnDestroy() {
    // Empty when OnStart never ran, in which case there is nothing to unsubscribe.
    if (m_sceneLoaded) {
        GetWorld().Scenes().SceneLoaded().Unsubscribe(*m_sceneLoaded);
        m_sceneLoaded.reset();
    }
}

void MultiplayerConnector::Connect() {
    net::NetworkClient& network = Network();
    if (network.IsConnected()) {
        return;
    }
    // Set before the connection begins, because OnJoinedRoom loads nothing for clients that are
    // not master.
    network.SetAutomaticallySyncScene(true);
    GetWorld().GetLog().Info("ConnectUsingSettings");
    network.ConnectUsingSettings();
}

void MultiplayerConnector::Connect(std::string_view region) {
    net::NetworkClient& network = Network();
    if (network.IsConnected()) {
        return;
    }
    network.SetAutomaticallySyncScene(true);
    GetWorld().GetLog().Info("ConnectToRegion {}", region);
    network.ConnectToRegion(region);
}

void MultiplayerConnector::Disconnect() {
    net::NetworkClient& network = Network();
    if (network.IsConnected()) {
        network.Disconnect();
    }
}

std::int32_t MultiplayerConnector::GetCurrentMap() const {
    engine::Log& log = GetWorld().GetLog();
    const net::CurrentRoom* room = Network().Room();
    if (room == nullptr) {
        log.Error("Can't get current map if player hasn't joined a room yet.");
        return -1;
    }
    if (room->customProperties.Empty()) {
        log.Error("Current room doesn't have custom properties. Can't find current map.");
        return -1;
    }
    const net::Value* value = room->customProperties.Find(RoomProperty::MapIndex);
    const std::int32_t* map = value != nullptr ? value->As<std::int32_t>() : nullptr;
    if (map == nullptr) {
        // A value of another type counts as missing: readers never convert.
        log.Error("Couldn't find map index in room properties.");
        return -1;
    }
    // Scene 0 is where leaving a room leads, so it can't be a map: a stored 0 or -2 gives -1, a
    // stored 3 gives 3.
    return *map <= 0 ? -1 : *map;
}

void MultiplayerConnector::OnJoinedRoom() {
    net::NetworkClient& network = Network();
    engine::World& world = GetWorld();
    if (!network.IsMasterClient()) {
        // Scene synchronisation brings the master's map.
        world.GetLog().Info("OnJoinedRoom. LoadedLevel: {}", world.Scenes().ActiveSceneName());
        return;
    }
    const std::int32_t map = GetCurrentMap();
    if (map == -1) {
        network.LeaveRoom(true);
        return;
    }
    if (!world.Scenes().HasScene(map)) {
        // An id past the built maps would leave the room with no scene at all.
        world.GetLog().Error("Map {} has no scene. Leaving the room.", map);
        network.LeaveRoom(true);
        return;
    }
    world.GetLog().Info("OnJoinedRoom. Loading map: {}", network.Room()->name);
    network.LoadLevel(map);
}

void MultiplayerConnector::OnLeftRoom() {
    GetWorld().GetLog().Info("OnLeftRoom");
    // OnRoomPlaceLost has to come before this callback to have an effect. The flag is cleared here
    // so that the next ordinary leave goes to the menu at once.
    if (m_placeLost) {
        // Out of the room without asking: the player reads why before the map goes.
        m_placeLost = false;
        StartRoutine(MenuAfterNotice());
        return;
    }
    GetWorld().Scenes().LoadScene(0);
}

engine::Routine MultiplayerConnector::MenuAfterNotice() {
    co_await engine::WaitSeconds(PlaceLostNoticeSeconds);
    // The player may have entered a room again during the wait; loading scene 0 then would pull
    // them out of it.
    if (!Network().InRoom()) {
        GetWorld().Scenes().LoadScene(0);
    }
}

void MultiplayerConnector::OnDisconnected(net::DisconnectReason cause) {
    GetWorld().GetLog().Warning("OnDisconnected: {}", net::ToString(cause));
}

void MultiplayerConnector::OnCreatedRoom() {
    GetWorld().GetLog().Info("OnCreatedRoom");
}

void MultiplayerConnector::OnSceneLoaded(int /*buildIndex*/, const std::string& name) {
    GetWorld().GetLog().Info("OnLevelWasLoaded: {}", name);
    Network().SetMessageQueueRunning(true);
    // Time scale belongs to the world, not the scene, so a slowed or paused game would otherwise
    // carry over into the next scene.
    GetWorld().GetTime().SetTimeScale(1.0f);
}

}  // namespace game
