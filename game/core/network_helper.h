// network_helper.h -- base component of the room's controllers: small lookups over the network client and
// the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/handle.h"
#include "net/client/network_callbacks.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"

namespace game {

class NetworkHelper : public net::NetworkCallbacks {
public:
    /// The object that carries the network view with that id; null if there is none.
    engine::Object* FindPlayerRoot(std::int32_t viewId) const;
    net::NetworkView* FindPlayerView(std::int32_t viewId) const;
    engine::Transform& Root() const;
    /// Null for a root object.
    engine::Transform* Parent() const;
    /// The audio source on this object, looked up once.
    engine::AudioSource* Source();
    /// This client controls this object's view: it owns it, or its owner is gone and this client is master.
    bool isMine() const;
    /// Connected to the service; offline mode counts as connected.
    bool isConnected() const;
    /// The scene object named after that player (characters carry their owner's nickname).
    engine::Object* FindNetworkPlayer(const net::RoomPlayer& player) const;
    /// The local nickname while connected with a local player, else "None".
    std::string LocalName() const;
    std::vector<net::RoomPlayer> AllPlayerList() const;
    bool IsMaster() const;
    void NetworkDestroy(engine::Object& object) const;
    /// The object tagged "GameController", found once and cached.
    engine::Object* LobbyManager();
    engine::Object* GameManager();

protected:
    net::NetworkClient& Network() const { return net::GetNetwork(GetWorld()); }

private:
    engine::Ref<engine::AudioSource> _source;
    engine::ObjectRef _lobbyManager;
    engine::ObjectRef _gameController;
};

}  // namespace game
