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

namespace game {
namespace {

// Returns one entry per direct child, in child order, so an index into the result is also the
// child's position in the bar. A missing parent gives an empty list.
std::vector<engine::Ref<engine::ui::Button>> ButtonsOf(const engine::ObjectRef& parent) {
    std::vector<engine::Ref<engine::ui::Button>> out;
    if (engine::Object* p = parent.Get()) {
        for (engine::Transform* child : p->GetTransform().Children()) {
            out.emplace_back(child->GetObject().GetComponent<engine::ui::Button>());
        }
    }
    return out;
}

// The sign is tested before the cast to an unsigned size, so a negative or too large index changes
// nothing, and an entry whose button is gone is skipped.
void SetInteractable(const std::vector<engine::Ref<engine::ui::Button>>& buttons, int index, bool on) {
    if (index >= 0 && index < static_cast<int>(buttons.size())) {
        if (engine::ui::Button* b = buttons[static_cast<std::size_t>(index)].Get()) {
            b->SetInteractable(on);
        }
    }
}

}  // namespace

// An item that is not owned leaves itemsManager unset, and that alone turns SelectItemAction into
// a no-op. The method never unlocks a slot again, so it expects a freshly built one, as
// DisplayCategory provides.
void ItemSlot::ShowItem(const ItemData& item, ItemsManager& manager) {
    if (item.IsDefault() || manager.HasPurchased(item)) {
        itemsManager = engine::Ref<ItemsManager>(&manager);
        // Points at the caller's item and makes no copy, so the database must outlive the slot.
        itemData = &item;
    } else {
        if (engine::ui::Button* b = m_Button.Get()) {
            b->SetInteractable(false);
        }
        if (engine::Object* lock = iconLocked.Get()) {
            lock->SetActive(true);
        }
    }
    if (engine::ui::Image* icon = m_IconHolder.Get()) {
        icon->SetSprite(item.Icon());
    }
}

void ItemSlot::SelectItemAction() {
    if (ItemsManager* manager = itemsManager.Get()) {
        manager->PreviewItem(itemData);
    }
}

// Integer division gives the number of full rows before the last item: n = 6 gives 5 / 6 = 0 and
// 78, n = 7 gives 6 / 6 = 1 and 156. For n = 0, -1 / 6 truncates to 0, so an empty grid is still
// one row high.
float ItemsList::GridHeight(int n) {
    return static_cast<float>((n - 1) / Columns) * RowHeight + RowHeight;
}

// In each bar the disabled button is the selected one, so entry 0 starts disabled and both
// remembered indices start at 0. The lists and indices are set before the first category's click
// handlers run, since such handlers may change the selection.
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
    // A missing manager, database or category leaves category null, and the code below then sizes
    // an empty grid.
    ItemsManager* manager = itemsManager.Get();
    const ItemDatabase* db = manager != nullptr ? manager->Database() : nullptr;
    const ItemCategory* category = db != nullptr ? db->FindCategory(id) : nullptr;
    int n = 0;
    if (category != nullptr && slotTemplate) {
        for (const ItemData& item : category->Items()) {
            if (item.m_Refused) {
                continue;
            }
            // manager is not null here, because a category was found through its database.
            slotTemplate(holder).ShowItem(item, *manager);
            ++n;
        }
    }
    // n counts only the slots really built, so refused items leave no gap at the bottom.
    parent->SetSizeDelta({0.0f, GridHeight(n)});
    parent->SetAnchoredPosition({0.0f, 0.0f});
    if (engine::ui::ScrollRect* scroll = itemsScrollRect.Get()) {
        // Without this, a scroll still in motion would carry the new content away from the top
        // position just set.
        scroll->StopMovement();
    }
}

// The old button is enabled before the new one is disabled. If id is already selected, both steps
// hit the same button and it rightly ends disabled.
void ItemsList::DisablePrevCatButton(int id) {
    SetInteractable(categoryButtons, prevCatButtonIndex, true);
    SetInteractable(categoryButtons, id, false);
    prevCatButtonIndex = id;
    if (engine::Object* sub = subcategoriesParent.Get()) {
        // Only category 0 has a subcategory bar.
        sub->SetActive(id == 0);
    }
}

void ItemsList::DisablePrevSubButton(int id) {
    SetInteractable(subcategoryButtons, prevSubButtonIndex, true);
    SetInteractable(subcategoryButtons, id, false);
    prevSubButtonIndex = id;
}

void ItemsList::ShowSubcategory(engine::ui::Button& button) {
    button.OnClick().Invoke();
}

}  // namespace game
