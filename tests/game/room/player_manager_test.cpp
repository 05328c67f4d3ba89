// The networked player between real clients of the room server: skins, tags, the late joiner's handshake,
// forged and malformed input, and replicas following their owner's character.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "game/room/character_template.h"
#include "game/room/nick_label.h"
#include "game/room/player_manager.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using engine::Vec3;
using net::testing::TestClient;
using net::testing::TransportKind;

// Fixture for tests with several real clients in one room, run once for each transport listed
// below. A test joins its clients, spawns a character on one of them, and then looks up the copy
// on another by the owner's actor number. Actor numbers follow the order of joining, so the
// creator is 1. The pointers kept here are plain references that the fixture doesn't delete; they
// are good only while the client and the character exist.
class NetworkedPlayer : public net::testing::GameWorlds {
protected:
    // The first client must pass create, and the later ones must not, since they all meet in the
    // room called "Yard". The ground is made while the client is still in the lobby and marked
    // persistent so that it outlasts the change into the room.
    TestClient& Join(const std::string& name, bool create = false) {
        TestClient& c = AddInLobby(name);
        engine::Object& ground = c.world->CreateObject("Ground");
        ground.MarkPersistent();
        ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
        // The box is 1 high and centred at -0.5, which puts its top at y = 0. Characters spawn at
        // 0.05 by default, just above it.
        ground.AddComponent<engine::BoxCollider>().SetSize(Vec3{400, 1, 400});
        if (create) {
            CreateRoom(c, "Yard");
        } else {
            JoinRoom(c, "Yard");
        }
        return c;
    }
    // The data array travels with the instantiation and carries the skin number as its first
    // value. Null comes back both when nothing was instantiated and when the object has no
    // PlayerManager, so callers assert on the result.
    static PlayerManager* Spawn(TestClient& c, net::ValueArray data, Vec3 at = Vec3{0, 0.05f, 0}) {
        engine::Object* o = c.Net().Instantiate("Character", at, engine::math::Identity, 0, std::move(data));
        return o != nullptr ? o->GetComponent<PlayerManager>() : nullptr;
    }
    /// Alice creates the room, Bob joins, Alice spawns a character in skin 0 and Bob sees its replica.
    void AliceWatchedByBob() {
        m_alice = &Join("alice", true);
        m_bob = &Join("bob");
        // The ASSERTs in this helper leave only the helper. Tests therefore call it inside
        // ASSERT_NO_FATAL_FAILURE, without which they would go on with null pointers.
        m_mine = Spawn(*m_alice, {net::Value(std::int32_t{0})});
        ASSERT_NE(m_mine, nullptr);
        // The lookup is repeated and stored on each try, so once the wait succeeds m_replica holds
        // the copy that was found.
        ASSERT_TRUE(StepUntil([&] { return (m_replica = CopyOf(*m_bob, 1)) != nullptr; }));
    }
    TestClient* m_alice = nullptr;
    TestClient* m_bob = nullptr;
    PlayerManager* m_mine = nullptr;
    PlayerManager* m_replica = nullptr;
    /// This client's copy of the character owned by actor, or null.
    static PlayerManager* CopyOf(TestClient& c, std::int32_t actor) {
        // A client can hold several characters, its own and other players', so the owner decides
        // which one is meant. The first match is returned, which is enough while each player has
        // one character.
        for (net::NetworkView* v : c.ViewsOf("Character")) {
            if (v->OwnerActorNr() == actor) {
                return v->GetObject().GetComponent<PlayerManager>();
            }
        }
        return nullptr;
    }
};

