// saved_map_store_test.cpp -- the saved-map store's keys and windows on one world: the list of names, its
// rows and height, overwrite and remove through their windows, and the hand-over key "LoadMap".
#include <gtest/gtest.h>

#include <regex>

#include "engine/core/world.h"
#include "game/building/saved_map_store.h"
#include "game/startup/protected_store.h"
#include "kits/anticheat/protected_prefs.h"
#include "tests/support/client_world.h"

namespace game {
namespace {

constexpr float Frame = 1.0f / 60.0f;
const char* const MapKeys[] = {"OBJID",  "OBJITEM",     "OBJCAT",      "OBJPOS",
                               "OBJROT", "SAVEDMAPLOC", "SAVEDMAPDATE"};

class SavedMapStore : public ::testing::Test {
protected:
    void SetUp() override {
        world = net::testing::MakeClientWorld("saver");
        store().SetString("LoadMap", "Harbour");
        // Map scene 2 is catalogue element 1.
        world->Scenes().Register(2, "Island", [this](engine::World& w) {
            manager = &BuildSavedMapWindows(w, {"icon-meadow", "icon-island"});
        });
        world->Scenes().LoadScene(2);
        world->Step(Frame);
        ASSERT_NE(manager, nullptr);
        manager->clock = [this] { return now; };
        manager->locale = "en_GB";
    }
    anticheat::ProtectedPrefs& store() { return GetProtectedPrefs(*world); }
    engine::ui::InputField& field() { return *manager->mapTitleField.Get(); }
    bool Save(const std::string& name) {
        field().SetText(name);
        return manager->SaveNewMap();
    }
    std::vector<SavedMapEntry*> Rows() {
        std::vector<SavedMapEntry*> rows;
        for (engine::Transform* t : manager->savedMapsParent->GetObject().GetTransform().Children()) {
            rows.push_back(t->GetObject().GetComponent<SavedMapEntry>());
        }
        return rows;
    }
    float ListHeight() { return manager->savedMapsParent->Size().y; }

    std::unique_ptr<engine::World> world;
    SaveManager* manager = nullptr;
    double now = 1798075800000.0;  // 2026-12-24 00:10 UTC
};

TEST_F(SavedMapStore, NamesAreListedInSaveOrderAndRemovedWithAllTheirKeys) {
    // Not the master at start: the hand-over is dropped and nothing may be saved.
    EXPECT_FALSE(store().HasKey("LoadMap"));
    EXPECT_FALSE(manager->owner.Get());
    EXPECT_FALSE(manager->saveMapButton->IsInteractable());
    EXPECT_FALSE(Save("Harbour"));
    EXPECT_FALSE(store().HasKey("SAVEDMAPS"));
    EXPECT_TRUE(Rows().empty());

    manager->owner = true;
    // Exact names: case and trailing spaces make other names.
    for (const char* name : {"Harbour", "Castle", "harbour", "Harbour "}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Save(name));
        EXPECT_EQ(field().GetText(), "");
    }
    EXPECT_EQ(store().GetString("SAVEDMAPS"), "Harbour/Castle/harbour/Harbour /");
    EXPECT_EQ(store().GetInt("SAVEDMAPLOCCastle", -1), 1);
    // Nothing placed: the name and its date are kept, no object lists.
    EXPECT_FALSE(store().HasKey("OBJIDCastle"));
    EXPECT_TRUE(
        std::regex_match(store().GetString("SAVEDMAPDATECastle"), std::regex(R"(\d\d:\d\d \d\d/\d\d/\d\d)")))
        << store().GetString("SAVEDMAPDATECastle");
    ASSERT_EQ(Rows().size(), 4u);
    EXPECT_EQ(Rows()[1]->mapName, "Castle");
    EXPECT_EQ(Rows()[1]->title->GetText(), "Castle");
    EXPECT_EQ(Rows()[1]->image->Sprite(), "icon-island");
    EXPECT_EQ(ListHeight(), 37.0f * 5);

    // Overwriting with nothing placed moves the date on and keeps the objects saved earlier.
    store().SetString("OBJIDCastle", "0/");
    const std::string before = store().GetString("SAVEDMAPDATECastle");
    now += 2 * 24 * 3600 * 1000.0;
    Rows()[1]->SaveMap();
    EXPECT_TRUE(manager->overwriteWindow->ActiveSelf());
    EXPECT_EQ(manager->overwriteQuestion->GetText(), "Replace the saved map \"Castle\"?");
    manager->OverwriteMap();
    EXPECT_FALSE(manager->overwriteWindow->ActiveSelf());
    EXPECT_FALSE(manager->mapRequest.has_value());
    EXPECT_NE(store().GetString("SAVEDMAPDATECastle"), before);
    EXPECT_EQ(store().GetString("OBJIDCastle"), "0/");

    // Removing Harbour through its row and the remove window.
    for (const char* key : MapKeys) {
        store().SetString(std::string(key) + "Harbour", "x");
    }
    Rows()[0]->RemoveMap();
    EXPECT_TRUE(manager->removeWindow->ActiveSelf());
    EXPECT_EQ(manager->removeQuestion->GetText(), "Remove the saved map \"Harbour\"?");
    manager->RemoveMap();
    EXPECT_EQ(store().GetString("SAVEDMAPS"), "Castle/harbour/Harbour /");
    for (const char* key : MapKeys) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(store().HasKey(std::string(key) + "Harbour"));
    }
    EXPECT_TRUE(store().HasKey("SAVEDMAPDATEharbour"));
    ASSERT_EQ(Rows().size(), 3u);
    EXPECT_EQ(ListHeight(), 37.0f * 4);

    for (const char* name : {"Castle", "harbour", "Harbour "}) {
        manager->RemoveMap(name);
    }
    EXPECT_EQ(store().GetString("SAVEDMAPS"), "");
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(ListHeight(), 0.0f);

    // Every change reached the disk at once: a second store over the same files reads the same.
    anticheat::ProtectedPrefs reopened(world->ProfileDirectory());
    EXPECT_EQ(reopened.GetString("SAVEDMAPS"), "");
    EXPECT_EQ(reopened.GetString("OBJIDCastle"), "");
}

TEST_F(SavedMapStore, ALoadTakesTheHandOverOnlyWhenThereAreObjects) {
    store().SetString("LoadMap", "Empty");
    EXPECT_FALSE(manager->LoadMap("Empty"));
    EXPECT_EQ(store().GetString("LoadMap"), "Empty");

    store().SetString("LoadMap", "Harbour");
    store().SetString("OBJIDHarbour", "0/1/2/");
    store().SetString("OBJITEMHarbour", "0/0/7/");
    store().SetString("OBJCATHarbour", "5/2/0/");  // the last one is a skin: left out
    store().SetString("OBJPOSHarbour", "1/2/3|4/5/6|7/8/9|");
    store().SetString("OBJROTHarbour", "0/0/0/1|0/0/0/1|0/0/0/1|");
    EXPECT_TRUE(manager->LoadMap("Harbour"));
    EXPECT_EQ(manager->PendingObjects(), 2u);
    EXPECT_FALSE(store().HasKey("LoadMap"));
    anticheat::ProtectedPrefs reopened(world->ProfileDirectory());
    EXPECT_FALSE(reopened.HasKey("LoadMap"));
    // Room objects are the master's to create: off line nothing goes out and nothing is lost.
    world->Step(Frame);
    EXPECT_EQ(manager->PendingObjects(), 2u);
}

}  // namespace
}  // namespace game
