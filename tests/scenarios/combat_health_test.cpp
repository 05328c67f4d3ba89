// Health in a combat room between real clients: hits decided by the shooter, scores, deaths with ragdolls,
// respawns, late joiners and forged health reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "game/character/hit_box.h"
#include "game/character/ragdoll.h"
#include "game/room/player_manager.h"
#include "net/client/network_view.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using engine::Vec3;
using net::testing::TestClient;
using net::testing::TransportKind;

class CombatHealth : public net::testing::GameWorlds {
protected:
    TestClient& Join(const std::string& name, bool create = false, bool pvp = true) {
        TestClient& c = AddInLobby(name);
        engine::Object& ground = c.world->CreateObject("Ground");
        ground.MarkPersistent();
        ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
        ground.AddComponent<engine::BoxCollider>().SetSize(Vec3{400, 1, 400});
        if (create) {
            net::RoomOptions options = net::testing::GameRoomOptions(8);
            options.properties.Set("PVP", pvp);
            const std::size_t before = c.Rec().Count("JoinedRoom");
            EXPECT_TRUE(c.Net().CreateRoom("Arena", options));
            EXPECT_TRUE(StepUntil([&] { return c.Rec().Count("JoinedRoom") > before; }));
        } else {
            JoinRoom(c, "Arena");
        }
        return c;
    }
    /// Spawns c's character at x the way the game does: created, then given its full health.
    PlayerManager* Spawn(TestClient& c, float x) {
        engine::Object* o = c.Net().Instantiate("Character", Vec3{x, 0.05f, 0}, engine::math::Identity, 0,
                                                {net::Value(std::int32_t{0})});
        PlayerManager* p = o != nullptr ? o->GetComponent<PlayerManager>() : nullptr;
        if (p != nullptr) {
            p->healthManager->UpdateHealth(100.0f);
        }
        return p;
    }
    static PlayerManager* CopyOf(TestClient& c, std::int32_t actor) {
        for (net::NetworkView* v : c.ViewsOf("Character")) {
            if (v->OwnerActorNr() == actor && !v->GetObject().IsDestroyed()) {
                return v->GetObject().GetComponent<PlayerManager>();
            }
        }
        return nullptr;
    }
    static HitBox* Part(PlayerManager& p, const std::string& bone) {
        for (const auto& h : p.healthManager->m_Ragdoll->m_Hitboxes) {
            if (h && h->GetObject().Name() == bone) {
                return h.Get();
            }
        }
        return nullptr;
    }
    /// Three players in a combat room, each with a character every client sees, all scores at 100.
    void ThreeInArena(bool pvp = true) {
        m_c[0] = &Join("alice", true, pvp);
        m_c[1] = &Join("bob");
        m_c[2] = &Join("carol");
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(Spawn(*m_c[i], 2.0f * static_cast<float>(i)), nullptr);
        }
        ASSERT_TRUE(StepUntil([&] {
            for (TestClient* c : m_c) {
                for (std::int32_t actor = 1; actor <= 3; ++actor) {
                    if (CopyOf(*c, actor) == nullptr || c->Net().ScoreOf(actor).value_or(0) != 100) {
                        return false;
                    }
                }
            }
            return true;
        }));
        Settle();  // the replicas' handshakes are answered before anyone shoots
    }
    bool AllSee(std::int32_t actor, float health) {
        for (TestClient* c : m_c) {
            PlayerManager* p = CopyOf(*c, actor);
            if (p == nullptr || p->healthManager->m_Health != health) {
                return false;
            }
        }
        return true;
    }
    TestClient* m_c[3] = {};
};

