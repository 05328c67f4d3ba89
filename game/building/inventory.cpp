// inventory.cpp -- the inventory panel and its slots.
#include "game/building/inventory.h"

#include <string>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "game/building/item_database.h"
#include "game/building/items_manager.h"
#include "game/core/captions.h"
#include "game/core/ui_kit.h"

namespace game {
namespace {

// Turns one catalogue category into a grid of inventory slots and keeps the category and
// subcategory bars in step with the choice. At start the list collects both bars' buttons,
// disables the first of each and runs the first category's click handlers. DisplayCategory
// replaces the slots, and each new one is filled by ShowItem, which gives a slot its manager and
// item only when the item is owned; SelectItemAction later relies on that pair. The disabled
// button marks the current choice and is remembered by index, so the button lists must be filled
// before the DisablePrev methods have an effect.
std::vector<engine::Ref<engine::ui::Button>> ButtonsOf(const engine::ObjectRef& parent) {
    std::vector<engine::Ref<engine::ui::Button>> out;
    if (engine::Object* p = parent.Get()) {
        for (engine::Transform* child : p->GetTransform().Children()) {
            // A child without a Button still takes an entry, so an index here stays equal to the
            // child's position in the bar.
            out.emplace_back(child->GetObject().GetComponent<engine::ui::Button>());
        }
    }
    return out;
}

void SetInteractable(const std::vector<engine::Ref<engine::ui::Button>>& buttons, int index, bool on) {
    if (index >= 0 && index < static_cast<int>(buttons.size())) {
        if (engine::ui::Button* b = buttons[static_cast<std::size_t>(index)].Get()) {
            b->SetInteractable(on);
        }
    }
}

constexpr engine::Color NameStrip{0.0f, 0.0f, 0.0f, 0.55f};
constexpr engine::Color DollarGreen{0.52f, 0.73f, 0.40f, 1.0f};
constexpr engine::Color GemPurple{0.74f, 0.41f, 0.90f, 1.0f};

std::string SpacedWords(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Only a lower-case letter followed by a capital gets a space, so runs of capitals and
        // digits stay joined: "TVStand" is unchanged.
        if (i > 0 && c >= 'A' && c <= 'Z' && name[i - 1] >= 'a' && name[i - 1] <= 'z') {
            out += ' ';
        }
        out += c;
    }
    return out;
}

// The label child `name` of parent, made on first use: a slot may be shown more than once.
engine::ui::Text& SlotLabel(engine::Object& parent, const char* name, engine::Vec2 anchor,
                            engine::Vec2 position, engine::Vec2 size, float fontSize) {
    if (engine::Transform* child = parent.GetTransform().Find(name)) {
        if (auto* text = child->GetObject().GetComponent<engine::ui::Text>()) {
            return *text;
        }
    }
    return ui_kit::Label(parent, name, "", anchor, position, size, fontSize,
                         engine::ui::TextAnchor::MiddleCenter);
}

}  // namespace

std::string ItemCaptionKey(const ItemData& item) {
    return "item." + item.Name();
}

std::string CategoryCaptionKey(const ItemCategory& category) {
    return "category." + category.Name();
}

std::string ItemTitle(engine::World& world, const ItemData& item) {
    // The key is built from Name and the fallback from DisplayName, so rewording the display name
    // leaves the translation key intact.
    return Translated(world, ItemCaptionKey(item), SpacedWords(item.DisplayName()));
}

std::string CategoryTitle(engine::World& world, const ItemCategory& category) {
    return Translated(world, CategoryCaptionKey(category), SpacedWords(category.Name()));
}

std::string SlotPriceText(const ItemData& item) {
    switch (item.Shop().Currency()) {
        case PriceCurrency::Dollars:
            return std::to_string(item.Shop().Dollars()) + "$";
        case PriceCurrency::Gems:
            return std::to_string(item.Shop().Gems()) + "ſ";
        case PriceCurrency::None:
            break;
    }
    return {};
}

