// combat_test.cpp -- three client worlds and the room server on a map: the weapon cycle and its controls,
// the shot cycle under a held trigger, the shot ray's reach, rooms without combat, and hostile weapon RPCs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/particles.h"
#include "game/character/aim_manager.h"
#include "game/character/health_manager.h"
#include "game/character/hit_box.h"
#include "game/character/ragdoll.h"
#include "game/character/scene_camera.h"
#include "game/character/weapon.h"
#include "game/character/weapon_holder.h"
#include "game/character/weapon_manager.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/nick_label.h"
#include "game/room/player_manager.h"
#include "net/client/network_view.h"
#include "net/client/values.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using net::testing::TestClient;
using net::testing::TransportKind;

// Puts three client worlds into one room and checks that weapon choice, aiming, shots, damage and
// deaths come out the same on each client's copy of a character. Three() has to run first: it
// fills m_a, m_b and m_c and waits until the characters exist everywhere. A test then acts through
// interface buttons, direct AimManager calls, hit boxes or hand-fed RPCs, lets the worlds step,
// and reads the outcome from the viewers' worlds. Characters are looked up again by tag or owner
// number instead of being stored in the fixture. The suite runs over an in-memory transport and
// over ENet, so many waits are conditions rather than fixed step counts.
class Combat : public net::testing::GameWorlds {
protected:
    /// Aims, holds the trigger until one ray has been cast, and lets go.
    void FireOnce(AimManager& aim) {
        // The counter keeps growing over a test, so the wait compares with its value before the
        // trigger goes down; with 3 rays already cast, it ends at the fourth.
        const int rays = aim.RaysCast();
        aim.SetAimMode(true);
        aim.Shot(true);
        // A fatal assertion leaves only this helper, with the trigger still held. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE so that the test itself stops too.
        ASSERT_TRUE(StepUntil([&] { return aim.RaysCast() > rays; }));
        aim.Shot(false);
        aim.SetAimMode(false);
    }
    // Scene syncing is switched on here, before the client creates or joins a room, so Arrive must
    // be given a client that came from this method.
    TestClient& Enter(const std::string& name) {
        TestClient& c = AddInLobby(name);
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);
        return c;
    }
    // A null create means joining the existing "Arena", so the client that brings the options has
    // to arrive first.
    void Arrive(TestClient& c, const net::RoomOptions* create) {
        if (create != nullptr) {
            // Recorded events add up, so only a JoinedRoom beyond this count proves that the new
            // room was entered.
            const std::size_t before = c.Rec().Count("JoinedRoom");
            ASSERT_TRUE(c.Net().CreateRoom("Arena", *create));
            ASSERT_TRUE(StepUntil([&] { return c.Rec().Count("JoinedRoom") > before; }));
        } else {
            JoinRoom(c, "Arena");
        }
        // Joining is not enough: the character has to exist and the weapon manager has to be
        // linked to one. The character is tested first because Weapons() dereferences its search
        // result without a check, and the short circuit keeps that from happening too early.
        ASSERT_TRUE(StepUntil([&] { return Local(c) != nullptr && Weapons(c).aimManager; }));
    }
    /// Three players in a room with these options; every one sees the other two characters.
    void Three(net::RoomOptions options = net::testing::GameRoomOptions()) {
        m_a = &Enter("alice");
        m_b = &Enter("bob");
        m_c = &Enter("carol");
        Arrive(*m_a, &options);
        Arrive(*m_b, nullptr);
        Arrive(*m_c, nullptr);
        // A newcomer's own arrival says nothing about what the earlier players already see. Three
        // worlds with three characters each make nine that have to exist before CopyOf can be
        // relied on for every pair.
        ASSERT_TRUE(StepUntil([&] {
            for (TestClient* x : {m_a, m_b, m_c}) {
                if (x->ViewsOf("Character").size() != 3) {
                    return false;
                }
            }
            return true;
        }));
        Settle();
    }
    static AimManager* Local(TestClient& c) {
        engine::Object* player = c.world->FindWithTag("Player");
        return player != nullptr ? player->GetComponent<AimManager>() : nullptr;
    }
    static WeaponManager& Weapons(TestClient& c) { return *c.world->FindObjectOfType<WeaponManager>(); }
    /// viewer's copy of owner's character.
    static AimManager* CopyOf(TestClient& viewer, TestClient& owner) {
        // Matching is by the owner's actor number, which is the same in all worlds, unlike object
        // pointers. Passing one client as both viewer and owner gives its own character, so loops
        // over all three viewers need no special case. The result is null while the copy has not
        // been spawned.
        for (net::NetworkView* v : viewer.ViewsOf("Character")) {
            if (v->OwnerActorNr() == owner.Net().LocalActorNumber()) {
                return v->GetObject().GetComponent<AimManager>();
            }
        }
        return nullptr;
    }
    static engine::ui::Button& ButtonAt(TestClient& c, const char* path) {
        engine::Object* o = c.world->FindByPath(path);
        EXPECT_NE(o, nullptr) << path;
        return *o->GetComponent<engine::ui::Button>();
    }
    static int Impacts(TestClient& c) {
        int n = 0;
        for (engine::ParticleEmitter* e :
             engine::ComponentRegistry<engine::ParticleEmitter>::Of(*c.world).Items()) {
            const std::string& name = e->GetObject().Name();
            // The conditional applies to the whole "or" expression, so each emitter adds 1 or 0.
            // This counts impact objects, not the particles they have emitted.
            n += name == "ImpactDefault" || name == "ImpactFlesh" ? 1 : 0;
        }
        return n;
    }
    /// Draws weapon number n on c's character through the change button.
    void Draw(TestClient& c, int n) {
        // The button steps through -1, 0, 1 and back to -1, so weapon 1 takes two clicks from
        // empty hands. n has to be one of these three values, because no other would end the loop.
        // The closing Settle() gives the change time to reach the other clients.
        while (Local(c)->weapon != n) {
            ButtonAt(c, "RoomCanvas/WeaponUI/InteractUI/ChangeWeaponButton").Click();
        }
        Settle();
    }
    TestClient* m_a = nullptr;
    TestClient* m_b = nullptr;
    TestClient* m_c = nullptr;
};

