// weapons_test.cpp -- the weapon catalogue's checks, one weapon shown at a time, the weapon cycle, aim sounds
// and the shot rays' edge cases on a character without a network.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/audio/audio_clip.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "game/character/aim_manager.h"
#include "game/character/health_manager.h"
#include "game/character/weapon.h"
#include "game/character/weapon_holder.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Vec3;

// Checks the weapon data and then a character's use of it, from drawing and aiming to the trigger
// and the ray of a shot. The catalogue tests read the shipped weapons and parse small JSON texts
// with one defect each. The fixture builds a bare character with health, aim, a head and a holder
// filled by AddWeapons, and its tests call the aim manager directly. A press of the trigger is
// only recorded by Shot; the shot itself starts in a later world step, so tests that expect one
// step the world first. Weapon number -1 means that nothing is drawn.
bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST(WeaponCatalogue, ShippedWeaponsHaveUsableValuesAndIcons) {
    engine::World world(engine::test::TestSettings());
    const WeaponCatalogue& c = WeaponCatalogue::Of(world);
    ASSERT_GE(c.Weapons().size(), 2u);
    for (const WeaponData& w : c.Weapons()) {
        SCOPED_TRACE(w.name);
        EXPECT_GT(w.shotPause, 0.0f);
        EXPECT_GT(w.shotDistance, 0.0f);
        EXPECT_GT(w.damage, 0.0f);
        EXPECT_NE(c.Clip(w.aimSound), nullptr);
        EXPECT_NE(c.Clip(w.shotSound), nullptr);
    }
    // The count starts at -1 because empty hands have an icon too. The first number past the
    // weapons and -2 must give null.
    for (int n = -1; n < static_cast<int>(c.Weapons().size()); ++n) {
        EXPECT_NE(c.Icon(n), nullptr) << n;
    }
    EXPECT_EQ(c.Icon(static_cast<int>(c.Weapons().size())), nullptr);
    EXPECT_EQ(c.Icon(-2), nullptr);
    EXPECT_EQ(c.Clip("no-such-sound.wav"), nullptr);
}

TEST(WeaponCatalogue, BadEntriesAreLeftOutWithAReason) {
    struct Case {
        const char* name;
        const char* json;
        std::size_t kept;
    };
    // The single entries differ from the good one in one field, so a rejection can be traced to
    // that field. The last two cases break the document around the entries instead.
    const Case cases[] = {
        {"good", R"({"weapons":[{"name":"A","shotPause":0.1,"shotDistance":10,"damage":5}]})", 1},
        {"no name", R"({"weapons":[{"shotPause":0.1,"shotDistance":10,"damage":5}]})", 0},
        {"zero pause", R"({"weapons":[{"name":"A","shotPause":0,"shotDistance":10,"damage":5}]})", 0},
        {"negative damage", R"({"weapons":[{"name":"A","shotPause":0.1,"shotDistance":10,"damage":-5}]})", 0},
        {"text distance", R"({"weapons":[{"name":"A","shotPause":0.1,"shotDistance":"far","damage":5}]})", 0},
        {"not an array", R"({"weapons":{}})", 0},
        {"not json", "{", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> errors;
        const WeaponCatalogue c = WeaponCatalogue::Parse(k.json, &errors);
        EXPECT_EQ(c.Weapons().size(), k.kept);
        // Errors must be reported exactly when the entry was dropped: a silent drop fails this
        // check, and so does a complaint about a good entry.
        EXPECT_EQ(errors.empty(), k.kept == 1);
    }
}

class AimFixture : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so every test starts with its own world and
    // with no weapon drawn. The head sits 1.6 above the character's origin, and both head and
    // holder are its children.
    void SetUp() override {
        character = &world.CreateObject("Character");
        health = &character->AddComponent<HealthManager>();
        aim = &character->AddComponent<AimManager>();
        engine::Object& head = world.CreateObject("Head", &character->GetTransform());
        head.GetTransform().SetLocalPosition(Vec3(0.0f, 1.6f, 0.0f));
        aim->headTransform = head;
        engine::Object& holderObject = world.CreateObject("WeaponHolder", &character->GetTransform());
        holder = &AddWeapons(holderObject);
        aim->weaponHolder = holderObject;
    }
    engine::World world{engine::test::TestSettings()};
    engine::Object* character = nullptr;
    AimManager* aim = nullptr;
    HealthManager* health = nullptr;
    WeaponHolder* holder = nullptr;
};

TEST_F(AimFixture, ADeadCharacterCannotPullTheTrigger) {
    aim->ChangeWeaponRPC(0);
    aim->SetAimMode(true);
    aim->Shot(true);
    // Shows that the trigger works while the character lives; otherwise the refusal after death
    // would prove nothing.
    EXPECT_TRUE(aim->shotPressed);
    health->PVP = true;
    ASSERT_TRUE(health->UpdateHealth(0.0f));
    aim->Shot(true);
    EXPECT_FALSE(aim->shotPressed);
    world.Step(0.05f);
    // The first press was never followed by a step before the death, so neither press may have
    // become a shot.
    EXPECT_EQ(aim->ShotsStarted(), 0);
}

