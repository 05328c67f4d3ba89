// saved_maps.cpp -- reading the saved-map keys.
#include "game/lobby/saved_maps.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "engine/core/world.h"

namespace game {

// Reads the saved-map keys from one preference store that the world holds as a service, so callers
// sharing a world share the same data. SAVEDMAPS yields the names, and a name is then appended to
// a key prefix to find that map's location or date. The two case mappers do not touch the store.
anticheat::ProtectedPrefs& ProtectedStore(engine::World& world) {
    if (auto* store = world.GetService<anticheat::ProtectedPrefs>()) {
        return *store;
    }
    return world.SetService(std::make_unique<anticheat::ProtectedPrefs>(world.ProfileDirectory()));
}

std::vector<std::string> SavedMapPieces(const anticheat::ProtectedPrefs& store) {
    const std::string all = store.GetString("SAVEDMAPS");
    std::vector<std::string> pieces;
    // Without this return an empty value would still produce one empty piece, and callers test the
    // vector for emptiness.
    if (all.empty()) {
        return pieces;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = all.find('/', start);
        if (slash == std::string::npos) {
            // The tail is kept even when empty: "A/B/" gives "A", "B" and "", so a caller that
            // wants names must stop one piece early.
            pieces.push_back(all.substr(start));
            break;
        }
        pieces.push_back(all.substr(start, slash - start));
        start = slash + 1;
    }
    return pieces;
}

int SavedMapLocation(const anticheat::ProtectedPrefs& store, const std::string& name) {
    return store.GetInt("SAVEDMAPLOC" + name, 0);
}

std::string SavedMapDate(const anticheat::ProtectedPrefs& store, const std::string& name) {
    return store.GetString("SAVEDMAPDATE" + name, "");
}

std::string UpperCase(std::string_view text) {
    std::string out;
    // Full Unicode mapping can change the length, as "ß" becomes "SS", so the result goes into a
    // new string.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string LowerCase(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace game
