// economy_test.cpp -- the economy with the real room server: income in multiplayer rooms and none in
// single-player ones, and an item bought in the menu's shop that the room's inventory then lets one place.
#include <gtest/gtest.h>

#include "engine/ui/widgets.h"
#include "game/building/inventory.h"
#include "game/building/item_database.h"
#include "game/building/items_manager.h"
#include "game/economy/earn_money.h"
#include "game/economy/shop_manager.h"
#include "game/economy/wallet.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/startup/menu_scene.h"
#include "game/startup/protected_store.h"
#include "kits/ads/local_ads.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using net::testing::TestClient;
using net::testing::TransportKind;

// Plays through the ways money is earned and spent: timed income in a room, a purchase in the
// menu's shop that unlocks an item in the room, and a room created through the lobby window with
// an advert on the way in. Enter brings a client to the lobby, Arrive takes it into a room of its
// own, and PassSeconds moves the server's clock and the client's world forward together. Results
// are read from the wallet, the saved store and the widgets on screen.
class Economy : public net::testing::GameWorlds {
protected:
    /// In the lobby with the game's scenes as the composition root registers them.
    TestClient& Enter(const std::string& name) {
        TestClient& c = AddInLobby(name);
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);
        return c;
    }
    void Arrive(TestClient& c) {
        CreateRoom(c, "Market");
        // The engine's presence shows that the room scene is loaded; the running message queue
        // shows that network messages are being handled again. Both are needed before a test goes
        // on.
        ASSERT_TRUE(StepUntil(
            [&] { return FindGameEngine(*c.world) != nullptr && c.Net().IsMessageQueueRunning(); }));
    }
    /// Game time passes in long frames, the server's clock with it (the speed-hack watch compares them).
    void PassSeconds(TestClient& c, int seconds, const std::function<void()>& everySecond) {
        for (int s = 0; s < seconds; ++s) {
            // The world's longest frame is a third of a second.
            for (int quarter = 0; quarter < 4; ++quarter) {
                // Four rounds of 250 ms on the host and 0.25 s in the world make one second on
                // both clocks. The host is serviced before and after the world's step, so messages
                // in either direction move on within the same round.
                m_host.Advance(250);
                m_host.Service();
                c.world->Step(0.25f);
                m_host.Service();
            }
            // The callback sees the world once per game second, so a popup has to stay that long
            // to be sure of being noticed.
            everySecond();
        }
    }
    static std::vector<engine::Object*> Popups(engine::World& world) {
        std::vector<engine::Object*> out;
        engine::Object* label = world.FindByPath("RoomCanvas/Wallet/Dollars/Value");
        if (label != nullptr) {
            for (engine::Transform* child : label->GetTransform().Children()) {
                // Destroyed children can still be listed under the label, so they are skipped, as
                // are children that are not popups.
                if (!child->GetObject().IsDestroyed() && child->GetObject().GetComponent<EarnedTemplate>()) {
                    out.push_back(&child->GetObject());
                }
            }
        }
        return out;
    }
};

TEST_P(Economy, TenMinutesInAMultiplayerRoomPayTenWithTwoPopupsSinglePlayerPaysNothing) {
    TestClient& c = Enter("alice");
    Arrive(c);
    const bool single = GetParam() == TransportKind::Offline;
    ASSERT_EQ(c.Net().OfflineMode(), single);
    ASSERT_NE(c.world->FindByPath("RoomCanvas/Wallet/Dollars/Value"), nullptr) << "the room's dollar label";
    EXPECT_EQ(engine::ui::DescribeWidget(c.world->FindByPath("RoomCanvas/Wallet/Dollars/Value")).text, "0");

    std::vector<std::string> popupAmounts;
    std::size_t shownBefore = 0;
    // The one second beyond 600 leaves room for the second payment, which falls due at the end of
    // the ten minutes.
    PassSeconds(c, 601, [&] {
        const auto popups = Popups(*c.world);
        // A rise in the count marks a new popup. Storing the count each second, falls included,
        // lets the second popup register after the first has gone: 0, 1, 0, 1 gives two entries.
        if (popups.size() > shownBefore) {
            engine::Transform* amount = popups.back()->GetTransform().Find("Amount");
            popupAmounts.push_back(amount ? engine::ui::DescribeWidget(&amount->GetObject()).text : "?");
        }
        shownBefore = popups.size();
    });
    ASSERT_TRUE(c.Net().InRoom()) << "still in the room";
    if (single) {
        EXPECT_TRUE(popupAmounts.empty());
        EXPECT_EQ(GetWallet(*c.world).Dollars(), 0);
        return;
    }
    EXPECT_EQ(popupAmounts, (std::vector<std::string>{"5", "5"}));
    EXPECT_EQ(GetWallet(*c.world).Dollars(), 10);
    // A second reader is opened on the profile directory, so the value comes from what was saved
    // and not from the wallet in memory.
    anticheat::ProtectedPrefs reader(c.world->ProfileDirectory());
    EXPECT_EQ(reader.GetInt(DollarsKey), 10) << "saved at once";
    // 120 frames of 1/60 s give the label two seconds to reach the new amount.
    c.world->StepFrames(120, 1.0f / 60.0f);
    EXPECT_EQ(engine::ui::DescribeWidget(c.world->FindByPath("RoomCanvas/Wallet/Dollars/Value")).text, "10");
}

