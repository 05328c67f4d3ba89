// protected_store.h -- the world's protected preference store, kept in its profile folder, and the device
// identity it holds.
#pragma once

#include <optional>
#include <string>

#include "kits/anticheat/protected_prefs.h"

namespace engine {
class World;
}

namespace game {

/// The world's service, opened on first use in world.ProfileDirectory(); any game code may also look it up
/// as world.GetService<anticheat::ProtectedPrefs>(). A damaged store is reported to the log once.
anticheat::ProtectedPrefs& GetProtectedPrefs(engine::World& world);

/// The second copy of the device identity, an owner-only file beside the store.
inline constexpr const char* DeviceIdBackupFile = "device.id";

inline constexpr const char* StoreDamagedTitle = "Saved data damaged";
inline constexpr const char* StoreDamagedIdentityKept =
    "Some saved settings were damaged and have been reset. Your account is not affected.";
inline constexpr const char* StoreDamagedIdentityRestored =
    "Your saved settings were damaged and have been set aside. Your account was recovered from its backup "
    "copy.";
inline constexpr const char* StoreDamagedIdentityLost =
    "Your saved settings were damaged and your account could not be recovered. A new account has been "
    "created for this device.";

/// A random identity of this profile, created on the first call and kept from then on, in the store and in
/// the backup file. A copy lost from the store is restored from the backup. When the store was damaged
/// the player is told once per world (the world's message box; the log when it has none), and whether the
/// account was kept, recovered, or had to be replaced.
std::string DeviceIdentity(engine::World& world);

/// The player-facing text for the store's damage, if it was damaged; none otherwise. DeviceIdentity shows it.
std::optional<std::string> StoreDamageNotice(engine::World& world);

}  // namespace game