TEST_P(Combat, WeaponCycleShowsIconsAndAimButtonAndIsMirroredOnReplicas) {
    Three();
    TestClient& a = *m_a;
    WeaponManager& manager = Weapons(a);
    engine::Object* aimButton = manager.m_AimButton.Get();
    ASSERT_NE(aimButton, nullptr);
    EXPECT_EQ(manager.m_IconHolder->Shown(), 0);
    EXPECT_FALSE(aimButton->ActiveSelf());
    // The last entry checks the wrap: after weapon 1 the next click has to empty the hands again.
    for (int want : {0, 1, -1}) {
        SCOPED_TRACE(want);
        ButtonAt(a, "RoomCanvas/WeaponUI/InteractUI/ChangeWeaponButton").Click();
        // These checks come before any step, so the shooter's own weapon and interface have to
        // change within the click, without waiting for the network.
        EXPECT_EQ(Local(a)->weapon, want);
        // Icon 0 stands for empty hands, so icons are shifted by one against weapons: -1 shows
        // icon 0, 0 shows 1 and 1 shows 2.
        EXPECT_EQ(manager.m_IconHolder->Shown(), want + 1);
        EXPECT_EQ(aimButton->ActiveSelf(), want >= 0);
        Settle();
        for (TestClient* viewer : {m_a, m_b, m_c}) {
            SCOPED_TRACE(viewer->name);
            AimManager* copy = CopyOf(*viewer, a);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->weapon, want);
            // Exactly the drawn weapon's object is shown.
            const WeaponHolder* holder = copy->weaponHolder->GetComponent<WeaponHolder>();
            ASSERT_NE(holder, nullptr);
            ASSERT_EQ(holder->Count(), 2);
            for (int i = 0; i < holder->Count(); ++i) {
                // When want is -1 no index matches, so both weapon objects have to be hidden.
                EXPECT_EQ(holder->Get(i)->GetObject().ActiveSelf(), i == want) << "weapon " << i;
            }
        }
    }
}