TEST_P(CombatHealth, HitsLowerHealthByDamageTimesMultiplierEverywhereAndTheScoreFollows) {
    ThreeInArena();
    struct Hit {
        const char* bone;
        float damage;
        float want;
        int wantScore;
    };
    // Alice shoots Bob: head 2.5, chest 1, limbs 0.75; the score is the health rounded up.
    const Hit hits[] = {{"Head", 10.0f, 75.0f, 75},
                        {"Chest", 10.0f, 65.0f, 65},
                        {"LeftLowerLeg", 10.0f, 57.5f, 58},
                        {"RightUpperArm", -40.0f, 57.5f, 58}};  // negative damage never heals
    for (const Hit& h : hits) {
        SCOPED_TRACE(h.bone);
        PlayerManager* bobAtAlice = CopyOf(*m_c[0], 2);
        HitBox* part = Part(*bobAtAlice, h.bone);
        ASSERT_NE(part, nullptr);
        part->ReceiveDamage(h.damage);
        EXPECT_EQ(bobAtAlice->healthManager->m_Health, h.want);  // the shooter's copy at once
        EXPECT_TRUE(StepUntil([&] { return AllSee(2, h.want); }));
        EXPECT_TRUE(StepUntil([&] {
            for (TestClient* c : m_c) {
                if (c->Net().ScoreOf(2).value_or(0) != h.wantScore) {
                    return false;
                }
            }
            return true;
        }));
    }
    EXPECT_TRUE(AllSee(1, 100.0f));
    EXPECT_TRUE(AllSee(3, 100.0f));
    // Only the owner writes his score: the shooter's stays his own health, not his victim's.
    for (TestClient* c : m_c) {
        EXPECT_EQ(c->Net().ScoreOf(1).value_or(0), 100) << c->name;
        EXPECT_EQ(c->Net().ScoreOf(3).value_or(0), 100) << c->name;
    }
}

// Alice hits Bob's replica the moment it appears, before Bob's handshake answer (health 100) arrives.
TEST_P(CombatHealth, AHandshakeAnswerArrivingAfterAHitDoesNotUndoIt) {
    m_c[0] = &Join("alice", true);
    m_c[1] = &Join("bob");
    ASSERT_NE(Spawn(*m_c[0], 0.0f), nullptr);
    ASSERT_TRUE(StepUntil([&] { return m_c[1]->Net().ScoreOf(1).value_or(0) == 100; }));
    ASSERT_NE(Spawn(*m_c[1], 2.0f), nullptr);
    PlayerManager* bobAtAlice = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (bobAtAlice = CopyOf(*m_c[0], 2)) != nullptr; }));
    ASSERT_TRUE(StepUntil([&] { return m_c[0]->Net().ScoreOf(2).value_or(0) == 100; }));
    Part(*bobAtAlice, "Chest")->ReceiveDamage(10.0f);
    Settle();
    EXPECT_EQ(CopyOf(*m_c[0], 2)->healthManager->m_Health, 90.0f);
    EXPECT_EQ(CopyOf(*m_c[1], 2)->healthManager->m_Health, 90.0f);
}

TEST_P(CombatHealth, TenHitsKillRagdollEverywhereThenRespawnWithFullHealth) {
    ThreeInArena();
    engine::Object& controls = m_c[1]->world->CreateObject("AimControls");
    CopyOf(*m_c[1], 2)->healthManager->m_ControlsToHide.emplace_back(controls);
    for (int i = 0; i < 10; ++i) {
        PlayerManager* bobAtAlice = CopyOf(*m_c[0], 2);
        Part(*bobAtAlice, "Chest")->ReceiveDamage(10.0f);
        Step();
    }
    ASSERT_TRUE(StepUntil([&] { return AllSee(2, 0.0f); }));
    ASSERT_TRUE(StepUntil([&] { return m_c[2]->Net().ScoreOf(2).value_or(1) == 0; }));
    for (TestClient* c : m_c) {
        SCOPED_TRACE(c->name);
        PlayerManager* bob = CopyOf(*c, 2);
        EXPECT_TRUE(bob->healthManager->IsDead());
        EXPECT_TRUE(bob->healthManager->m_Ragdoll->IsEnabled());
    }
    EXPECT_FALSE(controls.ActiveSelf());
    // Each copy's figure collapses as one: the head falls from about 1.6 m and stays by the chest.
    Settle(100);
    for (TestClient* c : m_c) {
        SCOPED_TRACE(c->name);
        PlayerManager* bob = CopyOf(*c, 2);
        const Vec3 head = Part(*bob, "Head")->GetTransform().Position();
        const Vec3 chest = Part(*bob, "Chest")->GetTransform().Position();
        EXPECT_LT(head.y, 0.8f);
        EXPECT_LT(glm::length(head - chest), 0.6f);
        EXPECT_FALSE(Part(*bob, "Head")->GetComponent<engine::Rigidbody>()->IsKinematic());
    }

    // The dead shoot no more: Bob's report on Carol is dropped everywhere.
    PlayerManager* carolAtBob = CopyOf(*m_c[1], 3);
    carolAtBob->View()->RPC("UpdateHealthRPC", net::RpcTargets::Others, 10.0f);
    Settle();
    EXPECT_TRUE(AllSee(3, 100.0f));

    // A late joiner sees the dead as dead.
    TestClient& dave = Join("dave");
    PlayerManager* bobAtDave = nullptr;
    ASSERT_TRUE(StepUntil([&] {
        bobAtDave = CopyOf(dave, 2);
        return bobAtDave != nullptr && bobAtDave->healthManager->IsDead();
    }));
    EXPECT_TRUE(bobAtDave->healthManager->m_Ragdoll->IsEnabled());

    // Respawn: a new character with 100 health on every client.
    m_c[1]->Net().Destroy(CopyOf(*m_c[1], 2)->GetObject());
    Step();
    ASSERT_NE(Spawn(*m_c[1], 2.0f), nullptr);
    ASSERT_TRUE(StepUntil([&] { return AllSee(2, 100.0f) && m_c[0]->Net().ScoreOf(2).value_or(0) == 100; }));
    EXPECT_FALSE(CopyOf(*m_c[0], 2)->healthManager->IsDead());
}

