// Queries: ray casts with masks, trigger treatment and ignored bodies; sphere casts; overlaps; terrain.
#include <cmath>

#include "tests/engine/physics/physics_fixture.h"

namespace engine::test {
namespace {

using QueryTest = PhysicsFixture;

// Near, Middle and Far are centred on the ray and created out of order, so the expected sequence
// can only come from sorting. Beside spans x 2.5 to 3.5 and is missed by a ray at x = 0.
TEST_F(QueryTest, RaycastAllSortsHitsByDistance) {
    Box("Far", Vec3{0, 0, 9}, Vec3{1});
    Box("Near", Vec3{0, 0, 3}, Vec3{1});
    Box("Middle", Vec3{0, 0, 6}, Vec3{1});
    Box("Beside", Vec3{3, 0, 6}, Vec3{1});
    // The direction has length 2, yet the distances below are in world units: Near's front face is
    // at 3 - 0.5 = 2.5, not 1.25. The cast must therefore not measure in multiples of the
    // direction's length.
    auto hits = physics.RaycastAll(Vec3{0, 0, 0}, Vec3{0, 0, 2});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].collider->GetObject().Name(), "Near");
    EXPECT_EQ(hits[1].collider->GetObject().Name(), "Middle");
    EXPECT_EQ(hits[2].collider->GetObject().Name(), "Far");
    EXPECT_NEAR(hits[0].distance, 2.5f, 1e-3f);
    EXPECT_NEAR(hits[0].point.z, 2.5f, 1e-3f);
    EXPECT_NEAR(hits[0].normal.z, -1.0f, 1e-3f);
    EXPECT_EQ(hits[0].transform, &hits[0].collider->GetTransform());

    auto closest = physics.Raycast(Vec3{0, 0, 0}, Vec3{0, 0, 1});
    ASSERT_TRUE(closest);
    EXPECT_EQ(closest->collider->GetObject().Name(), "Near");
    // The limit ends 0.1 short of Near's face at 2.5, so nothing is hit.
    EXPECT_FALSE(physics.Raycast(Vec3{0, 0, 0}, Vec3{0, 0, 1}, 2.4f));
    // Within 6 units lie the faces of Near (2.5) and Middle (5.5); Far's face at 8.5 is out of
    // reach.
    EXPECT_EQ(physics.RaycastAll(Vec3{0, 0, 0}, Vec3{0, 0, 1}, 6.0f).size(), 2u);
    // Run backwards from z = 10, the line meets Far's back face at 9.5 first, which shows that the
    // order of the end points matters.
    auto line = physics.Linecast(Vec3{0, 0, 10}, Vec3{0, 0, 0});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->collider->GetObject().Name(), "Far");
}