TEST_P(Combat, HeldTriggerFiresOncePerShotPauseOnEveryCopyButCastsOnlyOnTheShooters) {
    Three();
    TestClient& a = *m_a;
    Draw(a, 1);
    const float pause = Local(a)->CurrentWeapon()->shotPause;
    ButtonAt(a, "RoomCanvas/WeaponUI/AimButton").Click();
    EXPECT_TRUE(Local(a)->aimMode);
    EXPECT_TRUE(a.world->FindByPath("RoomCanvas/AimUI")->ActiveSelf());
    Settle();
    for (TestClient* viewer : {m_b, m_c}) {
        EXPECT_TRUE(CopyOf(*viewer, a)->aimMode) << viewer->name;
    }
    Weapons(a).Shot(true);
    std::vector<double> starts;
    // Starts are found by watching the counter change after each step, and the time noted is that
    // of the frame in which the shot began.
    int last = Local(a)->ShotsStarted();
    const double begin = a.world->GetTime().TimeSinceStart();
    // The second is measured on the world's clock, not the machine's, so a slow run does not
    // change how many shots fit in.
    while (a.world->GetTime().TimeSinceStart() - begin < 1.0) {
        Step();
        if (Local(a)->ShotsStarted() != last) {
            last = Local(a)->ShotsStarted();
            starts.push_back(a.world->GetTime().TimeSinceStart());
        }
    }
    const float frame = a.world->GetTime().DeltaTime();
    // Four starts give at least three gaps, enough to show a steady rhythm rather than a single
    // pause.
    ASSERT_GE(starts.size(), 4u);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double gap = starts[i] - starts[i - 1];
        EXPECT_GE(gap, pause - 1e-4) << i;
        // A shot can only begin on a frame, so the pause is rounded up to the next one. A pause of
        // 0.11 s at frames of 0.02 s, for example, gives gaps of 0.12 s, inside the allowed 0.11
        // to 0.13 s. The small extra term absorbs rounding in the clock.
        EXPECT_LE(gap, pause + frame + 1e-4) << i;
    }
    EXPECT_EQ(Local(a)->RaysCast(), Local(a)->ShotsStarted());
    Settle();
    for (TestClient* viewer : {m_b, m_c}) {
        SCOPED_TRACE(viewer->name);
        const AimManager* copy = CopyOf(*viewer, a);
        // The copies hear of the trigger later than the shooter pulls it, so they may be one shot
        // behind. They play the shot cycle but cast no rays, which leaves the decision about hits
        // to the shooter's world alone.
        EXPECT_GE(copy->ShotsStarted(), static_cast<int>(starts.size()) - 1);
        EXPECT_EQ(copy->RaysCast(), 0);
    }
    // Leaving aim mode releases the trigger everywhere.
    ButtonAt(a, "RoomCanvas/WeaponUI/AimButton").Click();
    EXPECT_FALSE(Local(a)->shotPressed);
    Settle();
    for (TestClient* viewer : {m_b, m_c}) {
        EXPECT_FALSE(CopyOf(*viewer, a)->shotPressed) << viewer->name;
    }
}

TEST_P(Combat, AWallBeyondShotDistanceStopsNothingAndSendsNothing) {
    Three();
    TestClient& a = *m_a;
    Draw(a, 0);
    AimManager& aim = *Local(a);
    // A missing weapon gives a reach of 0, which the assertion below turns into a clean stop
    // instead of a null dereference. The cast relies on weapon 0 being a hitscan weapon.
    const float reach = aim.CurrentWeapon() != nullptr
                            ? static_cast<const WeaponHitscan*>(aim.CurrentWeapon())->shotDistance
                            : 0.0f;
    ASSERT_GT(reach, 0.0f);
    // Aim straight up from the head, so only the test's wall lies on the ray.
    engine::Object& eye = a.world->CreateObject("TestEye");
    auto& camera = eye.AddComponent<engine::Camera>();
    const engine::Vec3 head = aim.headTransform->GetTransform().Position();
    // The view direction is world up, so another axis is passed as the up hint; one parallel to
    // the view would leave the roll undefined.
    eye.GetTransform().SetPositionAndRotation(head, engine::math::LookRotation({0, 1, 0}, {0, 0, 1}));
    aim.cam = camera;
    engine::Object& wall = a.world->CreateObject("Wall");
    wall.AddComponent<engine::BoxCollider>().SetSize({20.0f, 1.0f, 20.0f});

    struct Case {
        const char* name;
        float height;
        bool hits;
    };
    // The margin of 10 is much larger than the wall's thickness, so it does not matter which face
    // the ray meets. With a reach of 100 the wall would stand at 110 and then at 90.
    for (const Case& k :
         {Case{"beyond reach", reach + 10.0f, false}, Case{"within reach", reach - 10.0f, true}}) {
        SCOPED_TRACE(k.name);
        wall.GetTransform().SetPosition(head + engine::Vec3(0.0f, k.height, 0.0f));
        Settle(40);  // earlier impacts are gone
        ASSERT_NO_FATAL_FAILURE(FireOnce(aim));
        // The shooter's impacts are counted at once, since the local effect needs no message,
        // while the other clients get five more steps for theirs to arrive.
        const int here = Impacts(a);
        Settle(5);
        for (TestClient* viewer : {m_b, m_c}) {
            EXPECT_EQ(Impacts(*viewer) > 0, k.hits) << viewer->name;
        }
        EXPECT_EQ(here > 0, k.hits);
    }
}

