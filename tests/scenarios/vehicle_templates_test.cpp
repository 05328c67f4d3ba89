// vehicle_templates_test.cpp -- the world the game's own setup builds places real vehicles: every vehicle
// item's template carries its kind's occupancy components, not a plain prop's body, and the inventory can
// preview it.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/kestrune/game_setup.h"
#include "engine/core/world.h"
#include "game/building/item_database.h"
#include "game/building/placement_piece.h"
#include "game/vehicles/vehicle_manager.h"

namespace game {
namespace {

// Runs the game's own setup in a headless world, then walks the item database and instantiates the
// template of each item flagged as a vehicle. The item's resource name selects the template, and
// the spawned object must carry the manager, seat parts, model and placement piece that match the
// item. Setup, scene load and one step come before the database is read, since everything after
// depends on what they registered.
TEST(VehicleTemplates, TheShippedSetupKeepsAVehicleTemplateForEveryVehicleItem) {
    // The process id keeps test processes running side by side out of each other's data.
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("kestrune-vehicle-templates-" + std::to_string(::getpid()));
    engine::WorldSettings ws;
    ws.profile = "templates";
    ws.dataDirectory = data;
    ws.logToConsole = false;
    engine::World world(ws);
    kestrune::GameOptions options;
    options.accountsUrl = "http://127.0.0.1:1";
    options.contentDirectory = KESTRUNE_SOURCE_DIR "/content";
    kestrune::SetupGame(world, options);
    world.Scenes().LoadScene(0);
    world.Step(1.0f / 60.0f);

    // Held for the whole loop, because the categories and items below are references into the
    // database.
    const std::shared_ptr<const ItemDatabase> db = ItemDatabase::Of(world);
    ASSERT_TRUE(db);
    const struct {
        const char* name;
        VehicleType type;
    } kinds[] = {{"Car", VehicleType::Car},
                 {"Motorbike", VehicleType::Moto},
                 {"Helicopter", VehicleType::Helicopter},
                 {"Airplane", VehicleType::Airplane}};
    int found = 0;
    for (const ItemCategory& category : db->Categories()) {
        for (const ItemData& item : category.Items()) {
            if (!item.m_Vehicle) {
                continue;
            }
            SCOPED_TRACE(item.ResourceName());
            // Counted before the assertions, so the total reflects items met, not items that
            // passed.
            ++found;
            engine::Object* o = world.Templates().Instantiate(world, item.ResourceName(), engine::Vec3(0.0f),
                                                              engine::math::Identity);
            ASSERT_NE(o, nullptr);
            const VehicleManager* manager = o->GetComponent<VehicleManager>();
            ASSERT_NE(manager, nullptr) << "a plain prop took the vehicle's name";
            const VehicleComponents* parts = manager->vehicleComponents.Get();
            ASSERT_NE(parts, nullptr);
            EXPECT_TRUE(parts->enterTrigger);
            EXPECT_TRUE(parts->cameraPivot);
            EXPECT_TRUE(manager->model);
            // The inventory's preview takes only placement pieces.
            const PlacementPiece* piece = o->GetComponent<PlacementPiece>();
            ASSERT_NE(piece, nullptr) << "the inventory cannot preview it";
            EXPECT_EQ(piece->Name(), item.m_Piece.m_PieceName);
            // Stays false for a name with no row in kinds, so a new kind of vehicle fails here
            // until it gets one.
            bool named = false;
            for (const auto& k : kinds) {
                if (item.m_Name == k.name) {
                    named = true;
                    EXPECT_EQ(manager->vehType, k.type);
                }
            }
            EXPECT_TRUE(named) << item.m_Name;
            // Seats where the kind has them: the passenger button shows only there.
            EXPECT_EQ(parts->passengersManager.Get() != nullptr, manager->vehType != VehicleType::Moto);
            // All instances spawn at the origin, so each is destroyed in its own pass.
            world.Destroy(*o);
        }
    }
    // Without this, a database with no vehicle items would pass with nothing checked.
    EXPECT_EQ(found, 4);
    world.Step(1.0f / 60.0f);
    // With an error code the removal does not throw, and a failed cleanup leaves the result alone.
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}

}  // namespace
}  // namespace game
