// health_test.cpp -- damage and death of one copy, the health bar, the skins' hit boxes and ragdolls, and
// the body part table's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigidbody.h"
#include "engine/ui/graphics.h"
#include "game/character/health_manager.h"
#include "game/character/hit_box.h"
#include "game/character/ragdoll.h"
#include "game/character/skin_model.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Vec3;

// Holds the ground and the helpers for building characters. Each test calls Character itself,
// because the result depends on whether the copy belongs to the owner.
class HealthFixture : public ::testing::Test {
protected:
    engine::World world{engine::test::TestSettings()};

    void SetUp() override {
        // The layer must exist before a character is built, since the ragdoll setup puts hit boxes
        // on it.
        RegisterHitboxLayer(world);
        engine::Object& ground = world.CreateObject("Ground");
        ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
        ground.AddComponent<engine::BoxCollider>().SetSize(Vec3{50, 1, 50});
    }
    /// A character root with health and a skin model under it, set up as the owner's or a replica.
    HealthManager& Character(bool isMine) {
        engine::Object& root = world.CreateObject("Root");
        root.AddComponent<engine::CapsuleCollider>();
        root.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        auto& health = root.AddComponent<HealthManager>();
        engine::Object& model = BuildSkinModel(world, SkinLook{}, "Skin");
        model.GetTransform().SetParent(&root.GetTransform(), false);
        // These two lists name what death switches off: the animator, which would otherwise go on
        // posing the figure, and the collider of the root.
        health.m_BehavioursToDisable = {model.GetComponent<engine::Animator>()};
        health.m_CollidersToDisable = {root.GetComponent<engine::Collider>()};
        health.m_Ragdoll = model.GetComponent<Ragdoll>();
        // Runs once the model and the lists are in place; it ties the hit boxes to this health and
        // picks their layer from isMine.
        health.m_Ragdoll->Setup(health, isMine);
        return health;
    }
    // Finds a hit box by the name of its object and skips empty references. It returns null for an
    // unknown bone, so a caller has to use names that exist.
    static HitBox* Part(HealthManager& h, const std::string& bone) {
        for (const auto& box : h.m_Ragdoll->m_Hitboxes) {
            if (box && box->GetObject().Name() == bone) {
                return box.Get();
            }
        }
        return nullptr;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            world.Step(world.GetTime().FixedDeltaTime());
        }
    }
    int Layer(const char* name) { return world.Layers().NameToLayer(name); }
};

TEST_F(HealthFixture, HitBoxesCarryTheBodyPartMultipliers) {
    HealthManager& h = Character(false);
    // The cases share one character, so want is a running total from 100: the head takes 10 * 2.5
    // = 25 and leaves 75, the chest takes 10, then the leg and the arm take 7.5 each and leave 50.
    // Negative, NaN and infinite damage must leave that 50 untouched.
    const struct {
        const char* bone;
        float damage;
        float want;
    } cases[] = {
        {"Head", 10.0f, 75.0f},
        {"Chest", 10.0f, 65.0f},
        {"LeftUpperLeg", 10.0f, 57.5f},
        {"RightLowerArm", 10.0f, 50.0f},
        {"Hips", -30.0f, 50.0f},
        {"Spine", std::numeric_limits<float>::quiet_NaN(), 50.0f},
        {"Spine", std::numeric_limits<float>::infinity(), 50.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bone);
        HitBox* part = Part(h, c.bone);
        ASSERT_NE(part, nullptr);
        part->ReceiveDamage(c.damage);
        EXPECT_EQ(h.m_Health, c.want);
        EXPECT_TRUE(std::isfinite(h.m_Health));
    }
    // Bones and hit boxes are used in pairs, so both lists need the same length.
    EXPECT_EQ(h.m_Ragdoll->m_Hitboxes.size(), h.m_Ragdoll->m_Bones.size());
    EXPECT_EQ(h.m_Ragdoll->m_Hitboxes.size(), 12u);
}

