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
    // Each player tells a newcomer his own rights, once.
    client.RegisterRpcPolicy({.method = "AddPlayerRPC",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetPlayer,
                              .perSecond = 8,
                              .burst = 16});
    // Moderation is the master's: to everyone on a change, to a newcomer for each right taken away.
    for (const char* method : {"InventoryAccessRPC", "ChatAccessRPC", "DestroyAccessRPC"}) {
        client.RegisterRpcPolicy(
            {.method = method,
             .senders = net::RpcSenders::Master,
             .targets = static_cast<std::uint8_t>(net::RpcTargetOthers | net::RpcTargetPlayer),
             .perSecond = 30,
             .burst = 90});
    }
    client.RegisterRpcPolicy({.method = "KickRPC",
                              .senders = net::RpcSenders::Master,
                              .targets = net::RpcTargetPlayer,
                              .perSecond = 4,
                              .burst = 8});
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
