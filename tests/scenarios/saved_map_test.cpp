// saved_map_test.cpp -- the saved-map store on the real room server: the creator saves the room's placed
// objects under a name, refused names flash, and a new room made from the saved map recreates the objects
// for everyone, whatever decimal separator the saving device used.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "game/building/item_database.h"
#include "game/building/item_templates.h"
#include "game/building/saved_map_store.h"
#include "game/core/red_flash.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/startup/protected_store.h"
#include "kits/anticheat/protected_prefs.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using net::testing::TestClient;
using net::testing::TransportKind;

struct Placed {
    std::int32_t category = 0;
    std::int32_t item = 0;
    engine::Vec3 position{0.0f};
    engine::Quat rotation = engine::math::Identity;
    std::int32_t creator = 0;
};

/// Sets ICU's default locale for the scope, as a device set to that locale has it.
class DeviceLocale {
public:
    explicit DeviceLocale(const char* name) : m_saved(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~DeviceLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_saved, status);
    }
    DeviceLocale(const DeviceLocale&) = delete;
    DeviceLocale& operator=(const DeviceLocale&) = delete;

private:
    icu::Locale m_saved;
};

class SavedMaps : public net::testing::GameWorlds {
protected:
    TestClient& Enter(const std::string& name) {
        TestClient& c = AddInLobby(name);
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);
        return c;
    }
    void Arrive(TestClient& c, const std::string& room, bool create) {
        if (create) {
            CreateRoom(c, room);
        } else {
            JoinRoom(c, room);
        }
        ASSERT_TRUE(StepUntil([&] {
            return FindGameEngine(*c.world) != nullptr && Manager(c) != nullptr &&
                   c.Net().IsMessageQueueRunning();
        }));
    }
    static SaveManager* Manager(TestClient& c) { return c.world->FindObjectOfType<SaveManager>(); }
    static anticheat::ProtectedPrefs& Store(TestClient& c) { return GetProtectedPrefs(*c.world); }
    template <class T>
    static T& Widget(TestClient& c, const std::string& path) {
        engine::Object* object = c.world->FindByPath(path);
        EXPECT_NE(object, nullptr) << path;
        return *object->GetComponent<T>();
    }
    /// Types name into the save window and presses its save button.
    static void SaveAs(TestClient& c, const std::string& name) {
        EXPECT_TRUE(Widget<engine::ui::Button>(c, "RoomCanvas/SaveMapButton").Click());
        Widget<engine::ui::InputField>(c, "RoomCanvas/SaveMapWindow/Box/MapTitle").SetText(name);
        EXPECT_TRUE(Widget<engine::ui::Button>(c, "RoomCanvas/SaveMapWindow/Box/SaveNewButton").Click());
    }
    /// The placed objects of the room as this client sees them, keyed by view id.
    static std::map<std::uint32_t, Placed> PlacedObjects(TestClient& c) {
        std::map<std::uint32_t, Placed> out;
        for (net::NetworkView* view : c.Net().Views()) {
            const engine::Object& o = view->GetObject();
            if (!view->IsInstantiated() || (o.Tag() != "Props" && o.Tag() != "Vehicle")) {
                continue;
            }
            const net::ValueArray& data = view->InstantiationData();
            Placed p;
            const std::int32_t* cat = data.size() == 3 ? data[0].As<std::int32_t>() : nullptr;
            const std::int32_t* i = data.size() == 3 ? data[1].As<std::int32_t>() : nullptr;
            const std::int32_t* creator = data.size() == 3 ? data[2].As<std::int32_t>() : nullptr;
            EXPECT_TRUE(cat && i && creator) << "creation data (category, item, creator)";
            p.category = cat ? *cat : -1;
            p.item = i ? *i : -1;
            p.creator = creator ? *creator : -1;
            p.position = o.GetTransform().Position();
            p.rotation = o.GetTransform().Rotation();
            out[view->ViewId()] = p;
        }
        return out;
    }
    /// A places the car first and two crates after it, above the first spawn point.
    std::vector<Placed> PlaceHarbourObjects(TestClient& a) {
        const engine::Vec3 base = SpawnAt(a);
        const std::vector<Placed> placed = {
            {2, 0, base + engine::Vec3{6.0f, 3.0f, 0.0f}, engine::math::Euler({0.0f, 35.0f, 0.0f})},
            {5, 0, base + engine::Vec3{-4.0f, 2.5f, 3.0f}, engine::math::Euler({0.0f, 12.5f, 0.0f})},
            {5, 1, base + engine::Vec3{2.0f, 2.0f, -5.25f}, engine::math::Identity},
        };
        const auto db = ItemDatabase::Of(*a.world);
        for (const Placed& p : placed) {
            const ItemData* item = db->FindPlaceable(p.category, p.item);
            EXPECT_NE(item, nullptr);
            EXPECT_NE(a.Net().InstantiateRoomObject(item->ResourceName(), p.position, p.rotation, 0,
                                                    {p.category, p.item, a.Net().LocalActorNumber()}),
                      nullptr);
        }
        Settle();
        return placed;
    }
    static engine::Vec3 SpawnAt(TestClient& c) {
        engine::Object* point = c.world->FindByPath("SpawnPoints/SpawnPoint 1");
        return point != nullptr ? point->GetTransform().Position() : engine::Vec3(0.0f);
    }
    /// Steps until n placed objects exist on c, noting each object's pose in the frame it first appears and
    /// the frames in which they appeared.
    std::vector<Placed> WatchRecreation(TestClient& c, std::size_t n, std::set<int>& frames) {
        std::map<const engine::Object*, Placed> seen;
        for (int frame = 0; frame < 600 && seen.size() < n; ++frame) {
            Step();
            for (const auto& [id, p] : PlacedObjects(c)) {
                if (seen.emplace(&c.View(id)->GetObject(), p).second) {
                    frames.insert(frame);
                }
            }
        }
        std::vector<Placed> out;
        for (const auto& [id, p] : seen) {
            out.push_back(p);
        }
        return out;
    }
    static void ExpectSamePoses(std::vector<Placed> expected, std::vector<Placed> actual) {
        ASSERT_EQ(actual.size(), expected.size());
        auto order = [](const Placed& x, const Placed& y) {
            return std::tie(x.category, x.item) < std::tie(y.category, y.item);
        };
        std::sort(expected.begin(), expected.end(), order);
        std::sort(actual.begin(), actual.end(), order);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(actual[k].category, expected[k].category);
            EXPECT_EQ(actual[k].item, expected[k].item);
            EXPECT_LT(glm::length(actual[k].position - expected[k].position), 1e-3f);
            EXPECT_GT(std::abs(glm::dot(actual[k].rotation, expected[k].rotation)), 1.0f - 1e-3f);
            EXPECT_EQ(actual[k].creator, 0) << "a recreated object belongs to the room, with no creator";
        }
    }
    /// A leaves the room, chooses the saved map in the lobby, opens a new room from it and watches it fill.
    std::vector<Placed> ReopenFrom(TestClient& a, const std::string& mapName, const std::string& room,
                                   std::size_t objects, std::set<int>& frames) {
        EXPECT_TRUE(a.Net().LeaveRoom());
        EXPECT_TRUE(StepUntil([&] { return !a.Net().InRoom() && Manager(a) == nullptr; }));
        Store(a).SetString("LoadMap", mapName);
        EXPECT_TRUE(a.Net().CreateRoom(room, net::testing::GameRoomOptions(8)));
        return WatchRecreation(a, objects, frames);
    }
};

