// maps_test.cpp -- the map catalogue and the map scenes built from it.
#include <gtest/gtest.h>

#include <set>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"
#include "game/maps/map_content.h"
#include "game/maps/map_database.h"
#include "game/maps/map_scenes.h"
#include "game/room/spawn_point.h"
#include "game/vehicles/wind_zone.h"
#include "net/client/network_client.h"
#include "tests/engine/core/test_world.h"

namespace game::test {
namespace {

TEST(MapCatalogue, BuiltInMapsAreInIdOrderWithTheirScenes) {
    const MapContent& content = MapContent::BuiltIn();
    ASSERT_GE(content.maps.size(), 3u);
    const auto db = MapDatabase::BuiltIn();
    ASSERT_EQ(db->Count(), static_cast<int>(content.maps.size()));
    std::set<std::string> titles;
    for (int i = 0; i < db->Count(); ++i) {
        SCOPED_TRACE(i);
        const MapData& map = *db->At(i);
        EXPECT_EQ(map.m_Id, i + 1);
        EXPECT_EQ(map.m_MapTitle, content.maps[static_cast<std::size_t>(i)].title);
        ASSERT_TRUE(map.m_MapIcon.texture);
        EXPECT_EQ(map.m_MapIcon.texture->Width(), 64);
        titles.insert(map.m_MapTitle);
    }
    EXPECT_EQ(titles.size(), content.maps.size());
    EXPECT_EQ(db->At(-1), nullptr);
    EXPECT_EQ(db->At(db->Count()), nullptr);
}

TEST(MapCatalogue, ValidateRenumbersInOrder) {
    MapDatabase db;
    db.m_Maps = {{"A", {}, 7}, {"B", {}, 0}, {"C", {}, 2}};
    db.Validate();
    EXPECT_EQ(db.m_Maps[0].m_Id, 1);
    EXPECT_EQ(db.m_Maps[1].m_Id, 2);
    EXPECT_EQ(db.m_Maps[2].m_Id, 3);
}

TEST(MapCatalogue, RejectsBadCatalogues) {
    struct Case {
        const char* name;
        const char* json;
        const char* error;
    } const cases[] = {
        {"not json", "{", "JSON object"},
        {"no maps", R"({"list": []})", "JSON object"},
        {"out of order", R"({"maps": [{"id": 2, "title": "B", "scene": "B"}]})", "expected 1"},
        {"gap", R"({"maps": [{"id": 1, "title": "A", "scene": "A"}, {"id": 3, "title": "C", "scene": "C"}]})",
         "expected 2"},
        {"unknown shape",
         R"({"maps": [{"id": 1, "title": "A", "scene": "A", "terrain": {"shape": "moon"}}]})", "moon"},
        {"not square",
         R"({"maps": [{"id": 1, "title": "A", "scene": "A", "terrain": {"columns": 9, "rows": 5}}]})",
         "square"},
        {"bad spawn", R"({"maps": [{"id": 1, "title": "A", "scene": "A", "spawnPoints": [{"at": [1]}]}]})",
         "spawn"},
        {"no title", R"({"maps": [{"id": 1, "scene": "A"}]})", "title"},
        {"flat runway",
         R"({"maps": [{"id": 1, "title": "A", "scene": "A", "runways": [{"at": [0, 0], "size": [0, 9]}]}]})",
         "runway"},
        {"still wind",
         R"({"maps": [{"id": 1, "title": "A", "scene": "A", "windZones": [{"at": [0, 0], "size": [9, 9, 9], "direction": [0, 0, 0], "force": 9}]}]})",
         "wind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(MapContent::Parse(c.json, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(MapCatalogue, TerrainsDifferAndSpawnsStandOnDryLand) {
    const MapContent& content = MapContent::BuiltIn();
    std::vector<std::vector<float>> heights;
    for (const MapDesc& map : content.maps) {
        SCOPED_TRACE(map.title);
        ASSERT_GE(map.spawnPoints.size(), 3u);
        const engine::Vec2 half = map.Extent() * 0.5f;
        for (const SpawnDesc& s : map.spawnPoints) {
            EXPECT_LT(std::abs(s.at.x), half.x - s.radius);
            EXPECT_LT(std::abs(s.at.y), half.y - s.radius);
            if (map.waterLevel) {
                EXPECT_GT(map.HeightAt(s.at.x, s.at.y), *map.waterLevel + 0.5f) << s.at.x << "," << s.at.y;
            }
            for (const BlockDesc& b : map.blocks) {
                const bool inside = std::abs(s.at.x - b.at.x) < b.size.x * 0.5f + s.radius &&
                                    std::abs(s.at.y - b.at.y) < b.size.z * 0.5f + s.radius;
                EXPECT_FALSE(inside) << "spawn inside a block";
            }
        }
        heights.push_back(map.Heights());
    }
    for (std::size_t i = 0; i < heights.size(); ++i) {
        for (std::size_t j = i + 1; j < heights.size(); ++j) {
            EXPECT_NE(heights[i], heights[j]);
        }
    }
    // Bilinear sampling meets the grid at its points.
    const MapDesc& island = content.maps[0];
    const engine::Vec2 o = island.Origin();
    const float cell = island.terrain.cellSize;
    const auto grid = island.Heights();
    EXPECT_NEAR(island.HeightAt(o.x + 10 * cell, o.y + 20 * cell),
                grid[static_cast<std::size_t>(20 * island.terrain.columns + 10)], 1e-4f);
}

TEST(MapScenes, OneMapHasAClearFlatRunwayAndOneHasWindZones) {
    engine::World world(engine::test::TestSettings("maps-runway"));
    net::GetNetwork(world).SetOfflineMode(true);
    RegisterMapScenes(world);
    world.Scenes().Register(0, "Menu", [](engine::World&) {});
    int runways = 0;
    int winds = 0;
    for (const MapDesc& map : MapContent::BuiltIn().maps) {
        SCOPED_TRACE(map.title);
        ASSERT_TRUE(world.Scenes().LoadScene(map.id));
        world.Step(1.0f / 60.0f);
        winds += static_cast<int>(engine::ComponentRegistry<WindZone>::Of(world).Items().size());
        EXPECT_EQ(engine::ComponentRegistry<WindZone>::Of(world).Items().size(), map.windZones.size());
        for (const StripDesc& r : map.runways) {
            ++runways;
            // Flat along its length, and nothing stands on it: a ray down at every few metres meets the strip
            // at one height.
            const engine::Quat q = engine::math::Euler({0.0f, r.yaw, 0.0f});
            engine::QueryFilter filter;
            filter.triggers = engine::QueryTriggerInteraction::Ignore;
            const engine::Vec3 centre{r.at.x, map.HeightAt(r.at.x, r.at.y), r.at.y};
            for (float along = -r.size.y * 0.45f; along <= r.size.y * 0.45f; along += 5.0f) {
                for (float across : {-r.size.x * 0.4f, 0.0f, r.size.x * 0.4f}) {
                    const engine::Vec3 p = centre + q * engine::Vec3(across, 0.0f, along);
                    const auto hit = engine::GetPhysics(world).Raycast(
                        p + engine::Vec3(0, 50, 0), engine::Vec3(0, -1, 0), 100.0f, filter);
                    ASSERT_TRUE(hit);
                    EXPECT_EQ(hit->collider->GetObject().Name().rfind("Runway", 0), 0u)
                        << hit->collider->GetObject().Name() << " at " << along << ", " << across;
                    EXPECT_NEAR(hit->point.y, centre.y + 0.1f, 0.01f);
                }
            }
        }
    }
    EXPECT_GE(runways, 1);
    EXPECT_GE(winds, 1);
}

TEST(MapScenes, EachMapSceneHasTerrainSpawnPointsAndACamera) {
    engine::World world(engine::test::TestSettings("maps"));
    // A map scene is only used while connected; offline mode counts.
    net::GetNetwork(world).SetOfflineMode(true);
    RegisterMapScenes(world);
    world.Scenes().Register(0, "Menu", [](engine::World&) {});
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
        ASSERT_EQ(registry.spawnPoint.size(), map.spawnPoints.size());
        std::size_t zones = 0;
        for (std::size_t i = 0; i < map.spawnPoints.size(); ++i) {
            const SpawnDesc& desc = map.spawnPoints[i];
            const SpawnPoint* point = registry.spawnPoint[i].Get();
            ASSERT_NE(point, nullptr);
            EXPECT_FLOAT_EQ(point->SpawnRadius(), desc.radius);
            const engine::Vec3 at = point->GetTransform().Position();
            EXPECT_NEAR(at.x, desc.at.x, 1e-4f);
            EXPECT_NEAR(at.y, map.HeightAt(desc.at.x, desc.at.y) + 0.1f, 1e-4f);
            if (desc.greenZone) {
                ++zones;
                const GreenZone* zone = point->GetComponent<GreenZone>();
                ASSERT_NE(zone, nullptr);
                const GreenZone::Box spot{at - engine::Vec3{0.1f}, at + engine::Vec3{0.1f}};
                EXPECT_TRUE(zone->bounds.Intersects(spot));
            }
        }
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
