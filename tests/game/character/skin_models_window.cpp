// skin_models_window.cpp -- every skin's animated figure dressed on a character and drawn in a real window,
// standing, running, airborne and aiming. KESTRUNE_SHOT_DIR keeps the screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/platform/application.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "game/character/skin_model.h"
#include "game/room/character_template.h"
#include "game/room/player_manager.h"
#include "tests/support/window_world.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using engine::Vec3;

// Dresses characters from the registered template, runs real frames and saves a picture, so that
// skins and ragdolls can be judged by eye as well as by the checks. The first test sets two rows
// of figures, one per skin in each row, and drives their animators directly with physics held
// still. The second leaves physics on, lets the figures stand for a while, kills two and measures
// how low their heads end up. Both need an open window before the template is registered and
// anything is spawned, and skip themselves where none can be opened.
TEST(SkinModelsWindow, EverySkinIsDrawnInItsPoses) {
    engine::test::WindowWorld window("skins");
    engine::World& world = *window.world;
    engine::Application& app = *window.app;
    std::string error;
    if (!app.Open(&error)) {
        GTEST_SKIP() << "No GL window here: " << error;
    }
    RegisterCharacterTemplate(world);
    engine::Object& ground = world.CreateObject("Ground");
    ground.GetTransform().SetPosition(Vec3{0, -0.05f, 0});
    auto groundMaterial = std::make_shared<engine::Material>();
    groundMaterial->color = engine::Color{0.45f, 0.6f, 0.35f, 1.0f};
    ground.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(Vec3{40, 0.1f, 40}), groundMaterial);

    const auto db = ItemDatabase::Of(world);
    const int skins = static_cast<int>(db->FindCategory(ItemDatabase::SkinCategory)->Items().size());
    // Four poses are dealt out by index modulo four, so a row of at least four figures shows every
    // pose whatever index it starts from.
    ASSERT_GE(skins, 4);
    std::vector<PlayerManager*> figures;
    // The second row stands at z -2.5, nearer to the camera at z -9. Figures are 1.4 apart
    // starting at -2.8, which centres a row of five, and the half turn makes them face the camera.
    for (int row = 0; row < 2; ++row) {
        for (int n = 0; n < skins; ++n) {
            engine::Object* o = world.Instantiate(
                "Character", Vec3(static_cast<float>(n) * 1.4f - 2.8f, 0.0f, row == 0 ? 0.0f : -2.5f),
                engine::math::Euler(0.0f, 180.0f, 0.0f));
            ASSERT_NE(o, nullptr);
            auto* pm = o->GetComponent<PlayerManager>();
            world.DestroyImmediate(*pm->pSkin);  // the character came dressed in skin 0
            ASSERT_TRUE(pm->SetSkin(SkinModelTemplate(*db->FindSkin(n))));
            // Only the figures are shown: the character's physics stays out of the picture.
            o->GetComponent<CustomCharacterController>()->SetEnabled(false);
            // The ground in this test is only a mesh without a collider, so a body left to physics
            // would fall through it.
            o->GetComponent<engine::Rigidbody>()->SetIsKinematic(true);
            figures.push_back(pm);
        }
    }
    engine::Object& cameraObject = world.CreateObject("Camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.AddComponent<engine::Camera>().SetFieldOfView(50.0f);
    cameraObject.GetTransform().SetPosition(Vec3(0.0f, 2.4f, -9.0f));
    cameraObject.GetTransform().LookAt(Vec3(0.0f, 0.9f, -1.0f));
    for (int frame = 0; frame < 40; ++frame) {
        // Pose 0 stands, 1 runs at full Forward, 2 moves at 0.4 and 3 is in the air. Layer 1 gets
        // its weight only for pose 0 in the second half of the list, which is the second row, so
        // the same standing pose is seen with and without aiming.
        for (std::size_t i = 0; i < figures.size(); ++i) {
            engine::Animator* anim = figures[i]->pSkin->GetComponent<engine::Animator>();
            const int pose = static_cast<int>(i) % 4;
            anim->SetFloat("Forward", pose == 1 ? 1.0f : pose == 2 ? 0.4f : 0.0f);
            anim->SetBool("OnGround", pose != 3);
            anim->SetFloat("Jump", pose == 3 ? 3.0f : 0.0f);
            anim->SetLayerWeight(1, i >= figures.size() / 2 && pose == 0 ? 1.0f : 0.0f);
        }
        ASSERT_TRUE(app.RunFrame());
    }
    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    // Without the variable the picture goes to the world's profile directory, so the test needs no
    // setup to run.
    const fs::path dir = keep != nullptr ? fs::path(keep) : world.ProfileDirectory();
    fs::create_directories(dir);
    ASSERT_TRUE(app.SaveScreenshot((dir / "r12-char-skins.png").string()));
}