TEST_F(HealthFixture, DamageEqualToTheHealthKillsOnceAndTheDeadTakeNoHits) {
    HealthManager& h = Character(true);
    engine::Object& controls = world.CreateObject("Controls");
    h.m_ControlsToHide = {controls};
    h.UpdateHealth(30.0f);
    // Leaves exactly 0.5, a value a float holds without rounding, so the equality checks are
    // exact.
    h.TakeDamage(29.5f);
    EXPECT_FALSE(h.IsDead());
    EXPECT_EQ(h.m_Health, 0.5f);
    EXPECT_EQ(HealthToScore(h.m_Health), 1);  // rounded up: still alive
    // Damage equal to the remaining health must kill; no overshoot is needed.
    h.TakeDamage(0.5f);
    EXPECT_TRUE(h.IsDead());
    EXPECT_EQ(h.m_Health, 0.0f);
    // Death has to hide the controls and switch off everything in the two disable lists.
    EXPECT_FALSE(controls.ActiveSelf());
    EXPECT_FALSE(h.m_BehavioursToDisable[0]->Enabled());
    EXPECT_FALSE(h.m_CollidersToDisable[0]->Enabled());
    EXPECT_TRUE(h.GetComponent<engine::Rigidbody>()->IsKinematic());

    // Neither a hit nor a health update may change the dead character, so health stays at 0 and
    // the ragdoll stays on.
    Part(h, "Head")->ReceiveDamage(10.0f);
    h.UpdateHealth(100.0f);  // a dead character stays dead until the respawn replaces it
    EXPECT_EQ(h.m_Health, 0.0f);
    EXPECT_TRUE(h.m_Ragdoll->IsEnabled());
}

TEST_F(HealthFixture, BarFillsWithHealthInAColourFromRedToGreen) {
    HealthManager& h = Character(true);
    engine::Object& barObject = world.CreateObject("Bar");
    auto& bar = barObject.AddComponent<engine::ui::Image>();
    h.healthBar = bar;
    h.UpdateHealth(37.0f);
    // The fill is health out of 100. The same fraction is the green part and the rest is red: 37
    // gives 0.37 green and 0.63 red.
    EXPECT_FLOAT_EQ(bar.FillAmount(), 0.37f);
    EXPECT_NEAR(bar.GetColor().r, 0.63f, 1e-5f);
    EXPECT_NEAR(bar.GetColor().g, 0.37f, 1e-5f);
    EXPECT_NEAR(bar.GetColor().b, 0.0f, 1e-5f);
}

TEST_F(HealthFixture, HitBoxLayersFollowOwnerReplicaAndRagdoll) {
    for (bool mine : {true, false}) {
        SCOPED_TRACE(mine);
        HealthManager& h = Character(mine);
        HitBox* head = Part(h, "Head");
        // Before death the layer depends on the owner: the owner's own boxes are on Ignore
        // Raycast, those of a replica on Hitbox.
        EXPECT_EQ(head->GetObject().Layer(), mine ? Layer("Ignore Raycast") : Layer("Hitbox"));
        EXPECT_EQ(head->m_HealthManager.Get(), &h);
        h.m_Ragdoll->Enable();
        EXPECT_EQ(head->GetObject().Layer(), Layer("TransparentFX"));
        // The parts must stop being kinematic, or physics could not make the figure fall.
        EXPECT_FALSE(head->GetComponent<engine::Rigidbody>()->IsKinematic());
        h.m_Ragdoll->Disable();
        // After Disable the layer is Hitbox in both cases, and the parts are kinematic again.
        EXPECT_EQ(head->GetObject().Layer(), Layer("Hitbox"));
        EXPECT_TRUE(head->GetComponent<engine::Rigidbody>()->IsKinematic());
        // Removes the character at once, so the next one is not built on top of it.
        world.DestroyImmediate(h.GetObject());
    }
}