TEST_F(QueryTest, MaskTriggerTreatmentAndIgnoredBodyFilterHits) {
    Object& solid = Box("Solid", Vec3{0, 0, 6}, Vec3{1});
    solid.SetLayer(8);
    Object& trigger = Box("Trigger", Vec3{0, 0, 3}, Vec3{1});
    trigger.GetComponent<Collider>()->SetIsTrigger(true);
    Object& own = Box("Own", Vec3{0, 0, 1}, Vec3{1}, 1.0f);
    own.GetComponent<Rigidbody>()->SetUseGravity(false);
    Object& hidden = Box("Hidden", Vec3{0, 0, 4.5f}, Vec3{1});
    hidden.SetLayer(IgnoreRaycastLayer);
    const Rigidbody* ownBody = own.GetComponent<Rigidbody>();

    // One row sets the world-wide trigger switch and a filter. The expected name is compared with
    // the first hit of each cast, so it says nothing about the colliders further along.
    struct Case {
        const char* name;
        bool globalHitsTriggers;
        QueryFilter filter;
        const char* expectedFirst;  // null: no hit
    };
    // With Own ignored, Trigger comes first where triggers count. Where they do not, Solid is
    // first, because the default mask leaves Hidden's layer out; with AllLayers Hidden at z = 4
    // comes before Solid. Taking layer 8 out as well leaves nothing to hit. The explicit Collide
    // and Ignore rows each run against the opposite global switch, so a filter that fell back to
    // the global setting would fail.
    const Case cases[] = {
        {"default hits the own body first", true, {}, "Own"},
        {"ignored body, global triggers on",
         true,
         {DefaultRaycastLayers, QueryTriggerInteraction::UseGlobal, ownBody},
         "Trigger"},
        {"global triggers off",
         false,
         {DefaultRaycastLayers, QueryTriggerInteraction::UseGlobal, ownBody},
         "Solid"},
        {"explicit collide beats global off",
         false,
         {DefaultRaycastLayers, QueryTriggerInteraction::Collide, ownBody},
         "Trigger"},
        {"explicit ignore beats global on",
         true,
         {DefaultRaycastLayers, QueryTriggerInteraction::Ignore, ownBody},
         "Solid"},
        {"all layers include ignore-raycast",
         false,
         {AllLayers, QueryTriggerInteraction::Ignore, ownBody},
         "Hidden"},
        {"mask without layer 8",
         true,
         {DefaultRaycastLayers & ~(1u << 8), QueryTriggerInteraction::Ignore, ownBody},
         nullptr},
        {"only layer 8", true, {1u << 8, QueryTriggerInteraction::Collide, nullptr}, "Solid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch lives in the physics world, not in the filter, so it is set anew for each row
        // and no row depends on the one before.
        physics.SetQueriesHitTriggers(c.globalHitsTriggers);
        auto hit = physics.Raycast(Vec3{0, 0, -2}, Vec3{0, 0, 1}, 100.0f, c.filter);
        auto all = physics.RaycastAll(Vec3{0, 0, -2}, Vec3{0, 0, 1}, 100.0f, c.filter);
        // The sphere starts at z = -2 with radius 0.2, clear of Own's face at 0.5. No box is
        // skipped for overlapping the start, so the sweep has to agree with the ray.
        auto sweep = physics.SphereCast(Vec3{0, 0, -2}, 0.2f, Vec3{0, 0, 1}, 100.0f, c.filter);
        // A null name means an empty result from all three casts; the continue keeps the asserts
        // below from failing on the missing hit.
        if (!c.expectedFirst) {
            EXPECT_FALSE(hit);
            EXPECT_TRUE(all.empty());
            EXPECT_FALSE(sweep);
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->collider->GetObject().Name(), c.expectedFirst);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front().collider->GetObject().Name(), c.expectedFirst);
        ASSERT_TRUE(sweep);
        EXPECT_EQ(sweep->collider->GetObject().Name(), c.expectedFirst);
    }
    // Set explicitly so that the last check does not depend on which row ended the table.
    physics.SetQueriesHitTriggers(true);
    // Without a filter no body is ignored, so the ray meets Own again, and the hit must carry the
    // very Rigidbody pointer that the filters above used.
    auto ownHit = physics.Raycast(Vec3{0, 0, -2}, Vec3{0, 0, 1});
    ASSERT_TRUE(ownHit);
    EXPECT_EQ(ownHit->rigidbody, ownBody);
}

// The sphere begins wholly inside Start, which spans y 4 to 6. That box must not count as a hit at
// distance zero; the cast goes on to the ground.
TEST_F(QueryTest, SphereCastReportsTravelAndSkipsWhatItStartsIn) {
    Ground();
    Object& start = Box("Start", Vec3{0, 5, 0}, Vec3{2});
    auto hit = physics.SphereCast(Vec3{0, 5, 0}, 0.5f, Vec3{0, -1, 0}, 20.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->GetObject().Name(), "Ground");
    // Distance is how far the centre travels, not how far away the surface is: from y = 5 the
    // sphere touches the ground at y = 0 when its centre is at 0.5, so 4.5. The contact point
    // still lies on the surface.
    EXPECT_NEAR(hit->distance, 4.5f, 0.02f);
    EXPECT_NEAR(hit->point.y, 0.0f, 0.02f);
    EXPECT_NEAR(hit->normal.y, 1.0f, 1e-3f);
    // 4.4 is 0.1 short of the touching distance. The result also shows that Start is not offered
    // as a fallback when nothing else is in range.
    EXPECT_FALSE(physics.SphereCast(Vec3{0, 5, 0}, 0.5f, Vec3{0, -1, 0}, 4.4f));
    (void)start;
}

