// item_database.h -- the item catalogue as plain data: categories, items, prices, piece and skin
// descriptions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math/math.h"
#include "kits/anticheat/protected_value.h"

namespace engine {
class World;
}

namespace game {

/// Kind of space a piece needs in a socket; the values are not consecutive.
enum class BuildingSpace : std::int32_t {
    None = 0,
    Foundation = 1,
    Pillar = 2,
    Wall = 5,
    Floor = 10,
    Roof = 15,
    OuterStairs = 20,
    InnerStairs = 25,
    Door = 30,
    Window = 35,
};

/// How an item behaves once placed.
enum class PlacementKind {
    Piece,    // snaps to sockets, static
    Prop,     // placed freely, a rigid body that falls and rolls
    Vehicle,  // a rigid body until the vehicle models drive it
    Decor,    // placed freely, static
};

/// The vehicle kind; the same numbers as the vehicle occupancy's type.
enum class VehicleKind : std::int32_t { Car = 0, Moto = 1, Airplane = 2, Helicopter = 3 };

/// A box in the piece's local space.
struct LocalBox {
    engine::Vec3 center{0.0f};
    engine::Vec3 halfExtents{0.0f};
};

/// A box turned by rotation: the world footprint of a piece.
struct OrientedBox {
    engine::Vec3 center{0.0f};
    engine::Vec3 halfExtents{0.0f};
    engine::Quat rotation = engine::math::Identity;

    /// The world axis-aligned box around it, as min and max corners.
    std::pair<engine::Vec3, engine::Vec3> Aabb() const;
};

/// The footprint of a piece placed at position, rotation and scale: the box's centre turned and scaled, its
/// extents scaled, turned with the piece. (Leaving the extents unscaled and unturned would let a turned or
/// enlarged piece slip past collision and green-zone checks.)
OrientedBox Footprint(const LocalBox& box, engine::Vec3 position, engine::Quat rotation,
                      engine::Vec3 scale = engine::Vec3(1.0f));

struct PiecePose {
    engine::Vec3 position{0.0f};
    engine::Quat rotation = engine::math::Identity;
};

/// Where a snapped piece of one kind goes when it takes a socket.
struct PieceOffsetData {
    /// Kind name of the accepted piece (a PieceData::m_PieceName).
    std::string m_PieceName;
    /// Position of the snapped piece in the socket's local space.
    engine::Vec3 m_PositionOffset{1.0f};
    /// Rotation of the snapped piece relative to the socket, Euler degrees.
    engine::Vec3 m_RotationOffsetEuler{0.0f};

    engine::Quat RotationOffset() const { return engine::math::Euler(m_RotationOffsetEuler); }
};

/// A point of a piece at which other pieces snap.
struct SocketData {
    engine::Vec3 m_LocalPosition{0.0f};
    engine::Vec3 m_LocalEuler{0.0f};
    /// Radius of the socket's trigger sphere, metres.
    float m_Radius = 1.0f;
    /// One entry per accepted kind; the first entry for a kind wins.
    std::vector<PieceOffsetData> m_PieceOffsets;

    /// The first offset (list order) for that kind name, or null.
    const PieceOffsetData* OffsetFor(std::string_view pieceName) const;
    bool Accepts(std::string_view pieceName) const { return OffsetFor(pieceName) != nullptr; }
    /// The socket's world pose on a piece at that pose.
    PiecePose WorldPose(const PiecePose& piece) const;
    /// Where a piece of that kind goes when it snaps to this socket of a piece at that pose (the socket's
    /// position plus its rotation applied to the offset; the socket's rotation times the offset's); none when
    /// the socket does not take that kind.
    std::optional<PiecePose> SnapPose(const PiecePose& piece, std::string_view pieceName) const;
};

/// What a placeable item's piece knows before anything is built: kind name, footprint, corrections, sockets.
struct PieceData {
    std::string m_PieceName;
    /// Added to the position in ray and free placement.
    engine::Vec3 m_CorrectPosition{0.0f};
    /// Applied last to the rotation in ray and free placement.
    engine::Quat m_CorrectRotation = engine::math::Identity;
    engine::Vec3 m_RotationAxis{0.0f, 0.0f, 1.0f};
    /// Footprint of the piece, used by the collision checks.
    LocalBox m_Bounds;
    BuildingSpace m_NeededSpace = BuildingSpace::None;
    std::vector<BuildingSpace> m_SpacesToOccupy;
    bool m_RequiresSockets = false;
    /// Height band of free placement, metres; 0 follows the ground.
    float m_OutOfGroundHeight = 0.0f;
    bool m_AllowUnderTerrainMovement = false;
    bool m_EnableTP = false;
    LocalBox m_TPBox;
    std::vector<SocketData> m_PieceSockets;
};

enum class PartShape { Box, Cylinder, Sphere, Cone, Wedge };

/// One procedural mesh of an item's model. Cylinders and cones stand along y with diameter size.x and
/// height size.y; spheres have diameter size.x; a wedge is a prism whose triangle (base size.x along x, apex
/// size.y above its middle) runs size.z along z.
struct PartData {
    PartShape shape = PartShape::Box;
    engine::Vec3 size{1.0f};
    engine::Vec3 position{0.0f};
    engine::Vec3 euler{0.0f};
    engine::Color color;
    /// Has a collider; visual-only parts (a rotor disc, a flag cloth) do not.
    bool solid = true;
};

enum class HeadShape { Round, Square, Tall };

/// A character skin described for the procedural humanoid: colours and proportions.
struct SkinLook {
    engine::Color skin{0.87f, 0.72f, 0.6f, 1.0f};
    engine::Color hair{0.2f, 0.15f, 0.1f, 1.0f};
    engine::Color shirt{0.3f, 0.4f, 0.8f, 1.0f};
    engine::Color trousers{0.2f, 0.2f, 0.25f, 1.0f};
    engine::Color shoes{0.1f, 0.1f, 0.1f, 1.0f};
    /// Standing height, metres.
    float height = 1.8f;
    /// Width of shoulders and hips relative to an average figure.
    float build = 1.0f;
    HeadShape head = HeadShape::Round;
};

enum class PriceCurrency { None, Dollars, Gems };

/// Prices and shop model of an item; a price of 0 or less means no price in that currency.
struct ShopData {
    /// Template shown in the shop.
    std::string m_Object;
    anticheat::ProtectedInt m_Dollars{0};
    anticheat::ProtectedInt m_Gems{0};

