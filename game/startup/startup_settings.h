// startup_settings.h -- per-world values the start-up and menu code reads: build version, addresses, ids.
#pragma once

#include <string>

namespace engine {
class World;
}

namespace game {

/// world.ClassState<StartupSettings>(); the composition root fills it before the menu scene loads.
struct StartupSettings {
    /// This build's number, compared with the backend's title data "version".
    int version = 1;
    /// The backend's title id sent with the device sign-in.
    std::string titleId = "kestrune";
    /// The multiplayer service's application id, sent when asking for its token.
    std::string multiplayerAppId = "kestrune-rooms";
    /// Store page of an application: this prefix followed by the application identifier.
    std::string storeAddressPrefix = "https://store.kestrune.net/app/";
    std::string communityAddress = "https://community.kestrune.net/";
    std::string communityAddressRu = "https://community.kestrune.net/ru/";
    /// Real seconds between multiplayer token refreshes; below the backend's token lifetime.
    double tokenRefreshSeconds = 1800.0;
    /// Folder that holds the translation file.
    std::string dataFolder = "content";
};

StartupSettings& GetStartupSettings(engine::World& world);

/// The application's store page for this world's application identifier.
std::string StorePageAddress(engine::World& world);

}  // namespace game