// The bar reaches 3 units along its own x and 0.3 to each side. Unturned it holds OnAxis at x =
// 2.5 but not Diagonal, whose nearest z is 1.8. Turned, it reaches Diagonal, about 2.83 along the
// bar, while OnAxis is then about 1.77 off its centre line.
TEST_F(QueryTest, OrientedBoxFindsWhatAnAxisAlignedOneMisses) {
    Sphere("Diagonal", Vec3{2, 0, 2}, 0.2f);
    Sphere("OnAxis", Vec3{2.5f, 0, 0}, 0.2f);
    const Vec3 half{3.0f, 0.3f, 0.3f};
    auto aligned = physics.OverlapBox(Vec3{0}, half);
    ASSERT_EQ(aligned.size(), 1u);
    EXPECT_EQ(aligned[0]->GetObject().Name(), "OnAxis");
    // Turned -45 degrees about y, the bar lies along (1, 0, 1).
    auto turned = physics.OverlapBox(Vec3{0}, half, math::Euler(0, -45, 0));
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(turned[0]->GetObject().Name(), "Diagonal");
    EXPECT_TRUE(physics.CheckBox(Vec3{0}, half, math::Euler(0, -45, 0)));
    // Five units up the bar is far from both spheres, so CheckBox must be able to say no as well.
    EXPECT_FALSE(physics.CheckBox(Vec3{0, 5, 0}, half));
}

// Two walls meeting at a corner of a floor, the probe a little thinner than the second: a gap of a few
// centimetres is no overlap, however the floor is turned (turned boxes go through the general solver, which
// also reports points that are merely near).
TEST_F(QueryTest, BoxesThatOnlyComeNearAreNoOverlapAtAnyTurn) {
    // Yaw is in degrees and turns the wall and the probe together, so their gap stays the same at
    // every angle and only the path through the solver changes.
    struct Case {
        float yaw;
        float gap;  // metres between the probe and the wall; negative: they overlap that deep
        bool found;
    };
    // The last three rows push the probe 2 cm into the wall at three different turns. They keep
    // the near-miss rows honest: a query that rejected too much would pass the others and fail
    // here.
    const Case cases[] = {{0, 0.05f, false},   {-5, 0.08f, false}, {-10, 0.05f, false}, {-20, 0.02f, false},
                          {-45, 0.01f, false}, {45, 0.01f, false}, {30, 0.005f, false}, {0, -0.02f, true},
                          {-10, -0.02f, true}, {45, -0.02f, true}};
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE("yaw " + std::to_string(c.yaw) + ", gap " + std::to_string(c.gap));
        const Quat turn = math::Euler(0, c.yaw, 0);
        // The increment sits inside the initialiser: rows are built at x = 50, 100 and so on.
        // Walls of earlier rows stay in the world, and the spacing keeps them out of later probes.
        const Vec3 floor{x += 50.0f, 0, 0};
        // The first wall runs along x on the floor's edge z = 2, from x = -2 to 2.
        Box("Wall", floor + turn * Vec3{0, 1.5f, 2}, Vec3{4, 3, 0.2f}, 0.0f, turn);
        // The second runs along z at x = 2, its end short of the first wall's face (z = 1.9) by the gap.
        const float halfLength = 0.5f * (1.9f - c.gap + 1.9f);
        // For a gap of 0.05, halfLength is 1.875 and the centre z is -0.025, so the probe runs
        // from z = -1.9 to 1.85, which is 0.05 short of the wall's face at 1.9. A gap of -0.02
        // puts the end at 1.92, inside the wall.
        const Vec3 centre{2, 1.5f, 1.9f - c.gap - halfLength};
        // Across x the probe covers 1.99 to 2.01 and the wall ends at 2, so they share 1 cm there.
        // Only the gap along z decides the result. In height the probe spans 0.15 to 2.85, within
        // the wall's 0 to 3.
        const auto found = physics.OverlapBox(floor + turn * centre, Vec3{0.01f, 1.35f, halfLength}, turn);
        EXPECT_EQ(!found.empty(), c.found);
    }
}

