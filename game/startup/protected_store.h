// protected_store.h -- the world's protected preference store, kept in its profile folder.
#pragma once

#include <string>

#include "kits/anticheat/protected_prefs.h"

namespace engine {
class World;
}

namespace game {

/// The world's service, opened on first use in world.ProfileDirectory(); any game code may also look it up
/// as world.GetService<anticheat::ProtectedPrefs>(). A damaged store is reported to the log once.
anticheat::ProtectedPrefs& GetProtectedPrefs(engine::World& world);

/// A random identity of this profile, created on the first call and kept from then on.
std::string DeviceIdentity(engine::World& world);

}  // namespace game