TEST_F(HealthFixture, DeadFigureCollapsesAsOneLinkedBody) {
    HealthManager& h = Character(false);
    Steps(5);
    // Copied before death, as the height of the fall is measured against it at the end.
    const Vec3 headStart = Part(h, "Head")->GetTransform().Position();
    // Setting health to zero goes through the same death as damage does and starts the ragdoll.
    h.UpdateHealth(0.0f);
    Steps(150);
    for (const auto& [child, parent] : {std::pair{"Head", "Chest"}, std::pair{"LeftLowerLeg", "LeftUpperLeg"},
                                        std::pair{"RightLowerArm", "RightUpperArm"}}) {
        SCOPED_TRACE(child);
        // A held joint keeps the child's origin where the parent part ends.
        const engine::Transform& c = Part(h, child)->GetTransform();
        const engine::Transform& p = Part(h, parent)->GetTransform();
        // Turns the child's local offset by the parent's rotation and adds the parent's position.
        // With an upright parent at height 1 and an offset of 0.4 upwards, the child should be at
        // 1.4; up to 0.05 of joint stretch is allowed.
        EXPECT_LT(glm::length(c.Position() - (p.Position() + p.Rotation() * c.LocalPosition())), 0.05f);
        // Either joint type will do here, as the body part table chooses between hinge and cone
        // for each part.
        EXPECT_TRUE(Part(h, child)->GetComponent<engine::HingeJoint>() != nullptr ||
                    Part(h, child)->GetComponent<engine::ConeTwistJoint>() != nullptr);
    }
    // A drop of more than 0.8 shows a real collapse and not just a sagging head.
    EXPECT_LT(Part(h, "Head")->GetTransform().Position().y, headStart.y - 0.8f);
}

TEST_F(HealthFixture, UnevenPartListsAndMissingLayersDoNotBreakTheRagdoll) {
    HealthManager& h = Character(false);
    // Capturing starts before the lists are spoiled, so the messages from Enable and Disable are
    // both caught.
    auto capture = world.GetLog().Capture();
    // Leaves eleven bones for twelve hit boxes; the ragdoll must work on the pairs that exist and
    // report the difference.
    h.m_Ragdoll->m_Bones.pop_back();
    h.m_Ragdoll->m_RagdollLayer = "NoSuchLayer";
    h.m_Ragdoll->Enable();
    h.m_Ragdoll->Disable();
    Steps(3);
    EXPECT_TRUE(capture->Contains("only pairs are used"));
    EXPECT_TRUE(capture->Contains("NoSuchLayer"));
}

TEST(BodyParts, BrokenEntriesAreLeftOut) {
    engine::World world{engine::test::TestSettings()};
    engine::Log& log = world.GetLog();
    // want is the number of entries that survive. In the last case only A does: "weld" is not a
    // known joint, the hinge has three limits instead of two, and a cone limit of 400 is out of
    // range. An entry whose parent is not in the table is dropped as well.
    const struct {
        const char* name;
        const char* json;
        std::size_t want;
    } cases[] = {
        {"not json", "{", 0},
        {"no parts", R"({"other": []})", 0},
        {"good pair",
         R"({"parts":[{"bone":"A","mesh":"M","multiplier":1,"mass":2},
                      {"bone":"B","mesh":"M","multiplier":2.5,"mass":1,"joint":"hinge","parent":"A","limits":[0,90]}]})",
         2},
        {"unknown parent",
         R"({"parts":[{"bone":"B","mesh":"M","multiplier":1,"mass":1,"joint":"cone","parent":"A","limits":[1,1,1]}]})",
         0},
        {"bad numbers",
         R"({"parts":[{"bone":"A","mesh":"M","multiplier":-1,"mass":1},{"bone":"B","mesh":"M","multiplier":1,"mass":0},
                      {"bone":"C","mesh":"M","multiplier":"x","mass":1},{"bone":"D","mesh":"M","multiplier":1,"mass":1e9}]})",
         0},
        {"bad joint",
         R"({"parts":[{"bone":"A","mesh":"M","multiplier":1,"mass":1},
                      {"bone":"B","mesh":"M","multiplier":1,"mass":1,"joint":"weld","parent":"A","limits":[1,1,1]},
                      {"bone":"C","mesh":"M","multiplier":1,"mass":1,"joint":"hinge","parent":"A","limits":[1,1,1]},
                      {"bone":"D","mesh":"M","multiplier":1,"mass":1,"joint":"cone","parent":"A","limits":[1,400,1]}]})",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseBodyParts(c.json, log).size(), c.want);
    }
    const std::vector<BodyPart>& shipped = BuiltInBodyParts(log);
    // Checked fatally, because entry 3 is read next.
    ASSERT_EQ(shipped.size(), 12u);
    EXPECT_EQ(shipped[3].bone, "Head");
    // This is the multiplier that turns 10 damage to the head into 25 in the hit box test.
    EXPECT_EQ(shipped[3].multiplier, 2.5f);
}

}  // namespace
}  // namespace game