TEST_P(CombatHealth, TwoShootersKillOnceAndForgedReportsChangeNothing) {
    ThreeInArena();
    Part(*CopyOf(*m_c[0], 2), "Head")->ReceiveDamage(10.0f);
    ASSERT_TRUE(StepUntil([&] { return AllSee(2, 75.0f); }));

    // Carol forges a heal, a NaN, a negative, a raise above the current health and a drop no weapon deals
    // (35 where the most is 10 on the head, 25): nothing changes.
    PlayerManager* bobAtCarol = CopyOf(*m_c[2], 2);
    for (float forged : {100.0f, std::numeric_limits<float>::quiet_NaN(), -5.0f, 75.5f, 40.0f}) {
        bobAtCarol->View()->RPC("UpdateHealthRPC", net::RpcTargets::Others, forged);
    }
    Settle();
    EXPECT_TRUE(AllSee(2, 75.0f));
    EXPECT_EQ(m_c[0]->Net().ScoreOf(2).value_or(0), 75);

    for (int i = 0; i < 2; ++i) {
        Part(*CopyOf(*m_c[0], 2), "Head")->ReceiveDamage(10.0f);
        Settle();
    }
    ASSERT_TRUE(AllSee(2, 25.0f));
    // Alice and Carol both kill Bob in the same frame: every copy dies once.
    Part(*CopyOf(*m_c[0], 2), "Head")->ReceiveDamage(10.0f);
    Part(*CopyOf(*m_c[2], 2), "Head")->ReceiveDamage(10.0f);
    ASSERT_TRUE(StepUntil([&] { return AllSee(2, 0.0f); }));
    Settle();
    for (TestClient* c : m_c) {
        SCOPED_TRACE(c->name);
        EXPECT_TRUE(CopyOf(*c, 2)->healthManager->IsDead());
        EXPECT_EQ(c->Net().ScoreOf(2).value_or(1), 0);
    }
}

TEST_P(CombatHealth, WithoutCombatShotsAndReportsDoNothing) {
    ThreeInArena(false);
    Part(*CopyOf(*m_c[0], 2), "Head")->ReceiveDamage(10.0f);
    CopyOf(*m_c[2], 2)->View()->RPC("UpdateHealthRPC", net::RpcTargets::Others, 50.0f);
    Settle();
    EXPECT_TRUE(AllSee(2, 100.0f));
}

INSTANTIATE_TEST_SUITE_P(Transports, CombatHealth,
                         ::testing::Values(TransportKind::Memory, TransportKind::LossyMemory,
                                           TransportKind::Enet),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
