// room_setup.cpp -- the room's template and RPC policies.
#include "game/room/room_setup.h"

#include "engine/core/world.h"
#include "game/room/character_template.h"
#include "net/client/network_client.h"

namespace game {

void RegisterRoomRpcPolicies(net::NetworkClient& client) {
    // A sender over the rate loses the extra lines at the server; a burst of 2 lets a line and the
    // respawn notice that follows it through.
    client.RegisterRpcPolicy({.method = "DisplayMessageRPC",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetAll,
                              .perSecond = ChatLinesPerSecond,
                              .burst = ChatLinesPerSecond});
    client.RegisterRpcPolicy({.method = "KickMeRPC",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetMaster,
                              .perSecond = 1,
                              .burst = 2});
}

void RegisterRoom(engine::World& world) {
    RegisterCharacterTemplate(world);
    RegisterRoomRpcPolicies(net::GetNetwork(world));
}

}  // namespace game