TEST_P(Combat, AShotOnAHitBoxTakesDamageTimesItsMultiplierOnEveryClient) {
    Three();
    TestClient& a = *m_a;
    TestClient& b = *m_b;
    Draw(a, 0);
    AimManager& aim = *Local(a);
    const float damage = static_cast<const WeaponHitscan*>(aim.CurrentWeapon())->damage;
    engine::Object& eye = a.world->CreateObject("TestEye");
    aim.cam = &eye.AddComponent<engine::Camera>();
    // The target is Alice's copy of Bob, not Bob's own character, because the shooter's world is
    // where the ray meets a hit box.
    AimManager& target = *CopyOf(a, b);
    const auto part = [&](const char* bone) -> HitBox* {
        for (const auto& h : target.healthManager->m_Ragdoll->m_Hitboxes) {
            if (h && h->GetObject().Name() == bone) {
                return h.Get();
            }
        }
        return nullptr;
    };
    // The expected health runs on through both bones. With 100 health, 10 damage and multipliers
    // of 3 and 1, it would go from 100 to 70 and then to 60.
    float want = HealthManager::MaxHealth;
    // Over a real socket states and reports travel in real time, which fast stepping on a loaded machine
    // outruns: those waits let real time pass too.
    const bool realSocket = GetParam() == TransportKind::Enet;
    for (const char* bone : {"Head", "Chest"}) {
        SCOPED_TRACE(bone);
        HitBox* box = part(bone);
        ASSERT_NE(box, nullptr);
        // Health before the shot tells a hit from a miss, which decides whether another attempt is
        // made.
        const float before = CopyOf(a, b)->healthManager->m_Health;
        // The replica may still be gliding to its streamed pose, or a late state move it while the shot
        // waits for its pause: aim once it rests, and over a real socket shoot again after a clean miss.
        for (int attempt = 0; attempt < (realSocket ? 3 : 1); ++attempt) {
            engine::Vec3 last = box->GetTransform().Position();
            int still = 0;
            ASSERT_TRUE(StepUntil([&] {
                if (realSocket) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                const engine::Vec3 now = box->GetTransform().Position();
                // Any movement sets the count back to zero, so the steps at rest have to be
                // consecutive. Over a real socket 40 of them with 2 ms of sleep each mean at least
                // 80 ms without a visible change; in memory 10 steps are enough.
                still = glm::length(now - last) < 1e-4f ? still + 1 : 0;
                last = now;
                return still >= (realSocket ? 40 : 10);
            }));
            // Look from the shooter's head straight at the part.
            const engine::Vec3 head = aim.headTransform->GetTransform().Position();
            const engine::Vec3 at = box->GetTransform().Position();
            eye.GetTransform().SetPositionAndRotation(head, engine::math::LookRotation(at - head));
            ASSERT_NO_FATAL_FAILURE(FireOnce(aim));
            // The shooter's copy loses health as part of the shot, so no wait is needed here.
            // Stopping at the first hit matters: a second one would take damage that want does not
            // count.
            if (CopyOf(a, b)->healthManager->m_Health != before) {
                break;
            }
        }
        // This is subtracted once per bone, however many attempts were made, so if all of them
        // missed the comparison below fails.
        want -= damage * box->m_DamageMultiplier;
        EXPECT_NEAR(CopyOf(a, b)->healthManager->m_Health, want, 1e-3f)
            << "the shooter's copy took another hit";
        ASSERT_TRUE(StepUntil([&] {
            if (realSocket) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (TestClient* viewer : {m_a, m_b, m_c}) {
                if (std::abs(CopyOf(*viewer, b)->healthManager->m_Health - want) > 1e-3f) {
                    return false;
                }
            }
            return true;
        })) <<
            [&] {
                // The lambda runs only when the wait has failed, because gtest evaluates a
                // streamed message on failure alone. It then shows which client disagrees.
                std::string seen;
                for (TestClient* viewer : {m_a, m_b, m_c}) {
                    seen += viewer->name + " sees " +
                            std::to_string(CopyOf(*viewer, b)->healthManager->m_Health) + "; ";
                }
                return seen;
            }();
        // The victim's own bar follows.
        EXPECT_NEAR(Weapons(b).m_HealthBar->FillAmount(), want / HealthManager::MaxHealth, 1e-3f);
        // The flesh impact shows on the shooter's and on the others' screens.
        for (TestClient* viewer : {m_a, m_b, m_c}) {
            bool flesh = false;
            for (engine::ParticleEmitter* e :
                 engine::ComponentRegistry<engine::ParticleEmitter>::Of(*viewer->world).Items()) {
                flesh = flesh || e->GetObject().Name() == "ImpactFlesh";
            }
            EXPECT_TRUE(flesh) << viewer->name;
        }
        // The impact from this bone has to fade first, or the next round would find it and pass
        // without a new one.
        Settle(40);
    }
    // By now want has lost damage times both multipliers, so this holds only if the two add up to
    // more than 2.
    EXPECT_LT(want, HealthManager::MaxHealth - damage * 2.0f);  // the head counted more than the chest
}