// A starts at x = 0.5 and B ends at -0.7, so both reach into the unit sphere, while FarAway starts
// at 4.5.
TEST_F(QueryTest, OverlapSphereFindsEachColliderOnceWithinMask) {
    Object& a = Box("A", Vec3{1, 0, 0}, Vec3{1});
    Box("B", Vec3{-1.2f, 0, 0}, Vec3{1});
    Box("FarAway", Vec3{5, 0, 0}, Vec3{1});
    Object& body = world.CreateObject("Body");
    body.AddComponent<Rigidbody>().SetUseGravity(false);
    // Both parts belong to one Rigidbody. Each centre is about 1.04 from the origin, and the
    // radius of 0.2 brings it into the sphere.
    for (float x : {-0.3f, 0.3f}) {
        Object& part = world.CreateObject("Part", &body.GetTransform());
        part.GetTransform().SetLocalPosition(Vec3{x, 0, 1});
        part.AddComponent<SphereCollider>().SetRadius(0.2f);
    }
    a.SetLayer(5);
    // Counting is per collider, not per body: A, B and the two parts make 4. A result grouped by
    // body would give 3.
    EXPECT_EQ(physics.OverlapSphere(Vec3{0}, 1.0f).size(), 4u);
    // The mask has every bit but 5, so only A drops out.
    EXPECT_EQ(physics.OverlapSphere(Vec3{0}, 1.0f, QueryFilter{~(1u << 5)}).size(), 3u);
    EXPECT_FALSE(physics.CheckSphere(Vec3{0, 3, 0}, 1.0f));
    // FarAway's top is at y = 0.5 and the sphere reaches down to 0.4, a shallow overlap that must
    // still count.
    EXPECT_TRUE(physics.CheckSphere(Vec3{5, 0.6f, 0}, 0.2f));
}