    std::int32_t Dollars() const { return m_Dollars.Get(); }
    std::int32_t Gems() const { return m_Gems.Get(); }
    /// Dollars when there is a dollar price, otherwise gems when there is a gem price.
    PriceCurrency Currency() const;
};

/// One catalogue record. The item (c, i) is element i of category c, with m_Category = c and m_Id = i.
struct ItemData {
    std::string m_Name;
    std::string m_DisplayName;
    std::int32_t m_GlobalId = 0;
    std::int32_t m_Id = 0;
    std::int32_t m_Category = 0;
    /// Sprite name of the inventory slot.
    std::string m_Icon;
    /// Template of the character model (skins).
    std::string m_WorldObject;
    std::vector<std::string> m_Descriptions;
    std::int32_t m_StackSize = 1;
    std::vector<std::pair<std::string, std::string>> m_PropertyValues;
    anticheat::ProtectedBool m_IsDefault{false};
    anticheat::ProtectedBool m_IsPlaceable{false};
    /// Template of the preview copy (the resource name for placeable items).
    std::string m_PlaceableObject;
    ShopData m_ShopData;

    // What the templates are built from and the master checks requests against.
    PlacementKind m_Kind = PlacementKind::Decor;
    PieceData m_Piece;
    /// Rigid-body mass of props and vehicles, kg.
    float m_Mass = 0.0f;
    std::optional<VehicleKind> m_Vehicle;
    std::vector<PartData> m_Parts;
    std::optional<SkinLook> m_Skin;

    // Set by the loader.
    std::string m_ResourceName;     // category name + "/" + item name
    std::string m_OwnershipMarker;  // category name + "-" + item name
    /// Failed the catalogue check: keeps its position, but look-ups do not find it.
    bool m_Refused = false;

    const std::string& Name() const { return m_Name; }
    const std::string& DisplayName() const { return m_DisplayName; }
    std::int32_t Id() const { return m_Id; }
    std::int32_t Category() const { return m_Category; }
    const std::string& Icon() const { return m_Icon; }
    bool IsDefault() const { return m_IsDefault.Get(); }
    bool IsPlaceable() const { return m_IsPlaceable.Get(); }
    const ShopData& Shop() const { return m_ShopData; }
    const std::string& ResourceName() const { return m_ResourceName; }
    const std::string& OwnershipMarker() const { return m_OwnershipMarker; }
};

/// Kept for readers who know the record by its short name.
using Item = ItemData;

struct ItemCategory {
    std::string m_Name;
    std::vector<ItemData> m_Items;
    /// Failed the catalogue check as a whole: every item in it is refused too.
    bool m_Refused = false;

    const std::string& Name() const { return m_Name; }
    const std::vector<ItemData>& Items() const { return m_Items; }
};

/// The catalogue. Category 0 holds the skins; the others hold placeable items.
class ItemDatabase {
public:
    static constexpr std::int32_t SkinCategory = 0;

    std::vector<ItemCategory> m_Categories;

    const std::vector<ItemCategory>& Categories() const { return m_Categories; }
    int CategoryCount() const { return static_cast<int>(m_Categories.size()); }
    /// The category at that position, or null when out of range or refused. Safe for numbers from outside.
    const ItemCategory* FindCategory(std::int64_t category) const;
    /// The item (category, item), or null when either number is out of range or the entry was refused.
    /// Safe for numbers from outside.
    const ItemData* Find(std::int64_t category, std::int64_t item) const;
    /// The usable item with that resource name ("Buildings/Wall"), or null.
    const ItemData* FindByResourceName(std::string_view resourceName) const;
    /// The item when it exists and may be placed (never a skin), else null. What a master looks a creation
    /// request up with.
    const ItemData* FindPlaceable(std::int64_t category, std::int64_t item) const;
    const ItemData* FindSkin(std::int64_t skin) const { return Find(SkinCategory, skin); }
    /// The skin number itself when it names a usable skin, else 0.
    std::int32_t SkinOrDefault(std::int64_t skin) const;
    /// Usable placeable items, in catalogue order.
    std::vector<const ItemData*> PlaceableItems() const;

    /// The catalogue shipped with the game (content/items/catalogue.json), loaded and checked once per world;
    /// problems go to that world's log.
    static std::shared_ptr<const ItemDatabase> Of(engine::World& world);
};

}  // namespace game
