// item_catalogue.h -- reading the item catalogue from JSON and checking it; broken entries are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/building/item_database.h"

namespace engine {
class Log;
class TemplateRegistry;
}  // namespace engine

namespace game {

/// Why a catalogue entry was refused.
enum class CatalogueFault {
    Syntax,           // the file is not JSON, or not a catalogue
    BadField,         // a field is missing or of the wrong type or range
    IdMismatch,       // m_Id or m_Category differs from the entry's position
    BadName,          // empty, too long, not printable, or holds "-" or "/"
    DuplicateName,    // a second item with the same resource name
    DuplicateMarker,  // a second item with the same ownership marker
    ReservedMarker,   // the ownership marker equals a reserved preference key
    NegativePrice,
    BadBounds,  // not finite, not positive, or a model part sticks out of them
    BadSocket,  // radius, position or offsets unusable, or an offset names an unknown piece kind
    BadMass,    // a prop or vehicle without a positive finite mass
    BadModel,   // a placeable item without parts, or a part with an unusable size
    BadSkin,    // a skin without a look, placeable, or with unusable proportions
    NotRegistered,
};

std::string_view ToString(CatalogueFault fault);

struct CatalogueProblem {
    /// -1 when the whole file is at fault.
    int category = -1;
    /// -1 when the whole category is at fault.
    int item = -1;
    CatalogueFault fault = CatalogueFault::Syntax;
    std::string detail;

    std::string ToString() const;
};

/// Preference keys an ownership marker must never equal.
inline constexpr std::string_view ReservedPreferenceKeys[] = {"sel-skin"};

/// Longest category or item name, in bytes.
inline constexpr std::size_t MaxCatalogueNameLength = 32;

/// Every problem of the catalogue, in catalogue order. With templates, also every usable placeable item
/// whose resource name is not registered there.
std::vector<CatalogueProblem> CheckCatalogue(const ItemDatabase& db,
                                             const engine::TemplateRegistry* templates = nullptr);

/// Marks every entry named by a problem as refused (a category problem refuses all its items).
void RefuseEntries(ItemDatabase& db, const std::vector<CatalogueProblem>& problems);

struct CatalogueLoad {
    /// Never null; empty when the file could not be read at all.
    std::shared_ptr<ItemDatabase> database;
    std::vector<CatalogueProblem> problems;
};

/// Reads the catalogue JSON, checks it and refuses the broken entries; each problem is logged as a warning
/// when a log is given. Never throws.
CatalogueLoad LoadCatalogue(std::string_view json, engine::Log* log = nullptr);

/// The catalogue JSON built into the game (content/items/catalogue.json).
std::string_view BuiltInCatalogueJson();

}  // namespace game
