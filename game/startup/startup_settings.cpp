// startup_settings.cpp -- the per-world start-up values.
#include "game/startup/startup_settings.h"

#include "engine/core/world.h"

namespace game {

// Keeps one StartupSettings per world in its class state and builds the store page address from
// its prefix and the application's identifier.
StartupSettings& GetStartupSettings(engine::World& world) {
    return world.ClassState<StartupSettings>();
}

std::string StorePageAddress(engine::World& world) {
    return GetStartupSettings(world).storeAddressPrefix + world.App().identifier;
}

}  // namespace game
