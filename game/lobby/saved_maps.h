// saved_maps.h -- what the room creation and single-player screens read of the saved-map store.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kits/anticheat/protected_prefs.h"

namespace engine {
class World;
}

namespace game {

/// The world's protected preference store (opened in the profile folder on first use).
anticheat::ProtectedPrefs& ProtectedStore(engine::World& world);

/// "SAVEDMAPS" split at "/": the saved names followed by one empty piece; empty when nothing is saved.
std::vector<std::string> SavedMapPieces(const anticheat::ProtectedPrefs& store);
/// The catalogue element index a saved map was made on ("SAVEDMAPLOC" + name, default 0).
int SavedMapLocation(const anticheat::ProtectedPrefs& store, const std::string& name);
std::string SavedMapDate(const anticheat::ProtectedPrefs& store, const std::string& name);

constexpr const char* LoadMapKey = "LoadMap";

/// Locale-independent case mapping of UTF-8 text (map titles are shown upper-cased; search ignores case).
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

}  // namespace game
