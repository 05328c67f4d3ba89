// character_ground_test.cpp -- a player in a room built by the game's setup keeps his feet on the map: a
// placement preview at his feet pushes nothing, and a character found under the ground is put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "game/building/item_database.h"
#include "game/building/items_manager.h"
#include "game/character/scene_camera.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/startup/protected_store.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using net::testing::TestClient;
using net::testing::TransportKind;

class CharacterGround : public net::testing::GameWorlds {
protected:
    TestClient& Arrive(const std::string& name) {
        TestClient& c = AddInLobby(name);
        // She owns the car, as after buying it in the shop.
        const auto db = ItemDatabase::Of(*c.world);
        GetProtectedPrefs(*c.world).SetInt(db->FindByResourceName("Vehicles/Car")->OwnershipMarker(), 1);
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);
        CreateRoom(c, "Ground");
        EXPECT_TRUE(
            StepUntil([&] { return FindGameEngine(*c.world) != nullptr && Character(c) != nullptr; }));
        Settle(60);
        return c;
    }
    static engine::Object* Character(TestClient& c) { return c.world->FindWithTag("Player"); }
    static ItemsManager* Manager(TestClient& c) { return c.world->FindObjectOfType<ItemsManager>(true); }
    /// The terrain's height right under (x, z), from a ray that sees only the terrain.
    static float GroundAt(TestClient& c, engine::Vec3 at) {
        engine::QueryFilter filter;
        filter.triggers = engine::QueryTriggerInteraction::Ignore;
        for (const auto& hit : engine::GetPhysics(*c.world).RaycastAll(
                 engine::Vec3(at.x, 500.0f, at.z), engine::Vec3(0, -1, 0), 1000.0f, filter)) {
            if (dynamic_cast<const engine::TerrainCollider*>(hit.collider) != nullptr) {
                return hit.point.y;
            }
        }
        return -1000.0f;
    }
};

TEST_P(CharacterGround, APreviewAtThePlayersFeetPushesNothingAndMayNotBePlaced) {
    TestClient& c = Arrive("carol");
    ItemsManager* manager = Manager(c);
    ASSERT_NE(manager, nullptr);
    engine::Object* hero = Character(c);
    ASSERT_NE(hero, nullptr);
    // Out of the spawn's green zone, where building is allowed.
    engine::Vec3 start = hero->GetTransform().Position() + engine::Vec3(20.0f, 0.0f, 0.0f);
    start.y = GroundAt(c, start) + 0.05f;
    hero->GetTransform().SetPosition(start);
    Settle(30);
    start = hero->GetTransform().Position();
    const float ground = GroundAt(c, start);
    SceneCamera* rig = c.world->FindObjectOfType<SceneCamera>();
    ASSERT_NE(rig, nullptr);
    ASSERT_GT(ground, -999.0f);
    for (const char* resource : {"Vehicles/Car", "Buildings/Floor", "Buildings/Wall"}) {
        SCOPED_TRACE(resource);
        const ItemData* item = manager->Database()->FindByResourceName(resource);
        ASSERT_NE(item, nullptr);
        manager->PreviewItem(item);
        // She looks straight down: the aim, and the preview with it, falls at her feet.
        for (int i = 0; i < 120; ++i) {
            rig->SetRotation(engine::math::Euler(80.0f, 0.0f, 0.0f));
            Step();
        }
        const engine::Object* preview = manager->PlacementHelpers()->Preview();
        ASSERT_NE(preview, nullptr);
        const engine::Vec3 at = preview->GetTransform().Position();
        EXPECT_LT(glm::length(engine::Vec2(at.x - start.x, at.z - start.z)), 1.0f);
        std::printf("block %d at %f %f %f start %f %f %f\n",
                    static_cast<int>(manager->PlacementHelpers()->Block()), at.x, at.y, at.z, start.x,
                    start.y, start.z);
        // Dropped there, it would bury her.
        EXPECT_FALSE(manager->PlacementHelpers()->PlacementAllowed());
        const engine::Vec3 now = hero->GetTransform().Position();
        EXPECT_NEAR(now.x, start.x, 0.25f);
        EXPECT_NEAR(now.z, start.z, 0.25f);
        EXPECT_NEAR(now.y, GroundAt(c, now), 0.25f);
        manager->ClearPreview();
        Step();
    }
}

