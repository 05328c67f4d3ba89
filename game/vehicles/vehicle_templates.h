// vehicle_templates.h -- the vehicle templates placed from the catalogue's vehicle items, and the room's
// vehicle RPC policies.
#pragma once

#include <functional>

#include "engine/math/math.h"
#include "game/vehicles/vehicle_inputs.h"

namespace engine {
class Object;
class World;
}  // namespace engine

namespace net {
class NetworkClient;
}

namespace game {

struct ItemData;

/// Declares the policies of the occupancy RPCs: InAndOutEvent from the vehicle's owner only, seat requests
/// to the master and grants from it, all rate-limited.
void RegisterVehicleRpcPolicies(net::NetworkClient& client);

/// Registers, for each vehicle item of the world's catalogue whose kind has a model here, a template under
/// the item's resource name (replacing the item's plain prop), and the RPC policies. Returns how many.
/// Call after the item catalogue is installed.
int RegisterVehicles(engine::World& world);

/// Whether this build has a model for that kind.
bool HasModel(VehicleType type);

/// Builds a complete vehicle of that kind outside the network (tests, galleries): body, model, seats,
/// trigger and occupancy components. Null for a kind without a model.
engine::Object* BuildVehicle(engine::World& world, VehicleType type, const ItemData* item);

}  // namespace game
