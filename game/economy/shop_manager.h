// shop_manager.h -- the shop panel: one catalogue category at a time in price order, a turning preview of the
// shown item, buying with dollars or gems, and choosing the character's skin; and the skin preview figure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/ui/graphics.h"

namespace game {

struct ItemData;
class ItemDatabase;
class MoneyManager;

inline constexpr const char* SelectedSkinKey = "sel-skin";
inline constexpr const char* DollarSign = "<color=#85BB65>$</color>";
inline constexpr const char* GemSign = "<color=#BC68E6>ſ</color>";

/// The shop's order of a category's items: every item with a dollar price by dollar price, then every other
/// item with a gem price by gem price; items with neither are left out, except default skins (owned from the
/// start), which come last so the first skin stays choosable again.
std::vector<const ItemData*> SortItemsByPrice(std::vector<const ItemData*> items);

/// The price text of an item that is for sale, sign included; empty when it has no price.
std::string PriceText(const ItemData& item);

/// "sel-skin" as a usable skin number: a stored value outside the catalogue's skins reads as 0.
std::int32_t SelectedSkin(engine::World& world, const ItemDatabase& db);

/// The skin preview figure outside rooms.
class BunkerManager : public engine::Component {
public:
    std::shared_ptr<const ItemDatabase> itemDatabase;
    /// The object the figure stands on.
    engine::ObjectRef spawn;
    engine::ObjectRef player;

    void ChangeSkin(std::int32_t id) { Spawn(id); }
    /// Replaces the figure with skin id's (0 for a number outside the catalogue).
    void Spawn(std::int32_t id);

protected:
    void OnStart() override;
};

class ShopManager : public engine::Component {
public:
    std::shared_ptr<const ItemDatabase> m_ItemDatabase;
    /// Parent object of the preview model.
    engine::ObjectRef itemSpawn;
    engine::ObjectRef selectedIcon;
    engine::ObjectRef buttonSelect;
    engine::Ref<engine::ui::Image> buttonBuy;
    engine::Ref<engine::ui::Text> priceText;
    /// The shown item's name, in the player's language; empty when the category has nothing to show.
    engine::Ref<engine::ui::Text> itemName;
    engine::Color dollarColor{0.10f, 0.27f, 0.14f, 1.0f};
    engine::Color gemColor{0.24f, 0.10f, 0.33f, 1.0f};
    engine::Ref<MoneyManager> moneyManager;
    engine::Ref<BunkerManager> bunkerManager;
    /// The camera of the preview's stage: on only while the shop is shown, so other panels draw without it.
    engine::ObjectRef stageCamera;
    /// Shown while there is an item: the next and previous buttons.
    std::vector<engine::ObjectRef> browseButtons;

    std::int32_t category = 0;
    std::int32_t selItem = 0;
    engine::ObjectRef clone;
    std::vector<const ItemData*> itemsList;

    void DisplayNextItem();
    void DisplayPrevItem();
    /// Switches to category id and shows its first item; an id outside the catalogue is ignored.
    void ChangeCategory(std::int32_t id);
    /// Buys the shown item when the wallet covers its price: the spend and the ownership marker are saved
    /// together, once.
    void BuyItem();
    /// Chooses the shown skin when it is owned (skin category only).
    void SelectItem();
    bool HasPurchased(const ItemData& item) const;
    bool Owned(const ItemData& item) const;

    void SetItemsList();
    void DisplayItem();
    /// The shown item, or null when the list is empty.
    const ItemData* ShownItem() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnAfterFrame() override;

private:
    void DestroyClone();
    void SetButtonsShown(bool shown);
};

}  // namespace game