TEST_F(AimFixture, ChangeCyclesThroughEveryWeaponShowingOnlyTheDrawnOne) {
    ASSERT_EQ(aim->WeaponCount(), 2);
    // From empty hands the cycle draws 0, then 1, puts the weapon away as -1 and begins again. At
    // -1 no index equals the wanted one, so every weapon has to be hidden.
    for (int want : {0, 1, -1, 0}) {
        SCOPED_TRACE(want);
        aim->ChangeWeapon();
        EXPECT_EQ(aim->weapon, want);
        for (int i = 0; i < holder->Count(); ++i) {
            EXPECT_EQ(holder->Get(i)->GetObject().ActiveSelf(), i == want);
        }
    }
    // The values are the nearest ones outside the valid range of -1 to 1, and both ends of int. A
    // refused change must leave weapon 0, where the cycle stopped, in the hand.
    for (int bad : {-2, 2, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        EXPECT_FALSE(aim->ChangeWeaponRPC(bad)) << bad;
        EXPECT_EQ(aim->weapon, 0);
    }
}

TEST_F(AimFixture, AimSoundPlaysOnlyWithAWeaponAndAClip) {
    aim->SetAimMode(true);  // no weapon drawn
    EXPECT_TRUE(aim->aimMode);
    EXPECT_EQ(aim->AimSoundsPlayed(), 0);
    aim->SetAimMode(false);
    aim->ChangeWeaponRPC(0);
    aim->SetAimMode(true);
    EXPECT_EQ(aim->AimSoundsPlayed(), 1);
    // A missing clip, and a weapon number past the clips, play nothing.
    aim->m_AimSounds = {nullptr};
    aim->SetAimMode(true);
    aim->ChangeWeaponRPC(1);
    aim->SetAimMode(true);
    EXPECT_EQ(aim->AimSoundsPlayed(), 1);
    // Without combat aim mode does not start at all.
    aim->SetAimMode(false);
    // This is the aim manager's own PVP flag, separate from the one on the health manager.
    aim->PVP = false;
    aim->SetAimMode(true);
    EXPECT_FALSE(aim->aimMode);
}

TEST_F(AimFixture, ShotFlashesTheMuzzleAndEndsAfterShotPause) {
    aim->ChangeWeaponRPC(0);
    aim->SetAimMode(true);
    auto* weapon = static_cast<WeaponHitscan*>(aim->CurrentWeapon());
    aim->Shot(true);
    world.Step(0.01f);
    EXPECT_TRUE(aim->shot);
    EXPECT_TRUE(weapon->muzzleFlash->IsPlaying());
    EXPECT_GT(weapon->muzzleFlash->Emitted(), 0);
    // The trigger is released before the pause has run out, so holding it cannot start a second
    // shot and the count at the end stays at one.
    aim->Shot(false);
    // Runs 0.05 s past the pause so that small steps and float rounding cannot stop short of its
    // end. With a pause of 0.1 that makes about 15 steps.
    for (float t = 0.0f; t < weapon->shotPause + 0.05f; t += 0.01f) {
        world.Step(0.01f);
    }
    EXPECT_FALSE(aim->shot);
    EXPECT_FALSE(weapon->muzzleFlash->IsPlaying());
    EXPECT_EQ(aim->ShotsStarted(), 1);
}

TEST_F(AimFixture, RaysNeverStartFromNothingAndSkipTheShooter) {
    // Without a camera (a replica) the aim points stay finite.
    EXPECT_TRUE(Finite(aim->lookPositionFar()));
    EXPECT_TRUE(Finite(aim->lookPositionRaycasted()));
    EXPECT_FALSE(AimManager::RaycastWithout(world, Vec3(0.0f), Vec3(0.0f), 100.0f, *character, ~0u));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(
        AimManager::RaycastWithout(world, Vec3(nan, 0.0f, 0.0f), Vec3(0, 0, 1), 100.0f, *character, ~0u));

    // The shooter's own body in front of him is passed through; the wall behind it is hit.
    engine::Object& body = world.CreateObject("Body", &character->GetTransform());
    // The body covers z 0.5 to 1.5 and lies on the ray, which starts at z -1. It is a child of the
    // character, and that is what makes the ray pass through it.
    body.GetTransform().SetLocalPosition(Vec3(0.0f, 1.0f, 1.0f));
    body.AddComponent<engine::BoxCollider>().SetSize(Vec3(1.0f));
    engine::Object& wall = world.CreateObject("Wall");
    wall.GetTransform().SetPosition(Vec3(0.0f, 1.0f, 10.0f));
    wall.AddComponent<engine::BoxCollider>().SetSize(Vec3(4.0f, 4.0f, 1.0f));
    world.Step(0.02f);
    const auto hit = AimManager::RaycastWithout(world, Vec3(0.0f, 1.0f, -1.0f), Vec3(0, 0, 1), 100.0f,
                                                *character, engine::DefaultRaycastLayers);
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->collider->GetObject(), &wall);

    // A camera looking at the wall makes the wall the aim point.
    engine::Object& eye = world.CreateObject("Eye");
    eye.GetTransform().SetPosition(Vec3(0.0f, 1.0f, -2.0f));
    aim->cam = &eye.AddComponent<engine::Camera>();
    // The wall is centred at 10 and 1 thick, so its near face is at 9.5. The view from z -2 also
    // crosses the shooter's body, which must be skipped here as well.
    EXPECT_NEAR(aim->lookPositionRaycasted().z, 9.5f, 1e-3f);
}

}  // namespace
}  // namespace game
