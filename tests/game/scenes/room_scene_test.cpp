// room_scene_test.cpp -- the game as its setup assembles it: every template is the one its owner registered,
// and the room's map scenes built from the catalogue.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"
#include "game/building/item_database.h"
#include "game/building/object_data.h"
#include "game/building/placement_piece.h"
#include "game/character/ragdoll.h"
#include "game/character/skin_model.h"
#include "game/maps/map_content.h"
#include "game/maps/map_scenes.h"
#include "game/room/player_manager.h"
#include "game/room/spawn_point.h"
#include "game/vehicles/vehicle_manager.h"
#include "game/vehicles/vehicle_templates.h"
#include "game/vehicles/wind_zone.h"
#include "net/client/network_client.h"
#include "tests/support/game_world.h"

namespace game::test {
namespace {

// Checks the assembled game against its own data. The first test builds a table from template name
// to a check, filled from the item database, compares it with the template registry in both
// directions and instantiates what has a check. The two scene tests load the built-in maps one
// after another in a single world and compare what the scene registered with the map's
// description: wind zones, runways, spawn points and green zones. Since the world is reused, a
// component left over from the previous map shows up as a wrong count.
constexpr float Frame = 1.0f / 60.0f;

/// A world set up by the game's setup, in an offline room on map 1.
std::unique_ptr<engine::World> InARoom(const std::string& profile) {
    auto world = kestrune::testing::MakeGameWorld(profile);
    net::NetworkClient& net = net::GetNetwork(*world);
    net.SetOfflineMode(true);
    EXPECT_TRUE(net.CreateRoom("solo"));
    // Joining completes while the world is stepped, so this waits up to 100 frames and stops as
    // soon as the room is joined.
    for (int i = 0; i < 100 && !net.InRoom(); ++i) {
        world->Step(Frame);
    }
    EXPECT_TRUE(world->Scenes().LoadScene(1));
    world->StepFrames(3, Frame);
    return world;
}

using Check = std::function<void(engine::Object&)>;

TEST(GameSetup, EveryTemplateIsTheOneItsOwnerRegistered) {
    auto owned = InARoom("templates");
    engine::World& world = *owned;
    const engine::TemplateRegistry& templates = world.Templates();
    // Looked at first: a refused registration explains failures further down better than they
    // would themselves.
    EXPECT_TRUE(templates.Refused().empty()) << "refused: " << ::testing::PrintToString(templates.Refused());

    // Who registers what, and what its object carries.
    std::map<std::string, Check> owners;
    owners["Character"] = [](engine::Object& o) { EXPECT_NE(o.GetComponent<PlayerManager>(), nullptr); };
    const auto db = ItemDatabase::Of(world);
    ASSERT_NE(db, nullptr);
    int vehicles = 0;
    for (const ItemCategory& category : db->Categories()) {
        for (const ItemData& item : category.Items()) {
            // The vehicle type is optional, so its presence is tested before it is read. A vehicle
            // without a model is not entered here and falls to the prop loop below if it is
            // placeable.
            if (item.m_Vehicle && HasModel(static_cast<VehicleType>(*item.m_Vehicle))) {
                ++vehicles;
                owners[item.ResourceName()] = [](engine::Object& o) {
                    EXPECT_NE(o.GetComponent<VehicleManager>(), nullptr) << "a vehicle built as a plain prop";
                };
            }
        }
    }
    // Has to run after the vehicle loop. A placeable vehicle is already in the table, and without
    // the skip its check would be replaced by the prop check, which demands that there is no
    // VehicleManager.
    for (const ItemData* item : db->PlaceableItems()) {
        if (owners.count(item->ResourceName()) != 0) {
            continue;  // a vehicle's
        }
        // The id is copied into the check because the check runs much later, long after this loop
        // has moved on.
        owners[item->ResourceName()] = [id = item->m_Id](engine::Object& o) {
            const ObjectData* data = o.GetComponent<ObjectData>();
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->itemID, id);
            EXPECT_NE(o.GetComponent<PlacementPiece>(), nullptr);
            EXPECT_EQ(o.GetComponent<VehicleManager>(), nullptr);
        };
    }
    if (const ItemCategory* skins = db->FindCategory(ItemDatabase::SkinCategory)) {
        for (const ItemData& skin : skins->m_Items) {
            // Refused skins and entries without skin data get no row in the table, so a template
            // registered for one of them fails the name check below.
            if (skin.m_Refused || !skin.m_Skin) {
                continue;
            }
            // A skin can own two templates: the animated model, which carries a Ragdoll, and, if a
            // world object is named, a still preview figure without one.
            owners[SkinModelTemplate(skin)] = [](engine::Object& o) {
                EXPECT_NE(o.GetComponent<Ragdoll>(), nullptr) << "not the animated model";
            };
            if (!skin.m_WorldObject.empty()) {
                owners[skin.m_WorldObject] = [name = skin.m_Name](engine::Object& o) {
                    EXPECT_EQ(o.Name(), name);
                    EXPECT_EQ(o.GetComponent<Ragdoll>(), nullptr) << "the preview figure is still";
                };
            }
        }
    }
    // The lobby's list rows and cells are UI, built into their lists.
    for (const char* row : {"Lobby/RoomEntry", "Lobby/MapCell", "Single/MapCell", "Lobby/SavedMapEntry",
                            "Single/SavedMapEntry"}) {
        // An empty check means the name has to be registered, but the loop at the end does not
        // instantiate it.
        owners[row] = {};
    }
    EXPECT_EQ(vehicles, 4);
    for (const char* vehicle :
         {"Vehicles/Car", "Vehicles/Motorbike", "Vehicles/Helicopter", "Vehicles/Airplane"}) {
        EXPECT_EQ(owners.count(vehicle), 1u) << vehicle;
    }

