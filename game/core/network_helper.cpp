// network_helper.cpp -- lookups of the network helper base.
#include "game/core/network_helper.h"

#include "engine/core/world.h"

namespace game {

// Gives room controllers short lookups that forward to the network client, the scene or the
// component's own transform. View lookups go through FindPlayerView, which filters the id before
// asking the client. The audio source and the tagged controller objects are held in refs that are
// filled on first use and searched for again while they are empty. Results returned as pointers
// can be null, so callers have to check them.
engine::Object* NetworkHelper::FindPlayerRoot(std::int32_t viewId) const {
    net::NetworkView* view = FindPlayerView(viewId);
    return view != nullptr ? &view->GetObject() : nullptr;
}

net::NetworkView* NetworkHelper::FindPlayerView(std::int32_t viewId) const {
    // The check comes before the unsigned cast, since -1 would otherwise become 4294967295 and be
    // looked up as a real id.
    if (viewId <= 0) {
        return nullptr;
    }
    return Network().FindView(static_cast<std::uint32_t>(viewId));
}

engine::Transform& NetworkHelper::Root() const {
    return GetTransform().Root();
}

engine::Transform* NetworkHelper::Parent() const {
    return GetTransform().Parent();
}

engine::AudioSource* NetworkHelper::Source() {
    // A failed lookup is not remembered: without an audio source the search runs again on the next
    // call, so a source added later is still found.
    if (!_source) {
        _source = GetComponent<engine::AudioSource>();
    }
    return _source.Get();
}

bool NetworkHelper::isMine() const {
    const net::NetworkView* view = View();
    if (view == nullptr) {
        return false;
    }
    // IsMine already covers the owner, and the master for room objects and for owners who have left.
    return view->IsMine();
}

bool NetworkHelper::isConnected() const {
    return Network().IsConnected();
}

engine::Object* NetworkHelper::FindNetworkPlayer(const net::RoomPlayer& player) const {
    return GetWorld().Find(player.nickname);
}

std::string NetworkHelper::LocalName() const {
    const net::NetworkClient& network = Network();
    if (network.IsConnected()) {
        // A connected client may still have no local player, and that case falls through to "None"
        // as well.
        if (const net::RoomPlayer* local = network.LocalPlayer()) {
            return local->nickname;
        }
    }
    return "None";
}

std::vector<net::RoomPlayer> NetworkHelper::AllPlayerList() const {
    return Network().Players();
}

bool NetworkHelper::IsMaster() const {
    return Network().IsMasterClient();
}

void NetworkHelper::NetworkDestroy(engine::Object& object) const {
    Network().Destroy(object);
}

engine::Object* NetworkHelper::LobbyManager() {
    if (!_lobbyManager) {
        _lobbyManager = GetWorld().FindWithTag("GameController");
    }
    return _lobbyManager.Get();
}

engine::Object* NetworkHelper::GameManager() {
    if (!_gameController) {
        _gameController = GetWorld().FindWithTag("GameController");
    }
    return _gameController.Get();
}

}  // namespace game
