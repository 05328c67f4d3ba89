// inventory_test.cpp -- the inventory panel: grid contents and height, locked and owned slots, the
// category and subcategory buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "game/building/inventory.h"
#include "game/building/item_database.h"
#include "game/building/items_manager.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

/// Categories 0 (one skin), 1 (empty), 2 (six owned items) and 3 (seven items, of which 3 is for sale and 4
/// is bought).
std::shared_ptr<ItemDatabase> SmallCatalogue() {
    auto db = std::make_shared<ItemDatabase>();
    // Sizes picked around the grid's row of six: nothing, exactly one full row, and one item more
    // than a row.
    const int sizes[] = {1, 0, 6, 7};
    const char* names[] = {"Skins", "Empty", "Six", "Seven"};
    for (int c = 0; c < 4; ++c) {
        ItemCategory category;
        category.m_Name = names[c];
        for (int i = 0; i < sizes[c]; ++i) {
            ItemData item;
            item.m_Name = "I" + std::to_string(i);
            item.m_Id = i;
            item.m_Category = c;
            item.m_Icon = std::string(names[c]) + "-icon-" + std::to_string(i);
            // Everything is owned by default except items 3 and 4 of the last category, which need
            // a purchase or a marker.
            item.m_IsDefault.Set(!(c == 3 && (i == 3 || i == 4)));
            item.m_IsPlaceable.Set(c != 0);
            item.m_DisplayName = item.m_Name;
            // The for-sale item: a run-together display name, which the slot is expected to show
            // as "Wall Door", and a price of 800 dollars.
            if (c == 3 && i == 3) {
                item.m_DisplayName = "WallDoor";
                item.m_ShopData.m_Dollars.Set(800);
            }
            // Priced in gems and not a default item; it is open because the fixture's hasMarker
            // answers yes for its marker.
            if (c == 3 && i == 4) {
                item.m_ShopData.m_Gems.Set(20);
            }
            item.m_ResourceName = category.m_Name + "/" + item.m_Name;
            // The marker joins the names with a dash, so this item in the last category becomes
            // "Seven-I4" for i = 4. The resource name uses a slash instead.
            item.m_OwnershipMarker = category.m_Name + "-" + item.m_Name;
            category.m_Items.push_back(std::move(item));
        }
        db->m_Categories.push_back(std::move(category));
    }
    return db;
}

class Inventory : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Object& m = world.CreateObject("ItemsManager");
        manager = &m.AddComponent<ItemsManager>();
        manager->m_ItemDatabase = db;
        // Stands in for the player's purchases: one marker is owned, so in category 3 item 4 is
        // open and item 3 stays locked.
        manager->hasMarker = [](std::string_view marker) { return marker == "Seven-I4"; };

        engine::Object& panel = world.CreateObject("Inventory");
        // Kept off while the list, the slots parent and the buttons are put together, and switched
        // on at the end of SetUp once every reference the list needs is set.
        panel.SetActive(false);
        list = &panel.AddComponent<ItemsList>();
        list->itemsManager = engine::Ref<ItemsManager>(manager);
        engine::Object& slots = world.CreateObject("Slots", &panel.GetTransform());
        list->slotsParent =
            engine::Ref<engine::ui::RectTransform>(&slots.AddComponent<engine::ui::RectTransform>());
        // Builds one slot the way the list expects it: a button, an icon holder and a lock. The
        // list calls this whenever it needs a slot, so the lambda must not outlive the fixture it
        // captures.
        list->slotTemplate = [this](engine::Object& parent) -> ItemSlot& {
            engine::Object& o = world.CreateObject("Slot", &parent.GetTransform());
            o.AddComponent<engine::ui::RectTransform>();
            auto& slot = o.AddComponent<ItemSlot>();
            auto& button = o.AddComponent<engine::ui::Button>();
            slot.m_Button = engine::Ref<engine::ui::Button>(&button);
            engine::Object& icon = world.CreateObject("Icon", &o.GetTransform());
            slot.m_IconHolder = engine::Ref<engine::ui::Image>(&icon.AddComponent<engine::ui::Image>());
            engine::Object& lock = world.CreateObject("Lock", &o.GetTransform());
            // The lock starts hidden, so a slot looks open until showing an item turns it on.
            lock.SetActive(false);
            slot.iconLocked = engine::ObjectRef(lock);
            // The handler holds a Ref to the slot and goes through SelectItemAction, the same path
            // for locked and open slots; the slot itself decides whether there is anything to
            // pick.
            const engine::Ref<ItemSlot> self(&slot);
            button.OnClick().Subscribe([self] { self->SelectItemAction(); });
            return slot;
        };
        engine::Object& cats = world.CreateObject("Categories", &panel.GetTransform());
        // Three buttons for categories 1 to 3. Category 0, the skins, has none, hence the shift by
        // one in the handler.
        for (int k = 0; k < 3; ++k) {
            engine::Object& b = world.CreateObject("Category", &cats.GetTransform());
            b.AddComponent<engine::ui::RectTransform>();
            // Button k shows catalogue category k + 1.
            b.AddComponent<engine::ui::Button>().OnClick().Subscribe([this, k] {
                list->DisplayCategory(k + 1);
                list->DisablePrevCatButton(k);
            });
        }
        list->categoriesParent = engine::ObjectRef(cats);
        engine::Object& subs = world.CreateObject("Subcategories", &panel.GetTransform());
        for (int k = 0; k < 2; ++k) {
            engine::Object& b = world.CreateObject("Subcategory", &subs.GetTransform());
            b.AddComponent<engine::ui::RectTransform>();
            b.AddComponent<engine::ui::Button>().OnClick().Subscribe(
                [this, k] { list->DisablePrevSubButton(k); });
        }
        list->subcategoriesParent = engine::ObjectRef(subs);
        panel.SetActive(true);
        // After these two frames the tests count on the opening state: button lists filled, first
        // category and subcategory selected.
        world.Step(1.0f / 60.0f);
        world.Step(1.0f / 60.0f);
    }
    // Slots in child order, so index i is item i of the shown category. Slots replaced by a new
    // category stay children until the frame ends, so step the world after DisplayCategory before
    // calling this.
    std::vector<ItemSlot*> Slots() const {
        std::vector<ItemSlot*> out;
        for (engine::Transform* t : list->slotsParent->GetObject().GetTransform().Children()) {
            out.push_back(t->GetObject().GetComponent<ItemSlot>());
        }
        return out;
    }
    engine::ui::Button& CategoryButton(int k) const {
        return *list->categoryButtons[static_cast<std::size_t>(k)];
    }
    engine::ui::Button& SubButton(int k) const {
        return *list->subcategoryButtons[static_cast<std::size_t>(k)];
    }

    engine::World world{engine::test::TestSettings("inventory")};
    std::shared_ptr<ItemDatabase> db = SmallCatalogue();
    // Both point at components that live in world; SetUp fills them, and they are null before
    // that.
    ItemsManager* manager = nullptr;
    ItemsList* list = nullptr;
};

