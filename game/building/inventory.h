// inventory.h -- the in-room inventory: a category bar, a subcategory bar (the skins) and a grid of item
// slots; locked items are listed but cannot be picked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace engine {
class World;
class Object;
class Transform;
namespace ui {
class Button;
class Image;
class RectTransform;
class ScrollRect;
}  // namespace ui
}  // namespace engine

namespace game {

struct ItemData;
struct ItemCategory;
class ItemsManager;

/// The translation keys of an item's and a category's name: "item." + item name, "category." + category name.
std::string ItemCaptionKey(const ItemData& item);
std::string CategoryCaptionKey(const ItemCategory& category);
/// The names a player reads, in his language: the translation, else the display name with its words spaced
/// ("WallDoor" reads "Wall Door").
std::string ItemTitle(engine::World& world, const ItemData& item);
std::string CategoryTitle(engine::World& world, const ItemCategory& category);
/// What a locked slot shows under its lock: the price and its sign ("800$", "20ſ"); empty without a price.
std::string SlotPriceText(const ItemData& item);

/// One slot of the grid.
class ItemSlot : public engine::Component {
public:
    const ItemData* itemData = nullptr;
    engine::Ref<engine::ui::Image> m_IconHolder;
    engine::ObjectRef iconLocked;
    engine::Ref<engine::ui::Button> m_Button;
    engine::Ref<ItemsManager> itemsManager;

    /// Owned items are stored with their manager; others lock the slot, and the lock shows the price. The
    /// icon and the item's name ("Name") show either way.
    void ShowItem(const ItemData& item, ItemsManager& manager);
    /// The slot button's handler: hands the item to the manager's preview when the slot holds one.
    void SelectItemAction();
};

class ItemsList : public engine::Component {
public:
    /// Columns of the grid; the grid's height rule assumes them.
    static constexpr int Columns = 6;
    static constexpr float RowHeight = 78.0f;

    engine::Ref<ItemsManager> itemsManager;
    engine::Ref<engine::ui::ScrollRect> itemsScrollRect;
    engine::Ref<engine::ui::RectTransform> slotsParent;
    /// Builds one slot under the given parent (the slot template).
    std::function<ItemSlot&(engine::Object& parent)> slotTemplate;
    engine::ObjectRef categoriesParent;
    engine::ObjectRef subcategoriesParent;
    int prevCatButtonIndex = 0;
    int prevSubButtonIndex = 0;
    std::vector<engine::Ref<engine::ui::Button>> categoryButtons;
    std::vector<engine::Ref<engine::ui::Button>> subcategoryButtons;

    /// Fills the grid with category id; an id outside the catalogue shows an empty grid.
    void DisplayCategory(int id);
    void DisablePrevCatButton(int id);
    void DisablePrevSubButton(int id);
    /// Runs the button's click handlers as if it had been pressed.
    void ShowSubcategory(engine::ui::Button& button);

    /// The grid height for n items: whole rows of Columns.
    static float GridHeight(int n);

protected:
    void OnStart() override;
};

}  // namespace game
