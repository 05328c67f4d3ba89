// item_icons.h -- small pictures of items for inventory slots and the shop, drawn from their parts.
#pragma once

#include <memory>
#include <string_view>

namespace engine {
class Texture;
class World;
}  // namespace engine

namespace game {

class ItemDatabase;
struct ItemData;

/// A square front view of the item (a skin's figure, or a placeable item's parts) fitted into pixels x
/// pixels, on a transparent background. Null for an item with nothing to draw.
std::shared_ptr<const engine::Texture> DrawItemIcon(const ItemData& item, int pixels = 64);

/// Makes every usable item's icon known to the world's UI under its icon name (uploaded when there is a
/// renderer with a GL context); returns how many.
int RegisterItemIcons(engine::World& world, const ItemDatabase& db);
/// The picture registered under that icon name, or null.
std::shared_ptr<const engine::Texture> FindItemIcon(engine::World& world, std::string_view iconName);

}  // namespace game
