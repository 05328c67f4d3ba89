// single_player_test.cpp -- offline rooms: the panel takes the client offline, the room carries only "MI"
// with one place, and the saved-map list's selection.
#include <gtest/gtest.h>

#include "game/lobby/saved_maps.h"
#include "game/lobby/singleplayer_manager.h"
#include "game/maps/map_scenes.h"
#include "lobby_test_world.h"

namespace game::test {
namespace {

// Drives the offline lobby from the panel to a loaded map scene. Each test shows the panel in a
// fresh world, picks a map through a cell, a saved row or the default, then creates the room with
// the play button or PreCreateRoom. The room opens after a delay, so the tests step frames before
// they look at the network client and the active scene. Saved maps must be in the protected store
// before their window is shown.
constexpr const char* Panel = "MenuCanvas/SinglePlayerPanel";

class SinglePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { world = MakeLobbyWorld("single"); }

    // Writes the two kinds of key the saved list is built from: one location per name, and all the
    // names joined with a slash after each. {"one", 0} and {"two", 1} give "one/two/" and
    // SAVEDMAPLOCone = 0. The slash is the separator, so a name passed here must not contain one.
    void SaveMaps(const std::vector<std::pair<std::string, int>>& maps) {
        auto& store = ProtectedStore(*world);
        std::string all;
        for (const auto& [name, location] : maps) {
            all += name + "/";
            store.SetInt("SAVEDMAPLOC" + name, location);
        }
        store.SetString("SAVEDMAPS", all);
    }

    std::unique_ptr<engine::World> world;
};

TEST_F(SinglePlayerTest, PlayWithoutTouchingTheGridOpensMapOneOffline) {
    // Capture starts before the panel is shown, so that a line logged while it opens is caught as
    // well.
    auto capture = world->GetLog().Capture();
    ShowPanel(*world, Panel);
    world->StepFrames(2, Frame);
    net::NetworkClient& network = net::GetNetwork(*world);
    EXPECT_TRUE(network.OfflineMode());
    EXPECT_TRUE(capture->Contains("offline enabled"));

    auto* grid = FindComponent<SingleMapSelection>(*world, std::string(Panel) + "/Maps");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->mapButtons.size(), 3u);
    EXPECT_FALSE(grid->mapButtons[0]->Interactable()) << "map 1 starts chosen";
    EXPECT_TRUE(grid->mapButtons[1]->Interactable());

    ASSERT_TRUE(engine::ui::ClickPath(*world, std::string(Panel) + "/PlayButton"));
    // The first 60 frames must end inside the delay and the 135 in total must end after it. A
    // change to the delay or to Frame means choosing both counts again.
    world->StepFrames(60, Frame);
    EXPECT_FALSE(network.InRoom()) << "the room waits two seconds";
    world->StepFrames(75, Frame);
    ASSERT_TRUE(network.InRoom());
    EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 1);
    const net::CurrentRoom* room = network.Room();
    EXPECT_EQ(room->maxPlayers, 1);
    ASSERT_EQ(room->customProperties.Size(), 1u);
    EXPECT_EQ(*room->customProperties.Find("MI")->As<std::int32_t>(), 1);
    EXPECT_NE(world->FindObjectOfType<MapScene>(), nullptr);
    EXPECT_TRUE(capture->Contains("OnJoinedRoom. Loading map: "));
}

TEST_F(SinglePlayerTest, ChosenCellOpensItsMap) {
    ShowPanel(*world, Panel);
    world->StepFrames(2, Frame);
    auto* grid = FindComponent<SingleMapSelection>(*world, std::string(Panel) + "/Maps");
    ASSERT_TRUE(grid->mapButtons[2]->Click());
    // Buttons count from 0 and map ids from 1, so button 2 selects map 3, which is also the scene
    // index checked at the end.
    EXPECT_EQ(grid->singleplayerManager->selectedMapID, 3);
    EXPECT_TRUE(grid->mapButtons[0]->Interactable());
    EXPECT_FALSE(grid->mapButtons[2]->Interactable());
    grid->singleplayerManager->PreCreateRoom();
    world->StepFrames(130, Frame);
    EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 3);
}

// Stored locations count from 0 and selected ids from 1: "one" at 0 selects 1, "three" at 2
// selects 3. The list opens with its first row already chosen, and LoadMapKey follows the
// selection by name.
TEST_F(SinglePlayerTest, SavedMapRowsKeepExactlyTheLastClickedDisabled) {
    SaveMaps({{"one", 0}, {"two", 1}, {"three", 2}});
    ShowPanel(*world, Panel);
    ShowPanel(*world, std::string(Panel) + "/SavedMapsWindow");
    world->StepFrames(2, Frame);
    auto* saved = FindComponent<SingleSavedMaps>(*world, std::string(Panel) + "/SavedMapsWindow");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->selectedMapID, 1);
    EXPECT_EQ(ProtectedStore(*world).GetString(LoadMapKey), "one");
    EXPECT_FALSE(saved->noSavedMaps->ActiveSelf());
    EXPECT_FLOAT_EQ(saved->savedMapsParent->Size().y, 148.0f);
    ASSERT_EQ(saved->mapButtons.size(), 4u);
    EXPECT_FALSE(saved->loadButton->Interactable());

    ASSERT_TRUE(saved->mapButtons[2]->Click());
    EXPECT_EQ(saved->selectedMapID, 3);
    EXPECT_EQ(ProtectedStore(*world).GetString(LoadMapKey), "three");
    // Going back to the first row shows that a row disabled earlier is enabled again once another
    // is clicked.
    ASSERT_TRUE(saved->mapButtons[0]->Click());
    EXPECT_EQ(saved->selectedMapID, 1);
    EXPECT_FALSE(saved->mapButtons[0]->Interactable());
    EXPECT_TRUE(saved->mapButtons[1]->Interactable());
    EXPECT_TRUE(saved->mapButtons[2]->Interactable());
    EXPECT_TRUE(saved->loadButton->Interactable());

    // Leaving the saved-map choice forgets it.
    ASSERT_TRUE(engine::ui::ClickPath(*world, std::string(Panel) + "/SavedMapsWindow/Box/CloseButton"));
    EXPECT_FALSE(ProtectedStore(*world).HasKey(LoadMapKey));
}

TEST_F(SinglePlayerTest, NothingSavedCreatesARoomThatReturnsToTheMenu) {
    ShowPanel(*world, Panel);
    ShowPanel(*world, std::string(Panel) + "/SavedMapsWindow");
    world->StepFrames(2, Frame);
    auto* saved = FindComponent<SingleSavedMaps>(*world, std::string(Panel) + "/SavedMapsWindow");
    EXPECT_EQ(saved->selectedMapID, -1);
    EXPECT_TRUE(saved->noSavedMaps->ActiveSelf()) << "the empty list says so";
    auto capture = world->GetLog().Capture();
    saved->PreCreateRoom();
    world->StepFrames(140, Frame);
    // Being outside a room would also hold if none had been created. The OnLeftRoom line is what
    // shows that one was entered and left.
    EXPECT_FALSE(net::GetNetwork(*world).InRoom());
    EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 0);
    EXPECT_TRUE(capture->Contains("OnLeftRoom"));
}

}  // namespace
}  // namespace game::test