TEST_F(Inventory, OpensOnTheFirstCategoryAndSizesTheGridInWholeRows) {
    ASSERT_EQ(list->categoryButtons.size(), 3u);
    ASSERT_EQ(list->subcategoryButtons.size(), 2u);
    // The selected button is the one that cannot be pressed; the others stay usable. The
    // subcategory bar follows the same rule.
    EXPECT_FALSE(CategoryButton(0).Interactable());
    EXPECT_TRUE(CategoryButton(1).Interactable());
    EXPECT_FALSE(SubButton(0).Interactable());
    EXPECT_TRUE(SubButton(1).Interactable());
    // The first button's handler ran: the empty category.
    EXPECT_TRUE(Slots().empty());
    // An empty category still keeps the height of one row, 78.
    EXPECT_EQ(list->slotsParent->SizeDelta(), (engine::Vec2{0.0f, 78.0f}));

    // Height is whole rows of six at 78 each, with one row as the least: 6 items give 78 and 7
    // give 156. Going back to category 2 shows that the grid shrinks again, and 42, which does not
    // exist, counts as empty.
    const struct {
        int category;
        std::size_t slots;
        float height;
    } cases[] = {{1, 0, 78.0f}, {2, 6, 78.0f}, {3, 7, 156.0f}, {2, 6, 78.0f}, {42, 0, 78.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        // Pretends the player has scrolled, so the check below proves that showing a category
        // returns the grid to its top.
        list->slotsParent->SetAnchoredPosition({0.0f, 120.0f});
        list->DisplayCategory(c.category);
        world.Step(1.0f / 60.0f);  // the old slots go at the end of the frame
        EXPECT_EQ(Slots().size(), c.slots);
        EXPECT_EQ(list->slotsParent->SizeDelta().y, c.height);
        EXPECT_EQ(list->slotsParent->AnchoredPosition(), (engine::Vec2{0.0f, 0.0f}));
    }
    // 13 and 18 are the two ends of the third row: both need three rows, 3 * 78 = 234.
    EXPECT_EQ(ItemsList::GridHeight(13), 234.0f);
    EXPECT_EQ(ItemsList::GridHeight(18), 234.0f);
}

TEST_F(Inventory, LockedSlotsShowTheirIconAndTheLockAndDoNothing) {
    list->DisplayCategory(3);
    world.Step(1.0f / 60.0f);
    const std::vector<ItemSlot*> slots = Slots();
    ASSERT_EQ(slots.size(), 7u);
    // Item 3 of category 3, the one that is neither a default nor marked as owned.
    ItemSlot& locked = *slots[3];
    EXPECT_EQ(locked.m_IconHolder->Sprite(), "Seven-icon-3");
    EXPECT_TRUE(locked.iconLocked->ActiveSelf());
    EXPECT_FALSE(locked.m_Button->Interactable());
    // A locked slot holds no item, which is why its handler finds nothing to select even when
    // Invoke skips the button's interactable check.
    EXPECT_EQ(locked.itemData, nullptr);
    locked.m_Button->OnClick().Invoke();  // even a handler run by force picks nothing
    EXPECT_EQ(manager->selectedItem, nullptr);

    // A bought item is open; picking it selects it for placement and closes nothing it should not.
    ItemSlot& bought = *slots[4];
    EXPECT_FALSE(bought.iconLocked->ActiveSelf());
    ASSERT_TRUE(bought.m_Button->Click());
    // Compares addresses: the selection points into the database's own item list and is not a copy
    // of the item.
    EXPECT_EQ(manager->selectedItem, &db->m_Categories[3].m_Items[4]);
    ASSERT_TRUE(slots[0]->m_Button->Click());
    EXPECT_EQ(manager->selectedItem, &db->m_Categories[3].m_Items[0]);
    // Selecting an item also brings up its placement preview.
    EXPECT_NE(manager->PlacementHelpers()->Preview(), nullptr);
}

std::string ChildText(const engine::Object& parent, const char* child, const char* label) {
    const engine::Transform* c = parent.GetTransform().Find(child);
    const engine::Transform* l = c != nullptr ? c->Find(label) : nullptr;
    const auto* text = l != nullptr ? l->GetObject().GetComponent<engine::ui::Text>() : nullptr;
    return text != nullptr ? text->GetText() : "<none>";
}

TEST_F(Inventory, SlotsShowTheItemsNameAndLockedOnesTheirPrice) {
    list->DisplayCategory(3);
    world.Step(1.0f / 60.0f);
    const std::vector<ItemSlot*> slots = Slots();
    ASSERT_EQ(slots.size(), 7u);
    struct Case {
        std::size_t slot;
        const char* name;
        const char* price;  // under the lock; "<none>" for an open slot
    };
    const Case cases[] = {
        {0, "I0", "<none>"}, {3, "Wall Door", "800$"}, {4, "I4", "<none>"},  // bought: no lock, no price
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const engine::Object& slot = slots[c.slot]->GetObject();
        EXPECT_EQ(ChildText(slot, "Name", "Text"), c.name);
        // The price hangs under the lock and carries its text itself, with no label object in
        // between, so ChildText does not fit here.
        const engine::Transform* price = slots[c.slot]->iconLocked->GetTransform().Find("Price");
        const auto* text = price != nullptr ? price->GetObject().GetComponent<engine::ui::Text>() : nullptr;
        EXPECT_EQ(text != nullptr ? text->GetText() : "<none>", c.price);
    }
    // A slot shown again is relabelled, not given a second name.
    slots[3]->ShowItem(db->m_Categories[3].m_Items[3], *manager);
    // Showing the same item a second time must reuse the label; one built anew on every call would
    // leave two children.
    EXPECT_EQ(slots[3]->GetObject().GetTransform().Find("Name")->Children().size(), 1u);
    // The price text comes from the item's data alone, so the owned item 4 still has one; it is
    // the slot that leaves it out. An item without a price gives an empty string.
    EXPECT_EQ(SlotPriceText(db->m_Categories[3].m_Items[4]), "20ſ");
    EXPECT_EQ(SlotPriceText(db->m_Categories[3].m_Items[0]), "");
}

TEST_F(Inventory, CategoryButtonsShowTheSubcategoryBarOnlyForTheFirst) {
    // Moves the selection from button 0, where SetUp left it, to button 2. This calls the list
    // directly, so the grid itself is not changed.
    list->DisablePrevCatButton(2);
    EXPECT_FALSE(list->subcategoriesParent->ActiveSelf());
    EXPECT_TRUE(CategoryButton(0).Interactable());
    EXPECT_FALSE(CategoryButton(2).Interactable());
    list->DisablePrevCatButton(2);  // the same index again stays off
    EXPECT_FALSE(CategoryButton(2).Interactable());
    // Back to the first button: the bar returns and button 2, the previous one, is freed.
    list->DisablePrevCatButton(0);
    EXPECT_TRUE(list->subcategoriesParent->ActiveSelf());
    EXPECT_TRUE(CategoryButton(2).Interactable());
    EXPECT_EQ(list->prevCatButtonIndex, 0);

    // Takes the button itself and works out its index, which is then kept as the previous one for
    // the next change.
    list->ShowSubcategory(SubButton(1));
    EXPECT_FALSE(SubButton(1).Interactable());
    EXPECT_TRUE(SubButton(0).Interactable());
    EXPECT_EQ(list->prevSubButtonIndex, 1);
    // Subcategories leave the bar where it is.
    EXPECT_TRUE(list->subcategoriesParent->ActiveSelf());
}

}  // namespace
}  // namespace game
