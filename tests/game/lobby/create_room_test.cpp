// create_room_test.cpp -- the creation window: player limit, the name field's flash, catalogue and saved
// maps, and the properties a created room carries.
#include <gtest/gtest.h>

#include "game/core/room_property.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"
#include "game/lobby/saved_maps.h"
#include "lobby_test_world.h"
#include "net/transport/memory_transport.h"

namespace game::test {
namespace {

// The fixture opens the lobby on an in-memory network and drives the creation window through its
// own methods and fields or by clicking widget paths. A choice of map lives in two places, the
// window's selectedMapID and the LoadMapKey entry of the protected store. Choosing a saved map
// sets both, while opening the window for a catalogue map removes the key. Saved maps have to be
// in the store before a list is opened, and the grid needs a frame after opening before its cells
// can be clicked. Tests that need a real room switch to offline mode first.
constexpr const char* Window = "MenuCanvas/LobbyPanel/CreateRoomWindow";

class CreateRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = MakeLobbyWorld("create", [this](net::NetworkSettings& s) {
            // The factory refers to the fixture's network, so every transport this world makes
            // joins that private network and never reaches a real server.
            s.transportFactory = [this] { return std::make_unique<net::MemoryTransport>(memory); };
        });
        ShowPanel(*world, "MenuCanvas/LobbyPanel");
        world->StepFrames(3, Frame);
        create = FindComponent<LobbyCreateRoom>(*world, Window);
        // A fatal failure in SetUp keeps the test body from running, so the tests use create
        // without checking it again.
        ASSERT_NE(create, nullptr);
    }

    void OpenCreate() {
        // The object is made active before the window is opened, because its first frame and its
        // routines need an active object.
        create->GetObject().SetActive(true);
        create->OpenCreateWindow();
        world->StepFrames(2, Frame);  // the grid builds on its first frame
    }

    // Writes saved maps in the layout the window reads: one string of names, each ended by a
    // slash, plus a location and a date under keys that end in the name. {"my fort", 2} and
    // {"Bridge", 0} give "my fort/Bridge/". A name must not contain a slash, or it would read as
    // two maps.
    void SaveMaps(const std::vector<std::pair<std::string, int>>& maps) {
        auto& store = ProtectedStore(*world);
        std::string all;
        for (const auto& [name, location] : maps) {
            all += name + "/";
            store.SetInt("SAVEDMAPLOC" + name, location);
            // The location counts from 0, so the window shows it as map id location + 1. The day
            // in the date is also location + 1, which gives each map a date a test can recognise.
            store.SetString("SAVEDMAPDATE" + name, "2026-12-0" + std::to_string(location + 1));
        }
        store.SetString("SAVEDMAPS", all);
    }

    // Declared before the world so that it is destroyed after it, since the world's transports are
    // built on this network.
    net::MemoryNetwork memory;
    std::unique_ptr<engine::World> world;
    LobbyCreateRoom* create = nullptr;
};

TEST_F(CreateRoomTest, PlayerLimitIsTruncatedAndClamped) {
    EXPECT_EQ(create->maxPlayers, 8) << "untouched slider";
    struct Case {
        float slider;
        int limit;
    } const cases[] = {{1.0f, 2}, {0.0f, 2}, {-40.0f, 2}, {7.9f, 7}, {16.0f, 16}, {17.0f, 16}, {300.0f, 16}};
    // The fraction is cut off, not rounded, and the result is held to 2..16: 7.9 gives 7, 1 gives
    // 2 and 17 gives 16. 300 would turn into 44 if it were narrowed to a byte before the clamp, so
    // the expected 16 also fixes that order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        // Whole-number sliders would round 7.9; the window reads whatever value the control reports.
        create->maxPlayersSlider->SetWholeNumbers(false);
        // The range is widened so that the slider accepts values such as -40 and 300. With a
        // narrow range the slider would clamp them itself and the window's own clamp would go
        // untested.
        create->maxPlayersSlider->SetRange(-1000.0f, 1000.0f);
        create->maxPlayersSlider->SetValue(c.slider);
        create->ChangeMaxPlayers();
        EXPECT_EQ(create->maxPlayers, c.limit);
        EXPECT_EQ(create->maxPlayersValue->GetText(), std::to_string(c.limit));
    }
}