TEST_P(Combat, AKillIsNamedInEveryLogTheDeadIsToldHowToPlayOnAndHisTagHides) {
    Three();
    TestClient& a = *m_a;
    TestClient& b = *m_b;
    // Alice's client decides the hits on its copy of Bob, as a shot would.
    HealthManager& bobAtAlice = *CopyOf(a, b)->healthManager.Get();
    // Only Alice's copy is hit, and the loop ends as soon as that copy is no longer alive. The
    // wait below then requires the death to have reached all three worlds.
    while (bobAtAlice.IsAlive()) {
        bobAtAlice.m_Ragdoll->m_Hitboxes.front()->ReceiveDamage(25.0f);
        Step();
    }
    ASSERT_TRUE(StepUntil([&] {
        for (TestClient* viewer : {m_a, m_b, m_c}) {
            if (!CopyOf(*viewer, b)->healthManager->IsDead()) {
                return false;
            }
        }
        return true;
    }));
    Settle();
    const std::string line = "[Server]: <color=#FF4040>" + a.Net().LocalPlayer()->nickname +
                             "</color> killed <color=cyan>" + b.Net().LocalPlayer()->nickname + "</color>";
    for (TestClient* viewer : {m_a, m_b, m_c}) {
        SCOPED_TRACE(viewer->name);
        const std::vector<std::string> lines = FindGameEngine(*viewer->world)->logManager->Lines();
        // The count has to be exactly 1, so a line that is logged twice fails just as a missing
        // one does.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
        const engine::Object* hint = viewer->world->FindByPath("RoomCanvas/RespawnHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->ActiveInHierarchy(), viewer == &b);
        if (viewer != &b) {
            // The replica's tag reads the death: it draws nothing while its player lies dead.
            const auto* tag = dynamic_cast<const NickLabel*>(
                CopyOf(*viewer, b)->GetComponent<PlayerManager>()->nickLabel.Get());
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->healthAmount, 0.0f);
        }
    }
    ButtonAt(b, "RoomCanvas/RespawnButton").Click();
    Settle();
    EXPECT_FALSE(b.world->FindByPath("RoomCanvas/RespawnHint")->ActiveInHierarchy());
}

