// protected_store.cpp -- opening the protected store per world, and the profile's device identity.
#include "game/startup/protected_store.h"

#include <cstdint>
#include <memory>
#include <random>

#include "engine/core/world.h"

namespace game {
namespace {

constexpr const char* DeviceIdKey = "DEVICE_ID";

}  // namespace

anticheat::ProtectedPrefs& GetProtectedPrefs(engine::World& world) {
    if (auto* prefs = world.GetService<anticheat::ProtectedPrefs>()) {
        return *prefs;
    }
    auto& prefs = world.SetService(std::make_unique<anticheat::ProtectedPrefs>(world.ProfileDirectory()));
    using Status = anticheat::PrefsLoadReport::Status;
    const auto& report = prefs.Report();
    switch (report.status) {
        case Status::EntriesDropped:
            world.GetLog().Warning("Protected store: {} entries failed their check and were dropped",
                                   report.droppedEntries);
            break;
        case Status::FileSetAside:
            world.GetLog().Warning("Protected store unreadable; set aside as {}",
                                   report.setAsidePath.string());
            break;
        case Status::NoKey:
            world.GetLog().Error("Protected store has no key file; values are kept in memory only");
            break;
        default:
            break;
    }
    return prefs;
}

std::string DeviceIdentity(engine::World& world) {
    auto& prefs = GetProtectedPrefs(world);
    std::string id = prefs.GetString(DeviceIdKey);
    if (!id.empty()) {
        return id;
    }
    // Drawn from the system, not the world's generator: seeded test worlds must not share an account.
    static constexpr char Hex[] = "0123456789abcdef";
    std::random_device device;
    id.reserve(32);
    for (int i = 0; i < 8; ++i) {
        std::uint32_t bits = device();
        for (int nibble = 0; nibble < 4; ++nibble, bits >>= 4) {
            id.push_back(Hex[bits & 0xF]);
        }
    }
    prefs.SetString(DeviceIdKey, id);
    prefs.Save();
    return id;
}

}  // namespace game