TEST_F(CreateRoomTest, TwoFastTapsWithEmptyNameRunOneFlash) {
    OpenCreate();
    auto* field = create->serverName.Get();
    // Taken before the first tap, as the field's colour is no longer its own once the flash has
    // begun.
    const engine::Color own = field->NormalColor();
    field->SetText("");
    create->StartServer();
    world->Step(Frame);
    const engine::Color afterFirst = field->NormalColor();
    create->StartServer();  // a second flash would start over from red
    EXPECT_TRUE(create->inputAnimated);
    // Compared without a step in between: a restarted flash would put the field back to red at
    // once, so an unchanged colour means the second tap was ignored.
    EXPECT_EQ(field->NormalColor(), afterFirst);
    world->Step(Frame);
    EXPECT_GT(field->NormalColor().g, afterFirst.g) << "still blending back, not restarted";
    EXPECT_FALSE(create->loadingUI->ActiveSelf());

    // Red back to its own colour within half a second.
    world->StepFrames(30, Frame);
    EXPECT_FALSE(create->inputAnimated);
    EXPECT_EQ(field->NormalColor(), own);
}

TEST_F(CreateRoomTest, FlashStoppedHalfWayRestoresTheField) {
    OpenCreate();
    auto* field = create->serverName.Get();
    const engine::Color own = field->NormalColor();
    field->SetText("");
    create->StartServer();
    world->StepFrames(5, Frame);
    // Makes sure the flash is still under way after five frames, about 0.08 seconds. Otherwise the
    // restore check below would prove nothing.
    ASSERT_NE(field->NormalColor(), own);
    create->GetObject().SetActive(false);  // closing the window stops its routines
    // No frame is stepped after hiding, so the colour and the flag have to be restored as part of
    // the deactivation itself. A stopped routine gets no later chance to do it.
    EXPECT_EQ(field->NormalColor(), own);
    EXPECT_FALSE(create->inputAnimated);
}

TEST_F(CreateRoomTest, GridSelectsMapsAndDisablesTheChosenOne) {
    OpenCreate();
    // The window opens with the first catalogue map chosen. Map ids start at 1 and match the scene
    // index, and catalogue names are shown in capitals.
    EXPECT_EQ(create->selectedMapID, 1);
    EXPECT_EQ(create->selectedMapText->GetText(), "GRASS ISLAND");
    EXPECT_EQ(create->selectedMapImage->Sprite(), "Maps/GrassIsland");
    const std::string name = create->serverName->GetText();
    // Finding the text at position 0 means the name starts with "Room ". The number after those
    // five characters lies in 100..998.
    ASSERT_EQ(name.rfind("Room ", 0), 0u);
    EXPECT_GE(std::stoi(name.substr(5)), 100);
    EXPECT_LE(std::stoi(name.substr(5)), 998);

    auto* grid = FindComponent<LobbyMapSelection>(*world, std::string(Window) + "/Box/Maps");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->mapButtons.size(), 3u);
    // Three cells fit one row of 144 units.
    EXPECT_FLOAT_EQ(grid->mapsParent->Size().y, 144.0f);
    // Cells count from 0 and map ids from 1, so cell 1 selects map 2.
    ASSERT_TRUE(grid->mapButtons[1]->Click());
    EXPECT_EQ(create->selectedMapID, 2);
    EXPECT_EQ(create->selectedMapText->GetText(), "LAKE HILLS");
    EXPECT_EQ(create->selectedMapImage->Sprite(), "Maps/LakeHills");
    EXPECT_TRUE(grid->mapButtons[0]->Interactable());
    // The disabled button is what marks the current choice, so exactly one of the three may be
    // disabled after a click.
    EXPECT_FALSE(grid->mapButtons[1]->Interactable());
    EXPECT_TRUE(grid->mapButtons[2]->Interactable());
    grid->DeselectAllMaps();
    EXPECT_TRUE(grid->mapButtons[1]->Interactable());
}

