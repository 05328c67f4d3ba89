// open_url.cpp -- opening addresses through the platform layer, or a world's own opener.
#include "game/startup/open_url.h"

#include "engine/platform/open_url.h"

namespace game {
namespace {

// Sends addresses to the system's browser or to a replacement opener kept in the world's class
// state. Both link components go through OpenAddress, which checks the address first, so a
// replacement receives only addresses that pass that check.
struct AddressOpener {
    std::function<bool(const std::string&)> open;
};

}  // namespace

void SetAddressOpener(engine::World& world, std::function<bool(const std::string&)> opener) {
    world.ClassState<AddressOpener>().open = std::move(opener);
}

bool OpenAddress(engine::World& world, const std::string& address) {
    if (!engine::IsOpenableUrl(address)) {
        world.GetLog().Warning("Refused to open an address that is not a web address");
        return false;
    }
    // Tested before the headless case, so a headless world with its own opener still uses it.
    if (const auto& opener = world.ClassState<AddressOpener>().open) {
        return opener(address);
    }
    if (world.Headless()) {
        world.GetLog().Info("Headless: not opening {}", address);
        return false;
    }
    return engine::OpenUrl(address);
}

void OpenURL::Open(const std::string& url) {
    OpenAddress(GetWorld(), url);
}

void URL::Open(const std::string& url) {
    OpenAddress(GetWorld(), url);
}

}  // namespace game