// Health, weapon and aim are all changed before Bob joins. He can't have seen the changes happen,
// so the values on his copy must come from what he is sent on arrival.
TEST_P(NetworkedPlayer, LateJoinerSeesTheOwnersHealthWeaponAndAim) {
    TestClient& a = Join("alice", true);
    PlayerManager* mine = Spawn(a, {net::Value(std::int32_t{2})});
    ASSERT_NE(mine, nullptr);
    mine->healthManager->UpdateHealth(40.0f);
    ASSERT_TRUE(mine->aimManager->ChangeWeaponRPC(1));
    mine->aimManager->SetAimModeRPC(true);
    Settle();
    EXPECT_EQ(mine->GetObject().Tag(), "Player");
    EXPECT_EQ(mine->SkinNumber(), 2);

    TestClient& b = Join("bob");
    PlayerManager* replica = nullptr;
    ASSERT_TRUE(StepUntil([&] {
        replica = CopyOf(b, 1);
        // Waiting for the copy alone would be too early: it can exist with its starting health
        // before the owner's state reaches it.
        return replica != nullptr && replica->healthManager->m_Health == 40.0f;
    }));
    EXPECT_EQ(replica->GetObject().Tag(), "NetworkPlayer");
    EXPECT_EQ(replica->GetObject().Name(), "Nick-alice");
    auto* tag = dynamic_cast<NickLabel*>(replica->nickLabel.Get());
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->Enabled());
    EXPECT_EQ(tag->labelText, "Nick-alice");
    EXPECT_EQ(replica->LabelText(), "Nick-alice");
    EXPECT_FALSE(mine->nickLabel->Enabled());
    // The label's bar is read only after one more step, which gives it a frame to take over the
    // health: 40 of 100 gives 0.4.
    Step();
    EXPECT_FLOAT_EQ(tag->healthAmount, 0.4f);
    EXPECT_EQ(replica->SkinNumber(), 2);
    EXPECT_EQ(replica->aimManager->weapon, 1);
    EXPECT_TRUE(replica->aimManager->aimMode);
    EXPECT_TRUE(replica->characterController->aimMode);
    EXPECT_EQ(replica->characterController->weapon, 1);
    // A replica must not be moved by local input or physics, since its pose comes from the owner.
    // That is why its movement component is off and its body kinematic.
    EXPECT_FALSE(replica->characterMovement->Enabled());
    EXPECT_TRUE(replica->GetComponent<engine::Rigidbody>()->IsKinematic());
    const net::RoomPlayer* alice = b.Net().FindPlayer(1);
    ASSERT_NE(alice, nullptr);
    // The skin is also published as a property of the player, so others can read it without going
    // through the character.
    const net::Value* skin = alice->customProperties.Find("skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(*skin, net::Value(std::int32_t{2}));
}