TEST_P(Combat, WithoutCombatAimAndFireDoNothingWhileWeaponChangesReplicate) {
    struct Case {
        const char* name;
        std::function<void(net::RoomOptions&)> edit;
    };
    // A missing property and one of the wrong type have to behave like an explicit false: combat
    // needs a real true.
    const Case cases[] = {
        {"PVP off", [](net::RoomOptions& o) { o.properties.Set("PVP", false); }},
        {"PVP missing", [](net::RoomOptions& o) { o.properties.Erase("PVP"); }},
        {"PVP not a bool", [](net::RoomOptions& o) { o.properties.Set("PVP", std::int32_t{1}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own room, since the options are given at creation. The fixture is
        // therefore rebuilt by hand, and pointers from the previous case are stale until Three()
        // sets them again.
        TearDown();
        SetUp();
        net::RoomOptions options = net::testing::GameRoomOptions();
        c.edit(options);
        Three(options);
        TestClient& a = *m_a;
        Draw(a, 1);
        for (TestClient* viewer : {m_b, m_c}) {
            EXPECT_EQ(CopyOf(*viewer, a)->weapon, 1) << viewer->name;
        }
        ButtonAt(a, "RoomCanvas/WeaponUI/AimButton").Click();
        // The interface switches, the character does not aim.
        EXPECT_TRUE(a.world->FindByPath("RoomCanvas/AimUI")->ActiveSelf());
        EXPECT_FALSE(Local(a)->aimMode);
        Weapons(a).Shot(true);
        // Something that must not happen cannot be waited for, so a fixed number of steps gives a
        // wrongly accepted trigger time to start a shot.
        Settle(60);
        EXPECT_FALSE(Local(a)->shotPressed);
        EXPECT_EQ(Local(a)->ShotsStarted(), 0);
        for (TestClient* viewer : {m_b, m_c}) {
            SCOPED_TRACE(viewer->name);
            EXPECT_FALSE(CopyOf(*viewer, a)->aimMode);
            EXPECT_EQ(CopyOf(*viewer, a)->ShotsStarted(), 0);
        }
    }
}

TEST_P(Combat, ReceiversDropWeaponRpcsThatFailTheirChecks) {
    Three();
    TestClient& a = *m_a;
    TestClient& b = *m_b;
    // This is Alice's character in Bob's world. The messages are handed straight to its view,
    // without passing the server, so the receiver's own checks are what gets tested.
    AimManager& copy = *CopyOf(b, a);
    net::NetworkView& view = *copy.GetObject().GetComponent<net::NetworkView>();
    net::MessageInfo fromOwner;
    fromOwner.senderActor = a.Net().LocalActorNumber();
    fromOwner.view = &view;
    // Only the sender differs from the owner's message, so a rejection can be put down to
    // ownership alone.
    net::MessageInfo fromOther = fromOwner;
    fromOther.senderActor = m_c->Net().LocalActorNumber();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One up and two along z is about 2.24 units from the character, a plausible impact that
    // passes the distance check.
    const engine::Vec3 near = copy.GetTransform().Position() + engine::Vec3(0.0f, 1.0f, 2.0f);

    struct Case {
        const char* name;
        const char* method;
        net::ValueArray values;
        const net::MessageInfo* info;
    };
    // With two weapons the valid numbers are -1, 0 and 1, so 2 and -2 lie just outside on either
    // side. The other cases each spoil one thing: the sender, the position, the rotation or the
    // distance.
    const Case cases[] = {
        {"weapon above the count", "ChangeWeaponRPC", {net::ToValue(std::int32_t{2})}, &fromOwner},
        {"weapon below -1", "ChangeWeaponRPC", {net::ToValue(std::int32_t{-2})}, &fromOwner},
        {"weapon from another player", "ChangeWeaponRPC", {net::ToValue(std::int32_t{1})}, &fromOther},
        {"aim from another player", "SetAimModeRPC", {net::ToValue(true)}, &fromOther},
        {"trigger from another player", "ShotRPC", {net::ToValue(true)}, &fromOther},
        {"impact from another player",
         "BulletFxRPC",
         {net::ToValue(near), net::ToValue(engine::math::Identity), net::ToValue(false)},
         &fromOther},
        {"impact at NaN",
         "BulletFxRPC",
         {net::ToValue(engine::Vec3(nan, 0.0f, 0.0f)), net::ToValue(engine::math::Identity),
          net::ToValue(false)},
         &fromOwner},
        {"impact with a zero rotation",
         "BulletFxRPC",
         {net::ToValue(near), net::ToValue(engine::Quat(0.0f, 0.0f, 0.0f, 0.0f)), net::ToValue(true)},
         &fromOwner},
        {"impact far from the shooter",
         "BulletFxRPC",
         {net::ToValue(near + engine::Vec3(5000.0f, 0.0f, 0.0f)), net::ToValue(engine::math::Identity),
          net::ToValue(false)},
         &fromOwner},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // All cases share one copy and nothing is reset between them, so a value that slipped
        // through would also fail the cases after it.
        view.ReceiveRpc(k.method, k.values, *k.info);
        EXPECT_EQ(copy.weapon, -1);
        EXPECT_FALSE(copy.aimMode);
        EXPECT_FALSE(copy.shotPressed);
        EXPECT_EQ(Impacts(b), 0);
    }
    // The owner's own valid values pass, and a flood of impacts is held to the per-sender burst.
    view.ReceiveRpc("ChangeWeaponRPC", {net::ToValue(std::int32_t{1})}, fromOwner);
    EXPECT_EQ(copy.weapon, 1);
    // No step runs between the calls, so no time passes in which the allowance could refill. The
    // exact count also requires that the owner's three rejected impacts above used none of it up.
    for (int i = 0; i < 40; ++i) {
        view.ReceiveRpc("BulletFxRPC",
                        {net::ToValue(near), net::ToValue(engine::math::Identity), net::ToValue(true)},
                        fromOwner);
    }
    EXPECT_EQ(Impacts(b), static_cast<int>(AimManager::BulletFxBurst));
    // Through the server, a forged trigger from bob on alice's character is refused before it arrives.
    net::NetworkView* aliceAtBob = &view;
    // Bob calls this on a view that Alice owns. The message is meant for everyone but him, so
    // Carol's and Alice's copies are where it would show.
    aliceAtBob->RPC("ShotRPC", net::RpcTargets::Others, true);
    Settle();
    EXPECT_FALSE(CopyOf(*m_c, a)->shotPressed);
    EXPECT_FALSE(Local(a)->shotPressed);
}

TEST_P(Combat, AnAimedGunPointsWhereHeAimsOnEveryCopy) {
    Three();
    TestClient& a = *m_a;
    Draw(a, 0);
    Local(a)->SetAimMode(true);
    SceneCamera* rig = a.world->FindObjectOfType<SceneCamera>();
    ASSERT_NE(rig, nullptr);
    // Level, up and down: the barrel follows on his own screen and on everyone else's.
    for (float pitch : {0.0f, -25.0f, 30.0f}) {
        SCOPED_TRACE(pitch);
        const engine::Vec3 aimed = engine::math::Euler(pitch, 30.0f, 0.0f) * engine::Vec3(0, 0, 1);
        // Held until every copy has had his new aim (a slow, sanitized run over ENet takes longer than
        // 90 steps); a wrong pose never gets there.
        StepUntil([&] {
            rig->SetRotation(engine::math::Euler(pitch, 30.0f, 0.0f));
            for (TestClient* viewer : {m_a, m_b, m_c}) {
                AimManager* copy = CopyOf(*viewer, a);
                const WeaponBase* gun = copy != nullptr ? copy->CurrentWeapon() : nullptr;
                if (gun == nullptr || engine::math::Angle(gun->GetTransform().Forward(), aimed) >= 8.0f) {
                    return false;
                }
            }
            return true;
        });
        for (TestClient* viewer : {m_a, m_b, m_c}) {
            SCOPED_TRACE(viewer->name);
            AimManager* copy = CopyOf(*viewer, a);
            ASSERT_NE(copy, nullptr);
            ASSERT_TRUE(copy->aimMode);
            const WeaponBase* gun = copy->CurrentWeapon();
            ASSERT_NE(gun, nullptr);
            // Where his camera looks, not only where his body happens to face.
            const engine::Vec3 aim = engine::math::Euler(pitch, 30.0f, 0.0f) * engine::Vec3(0, 0, 1);
            const engine::Vec3 barrel = gun->GetTransform().Forward();
            EXPECT_LT(engine::math::Angle(barrel, aim), 8.0f)
                << "barrel (" << barrel.x << ", " << barrel.y << ", " << barrel.z << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, Combat, ::testing::Values(TransportKind::Memory, TransportKind::Enet),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