TEST_P(SavedMaps, TheCreatorSavesHarbourAndANewRoomFromItHoldsTheObjectsForEveryone) {
    TestClient& a = Enter("alice");
    TestClient& b = Enter("bob");
    Arrive(a, "Yard", true);
    Arrive(b, "Yard", false);
    Settle();
    EXPECT_TRUE(Manager(a)->owner.Get());
    EXPECT_TRUE(Widget<engine::ui::Button>(a, "RoomCanvas/SaveMapButton").IsInteractable());
    EXPECT_FALSE(Manager(b)->owner.Get());  // only the room's creator saves
    EXPECT_FALSE(Widget<engine::ui::Button>(b, "RoomCanvas/SaveMapButton").IsInteractable());

    PlaceHarbourObjects(a);
    // What the save writes: the poses the master's copies have at that moment (the props may have fallen).
    std::vector<Placed> atSave;
    for (const auto& [id, p] : PlacedObjects(a)) {
        atSave.push_back(p);
    }
    ASSERT_EQ(atSave.size(), 3u);
    SaveAs(a, "Harbour");

    anticheat::ProtectedPrefs& store = Store(a);
    EXPECT_EQ(store.GetString("SAVEDMAPS"), "Harbour/");
    EXPECT_EQ(store.GetString("OBJIDHarbour"), "0/1/2/");
    EXPECT_EQ(store.GetString("OBJCATHarbour"), "5/5/2/");  // props first, the vehicle last
    EXPECT_EQ(store.GetString("OBJITEMHarbour"), "0/1/0/");
    EXPECT_EQ(store.GetInt("SAVEDMAPLOCHarbour", -1), a.world->Scenes().ActiveSceneIndex() - 1);
    EXPECT_FALSE(store.GetString("SAVEDMAPDATEHarbour").empty());
    EXPECT_FALSE(a.world->FindByPath("RoomCanvas/SaveMapWindow")->ActiveSelf());
    EXPECT_EQ(Widget<engine::ui::InputField>(a, "RoomCanvas/SaveMapWindow/Box/MapTitle").GetText(), "");
    EXPECT_EQ(Manager(a)->savedMapsParent->GetObject().GetTransform().ChildCount(), 1u);
    // Bob's copy of the same button does nothing: his store stays empty.
    EXPECT_FALSE(Manager(b)->SaveMap("Harbour"));
    EXPECT_FALSE(Store(b).HasKey("OBJIDHarbour"));

    // Refused names flash the field and store nothing.
    const std::string tooLong(SaveManager::MaxNameLength + 1, 'x');
    for (const std::string& name : {std::string(), std::string("a/b"), std::string("Harbour"), tooLong}) {
        SCOPED_TRACE(name);
        SaveAs(a, name);
        Step();
        const engine::Color shown =
            Widget<engine::ui::InputField>(a, "RoomCanvas/SaveMapWindow/Box/MapTitle").NormalColor();
        EXPECT_GT(shown.r, 0.9f);
        EXPECT_LT(shown.g, 0.5f);
        EXPECT_TRUE(Manager(a)->inputAnimated);
        EXPECT_EQ(store.GetString("SAVEDMAPS"), "Harbour/");
        ASSERT_TRUE(StepUntil([&] { return !Manager(a)->inputAnimated; }, 100));
    }
    // The limit counts characters, not bytes: 32 two-byte letters are a good name, and one goes again.
    std::string accented;
    for (std::size_t i = 0; i < SaveManager::MaxNameLength; ++i) {
        accented += "\xC3\xA9";
    }
    SaveAs(a, accented);
    EXPECT_EQ(store.GetString("SAVEDMAPS"), "Harbour/" + accented + "/");
    ASSERT_EQ(Manager(a)->savedMapsParent->GetObject().GetTransform().ChildCount(), 2u);
    EXPECT_TRUE(
        Widget<engine::ui::Button>(a, "RoomCanvas/SaveMapButton").Click());  // the list is in its window
    EXPECT_TRUE(
        Widget<engine::ui::Button>(a, "RoomCanvas/SaveMapWindow/Box/SavedMaps/Content/Saved 2/RemoveButton")
            .Click());
    EXPECT_TRUE(Widget<engine::ui::Button>(a, "RoomCanvas/RemoveMapWindow/Box/ConfirmButton").Click());
    EXPECT_EQ(store.GetString("SAVEDMAPS"), "Harbour/");
    EXPECT_FALSE(store.HasKey("OBJID" + accented));
    EXPECT_FALSE(store.HasKey("SAVEDMAPLOC" + accented));

    // A new room from Harbour: the creator's client recreates the three objects as room objects, spread
    // over more than one frame.
    std::set<int> frames;
    const std::vector<Placed> recreated = ReopenFrom(a, "Harbour", "Harbour Bay", 3, frames);
    ExpectSamePoses(atSave, recreated);
    EXPECT_GE(frames.size(), 2u);
    EXPECT_FALSE(store.HasKey("LoadMap"));

    // A late joiner sees them, each as the room's object of its item.
    TestClient& c = Enter("carol");
    Arrive(c, "Harbour Bay", false);
    ASSERT_TRUE(StepUntil([&] { return PlacedObjects(c).size() == 3; }));
    std::vector<Placed> joined;
    for (const auto& [id, p] : PlacedObjects(c)) {
        joined.push_back(p);
        EXPECT_TRUE(c.View(id)->IsRoomObject());
        EXPECT_EQ(p.creator, 0);
    }
    std::sort(joined.begin(), joined.end(), [](const Placed& x, const Placed& y) {
        return std::tie(x.category, x.item) < std::tie(y.category, y.item);
    });
    EXPECT_EQ(joined[0].category, 2);
    EXPECT_EQ(joined[1].category, 5);
    EXPECT_EQ(joined[1].item, 0);
    EXPECT_EQ(joined[2].item, 1);
}