TEST_P(CharacterGround, ACharacterUnderTheMapIsPutBackWhereHeLastStood) {
    TestClient& c = Arrive("dave");
    engine::Object* hero = Character(c);
    ASSERT_NE(hero, nullptr);
    engine::Transform& t = hero->GetTransform();
    const engine::Vec3 stood = t.Position();
    struct Case {
        const char* name;
        engine::Vec3 offset;  // from where he stood
    };
    const Case cases[] = {
        {"sunk into the terrain", {0.0f, -2.0f, 0.0f}},
        {"fallen far below, elsewhere", {7.0f, -400.0f, -5.0f}},
        {"off the map's edge", {5000.0f, -100.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        t.SetPosition(stood + k.offset);
        Settle(30);
        const engine::Vec3 now = t.Position();
        EXPECT_NEAR(now.x, stood.x, 0.3f);
        EXPECT_NEAR(now.z, stood.z, 0.3f);
        EXPECT_NEAR(now.y, GroundAt(c, now), 0.3f);
    }
    // Where nothing is wrong he goes where he is put.
    const engine::Vec3 aside = stood + engine::Vec3(3.0f, 0.0f, 0.0f);
    t.SetPosition(engine::Vec3(aside.x, GroundAt(c, aside) + 0.05f, aside.z));
    Settle(30);
    EXPECT_NEAR(t.Position().x, aside.x, 0.3f);
}

TEST_P(CharacterGround, TheGroundDrawnIsTheGroundStoodOn) {
    TestClient& c = Arrive("gina");
    engine::Object* terrain = c.world->Find("Terrain");
    ASSERT_NE(terrain, nullptr);
    const auto* renderer = terrain->GetComponent<engine::MeshRenderer>();
    ASSERT_TRUE(renderer != nullptr && renderer->GetMesh());
    const engine::Mesh& mesh = *renderer->GetMesh();
    const std::vector<engine::Vertex>& v = mesh.Vertices();
    const std::vector<std::uint32_t>& index = mesh.Indices();
    ASSERT_GT(index.size(), 3u);
    // Where the drawn triangles and the collider's split a cell along different diagonals, the middle of
    // each drawn triangle lies off the collider on every cell that is not flat.
    float worst = 0.0f;
    for (std::size_t i = 0; i + 2 < index.size(); i += 3) {
        const engine::Vec3 middle = terrain->GetTransform().TransformPoint(
            (v[index[i]].position + v[index[i + 1]].position + v[index[i + 2]].position) / 3.0f);
        worst = std::max(worst, std::abs(middle.y - GroundAt(c, middle)));
    }
    EXPECT_LT(worst, 0.01f);
}

TEST_P(CharacterGround, TheCameraStaysAboveTheGroundWhileHeWalksLookingUp) {
    TestClient& c = Arrive("hugo");
    SceneCamera* rig = c.world->FindObjectOfType<SceneCamera>();
    ASSERT_NE(rig, nullptr);
    engine::Object* camera = c.world->FindWithTag("MainCamera");
    ASSERT_NE(camera, nullptr);
    engine::Input& input = engine::GetInput(*c.world);
    // Uphill and downhill, across the slopes: the arm meets the ground at every heading.
    for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(yaw);
        input.SetAxisOverride("Vertical", 1.0f);
        float lowest = 10.0f;
        for (int i = 0; i < 90; ++i) {
            rig->SetRotation(engine::math::Euler(-60.0f, yaw, 0.0f));
            Step();
            const engine::Vec3 at = camera->GetTransform().Position();
            lowest = std::min(lowest, at.y - GroundAt(c, at));
        }
        input.ClearAxisOverride("Vertical");
        // The guard's sphere (radius 0.1) keeps the camera off the ground, the near plane (0.05) with it.
        EXPECT_GT(lowest, 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, CharacterGround, ::testing::Values(TransportKind::Memory),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
