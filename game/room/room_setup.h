// room_setup.h -- what a world needs before it creates or joins rooms: the character template and the
// server-enforced policies of the room's RPCs.
#pragma once

namespace engine {
class World;
}

namespace net {
class NetworkClient;
}

namespace game {

/// Chat lines (and every other log line a client sends) per second per player the server lets through.
constexpr int ChatLinesPerSecond = 2;

/// Declares the room's RPC policies: log lines at ChatLinesPerSecond, the anti-cheat report to the master
/// only, the rights reports to one player, the moderation RPCs from the master only.
void RegisterRoomRpcPolicies(net::NetworkClient& client);

/// Registers the "Character" template and the room's RPC policies.
void RegisterRoom(engine::World& world);

}  // namespace game
