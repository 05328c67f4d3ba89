// maps_test.cpp -- the map catalogue.
#include <gtest/gtest.h>

#include <set>

#include "game/maps/map_content.h"
#include "game/maps/map_database.h"
#include "game/maps/map_scenes.h"
#include "tests/engine/core/test_world.h"

namespace game::test {
namespace {

// Checks the built-in map catalogue and its parser, then stands every map's ground in a bare
// engine world. The parsed content is the reference: the database is compared with it entry by
// entry, the terrain tests sample its heights, and the last test builds scenes from the same
// descriptions. Broken catalogue texts go through the same parser that is expected to name the
// fault in its error text.
TEST(MapCatalogue, BuiltInMapsAreInIdOrderWithTheirScenes) {
    const MapContent& content = MapContent::BuiltIn();
    ASSERT_GE(content.maps.size(), 3u);
    const auto db = MapDatabase::BuiltIn();
    ASSERT_EQ(db->Count(), static_cast<int>(content.maps.size()));
    std::set<std::string> titles;
    for (int i = 0; i < db->Count(); ++i) {
        SCOPED_TRACE(i);
        const MapData& map = *db->At(i);
        // Ids count from 1 while At takes an index from 0, so the map at index 0 must have id 1.
        EXPECT_EQ(map.m_Id, i + 1);
        EXPECT_EQ(map.m_MapTitle, content.maps[static_cast<std::size_t>(i)].title);
        ASSERT_TRUE(map.m_MapIcon.texture);
        EXPECT_EQ(map.m_MapIcon.texture->Width(), 64);
        titles.insert(map.m_MapTitle);
    }
    // The set drops repeats, so equal sizes mean that no two maps share a title.
    EXPECT_EQ(titles.size(), content.maps.size());
    // The two indices just outside the range, -1 and Count(), must give null.
    EXPECT_EQ(db->At(-1), nullptr);
    EXPECT_EQ(db->At(db->Count()), nullptr);
}

TEST(MapCatalogue, ValidateRenumbersInOrder) {
    MapDatabase db;
    // The ids 7, 0 and 2 are neither sorted nor gapless; Validate numbers by position, so they
    // become 1, 2 and 3.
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
    // Only a fragment of each error is compared, so the wording around it may change as long as
    // the fragment stays.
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
        // The map is centred on the origin, so half its extent bounds the absolute coordinates.
        // The whole spawn circle must fit: with a half extent of 50 and a radius of 5, a centre
        // has to stay below 45.
        const engine::Vec2 half = map.Extent() * 0.5f;
        for (const SpawnDesc& s : map.spawnPoints) {
            EXPECT_LT(std::abs(s.at.x), half.x - s.radius);
            EXPECT_LT(std::abs(s.at.y), half.y - s.radius);
            if (map.waterLevel) {
                EXPECT_GT(map.HeightAt(s.at.x, s.at.y), *map.waterLevel + 0.5f) << s.at.x << "," << s.at.y;
            }
            for (const BlockDesc& b : map.blocks) {
                // The block is widened by the spawn radius on each side: one 4 wide with a radius
                // of 1 rules out centres nearer than 3 on that axis. The spawn's y is a ground
                // coordinate, so it is held against the block's depth, size.z.
                const bool inside = std::abs(s.at.x - b.at.x) < b.size.x * 0.5f + s.radius &&
                                    std::abs(s.at.y - b.at.y) < b.size.z * 0.5f + s.radius;
                EXPECT_FALSE(inside) << "spawn inside a block";
            }
        }
        heights.push_back(map.Heights());
    }
    // Starting j after i compares each pair of maps once and no map with itself.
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
    // Column 10 of row 20 lies 10 and 20 cells from the origin corner. The grid is stored row by
    // row, hence the index 20 * columns + 10.
    EXPECT_NEAR(island.HeightAt(o.x + 10 * cell, o.y + 20 * cell),
                grid[static_cast<std::size_t>(20 * island.terrain.columns + 10)], 1e-4f);
}

TEST(MapGround, EveryMapsGroundStandsWithoutTheRoom) {
    // Nothing of the room, vehicles or building registered: the map's own content needs only the engine.
    engine::World world(engine::test::TestSettings("maps-ground"));
    for (const MapDesc& map : MapContent::BuiltIn().maps) {
        SCOPED_TRACE(map.title);
        BuildMapGround(world, map);
        world.Step(1.0f / 60.0f);
        const MapScene* scene = world.FindObjectOfType<MapScene>();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->mapId, map.id);
        EXPECT_NE(world.FindByPath("Terrain/TerrainCollider"), nullptr);
        // Water has to exist exactly when the map sets a level; a dry map with a water object
        // fails too.
        EXPECT_EQ(world.FindByPath("Water") != nullptr, map.waterLevel.has_value());
        // One world serves all the maps, so the ground is cleared away before the next is built.
        // Otherwise the lookups by type and path could find the last map's objects.
        for (engine::Object* o : world.RootObjects()) {
            world.Destroy(*o);
        }
        world.Step(1.0f / 60.0f);
    }
}

}  // namespace
}  // namespace game::test
