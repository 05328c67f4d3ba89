// weapons_window.cpp -- a character aiming its rifle at a wall in a real window: the muzzle flash and the
// impacts (default and flesh) drawn additively. KESTRUNE_SHOT_DIR keeps the screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/platform/application.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "game/character/aim_manager.h"
#include "game/character/custom_character_controller.h"
#include "game/character/health_manager.h"
#include "game/character/hit_box.h"
#include "game/character/ragdoll.h"
#include "game/character/weapon.h"
#include "game/room/character_template.h"
#include "game/room/player_manager.h"
#include "tests/support/window_world.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using engine::Vec3;

// Plays a short shooting scene in a real window and saves three pictures: the flash with its
// impacts, a flesh hit, and the victim on the ground. The shooter is held still by turning off its
// controller and making its body kinematic, so the camera and the aim stay put. Impacts are
// created directly rather than waited for, and the victim is hurt through its chest hit box, so
// the damage does not depend on where the shooter aims. The order matters: the ground becomes
// solid only just before the victim, whose physics stays on, is spawned.
TEST(WeaponsWindow, MuzzleFlashAndImpactsAreDrawn) {
    engine::test::WindowWorld window("weapons");
    engine::World& world = *window.world;
    engine::Application& app = *window.app;
    std::string error;
    if (!app.Open(&error)) {
        GTEST_SKIP() << "No GL window here: " << error;
    }
    RegisterCharacterTemplate(world);
    const auto material = [](engine::Color c) {
        auto m = std::make_shared<engine::Material>();
        m->color = c;
        return m;
    };
    engine::Object& ground = world.CreateObject("Ground");
    ground.GetTransform().SetPosition(Vec3{0, -0.05f, 0});
    ground.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(Vec3{40, 0.1f, 40}),
                                              material({0.45f, 0.6f, 0.35f, 1.0f}));
    engine::Object& wall = world.CreateObject("Wall");
    wall.GetTransform().SetPosition(Vec3{0.0f, 1.5f, 6.0f});
    wall.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(Vec3{6, 3, 0.3f}),
                                            material({0.3f, 0.3f, 0.35f, 1}));
    // The mesh alone cannot be hit; the collider gives the ray below its wall, with the near face
    // at z 5.85.
    wall.AddComponent<engine::BoxCollider>().SetSize(Vec3{6, 3, 0.3f});

    engine::Object* shooter = world.Instantiate("Character", Vec3(0.0f), engine::math::Identity);
    ASSERT_NE(shooter, nullptr);
    shooter->GetComponent<CustomCharacterController>()->SetEnabled(false);
    shooter->GetComponent<engine::Rigidbody>()->SetIsKinematic(true);
    AimManager& aim = *shooter->GetComponent<AimManager>();

    engine::Object& cameraObject = world.CreateObject("Camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.AddComponent<engine::Camera>().SetFieldOfView(50.0f);
    cameraObject.GetTransform().SetPosition(Vec3(2.2f, 2.0f, -2.5f));
    cameraObject.GetTransform().LookAt(Vec3(0.0f, 1.3f, 3.0f));

    ASSERT_TRUE(aim.ChangeWeaponRPC(1));
    aim.SetAimMode(true);
    // Lets the aiming pose settle before the head's position is read and the ray is cast from it.
    for (int frame = 0; frame < 20; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    // Impacts where the rifle points and a flesh one beside them, as a shot and a replica's effect make them.
    const Vec3 head = aim.headTransform->GetTransform().Position();
    const auto hit = AimManager::RaycastWithout(world, head, Vec3(0.0f, 0.0f, 1.0f), 50.0f, *shooter,
                                                engine::DefaultRaycastLayers);
    ASSERT_TRUE(hit);
    // The offset of 0.01 along the normal lifts the effect off the wall, here from z 5.85 to 5.84,
    // so that the two surfaces do not fight for the same depth.
    aim.CreateImpact(hit->point + hit->normal * 0.01f, engine::math::LookRotation(hit->normal), false);
    aim.CreateImpact(hit->point + Vec3(0.8f, 0.0f, 0.0f) + hit->normal * 0.01f,
                     engine::math::LookRotation(hit->normal), true);
    aim.Shot(true);
    // The shot starts while a frame runs, not inside Shot, so frames have to pass before the count
    // and the flash are read.
    ASSERT_TRUE(app.RunFrame());
    ASSERT_TRUE(app.RunFrame());
    auto* weapon = static_cast<WeaponHitscan*>(aim.CurrentWeapon());
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(aim.ShotsStarted(), 1);
    EXPECT_FALSE(weapon->muzzleFlash->Particles().empty());
    // Counts the live particles of every emitter in the world, so the muzzle flash and both
    // impacts add to the sum.
    const int particles = [&] {
        int n = 0;
        for (const engine::ParticleEmitter* e :
             engine::ComponentRegistry<engine::ParticleEmitter>::Of(world).Items()) {
            n += static_cast<int>(e->Particles().size());
        }
        return n;
    }();
    EXPECT_GT(particles, 10);
    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    const fs::path dir = keep != nullptr ? fs::path(keep) : world.ProfileDirectory();
    fs::create_directories(dir);
    ASSERT_TRUE(app.SaveScreenshot((dir / "weapons-flash-impact.png").string()));

    // A second figure steps in front of the wall and is shot in the chest until it falls.
    ground.AddComponent<engine::BoxCollider>().SetSize(Vec3{40, 0.1f, 40});
    engine::Object* victim =
        world.Instantiate("Character", Vec3(0.0f, 0.0f, 4.0f), engine::math::Euler(0, 180, 0));
    ASSERT_NE(victim, nullptr);
    HealthManager& health = *victim->GetComponent<PlayerManager>()->healthManager;
    HitBox* chest = nullptr;
    // The hit box is looked up by its object's name, and empty entries in the list are passed
    // over. If no box is named Chest the test stops at the assertion below.
    for (const auto& h : health.m_Ragdoll->m_Hitboxes) {
        if (h && h->GetObject().Name() == "Chest") {
            chest = h.Get();
        }
    }
    ASSERT_NE(chest, nullptr);
    health.PVP = true;  // no room here to read combat from
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    for (int i = 0; i < 3; ++i) {
        chest->ReceiveDamage(10.0f);
        // The victim stands at z 4 and faces the shooter at the origin, so -0.2 in z puts the
        // effect in front of the chest, turned towards the shooter.
        aim.CreateImpact(chest->GetTransform().Position() + Vec3(0.0f, 0.0f, -0.2f),
                         engine::math::Euler(0, 180, 0), true);
    }
    ASSERT_TRUE(app.RunFrame());
    // Asks only that some health is gone, so the test does not depend on how the chest scales
    // damage.
    EXPECT_LT(health.Health(), HealthManager::MaxHealth);
    ASSERT_TRUE(app.SaveScreenshot((dir / "weapons-flesh-hit.png").string()));
    // Stops at the death, and the limit of 20 hits keeps the test from looping forever if damage
    // has no effect.
    for (int i = 0; i < 20 && health.IsAlive(); ++i) {
        chest->ReceiveDamage(10.0f);
    }
    EXPECT_FALSE(health.IsAlive());
    // Gives the body time to fall before the last picture.
    for (int frame = 0; frame < 120; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    ASSERT_TRUE(app.SaveScreenshot((dir / "weapons-victim-down.png").string()));
}

}  // namespace
}  // namespace game