void ItemSlot::ShowItem(const ItemData& item, ItemsManager& manager) {
    // Default items count as owned without any purchase.
    if (item.IsDefault() || manager.HasPurchased(item)) {
        itemsManager = engine::Ref<ItemsManager>(&manager);
        // Keeps the address, not a copy: the catalogue must outlive the slot, and its item vectors
        // must not reallocate meanwhile.
        itemData = &item;
    } else {
        if (engine::ui::Button* b = m_Button.Get()) {
            b->SetInteractable(false);
        }
        if (engine::Object* lock = iconLocked.Get()) {
            lock->SetActive(true);
            // The price says what unlocks the item in the shop.
            engine::ui::Text& price =
                SlotLabel(*lock, "Price", ui_kit::Top, {0.0f, -2.0f}, {72.0f, 18.0f}, 14.0f);
            price.SetText(SlotPriceText(item));
            price.SetColor(item.Shop().Currency() == PriceCurrency::Gems ? GemPurple : DollarGreen);
        }
    }
    // The name sits on a dark strip along the slot's bottom edge (two short lines at most), over the icon and
    // the lock alike.
    engine::Object& slot = GetObject();
    engine::Object* strip = nullptr;
    if (engine::Transform* found = slot.GetTransform().Find("Name")) {
        strip = &found->GetObject();
    } else {
        strip = &ui_kit::Panel(slot, "Name", ui_kit::Bottom, {0.0f, 0.0f}, {72.0f, 26.0f}, NameStrip);
        // Keeps the strip from becoming the topmost pointer hit over the slot.
        strip->GetComponent<engine::ui::Image>()->SetRaycastTarget(false);
    }
    SlotLabel(*strip, "Text", ui_kit::Centre, {0.0f, 0.0f}, {70.0f, 26.0f}, 10.0f)
        .SetText(ItemTitle(GetWorld(), item));
    if (engine::ui::Image* icon = m_IconHolder.Get()) {
        icon->SetSprite(item.Icon());
    }
}

void ItemSlot::SelectItemAction() {
    if (ItemsManager* manager = itemsManager.Get()) {
        manager->PreviewItem(itemData);
    }
}

float ItemsList::GridHeight(int n) {
    // Integer division counts the full rows before the last item: 6 items give 0 * 78 + 78 = 78, 7
    // give 156. For n = 0, -1 / 6 truncates to 0, so an empty grid is still one row high.
    return static_cast<float>((n - 1) / Columns) * RowHeight + RowHeight;
}

void ItemsList::OnStart() {
    categoryButtons = ButtonsOf(categoriesParent);
    subcategoryButtons = ButtonsOf(subcategoriesParent);
    for (std::size_t k = 0; k < categoryButtons.size(); ++k) {
        SetInteractable(categoryButtons, static_cast<int>(k), k != 0);
    }
    for (std::size_t k = 0; k < subcategoryButtons.size(); ++k) {
        SetInteractable(subcategoryButtons, static_cast<int>(k), k != 0);
    }
    prevCatButtonIndex = 0;
    prevSubButtonIndex = 0;
    if (!categoryButtons.empty()) {
        if (engine::ui::Button* first = categoryButtons[0].Get()) {
            // Comes last so that a handler calling DisablePrevCatButton finds the lists and both
            // indexes ready.
            first->OnClick().Invoke();
        }
    }
}

void ItemsList::DisplayCategory(int id) {
    engine::ui::RectTransform* parent = slotsParent.Get();
    if (parent == nullptr) {
        return;
    }
    engine::Object& holder = parent->GetObject();
    for (engine::Transform* child : holder.GetTransform().Children()) {
        GetWorld().Destroy(child->GetObject());
    }
    ItemsManager* manager = itemsManager.Get();
    const ItemDatabase* db = manager != nullptr ? manager->Database() : nullptr;
    // A missing manager, a missing database or an unknown id all end in a null category, which
    // leaves the grid cleared with n = 0.
    const ItemCategory* category = db != nullptr ? db->FindCategory(id) : nullptr;
    int n = 0;
    if (category != nullptr && slotTemplate) {
        for (const ItemData& item : category->Items()) {
            // Refused items get no slot and are not counted, so they add nothing to the height.
            if (item.m_Refused) {
                continue;
            }
            // The manager cannot be null here, since the category was found through its database.
            slotTemplate(holder).ShowItem(item, *manager);
            ++n;
        }
    }
    parent->SetSizeDelta({0.0f, GridHeight(n)});
    parent->SetAnchoredPosition({0.0f, 0.0f});
    if (engine::ui::ScrollRect* scroll = itemsScrollRect.Get()) {
        // Stops any scrolling still under way, which could carry the new grid off its reset
        // position.
        scroll->StopMovement();
    }
}

void ItemsList::DisablePrevCatButton(int id) {
    // Enabling the old button before disabling the new one matters when id is already the current
    // choice: the button must end up disabled.
    SetInteractable(categoryButtons, prevCatButtonIndex, true);
    SetInteractable(categoryButtons, id, false);
    prevCatButtonIndex = id;
    if (engine::Object* sub = subcategoriesParent.Get()) {
        // The subcategory bar belongs to category 0, the skins, and is hidden for the others.
        sub->SetActive(id == 0);
    }
}

void ItemsList::DisablePrevSubButton(int id) {
    SetInteractable(subcategoryButtons, prevSubButtonIndex, true);
    SetInteractable(subcategoryButtons, id, false);
    // An id outside the bar is stored too; the next call then has no button to enable, as
    // SetInteractable ignores such indexes.
    prevSubButtonIndex = id;
}

void ItemsList::ShowSubcategory(engine::ui::Button& button) {
    button.OnClick().Invoke();
}

}  // namespace game