// Nine samples over 16 units put one every 2 units. Heights are fractions of size.y, so the ramp's
// 0 to 0.5 becomes 0 to 2 units, and samples are stored row by row as z * 9 + x.
TEST_F(QueryTest, TerrainIsHitOnItsSurfaceAndKnowsItIsTerrain) {
    auto data = std::make_shared<TerrainData>();
    data->resolution = 9;
    data->size = Vec3{16, 4, 16};
    data->heights.resize(81);
    for (int z = 0; z < 9; ++z) {
        for (int x = 0; x < 9; ++x) {
            // A ramp along x with a bump at one sample.
            data->heights[static_cast<std::size_t>(z * 9 + x)] = static_cast<float>(x) / 8.0f * 0.5f;
        }
    }
    // Sample x = 6, z = 4 sits at local (12, 8). It rises to 4 units where the ramp would have
    // 1.5, making the cells around it uneven, so the way a cell is split or blended shows in the
    // heights.
    data->heights[4 * 9 + 6] = 1.0f;
    Object& terrain = world.CreateObject("Terrain");
    // The position is the terrain's low corner, not its centre: local (x, z) is found at world
    // (100 + x, -8 + z), and heights count up from y = 10.
    terrain.GetTransform().SetPosition(Vec3{100, 10, -8});
    terrain.AddComponent<TerrainCollider>().SetData(data);
    Box("Crate", Vec3{102, 20, -6}, Vec3{1});

    struct Case {
        float x, z;  // local
    };
    // The points take in plain ramp, the bump's peak and two cells beside it, and places near the
    // edges. They keep clear of the crate, which covers local 1.5 to 2.5 on both axes.
    const Case cases[] = {{1, 1}, {8, 3}, {12, 8}, {12.5f, 8.7f}, {11.3f, 7.1f}, {15.9f, 15.9f}, {0.1f, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        auto hit = physics.Raycast(Vec3{100 + c.x, 50, -8 + c.z}, Vec3{0, -1, 0}, 100.0f);
        ASSERT_TRUE(hit);
        ASSERT_NE(dynamic_cast<TerrainCollider*>(hit->collider), nullptr);
        // SampleHeight and the collider must agree inside a cell too, not just at the samples;
        // otherwise things placed by sampled height would float or sink.
        EXPECT_NEAR(hit->point.y, 10.0f + data->SampleHeight(c.x, c.z), 1e-3f);
        EXPECT_GT(hit->normal.y, 0.3f);
    }
    // On the plain ramp the surface rises 2 units over 16 along x: the normal leans towards -x.
    auto ramp = physics.Raycast(Vec3{101, 50, -7}, Vec3{0, -1, 0});
    ASSERT_TRUE(ramp);
    EXPECT_NEAR(ramp->point.y, 10.0f + 2.0f / 16.0f, 1e-3f);
    // A surface running along (16, 2) has the normal (-2, 16) divided by its length, the root of
    // 260, which gives about -0.124 for x.
    EXPECT_NEAR(ramp->normal.x, -2.0f / std::sqrt(16.0f * 16.0f + 4.0f), 1e-3f);
    // The crate sits above the terrain: hit first, and it is no terrain.
    auto crate = physics.Raycast(Vec3{102, 50, -6}, Vec3{0, -1, 0});
    ASSERT_TRUE(crate);
    EXPECT_EQ(dynamic_cast<TerrainCollider*>(crate->collider), nullptr);
    // An overlap reaching into the ground finds the terrain.
    auto found = physics.OverlapBox(Vec3{104, 10, 0}, Vec3{1, 1, 1});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(dynamic_cast<TerrainCollider*>(found[0]), nullptr);
}

// The scale sits on the parent, so the child's box has to take it from the whole chain: a half
// size of 0.5 times 2 gives 1 along x, while y stays at 0.5.
TEST_F(QueryTest, ScaledCollidersAndBoundsFollowTheTransform) {
    Object& parent = world.CreateObject("Parent");
    parent.GetTransform().SetLocalScale(Vec3{2, 1, 1});
    Object& child = world.CreateObject("Child", &parent.GetTransform());
    child.GetTransform().SetLocalPosition(Vec3{0, 0, 5});
    auto& box = child.AddComponent<BoxCollider>();
    box.SetSize(Vec3{1, 1, 1});
    const Bounds b = box.GetBounds();
    EXPECT_NEAR(b.extents.x, 1.0f, 1e-3f);
    EXPECT_NEAR(b.extents.y, 0.5f, 1e-3f);
    EXPECT_NEAR(b.center.z, 5.0f, 1e-3f);
    auto hit = physics.Raycast(Vec3{-5, 0, 5}, Vec3{1, 0, 0});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.x, -1.0f, 1e-3f);
    // Moving a static collider's transform moves it for the next step's queries.
    parent.GetTransform().SetPosition(Vec3{0, 10, 0});
    Steps(1);
    EXPECT_FALSE(physics.Raycast(Vec3{-5, 0, 5}, Vec3{1, 0, 0}));
    EXPECT_TRUE(physics.Raycast(Vec3{-5, 10, 5}, Vec3{1, 0, 0}));
}

