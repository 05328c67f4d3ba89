// network_callbacks.h -- base component of game code that reacts to connection, lobby and room events.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "net/client/network_types.h"

namespace net {

/// Receives the network client's callbacks while enabled, on the world's main loop (the Network phase),
/// in the order the components were enabled. A subclass that overrides OnEnable or OnDisable calls this
/// class's version too.
class NetworkCallbacks : public engine::Component {
public:
    /// The network view of this object (or of the nearest parent that has one); null when none.
    NetworkView* View() const;

    virtual void OnConnectedToMaster() {}
    virtual void OnJoinedLobby() {}
    /// The complete list of the lobby's visible rooms.
    virtual void OnRoomListUpdate(const std::vector<RoomListEntry>& /*rooms*/) {}
    virtual void OnCreatedRoom() {}
    virtual void OnCreateRoomFailed(ErrorCode /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinedRoom() {}
    virtual void OnJoinRoomFailed(ErrorCode /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinRandomFailed(ErrorCode /*code*/, const std::string& /*message*/) {}
    virtual void OnLeftRoom() {}
    virtual void OnDisconnected(DisconnectReason /*cause*/) {}
    /// The connection dropped in a room: the room and its objects stay while the client reconnects.
    /// OnConnectionResumed follows when it is back at the same actor; otherwise OnLeftRoom (the place was
    /// gone) or OnDisconnected (the server stayed out of reach).
    virtual void OnConnectionLost(DisconnectReason /*cause*/) {}
    virtual void OnConnectionResumed() {}
    /// Another player's connection dropped (away: his place is held, his objects frozen) or he is back.
    virtual void OnPlayerAway(const RoomPlayer& /*player*/, bool /*away*/) {}
    virtual void OnPlayerEnteredRoom(const RoomPlayer& /*player*/) {}
    /// The player as he was when he left.
    virtual void OnPlayerLeftRoom(const RoomPlayer& /*player*/) {}
    virtual void OnMasterClientSwitched(const RoomPlayer& /*newMaster*/) {}
    virtual void OnRoomPropertiesUpdate(const TextTable& /*changed*/) {}
    virtual void OnPlayerPropertiesUpdate(const RoomPlayer& /*player*/, const TextTable& /*changed*/) {}
    /// Another player asks for a view with the Request option that this client controls.
    virtual void OnOwnershipRequest(NetworkView& /*view*/, const RoomPlayer& /*requester*/) {}
    /// The server moved a view to a new owner (0: the room).
    virtual void OnOwnershipTransferred(NetworkView& /*view*/, std::int32_t /*previousOwner*/) {}
    /// The master took this client out of the room; OnLeftRoom follows, as for a leave. The reason is the
    /// master's text: show it as text.
    virtual void OnRemovedFromRoom(const std::string& /*reason*/) {}
    /// The server refused an object this client instantiated; its provisional copy is gone already.
    virtual void OnInstantiateRefused(const std::string& /*resource*/, InstantiateRefusal /*reason*/) {}
    /// The server dropped an RPC of this client that broke the method's policy (told once per method and
    /// reason).
    virtual void OnRpcRefused(const std::string& /*method*/, RpcRefusal /*reason*/) {}
    /// Back after a lost connection, but the room place was gone (held too long, the room closed, or the
    /// server restarted); OnLeftRoom follows.
    virtual void OnRoomPlaceLost() {}
    /// The server stops within secondsLeft (it is draining): rooms end then, new ones go elsewhere.
    virtual void OnServerDraining(std::uint32_t /*secondsLeft*/) {}

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace net