TEST_P(Economy, ItemBoughtInTheShopUnlocksInTheRoomInventory) {
    TestClient& c = Enter("bob");
    engine::World& world = *c.world;
    auto& store = GetProtectedPrefs(world);
    // The balance is stored before the menu loads. The motorbike takes 1500 of the 2500, which
    // leaves the 1000 checked after the purchase.
    store.SetInt(DollarsKey, 2500);
    store.Save();
    world.Scenes().LoadScene(MenuSceneIndex);
    Settle(2);
    world.FindByPath("MenuCanvas/ShopPanel")->SetActive(true);
    Settle(2);
    ASSERT_NE(world.FindByPath("MenuCanvas/ShopPanel/Categories/Vehicles"), nullptr);
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ShopPanel/Categories/Vehicles"));
    ShopManager& shop = *world.FindByPath("MenuCanvas/ShopPanel")->GetComponent<ShopManager>();
    ASSERT_EQ(shop.ShownItem()->Name(), "Motorbike");
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ShopPanel/Buy"));
    EXPECT_EQ(GetWallet(world).Dollars(), 1000);

    // The room is entered in the same world after the purchase, so ownership has to carry over
    // from the menu. The car was not bought and serves as the counterexample.
    Arrive(c);
    const auto db = ItemDatabase::Of(world);
    const ItemData* bike = db->FindByResourceName("Vehicles/Motorbike");
    const ItemData* car = db->FindByResourceName("Vehicles/Car");
    ASSERT_TRUE(bike && car);
    ItemsManager* items = world.FindObjectOfType<ItemsManager>(true);
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(items->HasPurchased(*bike));
    EXPECT_FALSE(items->HasPurchased(*car));

    items->InventoryUI(true);
    Settle(2);
    ItemsList* list = world.FindObjectOfType<ItemsList>();
    ASSERT_NE(list, nullptr) << "the inventory is open";
    list->DisplayCategory(bike->Category());
    Settle(2);
    std::vector<ItemSlot*> slots;
    for (engine::Transform* t : list->slotsParent->GetTransform().Children()) {
        if (!t->GetObject().IsDestroyed()) {
            slots.push_back(t->GetObject().GetComponent<ItemSlot>());
        }
    }
    // Slots are indexed by item id, so the list has to be longer than the larger of the two: ids 3
    // and 7 would need at least eight slots.
    ASSERT_GT(slots.size(), static_cast<std::size_t>(std::max(bike->Id(), car->Id())));
    EXPECT_EQ(slots[static_cast<std::size_t>(bike->Id())]->itemData, bike) << "unlocked";
    EXPECT_TRUE(slots[static_cast<std::size_t>(bike->Id())]->m_Button->IsInteractable());
    EXPECT_EQ(slots[static_cast<std::size_t>(car->Id())]->itemData, nullptr) << "still locked";
}

/// The lobby's windows are for online play.
class EconomyOnline : public Economy {};

TEST_P(EconomyOnline, RoomCreatedThroughTheWindowShowsTheInterstitialIntoTheRoom) {
    TestClient& c = Enter("carol");
    engine::World& world = *c.world;
    world.Scenes().LoadScene(MenuSceneIndex);
    Settle(40);  // the interstitial loads meanwhile
    const std::string lobby = "MenuCanvas/LobbyPanel";
    world.FindByPath(lobby)->SetActive(true);
    // The create button becomes usable only some steps after the panel opens, and a click before
    // that would not count.
    ASSERT_TRUE(StepUntil([&] {
        auto* manager = world.FindByPath(lobby)->GetComponent<LobbyManager>();
        return manager->roomCreateButton->Interactable();
    }));
    ASSERT_TRUE(engine::ui::ClickPath(world, lobby + "/CreateButton"));
    Step();
    const std::string box = lobby + "/CreateRoomWindow/Box";
    ASSERT_TRUE(engine::ui::TypePath(world, box + "/NameField", "Bazaar"));
    auto* grid = world.FindByPath(box + "/Maps")->GetComponent<LobbyMapSelection>();
    ASSERT_FALSE(grid->mapButtons.empty());
    ASSERT_TRUE(grid->mapButtons.front()->Click());
    auto& ads = kit::ads::GetLocalAds(world);
    // Nothing may have been shown so far, so that the single advert counted later is the one for
    // this room.
    ASSERT_TRUE(ads.shown.empty());
    ASSERT_TRUE(engine::ui::ClickPath(world, box + "/CreateButton"));
    Step();
    // Not before the server has taken the player: a refused name would come after an advert.
    EXPECT_FALSE(ads.Showing()) << "the advert waits for the room";
    ASSERT_TRUE(StepUntil([&] { return FindGameEngine(world) != nullptr; })) << "the creation goes on";
    EXPECT_TRUE(StepUntil([&] { return ads.Showing(); })) << "the advert comes with the room";
    EXPECT_EQ(ads.shown.size(), 1u);
    // The click itself is the condition: it is tried on each step until the close button accepts
    // it, and then the wait ends.
    ASSERT_TRUE(StepUntil([&] { return engine::ui::ClickPath(world, "AdPlaceholder/Backdrop/Close"); }));
    Step();
    EXPECT_FALSE(ads.Showing());
    EXPECT_TRUE(c.Net().InRoom());
}

INSTANTIATE_TEST_SUITE_P(Transports, Economy,
                         ::testing::Values(TransportKind::Memory, TransportKind::Offline),
                         net::testing::TransportName);
// Tests defined for Economy are not inherited by the derived suite, so only the window test runs
// here, and only with a server.
INSTANTIATE_TEST_SUITE_P(Transports, EconomyOnline, ::testing::Values(TransportKind::Memory),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
