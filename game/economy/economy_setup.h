// economy_setup.h -- what the game's composition root calls: the wallet labels, the shop and the adverts in
// the menu scene, the interstitial before joining or creating a room, and the income in map scenes.
#pragma once

namespace engine {
class World;
}

namespace game {

/// Installs the item catalogue's templates and adds, through the menu panel list, the "Economy" object
/// (wallet, rewarded video, interstitial), the wallet labels and the video button of the main menu, the
/// "ShopPanel" with its stage, and the non-personalised toggle of the settings. Call after RegisterLobby:
/// the lobby's join and create requests are wired to the interstitial once its panels exist. Map scenes get
/// the room's dollar label with the income.
void RegisterEconomy(engine::World& world);

}  // namespace game