    // The two loops together make the comparison exact: this one catches a template nobody in the
    // table owns, the next one an owner whose template is absent.
    for (const std::string& name : templates.Names()) {
        EXPECT_EQ(owners.count(name), 1u) << name << ": registered by a part this test does not know";
    }
    for (const auto& [name, check] : owners) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(templates.Has(name));
        if (!check) {
            continue;
        }
        engine::Object* built = world.Instantiate(name, {0.0f, 50.0f, 0.0f});
        ASSERT_NE(built, nullptr);
        check(*built);
        // Removed before the next one is built, because they are all placed at the same point.
        world.Destroy(*built);
        world.Step(Frame);
    }
}

TEST(MapScenes, OneMapHasAClearFlatRunwayAndOneHasWindZones) {
    auto owned = kestrune::testing::MakeGameWorld("maps-runway");
    engine::World& world = *owned;
    net::GetNetwork(world).SetOfflineMode(true);
    int runways = 0;
    int winds = 0;
    for (const MapDesc& map : MapContent::BuiltIn().maps) {
        SCOPED_TRACE(map.title);
        ASSERT_TRUE(world.Scenes().LoadScene(map.id));
        world.Step(1.0f / 60.0f);
        winds += static_cast<int>(engine::ComponentRegistry<WindZone>::Of(world).Items().size());
        // The registry is compared with this map's own list, so zones left from the map loaded
        // before it would make the count too high.
        EXPECT_EQ(engine::ComponentRegistry<WindZone>::Of(world).Items().size(), map.windZones.size());
        for (const StripDesc& r : map.runways) {
            ++runways;
            // Flat along its length, and nothing stands on it: a ray down at every few metres meets the strip
            // at one height.
            const engine::Quat q = engine::math::Euler({0.0f, r.yaw, 0.0f});
            engine::QueryFilter filter;
            // Trigger volumes above the strip would otherwise take the hit before the ray reaches
            // the surface.
            filter.triggers = engine::QueryTriggerInteraction::Ignore;
            // The map's positions are two-dimensional: their y is the world's z, and the world's
            // height comes from HeightAt.
            const engine::Vec3 centre{r.at.x, map.HeightAt(r.at.x, r.at.y), r.at.y};
            // Covers 90 percent of the length and leaves out the ends. A strip 200 long is probed
            // from -90 to 90 in steps of 5, at the middle line and 40 percent of the width to
            // either side.
            for (float along = -r.size.y * 0.45f; along <= r.size.y * 0.45f; along += 5.0f) {
                for (float across : {-r.size.x * 0.4f, 0.0f, r.size.x * 0.4f}) {
                    const engine::Vec3 p = centre + q * engine::Vec3(across, 0.0f, along);
                    // The ray starts 50 above the strip's centre height and is 100 long, so it
                    // also finds ground that lies lower, down to 50 below.
                    const auto hit = engine::GetPhysics(world).Raycast(
                        p + engine::Vec3(0, 50, 0), engine::Vec3(0, -1, 0), 100.0f, filter);
                    ASSERT_TRUE(hit);
                    // rfind with position 0 can match only at the start, so a result of 0 means
                    // that the name begins with "Runway".
                    EXPECT_EQ(hit->collider->GetObject().Name().rfind("Runway", 0), 0u)
                        << hit->collider->GetObject().Name() << " at " << along << ", " << across;
                    // Compared with the height at the centre, not at the sample, so a strip that
                    // follows a slope fails.
                    EXPECT_NEAR(hit->point.y, centre.y + 0.1f, 0.01f);
                }
            }
        }
    }
    // Counted over all the maps together: a single map may have neither.
    EXPECT_GE(runways, 1);
    EXPECT_GE(winds, 1);
}