// Each row changes something after the step and then queries again without another one. A change
// that waited for the next simulation step would be seen too late.
TEST_F(QueryTest, QueriesSeeLayerEnabledAndActiveChangesInTheSameFrame) {
    constexpr int Hidden = 8;
    const QueryFilter withoutHidden{DefaultRaycastLayers & ~(1u << Hidden)};
    // Static stands for a hit whose rigidbody is null, OnBody for a hit with one, so a row can
    // tell a collider that lost its body from one that vanished.
    enum Seen { Missed, Static, OnBody };
    struct Case {
        const char* name;
        bool startsHidden;
        void (*change)(Object& house, Object& wall, Object& crate);
        Seen wall;   // what a ray at the wall finds afterwards
        Seen crate;  // and one at the crate
    };
    // Disabling the crate's body leaves its collider in place, so the ray then finds it as Static;
    // deactivating the object removes it altogether. The house rows reach the wall only through
    // its parent.
    const Case cases[] = {
        {"wall moved to a masked-out layer", false, [](Object&, Object& w, Object&) { w.SetLayer(Hidden); },
         Missed, OnBody},
        {"wall moved back into the mask", true, [](Object&, Object& w, Object&) { w.SetLayer(0); }, Static,
         OnBody},
        {"house layer set recursively", false,
         [](Object& h, Object&, Object&) { h.SetLayerRecursively(Hidden); }, Missed, OnBody},
        {"collider disabled", false,
         [](Object&, Object& w, Object&) { w.GetComponent<Collider>()->SetEnabled(false); }, Missed, OnBody},
        {"wall deactivated", false, [](Object&, Object& w, Object&) { w.SetActive(false); }, Missed, OnBody},
        {"house deactivated", false, [](Object& h, Object&, Object&) { h.SetActive(false); }, Missed, OnBody},
        {"house reactivated", false,
         [](Object& h, Object&, Object&) {
             // Off and on again with no query or step between must leave the wall findable, not
             // lost or stuck in a half-applied state.
             h.SetActive(false);
             h.SetActive(true);
         },
         Static, OnBody},
        {"crate moved to a masked-out layer", false, [](Object&, Object&, Object& c) { c.SetLayer(Hidden); },
         Static, Missed},
        {"crate body disabled", false,
         [](Object&, Object&, Object& c) { c.GetComponent<Rigidbody>()->SetEnabled(false); }, Static, Static},
        {"crate deactivated", false, [](Object&, Object&, Object& c) { c.SetActive(false); }, Static, Missed},
    };
    const auto seen = [&](Vec3 origin) {
        const auto hit = physics.Raycast(origin, Vec3{0, 0, 1}, 20.0f, withoutHidden);
        return !hit ? Missed : hit->rigidbody ? OnBody : Static;
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Houses of earlier rows are never removed; 10 units between rows keeps them off the later
        // rays.
        x += 10.0f;
        // A static wall under a house object, and a kinematic crate above it.
        Object& house = world.CreateObject("House");
        house.GetTransform().SetPosition(Vec3{x, 0, 0});
        Object& wall = world.CreateObject("Wall", &house.GetTransform());
        wall.GetTransform().SetLocalPosition(Vec3{0, 0, 5});
        wall.AddComponent<BoxCollider>().SetSize(Vec3{2, 2, 0.2f});
        Object& crate = Box("Crate", Vec3{x, 5, 5}, Vec3{1}, 1.0f);
        // Kinematic, so the step below does not let the crate fall away from the ray at y = 5.
        crate.GetComponent<Rigidbody>()->SetIsKinematic(true);
        if (c.startsHidden) {
            wall.SetLayer(Hidden);
        }
        // Brings the new objects into the simulation, so the checks before the change start from a
        // settled state.
        Steps(1);
        EXPECT_EQ(seen(Vec3{x, 0, 0}), c.startsHidden ? Missed : Static);
        EXPECT_EQ(seen(Vec3{x, 5, 0}), OnBody);
        c.change(house, wall, crate);
        EXPECT_EQ(seen(Vec3{x, 0, 0}), c.wall);
        EXPECT_EQ(seen(Vec3{x, 5, 0}), c.crate);
    }
}

// Door has no Rigidbody of its own and joins the car's body as a second shape. Its layer must be
// filtered per collider: hiding the door may not hide the car's own box at x = 0.
TEST_F(QueryTest, ChildColliderOfABodySeesItsLayerChangeAtOnce) {
    Object& car = Box("Car", Vec3{0, 0, 5}, Vec3{1}, 10.0f);
    car.GetComponent<Rigidbody>()->SetIsKinematic(true);
    Object& door = world.CreateObject("Door", &car.GetTransform());
    door.GetTransform().SetLocalPosition(Vec3{3, 0, 0});
    door.AddComponent<BoxCollider>().SetSize(Vec3{1});
    Steps(1);
    const QueryFilter withoutEight{DefaultRaycastLayers & ~(1u << 8)};
    auto hit = physics.Raycast(Vec3{3, 0, 0}, Vec3{0, 0, 1}, 20.0f, withoutEight);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->GetObject().Name(), "Door");
    // The hit names the door's collider but the car's body, which it finds through the parent.
    EXPECT_EQ(hit->rigidbody, car.GetComponent<Rigidbody>());
    door.SetLayer(8);
    EXPECT_FALSE(physics.Raycast(Vec3{3, 0, 0}, Vec3{0, 0, 1}, 20.0f, withoutEight));
    EXPECT_TRUE(physics.Raycast(Vec3{0, 0, 0}, Vec3{0, 0, 1}, 20.0f, withoutEight));
}

