// weapon_keys_test.cpp -- the desktop fire and aim bindings reaching the local character's trigger: F and the
// mouse buttons through the controls' input path, only with a weapon drawn, alive, and not while typing.
#include <gtest/gtest.h>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/widgets.h"
#include "game/character/aim_manager.h"
#include "game/character/custom_character_controller.h"
#include "game/character/health_manager.h"
#include "game/character/scene_camera.h"
#include "game/character/weapon_manager.h"
#include "game/room/character_template.h"
#include "kits/controls/on_screen_controls.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Vec2;

class WeaponKeys : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterCharacterTemplate(world);
        rig = BuildSceneCamera(world).GetComponent<SceneCamera>();
        controls::CreateOnScreenControls(world);
        engine::Object& canvas = world.CreateObject("RoomCanvas");
        canvas.AddComponent<engine::ui::Canvas>();
        manager = &BuildWeaponInterface(world, canvas);
        engine::Object* character =
            world.Instantiate("Character", engine::Vec3(0.0f), engine::math::Identity);
        ASSERT_NE(character, nullptr);
        character->GetComponent<CustomCharacterController>()->SetEnabled(false);
        character->SetTag("Player");
        aim = character->GetComponent<AimManager>();
        Frame();
        ASSERT_EQ(manager->aimManager.Get(), aim);
    }
    void Frame() { world.Step(1.0f / 60.0f); }
    /// A point on the bare left half of the screen, away from every widget.
    Vec2 Bare() {
        const engine::Screen& s = world.ClassState<engine::Screen>();
        return {static_cast<float>(s.width) * 0.3f, static_cast<float>(s.height) * 0.3f};
    }
    void Key(bool down) {
        input.FeedKey(engine::Key::F, down);
        Frame();
    }
    void Mouse(int button, bool down) {
        input.FeedMouseMove(Bare());
        input.FeedMouseButton(button, down, Bare());
        Frame();
    }

    engine::World world{engine::test::TestSettings()};
    engine::Input& input = engine::GetInput(world);
    WeaponManager* manager = nullptr;
    AimManager* aim = nullptr;
    SceneCamera* rig = nullptr;
    engine::Vec3 Arm() const { return rig->camPivot->GetTransform().LocalPosition(); }
};

TEST_F(WeaponKeys, FireAndAimNeedADrawnWeapon) {
    Key(true);
    Mouse(1, true);
    EXPECT_FALSE(aim->aimMode);
    EXPECT_FALSE(aim->shotPressed);
    Key(false);
    Mouse(1, false);

    manager->ChangeWeapon();
    ASSERT_EQ(aim->weapon, 0);
    // F while not aiming raises the weapon and pulls the trigger; letting go releases it but keeps the aim.
    Key(true);
    EXPECT_TRUE(manager->aimMode);
    EXPECT_TRUE(aim->aimMode);
    EXPECT_TRUE(aim->shotPressed);
    EXPECT_TRUE(world.FindByPath("RoomCanvas/AimUI")->ActiveSelf());
    EXPECT_EQ(Arm(), rig->aimShoulder) << "aiming looks over the shoulder";
    Frame();
    EXPECT_GE(aim->ShotsStarted(), 1);
    Key(false);
    EXPECT_FALSE(aim->shotPressed);
    EXPECT_TRUE(aim->aimMode);
    // The right button toggles aim mode, each click once.
    Mouse(1, true);
    EXPECT_FALSE(aim->aimMode);
    EXPECT_EQ(Arm(), engine::Vec3(0.0f));
    Mouse(1, false);
    EXPECT_FALSE(aim->aimMode);
    Mouse(1, true);
    EXPECT_TRUE(aim->aimMode);
    Mouse(1, false);
    // The left button fires like F.
    Mouse(0, true);
    EXPECT_TRUE(aim->shotPressed);
    Mouse(0, false);
    EXPECT_FALSE(aim->shotPressed);
}

TEST_F(WeaponKeys, TypingAndDeathKeepTheTriggerStill) {
    manager->ChangeWeapon();
    input.BeginTextInput();
    Key(true);
    EXPECT_FALSE(aim->aimMode);
    EXPECT_EQ(Arm(), engine::Vec3(0.0f));
    EXPECT_FALSE(aim->shotPressed);
    Key(false);
    input.EndTextInput();

    Key(true);
    ASSERT_TRUE(aim->shotPressed);
    // Dying while the key is held: the trigger lets go and a new press does nothing.
    HealthManager& health = *aim->healthManager;
    health.PVP = true;
    ASSERT_TRUE(health.UpdateHealth(0.0f));
    Key(false);
    EXPECT_FALSE(aim->shotPressed);
    const int shots = aim->ShotsStarted();
    Key(true);
    Mouse(0, true);
    Frame();
    EXPECT_FALSE(aim->shotPressed);
    EXPECT_EQ(aim->ShotsStarted(), shots);
}

}  // namespace
}  // namespace game