// The skin number arrives as data from another client, so both the spawning side and the receiving
// side must cope with a wrong value, a wrong type or an empty array. The pSkin checks go with the
// number because a 0 alone could also be read where no skin was set up.
TEST_P(NetworkedPlayer, BadSkinNumbersFallBackToSkinZeroEverywhere) {
    TestClient& a = Join("alice", true);
    TestClient& b = Join("bob");
    struct Case {
        const char* name;
        net::ValueArray data;
    };
    const Case cases[] = {
        {"out of range", {net::Value(std::int32_t{99})}},
        {"negative", {net::Value(std::int32_t{-1})}},
        {"text", {net::Value(std::string("3"))}},
        {"missing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerManager* mine = Spawn(a, c.data);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->SkinNumber(), 0);
        EXPECT_TRUE(mine->pSkin);
        PlayerManager* replica = nullptr;
        ASSERT_TRUE(StepUntil([&] { return (replica = CopyOf(b, 1)) != nullptr; }));
        EXPECT_EQ(replica->SkinNumber(), 0);
        EXPECT_TRUE(replica->pSkin);
        // Bob's copy has to be gone before the next case starts. Otherwise CopyOf would find the
        // previous character and the case would pass without testing its own data.
        a.Net().Destroy(mine->GetObject());
        ASSERT_TRUE(StepUntil([&] { return CopyOf(b, 1) == nullptr; }));
    }
}

// The reply that hands over health, aim and weapon is accepted only from the character's owner.
// This is tried first as a real call over the network and then by calling the handler with a
// made-up sender.
TEST_P(NetworkedPlayer, ForgedOrBadInfoAcceptChangesNothing) {
    TestClient& a = Join("alice", true);
    ASSERT_NE(Spawn(a, {net::Value(std::int32_t{1})}), nullptr);
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    PlayerManager* atBob = nullptr;
    PlayerManager* atCarol = nullptr;
    // The second lookup runs only if the first succeeds, so both pointers are set when the wait
    // ends.
    ASSERT_TRUE(StepUntil([&] { return (atBob = CopyOf(b, 1)) && (atCarol = CopyOf(c, 1)); }));
    Settle();
    ASSERT_EQ(atBob->healthManager->m_Health, 100.0f);

    // Carol answers in Alice's name through the network.
    const net::RoomPlayer* bob = c.Net().FindPlayer(b.Net().LocalActorNumber());
    ASSERT_NE(bob, nullptr);
    // The call goes out from Carol's copy of Alice's character and is addressed to Bob alone. Each
    // value differs from what Bob holds (100, not aiming, weapon -1), so any of them getting
    // through would show.
    atCarol->View()->RPC("InfoAcceptRPC", *bob, 0.0f, true, 1);
    Settle();
    EXPECT_EQ(atBob->healthManager->m_Health, 100.0f);
    EXPECT_FALSE(atBob->aimManager->aimMode);
    EXPECT_EQ(atBob->aimManager->weapon, -1);

    // Values as they would arrive on Bob's copy: from someone else, or from the owner but out of range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::int32_t sender;
        float health;
        int weapon;
        float wantHealth;
        int wantWeapon;
        bool wantAim;
    };
    // The cases run in order on the same copy and nothing is reset between them. The first two are
    // dropped whole, aim included. The third keeps its usable parts: health 150 becomes 100 and
    // aim turns on, while weapon 7 leaves -1 in place. The fourth turns -5 into 0 and sets weapon
    // 1. Reordering them would change the expected values.
    const Case cases[] = {
        {"from carol", 3, 10.0f, 0, 100.0f, -1, false},
        {"health NaN", 1, nan, 0, 100.0f, -1, false},
        {"weapon 7 ignored, health clamped", 1, 150.0f, 7, 100.0f, -1, true},
        {"negative health clamped", 1, -5.0f, 1, 0.0f, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Calling the handler directly lets the case name its sender: 1 is Alice, the owner, and 3
        // is Carol, who joined last.
        net::MessageInfo info{k.sender, b.Net().FindPlayer(k.sender), 0, atBob->View()};
        atBob->InfoAcceptRPC(k.health, true, k.weapon, info);
        EXPECT_EQ(atBob->healthManager->m_Health, k.wantHealth);
        EXPECT_EQ(atBob->aimManager->weapon, k.wantWeapon);
        EXPECT_EQ(atBob->aimManager->aimMode, k.wantAim);
    }
}

TEST_P(NetworkedPlayer, InfoRequestIsAnsweredOnlyForASenderInTheRoom) {
    ASSERT_NO_FATAL_FAILURE(AliceWatchedByBob());
    Settle();
    // Changed after Bob's copy has settled at 100. This local change doesn't reach him by itself,
    // so his health shows whether an answer was sent: 100 means no, 40 means yes.
    m_mine->healthManager->UpdateHealth(40.0f);
    const std::int32_t bobActor = m_bob->Net().LocalActorNumber();
    const net::RoomPlayer* bobAtAlice = m_alice->Net().FindPlayer(bobActor);
    ASSERT_NE(bobAtAlice, nullptr);

    // A request whose sender this client does not know gets no answer.
    m_mine->InfoRequestRPC(net::MessageInfo{bobActor, nullptr, 0, m_mine->View()});
    Settle();
    EXPECT_EQ(m_replica->healthManager->m_Health, 100.0f);

    // The same request with the same actor number, now with the player filled in. Only that
    // differs from the call above, so it is what decides whether an answer goes out.
    m_mine->InfoRequestRPC(net::MessageInfo{bobActor, bobAtAlice, 0, m_mine->View()});
    ASSERT_TRUE(StepUntil([&] { return m_replica->healthManager->m_Health == 40.0f; }));
}

TEST_P(NetworkedPlayer, ReplicaConvergesToTheOwnerAndSnapsWhenFarOff) {
    ASSERT_NO_FATAL_FAILURE(AliceWatchedByBob());
    engine::Input& input = engine::GetInput(*m_alice->world);
    input.SetAxisOverride("Vertical", 1.0f);
    for (int i = 0; i < 120; ++i) {
        Step();
    }
    input.ClearAxisOverride("Vertical");
    // With the input released the owner comes to rest and the replica has 90 steps to catch up, so
    // the two poses can be compared closely.
    Settle(90);
    const Vec3 owner = m_mine->GetTransform().Position();
    EXPECT_GT(owner.z, 5.0f);
    EXPECT_LT(glm::length(m_replica->GetTransform().Position() - owner), 0.05f);
    EXPECT_LT(engine::math::Angle(m_replica->GetTransform().Rotation(), m_mine->GetTransform().Rotation()),
              1.0f);

    // Far off: the m_replica jumps in one go instead of gliding across.
    m_mine->GetTransform().SetPosition(owner + Vec3{10, 0, 0});
    // The largest move within one frame tells a jump from a glide. Spread evenly over 60 frames,
    // 10 m would be about 0.17 m a frame, far below the 5 m asked for.
    float largestFrameMove = 0.0f;
    Vec3 last = m_replica->GetTransform().Position();
    for (int i = 0; i < 60; ++i) {
        Step();
        const Vec3 now = m_replica->GetTransform().Position();
        largestFrameMove = std::max(largestFrameMove, glm::length(now - last));
        last = now;
    }
    EXPECT_GT(largestFrameMove, 5.0f);
    EXPECT_LT(glm::length(m_replica->GetTransform().Position() - m_mine->GetTransform().Position()), 0.05f);
}

TEST_P(NetworkedPlayer, VoiceButtonDrivesOnlyTheOwnersBroadcastTrigger) {
    ASSERT_NO_FATAL_FAILURE(AliceWatchedByBob());
    struct Case {
        const char* name;
        bool aliceHolds;
        bool bobHolds;
        bool aliceTrigger;
    };
    // Each row continues from the one before, with the buttons still held as it left them. In the
    // third row Alice's press is not repeated and only Bob's is added; in the last she lets go
    // while Bob holds on, which must not keep her trigger on.
    const Case cases[] = {
        {"nobody holds", false, false, false},
        {"alice holds", true, false, true},
        {"alice keeps holding", true, true, true},
        {"alice lets go, bob holds", false, true, false},
    };
    bool held[2] = {false, false};  // presses nest: press and release only on a change
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool want[2] = {c.aliceHolds, c.bobHolds};
        TestClient* who[2] = {m_alice, m_bob};
        for (int k = 0; k < 2; ++k) {
            engine::Input& input = engine::GetInput(*who[k]->world);
            if (want[k] && !held[k]) {
                input.PressButton("Voice");
            } else if (!want[k] && held[k]) {
                input.ReleaseButton("Voice");
            }
            held[k] = want[k];
        }
        Step();
        Step();  // a release shows in the frame after it
        // Enabled and Transmits are checked separately, so a trigger that is switched on but sends
        // nothing would be noticed.
        EXPECT_EQ(m_mine->broadcastTrigger->Enabled(), c.aliceTrigger);
        EXPECT_EQ(m_mine->broadcastTrigger->Transmits(), c.aliceTrigger);
        // Bob's button never reaches Alice's character on his side.
        EXPECT_FALSE(m_replica->broadcastTrigger->Enabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, NetworkedPlayer,
                         ::testing::Values(TransportKind::Memory, TransportKind::LossyMemory,
                                           TransportKind::Enet),
                         net::testing::TransportName);

/// Replica error with 100 ms latency and 5 % loss, the owner running a circle: the error against the owner's
/// pose of the same moment is printed and bounded.
class ReplicaError : public NetworkedPlayer {};

TEST_P(ReplicaError, StaysBoundedUnderLatencyAndLossAndTheDrawnPoseMovesEveryFrame) {
    ASSERT_NO_FATAL_FAILURE(AliceWatchedByBob());
    // Delay and loss start only once both copies exist, so joining and spawning aren't affected.
    // The 60 steps that follow let the slower traffic get going before anything is measured.
    m_host.Network()->SetConditions(net::LinkConditions{.latencyMs = 100, .loss = 0.05});
    Settle(60);
    engine::Input& input = engine::GetInput(*m_alice->world);
    double sum = 0.0;
    float worst = 0.0f;
    int samples = 0;
    int stillFrames = 0;
    Vec3 last = m_replica->GetTransform().Position();
    for (int i = 0; i < 600; ++i) {
        // Time in seconds at 60 frames a second. Sine and cosine keep the stick at full length
        // while its direction goes round once in about 6.28 s, some 377 frames, so the 600 frames
        // cover a little over one and a half turns and the owner never runs straight for long.
        const float t = static_cast<float>(i) / 60.0f;
        input.SetAxisOverride("Horizontal", std::sin(t));
        input.SetAxisOverride("Vertical", std::cos(t));
        Step();
        const Vec3 now = m_replica->GetTransform().Position();
        // The first 120 frames, 2 s, are left out so that the start from rest doesn't colour the
        // result. That leaves 480 samples.
        if (i >= 120) {
            const float e = glm::length(now - m_mine->GetTransform().Position());
            sum += e;
            worst = std::max(worst, e);
            ++samples;
            // Counts the frames in which the replica moved less than 0.01 mm. The comparison adds
            // 1 or 0.
            stillFrames += glm::length(now - last) < 1e-5f;
        }
        // Updated in the skipped frames too, so the first sample is compared with the frame just
        // before it.
        last = now;
    }
    const double mean = sum / samples;
    std::printf("m_replica error at 100 ms latency, 5 %% loss, 5 m/s: mean %.3f m, worst %.3f m\n", mean,
                worst);
    // Recorded as whole millimetres, with the rest cut off: 1.2346 m becomes 1234.
    RecordProperty("mean_error_mm", static_cast<int>(mean * 1000.0));
    RecordProperty("worst_error_mm", static_cast<int>(worst * 1000.0));
    // At 5 m/s the m_replica trails by two 100 ms hops, half a send interval and the blend's lag (about
    // 0.4 s, 2 m); it must never fall behind far enough to snap.
    EXPECT_LT(mean, 2.5);
    EXPECT_LT(worst, CustomCharacterController::SnapDistance);
    // The owner is moving all the time, so a single still frame would mean that the replica waits
    // for the next update instead of being blended between them.
    EXPECT_EQ(stillFrames, 0);
}

// A derived fixture is a suite of its own: only the tests declared on ReplicaError run here, and
// those of NetworkedPlayer aren't repeated.
INSTANTIATE_TEST_SUITE_P(Memory, ReplicaError, ::testing::Values(TransportKind::Memory),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