// Switching off the pair 0 and 9 changes nothing while the ball is on its first layer, and it
// settles on the ground. Once moved to 9, even a ball at rest has to start falling through.
TEST_F(QueryTest, LayerChangeStopsCollisionsFromTheNextStep) {
    Ground();
    Object& ball = Sphere("Ball", Vec3{0, 0.5f, 0}, 0.5f, 1.0f);
    physics.IgnoreLayerCollision(0, 9);
    Steps(20);
    EXPECT_NEAR(ball.GetTransform().Position().y, 0.5f, 0.05f);
    ball.SetLayer(9);
    Steps(40);
    EXPECT_LT(ball.GetTransform().Position().y, -2.0f);
}

// The filter goes by transform, not by body: the backpack has its own Rigidbody, and Cover has no
// collider at all, yet ignoring the parent must also skip what hangs below it.
TEST_F(QueryTest, CastsSkipAnIgnoredHierarchy) {
    // A player: capsule body at the origin, a gun in front as part of its compound, a backpack behind with
    // its own kinematic body. A static cover with a plank child beyond it, then a wall.
    Object& player = world.CreateObject("Player");
    player.AddComponent<CapsuleCollider>();
    player.AddComponent<Rigidbody>().SetIsKinematic(true);
    Object& gun = world.CreateObject("Gun", &player.GetTransform());
    gun.GetTransform().SetLocalPosition(Vec3{0, 0, 1});
    gun.AddComponent<BoxCollider>().SetSize(Vec3{0.2f, 0.2f, 0.5f});
    Object& backpack = world.CreateObject("Backpack", &player.GetTransform());
    backpack.GetTransform().SetLocalPosition(Vec3{0, 0, -1});
    backpack.AddComponent<BoxCollider>().SetSize(Vec3{0.6f});
    backpack.AddComponent<Rigidbody>().SetIsKinematic(true);
    Object& cover = world.CreateObject("Cover");
    cover.GetTransform().SetPosition(Vec3{0, 0, 4});
    Object& plank = world.CreateObject("Plank", &cover.GetTransform());
    plank.AddComponent<BoxCollider>().SetSize(Vec3{2, 2, 0.1f});
    Box("Wall", Vec3{0, 0, 10}, Vec3{4, 4, 0.2f});
    Steps(1);

    struct Case {
        const char* name;
        const Transform* ignored;
        const char* expected;
    };
    // From z = -5 the ray meets the backpack at -1.3, then the player's capsule, the gun, the
    // plank at 3.95 and the wall. Ignoring the player leaves the plank as the first hit; ignoring
    // the backpack alone uncovers its parent, which must not be skipped with it.
    const Case cases[] = {
        {"nothing ignored", nullptr, "Backpack"},
        {"the player's whole hierarchy", &player.GetTransform(), "Plank"},
        {"only the backpack", &backpack.GetTransform(), "Player"},
        {"only the gun", &gun.GetTransform(), "Backpack"},
        {"the cover", &cover.GetTransform(), "Backpack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryFilter filter;
        filter.ignoreHierarchy = c.ignored;
        const auto ray = physics.Raycast(Vec3{0, 0, -5}, Vec3{0, 0, 1}, 30.0f, filter);
        ASSERT_TRUE(ray);
        EXPECT_EQ(ray->collider->GetObject().Name(), c.expected);
        const auto sphere = physics.SphereCast(Vec3{0, 0, -5}, 0.05f, Vec3{0, 0, 1}, 30.0f, filter);
        ASSERT_TRUE(sphere);
        EXPECT_EQ(sphere->collider->GetObject().Name(), c.expected);
        // In the gun and cover rows the backpack comes first either way, so the first hit proves
        // nothing about the ignored part. Only the full list shows that it is gone.
        for (const RaycastHit& h : physics.RaycastAll(Vec3{0, 0, -5}, Vec3{0, 0, 1}, 30.0f, filter)) {
            EXPECT_FALSE(c.ignored && h.transform->IsChildOf(*c.ignored)) << h.collider->GetObject().Name();
        }
    }
}

}  // namespace
}  // namespace engine::test
