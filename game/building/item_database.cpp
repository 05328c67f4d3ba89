// item_database.cpp -- checked look-ups into the catalogue, and the shipped catalogue per world.
#include "game/building/item_database.h"

#include "engine/core/world.h"
#include "game/building/item_catalogue.h"

namespace game {

PriceCurrency ShopData::Currency() const {
    if (Dollars() > 0) {
        return PriceCurrency::Dollars;
    }
    if (Gems() > 0) {
        return PriceCurrency::Gems;
    }
    return PriceCurrency::None;
}

const PieceOffsetData* SocketData::OffsetFor(std::string_view pieceName) const {
    for (const PieceOffsetData& offset : m_PieceOffsets) {
        if (offset.m_PieceName == pieceName) {
            return &offset;
        }
    }
    return nullptr;
}

const ItemCategory* ItemDatabase::FindCategory(std::int64_t category) const {
    if (category < 0 || category >= static_cast<std::int64_t>(m_Categories.size())) {
        return nullptr;
    }
    const ItemCategory& c = m_Categories[static_cast<std::size_t>(category)];
    return c.m_Refused ? nullptr : &c;
}

const ItemData* ItemDatabase::Find(std::int64_t category, std::int64_t item) const {
    const ItemCategory* c = FindCategory(category);
    if (c == nullptr || item < 0 || item >= static_cast<std::int64_t>(c->m_Items.size())) {
        return nullptr;
    }
    const ItemData& data = c->m_Items[static_cast<std::size_t>(item)];
    return data.m_Refused ? nullptr : &data;
}

const ItemData* ItemDatabase::FindByResourceName(std::string_view resourceName) const {
    const std::size_t slash = resourceName.find('/');
    if (slash == std::string_view::npos) {
        return nullptr;
    }
    const std::string_view categoryName = resourceName.substr(0, slash);
    const std::string_view itemName = resourceName.substr(slash + 1);
    for (const ItemCategory& c : m_Categories) {
        if (c.m_Refused || c.m_Name != categoryName) {
            continue;
        }
        for (const ItemData& item : c.m_Items) {
            if (!item.m_Refused && item.m_Name == itemName) {
                return &item;
            }
        }
    }
    return nullptr;
}

std::int32_t ItemDatabase::SkinOrDefault(std::int64_t skin) const {
    return FindSkin(skin) != nullptr ? static_cast<std::int32_t>(skin) : 0;
}

std::vector<const ItemData*> ItemDatabase::PlaceableItems() const {
    std::vector<const ItemData*> out;
    for (const ItemCategory& c : m_Categories) {
        if (c.m_Refused) {
            continue;
        }
        for (const ItemData& item : c.m_Items) {
            if (!item.m_Refused && item.IsPlaceable()) {
                out.push_back(&item);
            }
        }
    }
    return out;
}

namespace {
struct WorldCatalogue {
    std::shared_ptr<const ItemDatabase> database;
};
}  // namespace

std::shared_ptr<const ItemDatabase> ItemDatabase::Of(engine::World& world) {
    WorldCatalogue& state = world.ClassState<WorldCatalogue>();
    if (!state.database) {
        state.database = LoadCatalogue(BuiltInCatalogueJson(), &world.GetLog()).database;
    }
    return state.database;
}

}  // namespace game
