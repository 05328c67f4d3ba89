// item_database.cpp -- checked look-ups into the catalogue, and the shipped catalogue per world.
#include "game/building/item_database.h"

#include "engine/core/world.h"
#include "game/building/item_catalogue.h"

namespace game {

PriceCurrency ShopData::Currency() const {
    // Dollars are tested first, so an item priced at 500 dollars and 20 gems sells for dollars.
    if (Dollars() > 0) {
        return PriceCurrency::Dollars;
    }
    if (Gems() > 0) {
        return PriceCurrency::Gems;
    }
    return PriceCurrency::None;
}

const PieceOffsetData* SocketData::OffsetFor(std::string_view pieceName) const {
    // The returned pointer refers into m_PieceOffsets and dangles once that vector is changed or
    // destroyed.
    for (const PieceOffsetData& offset : m_PieceOffsets) {
        if (offset.m_PieceName == pieceName) {
            return &offset;
        }
    }
    return nullptr;
}

std::pair<engine::Vec3, engine::Vec3> OrientedBox::Aabb() const {
    // The columns of m are the box's turned axes. Taking their absolute values keeps opposite
    // signs from cancelling in the sum: half extents (2, 1, 0.5) turned 90 degrees about y give a
    // reach of (0.5, 1, 2).
    const glm::mat3 m = glm::mat3_cast(rotation);
    // Each world axis reaches as far as the box's turned axes add up along it.
    const engine::Vec3 reach =
        glm::abs(m[0]) * halfExtents.x + glm::abs(m[1]) * halfExtents.y + glm::abs(m[2]) * halfExtents.z;
    return {center - reach, center + reach};
}

OrientedBox Footprint(const LocalBox& box, engine::Vec3 position, engine::Quat rotation, engine::Vec3 scale) {
    // A mirrored piece has a negative scale, which must move the centre but not turn the extents
    // negative. With x scale -2, a box centre of 1 and half extent of 3 become -2 and 6.
    const engine::Vec3 s = glm::abs(scale);
    return {position + rotation * (box.center * scale), box.halfExtents * s, rotation};
}

PiecePose SocketData::WorldPose(const PiecePose& piece) const {
    return {piece.position + piece.rotation * m_LocalPosition,
            piece.rotation * engine::math::Euler(m_LocalEuler)};
}

std::optional<PiecePose> SocketData::SnapPose(const PiecePose& piece, std::string_view pieceName) const {
    const PieceOffsetData* offset = OffsetFor(pieceName);
    if (offset == nullptr) {
        return std::nullopt;
    }
    // Poses chain from piece to socket to snapped piece. Without any rotation, a piece at (10, 0,
    // 0), a socket at (0, 3, 0) and an offset of (0, 1, 0) put the new piece at (10, 4, 0).
    const PiecePose socket = WorldPose(piece);
    return PiecePose{socket.position + socket.rotation * offset->m_PositionOffset,
                     socket.rotation * offset->RotationOffset()};
}

const ItemCategory* ItemDatabase::FindCategory(std::int64_t category) const {
    // The range is checked in 64 bits before any cast, so 4294967296 is rejected instead of
    // wrapping to category 0.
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
    // Refused items stay in the vector, so the positions of later items do not shift.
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

const ItemData* ItemDatabase::FindPlaceable(std::int64_t category, std::int64_t item) const {
    // The skin category is ruled out before the look-up, so even a skin flagged placeable yields
    // null.
    const ItemData* data = category == SkinCategory ? nullptr : Find(category, item);
    return data != nullptr && data->IsPlaceable() ? data : nullptr;
}

std::int32_t ItemDatabase::SkinOrDefault(std::int64_t skin) const {
    // Narrowing is harmless here because only a number that passed the range check reaches the
    // cast.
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
    // The loader returns an empty database on failure, not null, so a failed load is also kept and
    // not retried.
    if (!state.database) {
        state.database = LoadCatalogue(BuiltInCatalogueJson(), &world.GetLog()).database;
    }
    return state.database;
}

}  // namespace game