TEST(MapScenes, EachMapSceneHasTerrainSpawnPointsAndACamera) {
    auto owned = kestrune::testing::MakeGameWorld("maps");
    engine::World& world = *owned;
    // A map scene is only used while connected; offline mode counts.
    net::GetNetwork(world).SetOfflineMode(true);
    for (const MapDesc& map : MapContent::BuiltIn().maps) {
        SCOPED_TRACE(map.title);
        ASSERT_TRUE(world.Scenes().LoadScene(map.id));
        world.Step(1.0f / 60.0f);
        EXPECT_EQ(world.Scenes().ActiveSceneIndex(), map.id);
        EXPECT_EQ(world.Scenes().ActiveSceneName(), map.scene);
        const MapScene* scene = world.FindObjectOfType<MapScene>();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->mapId, map.id);
        EXPECT_NE(world.FindByPath("Terrain/TerrainCollider"), nullptr);
        EXPECT_NE(engine::Camera::Main(world), nullptr);

        // Only this map's spawn points are registered, with the zones that exist.
        const SpawnRegistry& registry = GetSpawnRegistry(world);
        // Fatal on a mismatch, because the loop below indexes the registry by the map's own
        // numbering. It also fixes that points are registered in the order of the description.
        ASSERT_EQ(registry.spawnPoint.size(), map.spawnPoints.size());
        std::size_t zones = 0;
        for (std::size_t i = 0; i < map.spawnPoints.size(); ++i) {
            const SpawnDesc& desc = map.spawnPoints[i];
            const SpawnPoint* point = registry.spawnPoint[i].Get();
            ASSERT_NE(point, nullptr);
            EXPECT_FLOAT_EQ(point->SpawnRadius(), desc.radius);
            const engine::Vec3 at = point->GetTransform().Position();
            EXPECT_NEAR(at.x, desc.at.x, 1e-4f);
            // Spawn points sit 0.1 above the terrain.
            EXPECT_NEAR(at.y, map.HeightAt(desc.at.x, desc.at.y) + 0.1f, 1e-4f);
            if (desc.greenZone) {
                ++zones;
                const GreenZone* zone = point->GetComponent<GreenZone>();
                ASSERT_NE(zone, nullptr);
                // A box reaching 0.1 to each side of the point, so the zone has to cover the place
                // where the player appears.
                const GreenZone::Box spot{at - engine::Vec3{0.1f}, at + engine::Vec3{0.1f}};
                EXPECT_TRUE(zone->bounds.Intersects(spot));
            }
        }
        // The loop proves that the described zones exist, this count that there are no others.
        EXPECT_EQ(registry.greenZone.size(), zones);
    }
    // Leaving a map unregisters its points: destroying any spawn point empties the zone list.
    ASSERT_TRUE(world.Scenes().LoadScene(0));
    world.Step(1.0f / 60.0f);
    EXPECT_TRUE(GetSpawnRegistry(world).spawnPoint.empty());
    EXPECT_TRUE(GetSpawnRegistry(world).greenZone.empty());
}

}  // namespace
}  // namespace game::test
