// shop_test.cpp -- the shop's order and price texts, buying (all or nothing, kept across restarts), skin
// choice and the preview figure, categories, the empty list and the turning preview.
#include <gtest/gtest.h>

#include "economy_world.h"
#include "engine/input/input.h"
#include "game/building/item_database.h"
#include "game/core/ui_kit.h"
#include "game/economy/shop_manager.h"

namespace economy_test {
namespace {

using game::ItemData;
using game::ShopManager;

// Checks the shop in two ways: SortItemsByPrice on bare entries made by Item, without a world, and
// the shop panel of a menu world built by Open. ShopWorld reads the state back from three places:
// the panel's widgets, the ShopManager on that panel, and the models under ShopStage. Purchases
// and the chosen skin are also checked in the protected store, either through the running world or
// through a second reader on the same files. Open has to come before any accessor, since there is
// no world until then, and a second Open without stored values stands for a restart.
ItemData Item(const char* name, std::int32_t category, std::int32_t dollars, std::int32_t gems,
              bool isDefault = false) {
    ItemData item;
    item.m_Name = name;
    item.m_Category = category;
    item.m_ShopData.m_Dollars = dollars;
    item.m_ShopData.m_Gems = gems;
    item.m_IsDefault = isDefault;
    return item;
}

// SortItemsByPrice both filters and orders, so each case compares the whole list of names: a
// missing, extra or misplaced item fails alike.
TEST(ShopOrder, DollarItemsByPriceThenGemItemsAndOnlyPricedOrFreeDefaultSkins) {
    struct Case {
        const char* name;
        std::vector<ItemData> items;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    // Dollar items come first whatever the numbers say: d300 stands before g2, although 2 is the
    // smaller price.
    cases.push_back({"prices",
                     {Item("d300", 1, 300, 0), Item("g5", 1, 0, 5), Item("d100", 1, 100, 0),
                      Item("g2", 1, 0, 2), Item("d200", 1, 200, 0)},
                     {"d100", "d200", "d300", "g2", "g5"}});
    // The item with 50 dollars and 1 gem counts as a dollar item and so comes before the gem item
    // entered ahead of it. Prices of -5 count as no price, the same as 0.
    cases.push_back({"both prices sell for dollars, neither is left out",
                     {Item("gemsOnly", 1, 0, 1), Item("both", 1, 50, 1), Item("neither", 1, 0, 0),
                      Item("negative", 1, -5, -5)},
                     {"both", "gemsOnly"}});
    // Category 0 is the skin category. The free default entry there is kept and moves behind the
    // skin for 10 dollars, while the free default entry of category 3 is dropped.
    cases.push_back(
        {"a free default skin stays, last; a free default item does not",
         {Item("freeSkin", 0, 0, 0, true), Item("skin", 0, 10, 0), Item("freeItem", 3, 0, 0, true)},
         {"skin", "freeSkin"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list holds pointers into c.items, so the case must stay alive and unchanged until
        // the names are read.
        std::vector<const ItemData*> in;
        for (const ItemData& item : c.items) {
            in.push_back(&item);
        }
        std::vector<std::string> names;
        for (const ItemData* item : game::SortItemsByPrice(in)) {
            names.push_back(item->Name());
        }
        EXPECT_EQ(names, c.expected);
    }
}

// Looks everything up by path at each call and keeps no pointers, so the accessors stay valid
// after Open has replaced the world.
class ShopWorld : public EconomyWorld {
protected:
    static constexpr const char* Panel = "MenuCanvas/ShopPanel";
    ShopManager& Shop() const { return *m_world->FindByPath(Panel)->GetComponent<ShopManager>(); }
    std::string Price() const { return Shop().priceText->GetText(); }
    std::string ShownName() const { return Shop().ShownItem() ? Shop().ShownItem()->Name() : std::string(); }
    // These three ask whether the widget is active in the hierarchy, so they are also false while
    // the whole panel is hidden.
    bool BuyShown() const { return Shown("MenuCanvas/ShopPanel/Buy"); }
    bool SelectShown() const { return Shown("MenuCanvas/ShopPanel/Select"); }
    bool OwnedShown() const { return Shown("MenuCanvas/ShopPanel/Selected"); }
    engine::Transform& ItemSpawn() const {
        return m_world->FindByPath("ShopStage/ItemSpawn")->GetTransform();
    }
    // Names of the live models on the item stand. Children already marked destroyed are skipped,
    // so a model on its way out is not counted beside its replacement.
    std::vector<std::string> PreviewNames() const {
        std::vector<std::string> names;
        for (engine::Transform* child : ItemSpawn().Children()) {
            if (!child->GetObject().IsDestroyed()) {
                names.push_back(child->GetObject().Name());
            }
        }
        return names;
    }
    // The first live child of the figure stand, or an empty name when there is none.
    std::string Figure() const {
        for (engine::Transform* child :
             m_world->FindByPath("ShopStage/FigureSpawn")->GetTransform().Children()) {
            if (!child->GetObject().IsDestroyed()) {
                return child->GetObject().Name();
            }
        }
        return {};
    }
    // Finds a category's index by name, so the tests do not depend on the catalogue's order. An
    // unknown name records a failure and gives -1, which ChangeCategory ignores.
    int CategoryOf(const std::string& name) const {
        const auto& cats = Shop().m_ItemDatabase->Categories();
        for (std::size_t c = 0; c < cats.size(); ++c) {
            if (cats[c].Name() == name) {
                return static_cast<int>(c);
            }
        }
        ADD_FAILURE() << name;
        return -1;
    }
};

TEST_F(ShopWorld, SkinsInShopOrderWithColouredPricesAndWrappingBrowse) {
    Open();
    Show(Panel);
    struct Row {
        const char* name;
        const char* price;
        bool gems;
    };
    // Shop order: dollar skins at 800 and 1200, then gem skins at 20 and 35. The free default
    // skin, Ranger, follows as the fifth and last.
    const Row rows[] = {
        {"Ember", "800<color=#85BB65>$</color>", false},
        {"Frost", "1200<color=#85BB65>$</color>", false},
        {"Moss", "20<color=#BC68E6>ſ</color>", true},
        {"Dusk", "35<color=#BC68E6>ſ</color>", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ShownName(), r.name);
        EXPECT_EQ(Price(), r.price);
        EXPECT_TRUE(BuyShown());
        EXPECT_FALSE(SelectShown());
        EXPECT_FALSE(OwnedShown());
        const engine::Color c = Shop().buttonBuy->GetColor();
        const engine::Color want = r.gems ? Shop().gemColor : Shop().dollarColor;
        EXPECT_EQ(c.r, want.r);
        EXPECT_EQ(c.g, want.g);
        EXPECT_EQ(PreviewNames(), std::vector<std::string>{r.name}) << "one model, the shown item's";
        // The click after the fourth row moves on to the fifth skin, which the checks below the
        // loop start from.
        ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Next"));
        Frames(1);
    }
    // The default skin is owned and chosen.
    EXPECT_EQ(ShownName(), "Ranger");
    EXPECT_EQ(Price(), "");
    EXPECT_FALSE(BuyShown());
    EXPECT_TRUE(OwnedShown());
    EXPECT_FALSE(SelectShown());
    // No frame is run between these clicks and the checks: the shown item changes within the click
    // itself.
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Next"));
    EXPECT_EQ(ShownName(), "Ember") << "next after the last shows the first";
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Prev"));
    EXPECT_EQ(ShownName(), "Ranger") << "previous before the first shows the last";
    EXPECT_EQ(ItemSpawn().LocalEulerAngles().x, 0.0f) << "skins stand upright";
    EXPECT_EQ(Figure(), "Ranger");
}

TEST_F(ShopWorld, TheItemNameAboveTheStageFollowsTheShownItemInThePlayersLanguage) {
    struct Step {
        const char* click;  // under the panel; null: as the shop opens
        const char* english;
        const char* russian;
    };
    // The steps build on each other. From Ember, Next gives Frost, the first Prev returns to
    // Ember, and the second Prev wraps round to Ranger, the last skin.
    const Step steps[] = {
        {nullptr, "Ember", "Уголёк"},
        {"Next", "Frost", "Иней"},
        {"Prev", "Ember", "Уголёк"},
        {"Prev", "Ranger", "Рейнджер"},
        {"Categories/Vehicles", "Motorbike", "Мотоцикл"},
        {"Categories/Shapes", "", ""},  // nothing for sale there: no name either
    };
    for (const engine::SystemLanguage l :
         {engine::SystemLanguage::English, engine::SystemLanguage::Russian}) {
        const bool russian = l == engine::SystemLanguage::Russian;
        SCOPED_TRACE(russian ? "Russian" : "English");
        // Must be set before Open, which copies it into the settings of the new world.
        language = l;
        Open();
        Show(Panel);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.click != nullptr ? step.click : "opened");
            if (step.click != nullptr) {
                ASSERT_TRUE(Click(std::string(Panel) + "/" + step.click));
                Frames(1);
            }
            // The label stays active in the empty category too; only its text becomes empty.
            EXPECT_TRUE(Shown(std::string(Panel) + "/ItemName"));
            EXPECT_EQ(TextAt(std::string(Panel) + "/ItemName"), russian ? step.russian : step.english);
        }
    }
}

TEST_F(ShopWorld, RefusedPurchaseFlashesAndStoresNothing) {
    // One dollar short of Ember's price of 800.
    Open(Balances(799, 0));
    Show(Panel);
    ASSERT_EQ(ShownName(), "Ember");
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Buy"));
    EXPECT_TRUE(Money().Flashing(true));
    EXPECT_EQ(Money().Dollars(), 799);
    EXPECT_FALSE(Store().HasKey("Skins-Ember"));
    // Reads the profile's files on its own, so the check covers what was saved and not just what
    // the running world holds.
    anticheat::ProtectedPrefs reader(m_world->ProfileDirectory());
    EXPECT_FALSE(reader.HasKey("Skins-Ember"));
    EXPECT_EQ(reader.GetInt(game::DollarsKey), 799);
    EXPECT_TRUE(BuyShown());
}

TEST_F(ShopWorld, PurchaseSavesSpendAndMarkerTogetherAndStaysOwnedAfterARestart) {
    // Enough for one skin of each currency: 1000 - 800 leaves 200 dollars, and 25 - 20 leaves 5
    // gems.
    Open(Balances(1000, 25));
    Show(Panel);
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Buy"));  // Ember, 800 dollars
    {
        // What a game killed right now would find on disk.
        anticheat::ProtectedPrefs reader(m_world->ProfileDirectory());
        EXPECT_TRUE(reader.HasKey("Skins-Ember"));
        EXPECT_EQ(reader.GetInt(game::DollarsKey), 200);
    }
    EXPECT_FALSE(BuyShown());
    EXPECT_EQ(Price(), "");
    EXPECT_TRUE(SelectShown()) << "owned but not chosen";
    // Browses from Ember over Frost to Moss.
    Shop().DisplayNextItem();
    Shop().DisplayNextItem();  // Moss, 20 gems
    ASSERT_EQ(ShownName(), "Moss");
    Shop().BuyItem();
    EXPECT_EQ(Money().Gems(), 5);
    EXPECT_TRUE(Store().HasKey("Skins-Moss"));

    // Opened without balances, because storing new ones here would overwrite what the purchases
    // left behind.
    Open();
    Show(Panel);
    ASSERT_EQ(ShownName(), "Ember");
    EXPECT_FALSE(BuyShown());
    EXPECT_TRUE(SelectShown());
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Select"));
    // The stored number is the skin's place in the catalogue, not in the shop. Ember is first in
    // the shop but stored as 1, while 0 stands for Ranger.
    EXPECT_EQ(Store().GetInt(game::SelectedSkinKey), 1);
    EXPECT_TRUE(OwnedShown());
    EXPECT_FALSE(SelectShown());
    Frames(1);
    EXPECT_EQ(Figure(), "Ember") << "the preview figure wears the chosen skin";
    Shop().BuyItem();
    EXPECT_EQ(Money().Dollars(), 200) << "an owned item is not bought again";
}

TEST_F(ShopWorld, ChoosingNeedsAnOwnedSkinInTheSkinCategory) {
    Open(Balances(5000, 0));
    Show(Panel);
    Shop().SelectItem();  // Ember, not owned
    // With nothing stored the key reads as 0, so the refused choice leaves the default skin in
    // place.
    EXPECT_EQ(Store().GetInt(game::SelectedSkinKey), 0);
    Shop().ChangeCategory(CategoryOf("Vehicles"));
    ASSERT_EQ(ShownName(), "Motorbike");
    Shop().BuyItem();
    // An ownership marker's key is the category name, a dash and the item name.
    ASSERT_TRUE(Store().HasKey("Vehicles-Motorbike"));
    Shop().SelectItem();
    EXPECT_EQ(Store().GetInt(game::SelectedSkinKey), 0) << "an item is no skin";
    EXPECT_FALSE(SelectShown());
    // An owned item that is no skin shows the same mark as the chosen skin, and is never offered
    // for choosing.
    EXPECT_TRUE(OwnedShown());
}

TEST_F(ShopWorld, CategoriesTiltTheStageIgnoreBadIdsAndShowNothingWhenEmpty) {
    Open();
    Show(Panel);
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Categories/Vehicles"));
    EXPECT_EQ(ShownName(), "Motorbike") << "1500 before 2000, then the gem vehicles";
    // DeltaAngle gives the signed difference, so a tilt of -15 degrees passes even if the
    // transform reports it as 345.
    EXPECT_NEAR(engine::math::DeltaAngle(0.0f, ItemSpawn().LocalEulerAngles().x), -15.0f, 1e-3f);
    EXPECT_EQ(PreviewNames().size(), 1u);

    // One id below the range and one above it; both must leave the category and the shown item as
    // they were.
    for (int bad : {-1, 999}) {
        Shop().ChangeCategory(bad);
        EXPECT_EQ(ShownName(), "Motorbike") << bad;
    }
    EXPECT_TRUE(m_capture->Contains("Shop: no category 999"));

    // Every shape is a default item: nothing to sell there.
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Categories/Shapes"));
    Frames(1);
    EXPECT_EQ(Shop().ShownItem(), nullptr);
    EXPECT_TRUE(PreviewNames().empty());
    for (const char* button : {"Buy", "Select", "Selected", "Prev", "Next"}) {
        EXPECT_FALSE(Shown(std::string(Panel) + "/" + button)) << button;
    }
    // Called directly because the buttons are hidden now. Each call has to cope with there being
    // no shown item.
    Shop().BuyItem();
    Shop().DisplayNextItem();
    Shop().SelectItem();
    EXPECT_EQ(Shop().ShownItem(), nullptr);

    // Showing the shop again starts at the first skin.
    Show(Panel, false);
    EXPECT_TRUE(PreviewNames().empty()) << "hiding the shop removes the model";
    // The shop was hidden while on the empty category, so this also shows that reopening goes back
    // to category 0 and does not resume.
    Show(Panel);
    EXPECT_EQ(Shop().category, 0);
    EXPECT_EQ(ShownName(), "Ember");
    EXPECT_TRUE(Shown("MenuCanvas/ShopPanel/Next"));
}

TEST_F(ShopWorld, HorizontalSwipeTurnsThePreview) {
    Open();
    Show(Panel);
    // The reference is held over the frames below, which is fine only because the shown item does
    // not change and its model stays.
    engine::Transform& model = *ItemSpawn().Children().front();
    const float before = model.LocalEulerAngles().y;
    engine::GetInput(*m_world).SetAxisOverride("Touch X", 3.0f);
    Frames(4);
    engine::GetInput(*m_world).ClearAxisOverride("Touch X");
    // An axis value of 3 over 4 frames turns the model by 12 degrees, against the sign of the
    // swipe: one degree for each unit and frame.
    EXPECT_NEAR(engine::math::DeltaAngle(before, model.LocalEulerAngles().y), -12.0f, 1e-2f);
    EXPECT_NEAR(model.LocalEulerAngles().x, 0.0f, 1e-3f);
}

TEST_F(ShopWorld, StoredSkinOutsideTheCatalogueReadsAsTheFirst) {
    // Stored before the scene is loaded, so the menu meets the bad number when it first reads the
    // choice.
    Open([](engine::World& w) {
        game::GetProtectedPrefs(w).SetInt(game::SelectedSkinKey, 99);
        game::GetProtectedPrefs(w).Save();
    });
    Frames(1);
    EXPECT_EQ(Figure(), "Ranger");
    Show(Panel);
    // The shop opens on Ember, the first skin, so one step back wraps to Ranger, the last.
    Shop().DisplayPrevItem();
    ASSERT_EQ(ShownName(), "Ranger");
    EXPECT_TRUE(OwnedShown()) << "shown as the chosen one";
}

TEST_F(ShopWorld, MenuShopButtonOpensTheShop) {
    Open();
    // Switched on by hand so that its Shop button is there to be clicked.
    m_world->FindByPath("MenuCanvas/MainMenu")->SetActive(true);
    ASSERT_TRUE(Click("MenuCanvas/MainMenu/Shop"));
    Frames(1);
    EXPECT_TRUE(Shown(Panel));
    EXPECT_FALSE(Shown("MenuCanvas/MainMenu"));
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Wallet/Back"));
    EXPECT_FALSE(Shown(Panel));
    EXPECT_TRUE(Shown("MenuCanvas/MainMenu"));
}

TEST_F(ShopWorld, EveryEconomyLabelHasItsTranslation) {
    language = engine::SystemLanguage::Russian;
    Open();
    Frames(3);
    EXPECT_EQ(TextAt("MenuCanvas/ShopPanel/Title"), "Магазин");
    EXPECT_EQ(TextAt("MenuCanvas/SettingsPanel/ShowNpaLabel"), "Персональная реклама");
    // Goes through every translated label that TranslatedLabels finds under the canvas, not just
    // the shop's. The compared text is what a label shows when its key has no entry.
    for (const auto& [key, label] : game::ui_kit::TranslatedLabels(*m_world->FindByPath("MenuCanvas"))) {
        EXPECT_NE(label->GetText(), "Localized text not found") << key;
    }
}

}  // namespace
}  // namespace economy_test