// Two of three figures die: their ragdolls fall to the ground beside the one still standing.
TEST(SkinModelsWindow, DeadFiguresFallAsRagdolls) {
    engine::test::WindowWorld window("ragdoll");
    engine::World& world = *window.world;
    engine::Application& app = *window.app;
    std::string error;
    if (!app.Open(&error)) {
        GTEST_SKIP() << "No GL window here: " << error;
    }
    RegisterCharacterTemplate(world);
    engine::Object& ground = world.CreateObject("Ground");
    ground.GetTransform().SetPosition(Vec3{0, -0.05f, 0});
    auto groundMaterial = std::make_shared<engine::Material>();
    groundMaterial->color = engine::Color{0.45f, 0.6f, 0.35f, 1.0f};
    ground.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(Vec3{40, 0.1f, 40}), groundMaterial);
    // Unlike the pose test, this one needs a solid ground: the characters keep their physics and
    // the ragdolls have to land on something.
    ground.AddComponent<engine::BoxCollider>().SetSize(Vec3{40, 0.1f, 40});
    std::vector<PlayerManager*> figures;
    for (int n = 0; n < 3; ++n) {
        engine::Object* o =
            world.Instantiate("Character", Vec3(static_cast<float>(n) * 1.6f - 1.6f, 0.0f, 0.0f),
                              engine::math::Euler(0.0f, 180.0f, 0.0f));
        ASSERT_NE(o, nullptr);
        figures.push_back(o->GetComponent<PlayerManager>());
    }
    engine::Object& cameraObject = world.CreateObject("Camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.AddComponent<engine::Camera>().SetFieldOfView(50.0f);
    cameraObject.GetTransform().SetPosition(Vec3(0.0f, 2.2f, -5.5f));
    cameraObject.GetTransform().LookAt(Vec3(0.0f, 0.6f, 0.0f));
    // The figures run alive for some frames first, so the deaths start from a settled standing
    // pose.
    for (int frame = 0; frame < 20; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    // The argument is the health that remains, not the damage, so zero kills. Figure 1, in the
    // middle at x 0, is left alone for comparison.
    figures[0]->healthManager->UpdateHealth(0.0f);
    figures[2]->healthManager->UpdateHealth(0.0f);
    for (int frame = 0; frame < 150; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    for (PlayerManager* dead : {figures[0], figures[2]}) {
        // The bone is found by its full path below the skin, so renaming or moving any bone on
        // that path makes Find return null and stops the test here.
        engine::Transform* head = dead->pSkin->GetTransform().Find("Hips/Spine/Chest/Head");
        ASSERT_NE(head, nullptr);
        // The head's height tells a fallen body from one that died but stayed upright. The
        // survivor is not measured, only seen in the picture.
        EXPECT_LT(head->Position().y, 0.8f);
    }
    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    const fs::path dir = keep != nullptr ? fs::path(keep) : world.ProfileDirectory();
    fs::create_directories(dir);
    ASSERT_TRUE(app.SaveScreenshot((dir / "c-health-ragdolls.png").string()));
}

}  // namespace
}  // namespace game