TEST_F(CreateRoomTest, LoadWindowListsSavedMapsAndPreselectsTheFirst) {
    SaveMaps({{"my fort", 2}, {"Bridge", 0}});
    create->GetObject().SetActive(true);
    create->OpenLoadWindow();
    world->Step(Frame);
    // Location 2 becomes map id 3. "my fort" is preselected because it comes first in the stored
    // string; sorting by name would have put "Bridge" first.
    EXPECT_EQ(create->selectedMapID, 3);
    EXPECT_EQ(create->selectedMapText->GetText(), "my fort") << "saved names are shown as stored";
    EXPECT_EQ(create->selectedMapImage->Sprite(), "Maps/CityBlock");
    EXPECT_EQ(ProtectedStore(*world).GetString(LoadMapKey), "my fort");
    EXPECT_FLOAT_EQ(create->savedMapsParent->Size().y, 111.0f);
    const auto& rows = create->savedMapsParent->GetTransform().Children();
    ASSERT_EQ(rows.size(), 2u);
    auto* second = rows[1]->GetObject().GetComponent<SavedMapSelect>();
    EXPECT_EQ(second->title->GetText(), "Bridge");
    EXPECT_EQ(second->date->GetText(), "2026-12-01");

    // Shown by hand so that the check below can see the row's click close it.
    create->savedMapsWindow->SetActive(true);
    second->SelectSavedMap();
    EXPECT_EQ(create->selectedMapID, 1);
    EXPECT_EQ(ProtectedStore(*world).GetString(LoadMapKey), "Bridge");
    EXPECT_FALSE(create->savedMapsWindow->ActiveSelf());

    // Opening for a catalogue map forgets the saved one.
    create->OpenCreateWindow();
    EXPECT_FALSE(ProtectedStore(*world).HasKey(LoadMapKey));
}

TEST_F(CreateRoomTest, WindowsOwnSavedMapsButtonListsTheSavedMaps) {
    SaveMaps({{"my fort", 2}, {"Bridge", 0}});
    OpenCreate();
    ASSERT_TRUE(engine::ui::ClickPath(*world, std::string(Window) + "/Box/SavedMapsButton"));
    world->Step(Frame);
    EXPECT_TRUE(Shown(*world, std::string(Window) + "/Box/SavedMapsWindow"));
    const auto& rows = create->savedMapsParent->GetTransform().Children();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->GetObject().GetComponent<SavedMapSelect>()->title->GetText(), "my fort");
    EXPECT_FLOAT_EQ(create->savedMapsParent->Size().y, 111.0f);
    EXPECT_FALSE(create->noSavedMaps->ActiveSelf());
    // Looking at the list chooses nothing: the catalogue map stays until a row is clicked.
    EXPECT_EQ(create->selectedMapID, 1);
    EXPECT_FALSE(ProtectedStore(*world).HasKey(LoadMapKey));

    ASSERT_TRUE(
        engine::ui::ClickPath(*world, std::string(Window) + "/Box/SavedMapsWindow/Box/List/Content/Saved 2"));
    // Bridge has location 0, so its id is 1, the same as the catalogue map chosen before. The
    // title and the stored key are what prove that the choice changed.
    EXPECT_EQ(create->selectedMapID, 1);
    EXPECT_EQ(create->selectedMapText->GetText(), "Bridge");
    EXPECT_EQ(ProtectedStore(*world).GetString(LoadMapKey), "Bridge");
    EXPECT_FALSE(Shown(*world, std::string(Window) + "/Box/SavedMapsWindow"));

    // Shown again, the list is drawn afresh, not doubled; with nothing saved it says so.
    ASSERT_TRUE(engine::ui::ClickPath(*world, std::string(Window) + "/Box/SavedMapsButton"));
    // Counted in the same frame as the click, so the old rows must already be out of the parent
    // when the new ones are added.
    EXPECT_EQ(create->savedMapsParent->GetTransform().ChildCount(), 2u);
    // Removing the name string is enough to empty the list. The location and date entries stay
    // behind but are not reached without a name.
    ProtectedStore(*world).DeleteKey("SAVEDMAPS");
    ASSERT_TRUE(engine::ui::ClickPath(*world, std::string(Window) + "/Box/SavedMapsButton"));
    EXPECT_EQ(create->savedMapsParent->GetTransform().ChildCount(), 0u);
    EXPECT_TRUE(create->noSavedMaps->ActiveSelf());
}

TEST_F(CreateRoomTest, OpeningTheWindowOrChoosingASavedMapLeavesNoGridCellChosen) {
    SaveMaps({{"my fort", 2}});
    OpenCreate();
    auto* grid = create->mapSelection.Get();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->mapButtons.size(), 3u);
    // The lobby's buttons wait for the lobby; here they are let through as if it had been joined.
    auto* lobby = FindComponent<LobbyManager>(*world, "MenuCanvas/LobbyPanel");
    lobby->roomCreateButton->SetInteractable(true);
    lobby->loadButton->SetInteractable(true);
    const std::string controls[] = {
        "MenuCanvas/LobbyPanel/CreateButton",
        "MenuCanvas/LobbyPanel/LoadButton",
        std::string(Window) + "/Box/SavedMapsWindow/Box/List/Content/Saved 1",
    };
    // Three controls take the choice away from the grid: opening for creation, opening for loading
    // and picking a saved row. Each pass first chooses cell 1, so there is a disabled button for
    // the control to release, and the next pass relies on that release to click the cell again.
    for (const std::string& control : controls) {
        SCOPED_TRACE(control);
        ASSERT_TRUE(grid->mapButtons[1]->Click());
        ASSERT_FALSE(grid->mapButtons[1]->Interactable());
        // The saved row can be clicked only while its window is open, so the list is opened first
        // for this case.
        if (control.find("Saved 1") != std::string::npos) {
            ASSERT_TRUE(engine::ui::ClickPath(*world, std::string(Window) + "/Box/SavedMapsButton"));
        }
        ASSERT_TRUE(engine::ui::ClickPath(*world, control));
        for (const auto& button : grid->mapButtons) {
            EXPECT_TRUE(button->Interactable());
        }
    }
}