TEST_P(SavedMaps, AMapSavedUnderADecimalCommaLocaleLoadsUnderADecimalPointLocale) {
    TestClient& a = Enter("alice");
    std::vector<Placed> atSave;
    {
        const DeviceLocale device("de_DE");
        Arrive(a, "Werft", true);
        Settle();
        PlaceHarbourObjects(a);
        for (const auto& [id, p] : PlacedObjects(a)) {
            atSave.push_back(p);
        }
        SaveAs(a, "Harbour");
    }
    ASSERT_EQ(Store(a).GetString("SAVEDMAPS"), "Harbour/");
    // A device with a decimal comma wrote its numbers with commas; such a map is among the stored ones too.
    anticheat::ProtectedPrefs& store = Store(a);
    store.SetString("SAVEDMAPS", "Harbour/Hafen/");
    store.SetString("OBJIDHafen", "0/1/");
    store.SetString("OBJITEMHafen", "0/0/");
    store.SetString("OBJCATHafen", "5/2/");
    const engine::Vec3 base = SpawnAt(a);
    auto comma = [](float v) {
        std::string text = std::to_string(v);
        std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    const std::vector<Placed> hafen = {
        {5, 0, base + engine::Vec3{1.5f, 2.25f, -2.5f}, engine::math::Identity},
        {2, 0, base + engine::Vec3{-6.5f, 3.0f, 4.75f}, engine::Quat(0.7071068f, 0.0f, 0.7071068f, 0.0f)},
    };
    std::string positions, rotations;
    for (const Placed& p : hafen) {
        positions += comma(p.position.x) + "/" + comma(p.position.y) + "/" + comma(p.position.z) + "|";
        rotations += comma(p.rotation.x) + "/" + comma(p.rotation.y) + "/" + comma(p.rotation.z) + "/" +
                     comma(p.rotation.w) + "|";
    }
    ASSERT_NE(positions.find(','), std::string::npos);
    store.SetString("OBJPOSHafen", positions);
    store.SetString("OBJROTHafen", rotations);

    const DeviceLocale device("en_US");
    std::set<int> frames;
    ExpectSamePoses(atSave, ReopenFrom(a, "Harbour", "Harbour Bay", 3, frames));
    // The next room starts from the map a comma device wrote.
    frames.clear();
    std::vector<Placed> fromHafen = ReopenFrom(a, "Hafen", "Hafen Bay", 2, frames);
    ExpectSamePoses(hafen, fromHafen);
}

INSTANTIATE_TEST_SUITE_P(Transports, SavedMaps, ::testing::Values(TransportKind::Memory, TransportKind::Enet),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
