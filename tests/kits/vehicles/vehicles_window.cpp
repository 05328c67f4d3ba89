// vehicles_window.cpp -- the motorbike, helicopter and airplane templates drawn in a real window: parked,
// then the helicopter hovering with spinning rotors. KESTRUNE_SHOT_DIR keeps the screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/physics/collider.h"
#include "engine/platform/application.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "kits/vehicles/airplane_template.h"
#include "kits/vehicles/bike_template.h"
#include "kits/vehicles/helicopter_template.h"
#include "tests/support/window_world.h"

namespace kit::vehicles {
namespace {

namespace fs = std::filesystem;
using namespace engine;

// Runs the three vehicle templates through the real application loop and saves two screenshots,
// one parked and one with the helicopter in the air. The window must open first; where it cannot,
// the test is skipped rather than failed. The pictures are only saved, not compared: the checks
// read the vehicles' transforms and the helicopter's controller.
TEST(VehiclesWindow, TheBikeHelicopterAndAirplaneAreDrawn) {
    test::WindowWorld window("vehicles");
    World& world = *window.world;
    Application& app = *window.app;
    std::string error;
    if (!app.Open(&error)) {
        GTEST_SKIP() << "No GL window here: " << error;
    }
    Object& ground = world.CreateObject("Ground");
    // A box 1 high centred at -0.5 has its top at y = 0, the height at which the vehicles are
    // placed.
    ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
    ground.AddComponent<BoxCollider>().SetSize(Vec3{400, 1, 400});
    auto groundMaterial = std::make_shared<Material>();
    groundMaterial->color = Color{0.45f, 0.6f, 0.35f, 1.0f};
    ground.AddComponent<MeshRenderer>(Mesh::Box(Vec3{400, 1, 400}), groundMaterial);

    BikeTemplate bike = CreateBike(world, Vec3{-2.5f, 0, 0}, math::Euler(0, 210, 0));
    HelicopterTemplate heli = CreateHelicopter(world, Vec3{3.5f, 0, 2}, math::Euler(0, 160, 0));
    AirplaneTemplate plane = CreateAirplane(world, Vec3{0, 0, 14}, math::Euler(0, 235, 0));

    Object& cameraObject = world.CreateObject("Camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.AddComponent<Camera>().SetFieldOfView(55.0f);
    cameraObject.GetTransform().SetPosition(Vec3(0.0f, 5.0f, -14.0f));
    // LookAt aims from the current position, so the camera has to be moved first.
    cameraObject.GetTransform().LookAt(Vec3(0.0f, 1.0f, 4.0f));
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    const fs::path dir = keep != nullptr ? fs::path(keep) : world.ProfileDirectory();
    // The folder must exist before the first screenshot is written; one that is already there is
    // no error.
    fs::create_directories(dir);
    ASSERT_TRUE(app.SaveScreenshot((dir / "vehicles-parked.png").string()));
    // Standing on their wheels, upright.
    EXPECT_GT(bike.frame.root->GetTransform().Up().y, 0.98f);
    EXPECT_TRUE(heli.controller->IsOnGround());
    EXPECT_GT(plane.frame.root->GetTransform().Up().y, 0.98f);

    heli.controller->SetThrottle(1.0f);
    for (int frame = 0; frame < 8 * 60; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    EXPECT_GT(heli.frame.root->GetTransform().Position().y, 5.0f);
    // The rotor turns at 80 times the engine force, so 2000 means a force above 25 out of 30.
    EXPECT_GT(heli.controller->MainRotor()->RotarSpeed(), 2000.0f);
    cameraObject.GetTransform().LookAt(heli.frame.root->GetTransform().Position());
    // One more frame has to be drawn, or the picture would still show the old camera direction.
    ASSERT_TRUE(app.RunFrame());
    ASSERT_TRUE(app.SaveScreenshot((dir / "vehicles-helicopter-up.png").string()));
}

}  // namespace
}  // namespace kit::vehicles