TEST_F(CreateRoomTest, NoSavedMapsMeansNothingToCreate) {
    create->GetObject().SetActive(true);
    create->OpenLoadWindow();
    // -1 stands for no map. StartServer must then neither show the loading screen nor flash the
    // name field.
    EXPECT_EQ(create->selectedMapID, -1);
    EXPECT_EQ(create->selectedMapText->GetText(), "NO SAVED MAPS");
    EXPECT_LT(create->selectedMapImage->GetColor().r, 1.0f);
    create->StartServer();
    EXPECT_FALSE(create->loadingUI->ActiveSelf());
    EXPECT_FALSE(create->inputAnimated);
}

TEST_F(CreateRoomTest, CreatedRoomCarriesTheMapAndListsOnlyAPasswordMarker) {
    net::NetworkClient& network = net::GetNetwork(*world);
    // Offline mode lets CreateRoom produce a room at once without a server, so its properties can
    // be read back directly.
    network.SetOfflineMode(true);
    world->StepFrames(2, Frame);
    OpenCreate();
    // The map and the limit are set as fields, skipping the grid and the slider, because only
    // their transfer into the room is under test here.
    create->selectedMapID = 2;
    create->maxPlayers = 5;
    create->pvpToggle->SetIsOn(true);
    const std::optional<std::string> digest = LobbyCreateRoom::Md5Sum("secret");
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, "5ebe2294ecd0e0f08eab7690d2a6ee69");
    create->CreateRoom("Arena", digest);
    world->Step(Frame);

    const net::CurrentRoom* room = network.Room();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->maxPlayers, 5);
    const auto& p = room->customProperties;
    // Fatal so that a missing property ends the test instead of being dereferenced on the next
    // line.
    ASSERT_NE(p.Find("MI"), nullptr);
    EXPECT_EQ(*p.Find("MI")->As<std::int32_t>(), 2);
    EXPECT_EQ(*p.Find("C0")->As<std::string>(), "Lake Hills");
    EXPECT_EQ(*p.Find("PVP")->As<bool>(), true);
    EXPECT_EQ(*p.Find("PV")->As<bool>(), false);
    ASSERT_NE(p.Find("PW"), nullptr);
    // The property has to be there to mark the room as locked, but everyone who sees the lobby
    // list can read it, so it must not hold the digest.
    EXPECT_NE(*p.Find("PW")->As<std::string>(), *digest);
    // The map index "MI" is left out, so browsing clients see the map's name from "C0" while the
    // index is readable only in the room. The comparison also fixes the order of the keys.
    EXPECT_EQ(room->lobbyListedKeys, (std::vector<std::string>{"C0", "PW", "PVP", "PV"}));
    // Searches inside every text property, so the digest may not appear even as part of a longer
    // value or under another key.
    for (const auto& entry : p.entries) {
        if (const auto* text = entry.value.As<std::string>()) {
            EXPECT_EQ(text->find(*digest), std::string::npos) << entry.key;
        }
    }
}

TEST_F(CreateRoomTest, RoomWithoutPasswordHasNoPasswordProperty) {
    net::NetworkClient& network = net::GetNetwork(*world);
    network.SetOfflineMode(true);
    world->StepFrames(2, Frame);
    OpenCreate();
    create->passwordField->SetText("");
    // The empty text takes the same path through Md5Sum as a typed password. The property must
    // then be absent rather than empty, because the room list treats an empty "PW" as locked too.
    create->CreateRoom("Open", LobbyCreateRoom::Md5Sum(create->passwordField->GetText()));
    world->Step(Frame);
    ASSERT_NE(network.Room(), nullptr);
    EXPECT_EQ(network.Room()->customProperties.Find("PW"), nullptr);
    EXPECT_EQ(network.Room()->maxPlayers, 8);
}

}  // namespace
}  // namespace game::test
