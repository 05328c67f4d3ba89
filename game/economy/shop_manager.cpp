// shop_manager.cpp -- the shop panel's browsing, buying and skin choice, and the skin preview figure.
#include "game/economy/shop_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/rigidbody.h"
#include "game/building/inventory.h"
#include "game/building/item_database.h"
#include "game/economy/money_manager.h"
#include "game/economy/wallet.h"
#include "game/startup/protected_store.h"

namespace game {
namespace {

// Runs the shop panel and the skin figure shown outside it. Enabling the shop, or changing
// category, rebuilds a price-ordered list of pointers into the catalogue, resets the index into it
// and redraws. DisplayItem is the one place that turns the current state into a preview model,
// price, buttons and icon, so buying, selecting and browsing all end by calling it. Ownership
// markers and the chosen skin live in the protected store, while payment goes through the money
// manager.
void Show(const engine::ObjectRef& ref, bool shown) {
    if (engine::Object* o = ref.Get()) {
        o->SetActive(shown);
    }
}

/// A preview must stand still: its bodies are held, whatever the template makes of them.
void HoldStill(engine::Object& object) {
    for (engine::Rigidbody* body : object.GetComponentsInChildren<engine::Rigidbody>(true)) {
        body->SetIsKinematic(true);
        body->SetUseGravity(false);
    }
}

/// A uniform scale that brings the item's parts to about the size of a standing figure.
float PreviewScale(const ItemData& item) {
    float extent = 0.0f;
    for (const PartData& part : item.m_Parts) {
        // Width and depth are doubled because they reach both ways from the item's origin; height
        // is not, as it is measured from the origin up. A cube of size 1 centred at height 1.5
        // gives far.y = 2 and far.x * 2 = 1, so the extent is 2.
        const engine::Vec3 far = glm::abs(part.position) + part.size * 0.5f;
        extent = std::max({extent, far.x * 2.0f, far.y, far.z * 2.0f});
    }
    // An extent of 2 gives 1.8 / 2 = 0.9. The clamp takes over for extents below 0.6 (scale 3) and
    // above 12 (scale 0.15); an item without parts keeps scale 1 instead of dividing by zero.
    return extent > 0.0f ? std::clamp(1.8f / extent, 0.15f, 3.0f) : 1.0f;
}

}  // namespace

std::vector<const ItemData*> SortItemsByPrice(std::vector<const ItemData*> items) {
    std::vector<const ItemData*> dollars;
    std::vector<const ItemData*> gems;
    std::vector<const ItemData*> freeSkins;
    for (const ItemData* item : items) {
        switch (item->Shop().Currency()) {
            case PriceCurrency::Dollars:
                dollars.push_back(item);
                break;
            case PriceCurrency::Gems:
                gems.push_back(item);
                break;
            case PriceCurrency::None:
                // Any other item without a price is dropped here, so an unowned item in the shop's
                // list has a currency.
                if (item->Category() == ItemDatabase::SkinCategory && item->IsDefault()) {
                    freeSkins.push_back(item);
                }
                break;
        }
    }
    // The stable sort keeps items of equal price in catalogue order, so browsing order does not
    // shift between rebuilds.
    std::stable_sort(dollars.begin(), dollars.end(), [](const ItemData* a, const ItemData* b) {
        return a->Shop().Dollars() < b->Shop().Dollars();
    });
    std::stable_sort(gems.begin(), gems.end(), [](const ItemData* a, const ItemData* b) {
        return a->Shop().Gems() < b->Shop().Gems();
    });
    dollars.insert(dollars.end(), gems.begin(), gems.end());
    dollars.insert(dollars.end(), freeSkins.begin(), freeSkins.end());
    return dollars;
}

std::string PriceText(const ItemData& item) {
    switch (item.Shop().Currency()) {
        case PriceCurrency::Dollars:
            return std::to_string(item.Shop().Dollars()) + DollarSign;
        case PriceCurrency::Gems:
            return std::to_string(item.Shop().Gems()) + GemSign;
        case PriceCurrency::None:
            break;
    }
    return {};
}

std::int32_t SelectedSkin(engine::World& world, const ItemDatabase& db) {
    // The stored number is checked against the catalogue on every read, so callers need not handle
    // a skin that does not exist.
    return db.SkinOrDefault(GetProtectedPrefs(world).GetInt(SelectedSkinKey, 0));
}

void BunkerManager::OnStart() {
    auto& store = GetProtectedPrefs(GetWorld());
    if (!store.HasKey(SelectedSkinKey)) {
        store.SetInt(SelectedSkinKey, 0);
        store.Save();
    }
    Spawn(store.GetInt(SelectedSkinKey, 0));
}

void BunkerManager::Spawn(std::int32_t id) {
    // The old figure goes first, even when no new one can be made, so a failed spawn leaves the
    // stand empty.
    if (engine::Object* old = player.Get()) {
        GetWorld().Destroy(*old);
        player = {};
    }
    engine::Object* spawnObject = spawn.Get();
    engine::Transform* parent = spawnObject != nullptr ? &spawnObject->GetTransform() : nullptr;
    const ItemData* skin = itemDatabase ? itemDatabase->FindSkin(itemDatabase->SkinOrDefault(id)) : nullptr;
    if (parent == nullptr || skin == nullptr) {
        return;
    }
    engine::Object* figure = GetWorld().Instantiate(skin->m_WorldObject);
    if (figure == nullptr) {
        GetWorld().GetLog().Warning("No figure template {}", skin->m_WorldObject);
        return;
    }
    figure->GetTransform().SetParent(parent, false);
    figure->GetTransform().SetLocalPosition(engine::Vec3(0.0f));
    figure->GetTransform().SetLocalRotation(engine::math::Identity);
    HoldStill(*figure);
    player = *figure;
}

bool ShopManager::HasPurchased(const ItemData& item) const {
    // Only the key's presence counts, not its value, which is why BuyItem undoes a purchase by
    // deleting the key. An item with an empty marker never counts as bought.
    return !item.OwnershipMarker().empty() && GetProtectedPrefs(GetWorld()).HasKey(item.OwnershipMarker());
}

bool ShopManager::Owned(const ItemData& item) const {
    return item.IsDefault() || HasPurchased(item);
}

const ItemData* ShopManager::ShownItem() const {
    // The bounds check also covers an empty list, where index 0 is already out of range.
    if (selItem < 0 || selItem >= static_cast<std::int32_t>(itemsList.size())) {
        return nullptr;
    }
    return itemsList[static_cast<std::size_t>(selItem)];
}

void ShopManager::OnEnable() {
    auto& store = GetProtectedPrefs(GetWorld());
    // The same default is written by BunkerManager::OnStart; whichever runs first creates the key,
    // and the other leaves it alone.
    if (!store.HasKey(SelectedSkinKey)) {
        store.SetInt(SelectedSkinKey, 0);
        store.Save();
    }
    Show(stageCamera, true);
    // The shop reopens on the first skin each time, whatever was shown before. The list must be
    // rebuilt before DisplayItem reads the index.
    category = ItemDatabase::SkinCategory;
    selItem = 0;
    SetItemsList();
    DisplayItem();
}

void ShopManager::OnDisable() {
    Show(stageCamera, false);
    DestroyClone();
}

void ShopManager::DestroyClone() {
    if (engine::Object* c = clone.Get()) {
        GetWorld().Destroy(*c);
    }
    clone = {};
}

void ShopManager::OnAfterFrame() {
    if (engine::Object* c = clone.Get()) {
        engine::Transform& t = c->GetTransform();
        const engine::Vec3 e = t.LocalEulerAngles();
        // Subtracting the horizontal drag turns the model about its vertical axis only; the other
        // two angles are written back as read.
        t.SetLocalEulerAngles({e.x, e.y - engine::GetInput(GetWorld()).GetAxis("Touch X"), e.z});
    }
}

void ShopManager::SetItemsList() {
    itemsList.clear();
    const ItemCategory* cat = m_ItemDatabase ? m_ItemDatabase->FindCategory(category) : nullptr;
    if (cat == nullptr) {
        return;
    }
    std::vector<const ItemData*> items;
    for (const ItemData& item : cat->Items()) {
        if (item.m_Refused) {
            continue;
        }
        // Default items are already owned, so outside the skin category there is nothing to sell.
        // Default skins stay listed because the player may want to switch back to one.
        if (category == ItemDatabase::SkinCategory || !item.IsDefault()) {
            // These are addresses inside the catalogue, not copies, so the list is valid only
            // while m_ItemDatabase keeps that catalogue alive.
            items.push_back(&item);
        }
    }
    itemsList = SortItemsByPrice(std::move(items));
}

void ShopManager::SetButtonsShown(bool shown) {
    for (const engine::ObjectRef& b : browseButtons) {
        Show(b, shown);
    }
}

void ShopManager::DisplayItem() {
    DestroyClone();
    engine::Object* spawnObject = itemSpawn.Get();
    engine::Transform* spawnAt = spawnObject != nullptr ? &spawnObject->GetTransform() : nullptr;
    if (spawnAt != nullptr) {
        // A previous item that was not a skin left the stand tilted by -15 degrees; without this
        // reset the next skin would lean.
        spawnAt->SetLocalEulerAngles({0.0f, 0.0f, 0.0f});
    }
    const ItemData* item = ShownItem();
    if (engine::ui::Text* name = itemName.Get()) {
        name->SetText(item != nullptr ? ItemTitle(GetWorld(), *item) : std::string());
    }
    if (item == nullptr) {
        // Nothing to show or sell here.
        Show(selectedIcon, false);
        Show(buttonSelect, false);
        if (engine::ui::Image* buy = buttonBuy.Get()) {
            buy->GetObject().SetActive(false);
        }
        if (engine::ui::Text* price = priceText.Get()) {
            price->SetText("");
        }
        SetButtonsShown(false);
        return;
    }
    SetButtonsShown(true);
    const bool skins = category == ItemDatabase::SkinCategory;
    if (spawnAt != nullptr) {
        if (engine::Object* model = GetWorld().Instantiate(item->Shop().m_Object)) {
            engine::Transform& t = model->GetTransform();
            // The template's own local pose is read before the model changes parent and written
            // back after, so its offset and rotation apply relative to the stand.
            const engine::Vec3 localPosition = t.LocalPosition();
            const engine::Quat localRotation = t.LocalRotation();
            t.SetParent(spawnAt, false);
            t.SetLocalPosition(localPosition);
            t.SetLocalRotation(localRotation);
            // Skins keep their template's scale; other items vary in size and are fitted to the
            // stage.
            if (!skins) {
                t.SetLocalScale(engine::Vec3(PreviewScale(*item)));
            }
            HoldStill(*model);
            clone = *model;
        } else {
            GetWorld().GetLog().Warning("No shop model {}", item->Shop().m_Object);
        }
        if (!skins) {
            // The stand is tilted after the model is attached, so the model leans with it while
            // its own local angles remain free for the turning in OnAfterFrame.
            spawnAt->SetLocalEulerAngles({-15.0f, 0.0f, 0.0f});
        }
    }
    engine::ui::Image* buy = buttonBuy.Get();
    engine::ui::Text* price = priceText.Get();
    if (Owned(*item)) {
        if (buy != nullptr) {
            buy->GetObject().SetActive(false);
        }
        if (price != nullptr) {
            price->SetText("");
        }
        // An owned skin that is not the chosen one is the single case that offers the select
        // button, so it returns before the line at the end that hides it. Other owned items,
        // including those that are not skins, show the icon.
        if (skins && item->Id() != SelectedSkin(GetWorld(), *m_ItemDatabase)) {
            Show(selectedIcon, false);
            Show(buttonSelect, true);
            return;
        }
        Show(selectedIcon, true);
    } else {
        if (buy != nullptr) {
            buy->SetColor(item->Shop().Currency() == PriceCurrency::Dollars ? dollarColor : gemColor);
            buy->GetObject().SetActive(true);
        }
        if (price != nullptr) {
            price->SetText(PriceText(*item));
        }
        Show(selectedIcon, false);
    }
    Show(buttonSelect, false);
}

void ShopManager::DisplayNextItem() {
    const auto n = static_cast<std::int32_t>(itemsList.size());
    if (n == 0) {
        return;
    }
    // Wraps round: with 5 items, index 4 is followed by 0. A list of one shows the same item
    // again.
    selItem = selItem + 1 >= n ? 0 : selItem + 1;
    DisplayItem();
}

void ShopManager::DisplayPrevItem() {
    const auto n = static_cast<std::int32_t>(itemsList.size());
    if (n == 0) {
        return;
    }
    selItem = selItem - 1 < 0 ? n - 1 : selItem - 1;
    DisplayItem();
}

void ShopManager::ChangeCategory(std::int32_t id) {
    // Checked before any state changes, so an unknown id leaves the current category and item on
    // screen.
    if (!m_ItemDatabase || m_ItemDatabase->FindCategory(id) == nullptr) {
        GetWorld().GetLog().Warning("Shop: no category {}", id);
        return;
    }
    category = id;
    // The old index belongs to the old list and could lie past the end of the new one.
    selItem = 0;
    SetItemsList();
    DisplayItem();
}

void ShopManager::BuyItem() {
    const ItemData* item = ShownItem();
    MoneyManager* wallet = moneyManager.Get();
    if (item == nullptr || wallet == nullptr || Owned(*item)) {
        return;
    }
    const PriceCurrency currency = item->Shop().Currency();
    if (currency == PriceCurrency::None) {
        return;
    }
    const bool dollars = currency == PriceCurrency::Dollars;
    const std::int32_t price = dollars ? item->Shop().Dollars() : item->Shop().Gems();
    // The price is checked before the marker is touched, so an ordinary refusal only flashes the
    // labels and writes nothing to the store.
    if (!Wallet::Spent(dollars ? wallet->Dollars() : wallet->Gems(), price)) {
        wallet->NoMoney(dollars);
        return;
    }
    // The marker goes in first, unsaved: the spend's save writes both, so the store never holds one
    // without the other.
    auto& store = GetProtectedPrefs(GetWorld());
    store.SetBool(item->OwnershipMarker(), true);
    if (!(dollars ? wallet->SpendDollars(price) : wallet->SpendGems(price))) {
        store.DeleteKey(item->OwnershipMarker());
        return;
    }
    DisplayItem();
}

void ShopManager::SelectItem() {
    const ItemData* item = ShownItem();
    if (item == nullptr || category != ItemDatabase::SkinCategory || !Owned(*item)) {
        return;
    }
    auto& store = GetProtectedPrefs(GetWorld());
    // Saved before the figure changes, and DisplayItem comes last because it reads the key back to
    // decide between the icon and the select button.
    store.SetInt(SelectedSkinKey, item->Id());
    store.Save();
    if (BunkerManager* bunker = bunkerManager.Get()) {
        bunker->ChangeSkin(item->Id());
    }
    DisplayItem();
}

}  // namespace game
