// combat_window.cpp -- two windowed players in a combat room on the real room server: Alice draws her rifle,
// aims at Bob through her camera and fires with the desktop key; the muzzle flash, the impact on Bob, his
// falling health bar and his ragdoll are drawn and checked. KESTRUNE_SHOT_DIR keeps the screenshots.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/input/input.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/render/particles.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "game/character/aim_manager.h"
#include "game/character/health_manager.h"
#include "game/character/hit_box.h"
#include "game/character/ragdoll.h"
#include "game/character/scene_camera.h"
#include "game/character/weapon.h"
#include "game/room/nick_label.h"
#include "game/room/player_manager.h"
#include "tests/scenarios/room_window.h"

namespace game {
namespace {

using engine::Vec3;

class CombatWindows : public test::RoomWindows {
protected:
    static HealthManager& Health(engine::Object& character) {
        return *character.GetComponent<PlayerManager>()->healthManager;
    }
    static engine::Vec3 Chest(engine::Object& character) {
        for (const auto& h : Health(character).m_Ragdoll->m_Hitboxes) {
            if (h && h->GetObject().Name() == "Chest") {
                return h->GetTransform().Position();
            }
        }
        ADD_FAILURE() << "no chest";
        return character.GetTransform().Position() + Vec3(0.0f, 1.2f, 0.0f);
    }
    /// Live particles of the emitters named name in p's world.
    static int ParticlesOf(test::WindowPlayer& p, const std::string& name) {
        int n = 0;
        for (const engine::ParticleEmitter* e :
             engine::ComponentRegistry<engine::ParticleEmitter>::Of(p.World()).Items()) {
            n += e->GetObject().Name() == name ? static_cast<int>(e->Particles().size()) : 0;
        }
        return n;
    }
    void Key(test::WindowPlayer& p, bool down) {
        engine::GetInput(p.World()).FeedKey(engine::Key::F, down);
        Step();
    }
};

TEST_F(CombatWindows, AliceShootsBobWhoFallsAsARagdollOnBothScreens) {
    EnterRoom(net::testing::GameRoomOptions());
    engine::Object& alice = *m_a->Character();
    engine::Object& bob = *m_b->Character();
    ASSERT_TRUE(alice.GetComponent<AimManager>()->PVP);

    // Bob walks up five metres in front of Alice and faces her.
    const Vec3 aliceAt = alice.GetTransform().Position();
    Vec3 ahead = alice.GetTransform().Forward();
    ahead.y = 0.0f;
    ahead = glm::normalize(ahead);
    const Vec3 bobAt = aliceAt + ahead * 5.0f + Vec3(0.0f, 0.3f, 0.0f);
    bob.GetTransform().SetPositionAndRotation(bobAt, engine::math::LookRotation(-ahead));
    bob.GetComponent<engine::Rigidbody>()->MovePosition(bobAt);
    ASSERT_TRUE(StepUntil([&] {
        engine::Object* copy = m_a->CopyOf(*m_b);
        return copy != nullptr &&
               glm::distance(copy->GetTransform().Position(), bob.GetTransform().Position()) < 0.05f;
    }));
    Steps(30);
    engine::Object& bobAtAlice = *m_a->CopyOf(*m_b);
    engine::Object& bobAtBob = bob;
    ASSERT_FLOAT_EQ(Health(bobAtAlice).Health(), HealthManager::MaxHealth);

    // The rifle through the change button, twice round from none; Bob's window shows it in her hands.
    AimManager& aim = *alice.GetComponent<AimManager>();
    auto* change = m_a->World().FindByPath("RoomCanvas/WeaponUI/InteractUI/ChangeWeaponButton");
    ASSERT_NE(change, nullptr);
    while (aim.weapon != 1) {
        ASSERT_TRUE(change->GetComponent<engine::ui::Button>()->Click());
    }
    ASSERT_TRUE(StepUntil([&] { return m_b->CopyOf(*m_a)->GetComponent<AimManager>()->weapon == 1; }));
    const auto* rifle = static_cast<const WeaponHitscan*>(aim.CurrentWeapon());
    ASSERT_NE(rifle, nullptr);

    // F raises the rifle and fires; the crosshair is on Bob's chest.
    Key(*m_a, true);
    Key(*m_a, false);
    ASSERT_TRUE(aim.aimMode);
    Steps(30);
    const int healthBefore = static_cast<int>(Health(bobAtAlice).Health());
    AimAt(*m_a, Chest(bobAtAlice));
    const int shotsBefore = aim.ShotsStarted();
    Key(*m_a, true);
    ASSERT_TRUE(StepUntil(
        [&] { return aim.ShotsStarted() > shotsBefore && ParticlesOf(*m_a, "MuzzleFlash") > 0; }, 30));
    EXPECT_TRUE(rifle->muzzleFlash->IsPlaying());
    ASSERT_TRUE(m_a->Screenshot("combat-muzzle-flash.png"));
    // The touch controls hide on a desk (the window reports mouse and keyboard); on a touch screen they
    // take their presses too.
    engine::GetInput(m_a->World()).NoteDevice(engine::InputDevice::Touch);
    ASSERT_TRUE(StepUntil(
        [&] { return engine::ui::GroupAlpha(*m_a->World().FindByPath("Controls/Jump")) > 0.0f; }, 5));
    for (const char* root : {"RoomCanvas", "Controls"}) {
        engine::test::ExpectEveryButtonTakesAPress(m_a->World(), *m_a->World().FindByPath(root));
    }
    Key(*m_a, false);

    // The shot hit Bob's chest: flesh sprays on him in both windows and his health fell everywhere.
    ASSERT_TRUE(StepUntil(
        [&] { return ParticlesOf(*m_a, "ImpactFlesh") > 0 && ParticlesOf(*m_b, "ImpactFlesh") > 0; }, 60));
    EXPECT_EQ(ParticlesOf(*m_a, "ImpactDefault"), 0) << "the shot went past Bob";
    EXPECT_LT(Health(bobAtAlice).Health(), static_cast<float>(healthBefore));
    ASSERT_TRUE(StepUntil([&] { return Health(bobAtBob).Health() == Health(bobAtAlice).Health(); }));
    ASSERT_TRUE(m_a->Screenshot("combat-impact.png"));
    ASSERT_TRUE(m_b->Screenshot("combat-impact-bob.png"));

    // More shots: the name tag's bar over Bob shrinks with his health.
    for (int i = 0; i < 3; ++i) {
        const float before = Health(bobAtAlice).Health();
        AimAt(*m_a, Chest(bobAtAlice));
        Key(*m_a, true);
        ASSERT_TRUE(StepUntil([&] { return Health(bobAtAlice).Health() < before; }, 60));
        Key(*m_a, false);
        Steps(static_cast<int>(rifle->shotPause * 60.0f) + 2);
    }
    EXPECT_LE(Health(bobAtAlice).Health(), 60.0f);
    const NickLabel* tag = bobAtAlice.GetComponent<NickLabel>();
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->IsActiveAndEnabled());
    EXPECT_FLOAT_EQ(tag->healthAmount, Health(bobAtAlice).Health() / HealthManager::MaxHealth);
    ASSERT_TRUE(m_a->Screenshot("combat-health-bar.png"));

    // Alice holds the trigger until Bob falls; both windows show him lying as a ragdoll.
    AimAt(*m_a, Chest(bobAtAlice));
    Key(*m_a, true);
    ASSERT_TRUE(StepUntil([&] { return !Health(bobAtAlice).IsAlive(); }, 400));
    Key(*m_a, false);
    ASSERT_TRUE(StepUntil([&] { return Health(bobAtBob).IsDead() && Health(bobAtAlice).IsDead(); }));
    Steps(90);
    for (engine::Object* copy : {&bobAtAlice, &bobAtBob}) {
        const Ragdoll& ragdoll = *Health(*copy).m_Ragdoll;
        EXPECT_TRUE(ragdoll.IsEnabled());
        // The pelvis lies low, near the ground Bob stood on.
        ASSERT_TRUE(ragdoll.m_Pelvis);
        EXPECT_LT(ragdoll.m_Pelvis->GetObject().GetTransform().Position().y, bobAt.y + 0.5f);
    }
    ASSERT_TRUE(m_a->Screenshot("combat-ragdoll-alice.png"));
    ASSERT_TRUE(m_b->Screenshot("combat-ragdoll-bob.png"));
}

}  // namespace
}  // namespace game
