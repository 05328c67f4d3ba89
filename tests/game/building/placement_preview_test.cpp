// placement_preview_test.cpp -- the preview in a real world: snapping by angle, fallback to the surface and
// to free placement, the spot check (sockets, terrain, green zones, obstacles, the turned and scaled
// footprint), the height band, piece looks, socket registration and the alpha pulse.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "game/building/item_templates.h"
#include "game/building/placement_preview.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Object;
using engine::Quat;
using engine::Vec3;
using engine::World;

// Allowed distance, in world units, between a snapped preview and the expected socket pose.
// ExpectSnappedOnto uses it; tests that work through raycasts or turned poses set looser limits of
// their own.
constexpr float Tolerance = 1e-4f;

PieceOffsetData Offset(std::string kind, Vec3 position, Vec3 euler = Vec3(0.0f)) {
    return PieceOffsetData{std::move(kind), position, euler};
}

// A flat piece whose sockets sit at the given local points and accept walls.
PieceData FloorData(const std::vector<Vec3>& sockets) {
    PieceData d;
    d.m_PieceName = "Floor";
    // Centre -0.1 with half height 0.1 puts the top face at y = 0 of the root, so a socket at the
    // local origin lies on the floor's surface.
    d.m_Bounds = LocalBox{Vec3(0.0f, -0.1f, 0.0f), Vec3(1.0f, 0.1f, 1.0f)};
    for (const Vec3& at : sockets) {
        SocketData s;
        s.m_LocalPosition = at;
        // ExpectSnappedOnto repeats this 1.2 lift and 90 degree turn as its expected pose, so the
        // two must change together.
        s.m_PieceOffsets = {Offset("Wall", Vec3(0.0f, 1.2f, 0.0f), Vec3(0.0f, 90.0f, 0.0f))};
        d.m_PieceSockets.push_back(s);
    }
    return d;
}

// With m_RequiresSockets set, this wall can be allowed only while it is snapped. Its half height
// of 0.9 under the 1.2 snap offset leaves its lower edge 0.3 above the floor's top, so a snapped
// wall does not overlap the floor that carries it.
PieceData WallData() {
    PieceData d;
    d.m_PieceName = "Wall";
    d.m_RequiresSockets = true;
    d.m_Bounds = LocalBox{Vec3(0.0f), Vec3(0.9f, 0.9f, 0.1f)};
    return d;
}

PieceData CrateData() {
    PieceData d;
    d.m_PieceName = "Crate";
    // Sunk 0.1 into the ground it is put on, so the footprint always overlaps the surface.
    d.m_Bounds = LocalBox{Vec3(0.0f, 0.4f, 0.0f), Vec3(0.5f)};
    return d;
}

// Root with a box collider and renderer the size of its bounds, and one child per authored socket.
Object& BuildPiece(World& world, const PieceData& data) {
    Object& root = world.CreateObject(data.m_PieceName);
    auto& piece = root.AddComponent<PlacementPiece>(data);
    (void)piece;
    auto& box = root.AddComponent<engine::BoxCollider>();
    box.SetCenter(data.m_Bounds.center);
    // Bounds are stored as half extents while the collider takes full edge lengths, hence the
    // doubling; the mesh below is sized the same way.
    box.SetSize(data.m_Bounds.halfExtents * 2.0f);
    Object& look = world.CreateObject("Look", &root.GetTransform());
    auto material = std::make_shared<engine::Material>();
    material->color = engine::Color{0.6f, 0.5f, 0.4f, 1.0f};
    look.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(data.m_Bounds.halfExtents * 2.0f), material);
    for (std::size_t k = 0; k < data.m_PieceSockets.size(); ++k) {
        Object& s = world.CreateObject("Socket " + std::to_string(k), &root.GetTransform());
        s.GetTransform().SetLocalPosition(data.m_PieceSockets[k].m_LocalPosition);
        // The component is given the position of its entry in m_PieceSockets, so the children must
        // be created in the order of that list.
        s.AddComponent<PieceSocket>(static_cast<int>(k));
    }
    return root;
}

// Fixture with flat ground, a main camera and a preview that the tests drive by hand. A test
// usually places pieces, calls SpawnPreview, points the camera with Aim, runs Frame and then reads
// the verdict, the colour or the pose. World and preview live for the whole test, so tests that
// loop over cases must clean up between them.
class PreviewWorld : public ::testing::Test {
protected:
    void SetUp() override {
        auto terrain = std::make_shared<engine::TerrainData>();
        terrain->resolution = 2;
        terrain->size = Vec3(400.0f, 10.0f, 400.0f);
        // Two samples a side make four heights, all zero, so the ground lies at y = 0 everywhere.
        // The terrain extends from its corner, and moving that corner to -200, -200 centres the
        // 400 by 400 area on the origin.
        terrain->heights.assign(4, 0.0f);
        Object& ground = world.CreateObject("Terrain");
        ground.GetTransform().SetPosition(Vec3(-200.0f, 0.0f, -200.0f));
        ground.AddComponent<engine::TerrainCollider>().SetData(terrain);

        Object& cam = world.CreateObject("Camera");
        cam.SetTag("MainCamera");
        camera = &cam.AddComponent<engine::Camera>();
        camera->SetNearClipPlane(0.001f);

        for (const auto& [name, data] :
             {std::pair{"Test/Floor", FloorData({Vec3(0.0f)})}, std::pair{"Test/Wall", WallData()},
              std::pair{"Test/Crate", CrateData()}}) {
            // The lambda holds its own copy of the piece data, because the list being looped over
            // is gone by the time a test instantiates the template.
            world.Templates().Register(name, [data](World& w) -> Object& { return BuildPiece(w, data); });
        }
        preview.m_BuildingPieceMask = 1u << 0;
        preview.m_FreePlacementMask = engine::DefaultRaycastLayers;
        // Several expectations are computed from this 12: the socket at 12.5 that is out of range,
        // and the free placement targets 12 units along the view.
        preview.m_BuildRange = 12;
        preview.Initialize(camera);
    }

    // The camera at `at`, looking along `forward` turned `degrees` about the vertical.
    void Aim(Vec3 at, Vec3 forward, float degrees = 0.0f) {
        // The turn is applied to the direction, not to the position, so the eye stays exactly at
        // the given point and angles can be reckoned from there.
        camera->GetTransform().SetPositionAndRotation(
            at, engine::math::LookRotation(engine::math::AngleAxis(degrees, Vec3(0, 1, 0)) * forward));
    }

    Object& Place(std::string_view name, Vec3 at) {
        Object* o = world.Instantiate(name, at);
        EXPECT_NE(o, nullptr);
        return *o;
    }

    // One preview step in the order the checks rely on. The world advances first so that objects
    // just placed, moved or destroyed are up to date, then the socket search runs, and
    // ManagePreview comes last so that pose, verdict and colour reflect this frame's search
    // result.
    void Frame() {
        world.StepFrames(1);
        preview.LookForSnaps();
        preview.ManagePreview();
    }

    Vec3 PreviewAt() const { return preview.CurrentPreview()->GetTransform().Position(); }

    // The world is declared before the preview because the preview is constructed from it, and
    // members are initialised in declaration order and destroyed in reverse.
    World world{engine::test::TestSettings("preview")};
    engine::Camera* camera = nullptr;
    PlacementPreview preview{world};
};

// Floor root = its single socket; the wall snaps 1.2 above it, turned 90 degrees.
void ExpectSnappedOnto(const PlacementPreview& p, Vec3 socket) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the lines
    // below from reading a pose that never snapped.
    ASSERT_TRUE(p.HasSocket());
    const engine::Transform& t = p.CurrentPreview()->GetTransform();
    EXPECT_NEAR(glm::distance(t.Position(), socket + Vec3(0, 1.2f, 0)), 0.0f, Tolerance);
    EXPECT_NEAR(engine::math::Angle(t.Rotation(), engine::math::Euler(Vec3(0, 90, 0))), 0.0f, 0.05f);
}

TEST_F(PreviewWorld, SnapsToTheSocketNearestTheViewWithinItsLimit) {
    const Vec3 eye(0.0f, 3.0f, 0.0f);
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> sockets;  // (degrees off the view, distance)
        std::optional<int> taken;
    };
    // The first two rows pin the angular limit between 34 and 35 degrees. In the third, a socket
    // 10 degrees off at distance 10 must win over one 20 degrees off at distance 3, so the angle
    // decides and not the distance. The last lies straight ahead but 0.5 past the build range.
    const Case cases[] = {
        {"34 degrees off the view is taken", {{34.0f, 6.0f}}, 0},
        {"35 degrees off the view is not", {{35.0f, 6.0f}}, std::nullopt},
        {"10 beats 20 whatever the distance", {{20.0f, 3.0f}, {-10.0f, 10.0f}}, 1},
        {"beyond the build range is ignored dead ahead", {{0.0f, 12.5f}}, std::nullopt},
    };
    // Every case runs through both the indexed and the direct socket search, which must choose the
    // same socket.
    for (const bool useIndex : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (useIndex ? " (index)" : " (direct)"));
            preview.m_UseSocketIndex = useIndex;
            std::vector<Object*> floors;
            std::vector<Vec3> at;
            for (const auto& [degrees, distance] : c.sockets) {
                // The floor's only socket is at its root, so placing the root here puts the socket
                // at exactly the wanted angle and distance, level with the eye.
                at.push_back(eye + engine::math::AngleAxis(degrees, Vec3(0, 1, 0)) * Vec3(0, 0, distance));
                floors.push_back(&Place("Test/Floor", at.back()));
            }
            preview.SpawnPreview("Test/Wall");
            Aim(eye, Vec3(0, 0, 1));
            Frame();
            // This asks whether a socket is expected at all, not whether its index is non-zero;
            // index 0 is a valid answer.
            if (c.taken) {
                ExpectSnappedOnto(preview, at[static_cast<std::size_t>(*c.taken)]);
                EXPECT_TRUE(preview.PlacementAllowed());
            } else {
                EXPECT_FALSE(preview.HasSocket());
                // A wall needs a socket: unsnapped it is red, wherever it went.
                EXPECT_FALSE(preview.PlacementAllowed());
                EXPECT_EQ(preview.PreviewColor().r, 1.0f);
                EXPECT_EQ(preview.PreviewColor().g, 0.0f);
            }
            preview.ClearPreview();
            for (Object* f : floors) {
                world.Destroy(*f);
            }
            // The step lets the destruction take effect before the next case, whose search could
            // otherwise still find these floors.
            world.StepFrames(1);
        }
    }
}

TEST_F(PreviewWorld, UnmatchedSocketsFallBackToTheSurfaceThenToFreePlacement) {
    Place("Test/Floor", Vec3(0, 3, 6));
    preview.SpawnPreview("Test/Crate");  // no socket takes crates
    // Looking 45 degrees down from a height of 3, the view meets the ground at z = 3, well short
    // of the floor piece that starts at z = 5.
    Aim(Vec3(0, 3, 0), glm::normalize(Vec3(0, -1, 1)));
    Frame();
    EXPECT_FALSE(preview.HasSocket());
    EXPECT_NEAR(PreviewAt().y, 0.0f, 1e-3f);  // on the terrain under the crosshair
    EXPECT_NEAR(PreviewAt().z, 3.0f, 1e-2f);
    EXPECT_TRUE(preview.PlacementAllowed());  // overlapping only terrain
    // Now 45 degrees up, so the ray hits nothing. The target is 12 * 0.7071 = 8.49 ahead and
    // equally far above the eye; at that z the floor piece, which ends at z = 7, is not below it,
    // and the drop reaches the terrain.
    Aim(Vec3(0, 3, 0), glm::normalize(Vec3(0, 1, 1)));
    Frame();
    EXPECT_FALSE(preview.HasSocket());
    // Nothing under the crosshair: in front of the camera at build range, dropped onto the ground below.
    EXPECT_NEAR(PreviewAt().z, 12.0f * std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(PreviewAt().y, 0.0f, 1e-3f);
}

TEST_F(PreviewWorld, FreePlacementDropsOntoWhatLiesUnderTheNewTarget) {
    // A platform under the target only: a drop from where the preview stood before (parked far away) misses.
    Object& platform = world.CreateObject("Platform");
    // The box is 1 high around y = 0.5, so its top is at y = 1 and it covers z from 11 to 13. The
    // level view from y = 2 passes over it, which leaves free placement at z = 12 to drop from 2
    // to 1.
    platform.GetTransform().SetPosition(Vec3(0, 0.5f, 12));
    platform.AddComponent<engine::BoxCollider>().SetSize(Vec3(2, 1, 2));
    preview.SpawnPreview("Test/Crate");
    Aim(Vec3(0, 2, 0), Vec3(0, 0, 1));
    Frame();
    EXPECT_NEAR(PreviewAt().y, 1.0f, 1e-3f);
    EXPECT_NEAR(PreviewAt().z, 12.0f, 1e-3f);
}

TEST_F(PreviewWorld, HeightBandHoldsTheFreePreviewBetweenGroundAndAboveTheCamera) {
    PieceData floating = CrateData();
    floating.m_PieceName = "Balloon";
    // The upper limit becomes the camera's height plus 2, which is 12 for the camera at y = 10
    // used below.
    floating.m_OutOfGroundHeight = 2.0f;
    world.Templates().Register("Test/Balloon",
                               [floating](World& w) -> Object& { return BuildPiece(w, floating); });
    preview.m_FreePlacementMask = 0;  // nothing to hit: free placement every frame
    preview.SpawnPreview("Test/Balloon");
    struct Case {
        float pitch;  // degrees above the horizon
        float y;
    };
    // Pitch 60 would give 10 + 12 * 0.866 = 20.4 and is held at 12. Pitch -60 would give -0.4 and
    // is held at the ground, 0. Pitch 5 gives about 11.05, lies inside the band and is left as it
    // is; the sine's argument is 5 degrees in radians.
    for (const Case c :
         {Case{60.0f, 12.0f}, Case{-60.0f, 0.0f}, Case{5.0f, 10.0f + 12.0f * std::sin(0.0872665f)}}) {
        SCOPED_TRACE(c.pitch);
        const float r = c.pitch * 0.017453292f;
        Aim(Vec3(0, 10, 0), Vec3(0, std::sin(r), std::cos(r)));
        Frame();
        EXPECT_NEAR(PreviewAt().y, c.y, 1e-3f);
    }
}

TEST_F(PreviewWorld, SpotCheckUsesTheTurnedScaledFootprint) {
    using Zone = std::pair<Vec3, Vec3>;
    struct Case {
        const char* name;
        std::vector<Zone> zones;
        bool obstacle;
        float scale;
        bool allowed;
    };
    // The view below puts the crate at (0, 0, 6), where it covers x from -0.5 to 0.5. A zone
    // starting at x = 0.4 is entered by 0.1, and one starting at 0.6 is missed by 0.1. At scale 2
    // the crate reaches x = 1 and enters that second zone. Each zone is a pair of lowest and
    // highest corners.
    const Case cases[] = {
        {"overlapping only terrain is green", {}, false, 1.0f, true},
        {"touching a green zone is red", {{Vec3(0.4f, 0, 5.5f), Vec3(3, 2, 6.5f)}}, false, 1.0f, false},
        {"a zone beside the footprint is green",
         {{Vec3(0.6f, 0, 5.5f), Vec3(3, 2, 6.5f)}},
         false,
         1.0f,
         true},
        {"the scaled footprint reaches the zone",
         {{Vec3(0.6f, 0, 5.5f), Vec3(3, 2, 6.5f)}},
         false,
         2.0f,
         false},
        {"another object in the footprint is red", {}, true, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview.m_GreenZones = [zones = c.zones] { return zones; };
        Object* rock = nullptr;
        if (c.obstacle) {
            rock = &world.CreateObject("Rock");
            // The rock covers x from 0.15 to 0.45, inside the crate's footprint but beside the
            // view ray at x = 0. The ray therefore still lands on the terrain and the crate is not
            // set on top of the rock.
            rock->GetTransform().SetPosition(Vec3(0.3f, 0.3f, 6.0f));
            rock->AddComponent<engine::BoxCollider>().SetSize(Vec3(0.3f));
        }
        preview.SpawnPreview("Test/Crate");
        // The scale is set on the spawned preview before Frame, so the spot check has to read it
        // from the transform and not from the authored bounds.
        preview.CurrentPreview()->GetTransform().SetLocalScale(Vec3(c.scale));
        Aim(Vec3(0, 6, 0), glm::normalize(Vec3(0, -1, 1)));
        Frame();
        EXPECT_EQ(preview.PlacementAllowed(), c.allowed);
        EXPECT_EQ(preview.PreviewColor().g, c.allowed ? 1.0f : 0.0f);
        preview.ClearPreview();
        if (rock) {
            world.Destroy(*rock);
        }
        world.StepFrames(1);
    }
    // Turned 45 degrees, the same box's corner reaches a zone its sides would miss.
    preview.m_GreenZones = [] { return std::vector<Zone>{{Vec3(0.6f, 0, 5.5f), Vec3(3, 2, 6.5f)}}; };
    // With the vertical as the piece's axis, 45 degrees brings a corner to 0.5 * 1.414 = 0.71
    // along x, past the zone's edge at 0.6. The camera still holds the aim of the last case, so
    // the piece lands at (0, 0, 6) again.
    preview.m_RotationOffset = 45.0f;
    PieceData turned = CrateData();
    turned.m_RotationAxis = Vec3(0, 1, 0);
    world.Templates().Register("Test/Turned",
                               [turned](World& w) -> Object& { return BuildPiece(w, turned); });
    preview.SpawnPreview("Test/Turned");
    Frame();
    EXPECT_FALSE(preview.PlacementAllowed());

    // A room that tells zones by predicate gets the same footprint.
    preview.m_GreenZones = nullptr;
    OrientedBox seen;
    // The predicate records the footprint it is handed, so the test can compare it with the
    // piece's own bounds. It writes to a local by reference, so it may be called only while this
    // test body runs.
    preview.m_TouchesGreenZone = [&seen](const OrientedBox& footprint) {
        seen = footprint;
        return footprint.center.z > 5.0f;
    };
    Frame();
    EXPECT_FALSE(preview.PlacementAllowed());
    EXPECT_NEAR(glm::distance(seen.center, preview.CurrentPreviewPiece()->Bounds().center), 0.0f, 1e-5f);
    // The steeper view lands at z = 3, so the footprint's centre is no longer beyond z = 5 and the
    // predicate lets the piece through.
    Aim(Vec3(0, 6, 0), glm::normalize(Vec3(0, -2, 1)));
    Frame();
    EXPECT_TRUE(preview.PlacementAllowed());
}

TEST_F(PreviewWorld, ARedPreviewSaysWhy) {
    using Zone = std::pair<Vec3, Vec3>;
    struct Case {
        const char* name;
        const char* piece;
        std::vector<Zone> zones;
        bool obstacle;
        bool outOfReach;
        PlacementBlock block;
    };
    const Case cases[] = {
        {"on free ground it is green", "Test/Crate", {}, false, false, PlacementBlock::None},
        {"touching a green zone",
         "Test/Crate",
         {{Vec3(0.4f, 0, 5.5f), Vec3(3, 2, 6.5f)}},
         false,
         false,
         PlacementBlock::Spawn},
        {"on another object", "Test/Crate", {}, true, false, PlacementBlock::Overlap},
        {"a wall off every socket", "Test/Wall", {}, false, false, PlacementBlock::NoSupport},
        {"beyond the player's reach", "Test/Crate", {}, false, true, PlacementBlock::TooFar},
        // The spawn is what the player must walk away from first, so it is the reason named.
        {"far and in a zone",
         "Test/Crate",
         {{Vec3(0.4f, 0, 5.5f), Vec3(3, 2, 6.5f)}},
         false,
         true,
         PlacementBlock::Spawn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview.m_GreenZones = [zones = c.zones] { return zones; };
        preview.m_OutOfReach = [far = c.outOfReach](Vec3) { return far; };
        Object* rock = nullptr;
        if (c.obstacle) {
            rock = &world.CreateObject("Rock");
            rock->GetTransform().SetPosition(Vec3(0.3f, 0.3f, 6.0f));
            rock->AddComponent<engine::BoxCollider>().SetSize(Vec3(0.3f));
        }
        preview.SpawnPreview(c.piece);
        Aim(Vec3(0, 6, 0), glm::normalize(Vec3(0, -1, 1)));
        Frame();
        EXPECT_EQ(preview.Block(), c.block);
        // Block and PlacementAllowed must agree: placement is allowed exactly when the reason is
        // None. Clearing the preview also resets the reason, so a stale one does not outlast its
        // piece.
        EXPECT_EQ(preview.PlacementAllowed(), c.block == PlacementBlock::None);
        preview.ClearPreview();
        EXPECT_EQ(preview.Block(), PlacementBlock::None);
        if (rock) {
            world.Destroy(*rock);
        }
        world.StepFrames(1);
    }
}

TEST_F(PreviewWorld, TerrainCheckBlocksOnlyWhenEnabled) {
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        PieceData d = CrateData();
        d.m_PieceName = "Shed";
        d.m_EnableTP = enabled;
        // Centred on the root with half size 0.3, this box reaches from 0.3 below to 0.3 above the
        // ground the shed stands on, so it cuts the terrain in both passes and only the flag
        // decides the verdict.
        d.m_TPBox = LocalBox{Vec3(0), Vec3(0.3f)};
        const std::string name = enabled ? "Test/ShedTP" : "Test/Shed";
        world.Templates().Register(name, [d](World& w) -> Object& { return BuildPiece(w, d); });
        preview.SpawnPreview(name);
        Aim(Vec3(0, 6, 0), glm::normalize(Vec3(0, -1, 1)));
        Frame();
        EXPECT_EQ(preview.PlacementAllowed(), !enabled);
        preview.ClearPreview();
        world.StepFrames(1);
    }
}

TEST_F(PreviewWorld, PreviewLooksPlacedLooksAndTheSocketsOffered) {
    Object& floor = Place("Test/Floor", Vec3(0, 0, 20));
    world.StepFrames(1);
    auto* piece = floor.GetComponent<PlacementPiece>();
    ASSERT_NE(piece, nullptr);
    // A key of 0 means the piece is not in the index of placed pieces, as the preview copy shows
    // further down.
    EXPECT_NE(piece->IndexKey(), 0u);
    EXPECT_EQ(GetPlacedPieces(world).index.PieceCount(), 1u);

    preview.SpawnPreview("Test/Floor");
    world.StepFrames(1);
    PlacementPiece* copy = preview.CurrentPreviewPiece();
    ASSERT_NE(copy, nullptr);
    // A preview copy never offers its sockets, has its colliders off and wears the preview material.
    EXPECT_EQ(copy->IndexKey(), 0u);
    EXPECT_EQ(GetPlacedPieces(world).index.PieceCount(), 1u);
    EXPECT_FALSE(copy->GetObject().GetComponent<engine::BoxCollider>()->Enabled());
    EXPECT_FALSE(copy->PieceSockets().front()->GetObject().ActiveSelf());
    EXPECT_EQ(copy->Renderers().front()->SharedMaterial(), copy->m_PreviewMat);
    Frame();
    // The tint is read from the material used for drawing, while the shared material stays the
    // common preview one.
    EXPECT_EQ(copy->Renderers().front()->DrawMaterial().color, preview.PreviewColor());

    // At this point the renderer still wears the preview material, so the later inequality shows
    // that SetState(Placed) took it off again.
    const auto authored = copy->Renderers().front()->SharedMaterial();
    copy->SetState(PieceState::Placed);
    EXPECT_TRUE(copy->GetObject().GetComponent<engine::BoxCollider>()->Enabled());
    EXPECT_TRUE(copy->PieceSockets().front()->GetObject().ActiveSelf());
    EXPECT_NE(copy->Renderers().front()->SharedMaterial(), authored);
    // The count rises without a world step in between, so the change of state itself registers the
    // piece: the original floor plus the former copy.
    EXPECT_EQ(GetPlacedPieces(world).index.PieceCount(), 2u);
    preview.ClearPreview();

    world.Destroy(floor);
    world.StepFrames(1);
    EXPECT_EQ(GetPlacedPieces(world).index.PieceCount(), 0u);
}

TEST_F(PreviewWorld, IgnoredRendererKeepsItsMaterialAndOwnCollidersIgnoreEachOther) {
    Object& root = world.CreateObject("Two");
    auto& piece = root.AddComponent<PlacementPiece>(CrateData());
    auto& a = root.AddComponent<engine::BoxCollider>();
    auto& b = root.AddComponent<engine::SphereCollider>();
    auto keep = std::make_shared<engine::Material>();
    auto& kept = world.CreateObject("Kept", &root.GetTransform())
                     .AddComponent<engine::MeshRenderer>(engine::Mesh::Box(), keep);
    world.CreateObject("Tinted", &root.GetTransform())
        .AddComponent<engine::MeshRenderer>(engine::Mesh::Box(), std::make_shared<engine::Material>());
    // The list is filled before the first SetState. Afterwards Renderers() holds just the tinted
    // child, and the kept one has the same material through both states.
    piece.m_IgnoredRenderers = {&kept};
    piece.SetState(PieceState::Preview);
    EXPECT_EQ(kept.SharedMaterial(), keep);
    EXPECT_EQ(piece.Renderers().size(), 1u);
    EXPECT_TRUE(engine::GetPhysics(world).GetIgnoreCollision(a, b));
    EXPECT_TRUE(piece.HasCollider(a));
    piece.SetState(PieceState::Placed);
    EXPECT_EQ(kept.SharedMaterial(), keep);
}

TEST_F(PreviewWorld, CatalogueWallSnapsOntoCatalogueFloorAtTheAuthoredPose) {
    // The item pointers below lead into this catalogue, so it has to stay alive for the whole
    // test. The call also provides the templates that Place and SpawnPreview look up by name.
    const auto db = InstallItemCatalogue(world);
    const ItemData* floor = db->FindByResourceName("Buildings/Floor");
    const ItemData* wall = db->FindByResourceName("Buildings/Wall");
    ASSERT_TRUE(floor && wall);
    const auto& sockets = floor->m_Piece.m_PieceSockets;
    const auto socket = std::find_if(sockets.begin(), sockets.end(), [&](const SocketData& s) {
        return s.Accepts(wall->m_Piece.m_PieceName);
    });
    ASSERT_NE(socket, sockets.end());
    const PiecePose floorPose{Vec3(4, 0, 8), engine::math::Euler(Vec3(0, 30, 0))};
    Place("Buildings/Floor", floorPose.position).GetTransform().SetRotation(floorPose.rotation);
    world.StepFrames(1);
    preview.SpawnPreview("Buildings/Wall");
    const Vec3 target = socket->WorldPose(floorPose).position;
    // The eye sits 3 above and 6 behind the socket and looks straight at it, about 6.7 away: no
    // angle off the view and well within the build range of 12.
    Aim(target + Vec3(0, 3, -6), glm::normalize(Vec3(0, -3, 6)));
    Frame();
    ASSERT_TRUE(preview.HasSocket());
    const auto expected = socket->SnapPose(floorPose, wall->m_Piece.m_PieceName);
    ASSERT_TRUE(expected.has_value());
    EXPECT_NEAR(glm::distance(PreviewAt(), expected->position), 0.0f, 1e-3f);
    EXPECT_NEAR(engine::math::Angle(preview.CurrentPreview()->GetTransform().Rotation(), expected->rotation),
                0.0f, 0.05f);
}

TEST_F(PreviewWorld, SnappedWallsShareTheirJointsWithPiecesButNotWithProps) {
    const auto db = InstallItemCatalogue(world);
    const ItemData* floor = db->FindByResourceName("Buildings/Floor");
    const ItemData* wall = db->FindByResourceName("Buildings/Wall");
    ASSERT_TRUE(floor && wall);
    // Finds the wall socket at a local point, within a small distance to absorb rounding. When
    // there is none it records a failure and returns the first socket, so that callers still have
    // something valid to dereference.
    const auto edge = [&](Vec3 local) {
        for (const SocketData& s : floor->m_Piece.m_PieceSockets) {
            if (s.Accepts(wall->m_Piece.m_PieceName) && glm::distance(s.m_LocalPosition, local) < 1e-3f) {
                return &s;
            }
        }
        ADD_FAILURE() << "no wall socket at that edge";
        return &floor->m_Piece.m_PieceSockets.front();
    };
    // Turned, so the pieces' faces meet at rounded poses; the first wall stands on the far edge.
    const PiecePose floorPose{Vec3(4, 0, 8), engine::math::Euler(Vec3(0, 30, 0))};
    Place("Buildings/Floor", floorPose.position).GetTransform().SetRotation(floorPose.rotation);
    const auto first = edge(Vec3(0, 0.2f, 2))->SnapPose(floorPose, wall->m_Piece.m_PieceName);
    ASSERT_TRUE(first.has_value());
    Place("Buildings/Wall", first->position).GetTransform().SetRotation(first->rotation);
    world.StepFrames(1);

    // The second wall meets the first at the corner and stands on the floor: both only share its joints.
    preview.SpawnPreview("Buildings/Wall");
    const Vec3 target = edge(Vec3(2, 0.2f, 0))->WorldPose(floorPose).position;
    // The offset is turned with the floor, so the camera looks at this edge from outside, 4 out
    // and 3 up, which is 5 away.
    const Vec3 eye = target + floorPose.rotation * Vec3(4, 3, 0);
    Aim(eye, glm::normalize(target - eye));
    Frame();
    ASSERT_TRUE(preview.HasSocket());
    EXPECT_TRUE(preview.PlacementAllowed());
    // A crate on that edge is in the way.
    Object& crate = Place("Props/Crate", target + Vec3(0, 0.3f, 0));
    world.StepFrames(1);
    // Camera and preview are unchanged since the allowed frame, so the crate alone accounts for
    // the new verdict. The piece stays snapped: a blocked spot does not release the socket.
    Frame();
    ASSERT_TRUE(preview.HasSocket());
    EXPECT_FALSE(preview.PlacementAllowed());
    world.Destroy(crate);

    // A second floor beyond the first wall offers its own edge socket in the same place: a wall there would
    // stand inside the first one, deeper than any joint.
    const Vec3 beyond = floorPose.position + floorPose.rotation * Vec3(0, 0, 4);
    Place("Buildings/Floor", beyond).GetTransform().SetRotation(floorPose.rotation);
    world.StepFrames(1);
    const Vec3 shared = first->position;
    const Vec3 side = shared + floorPose.rotation * Vec3(5, 3, 0);
    Aim(side, glm::normalize(shared - side));
    Frame();
    ASSERT_TRUE(preview.HasSocket());
    // Confirms that the preview really landed on the first wall's pose, so the refusal below comes
    // from that overlap and not from some other spot.
    EXPECT_LT(glm::distance(PreviewAt(), shared), 1e-3f);
    EXPECT_FALSE(preview.PlacementAllowed());
}

TEST(AlphaPulse, LegsEndExactlyOnTheirTargetsAndAlternate) {
    AlphaPulse pulse(engine::Color{0, 1, 0, 0.6f}, 0.4f, 0.9f);
    double now = 3.0;
    std::vector<float> ends;
    float last = 0.6f;
    // Seven seconds at 60 frames a second leave room for three legs of two seconds, each followed
    // by a frame in which the next one starts.
    for (int frame = 0; frame < 60 * 7; ++frame, now += 1.0 / 60.0) {
        // Called on every frame, so a call during a running leg must not restart it; otherwise no
        // leg would reach its end.
        pulse.StartPulse(2.0f, now);
        const float a = pulse.UpdatePulse(now);
        EXPECT_GE(a, 0.4f);
        EXPECT_LE(a, 0.9f);
        if (!pulse.IsLerping()) {
            ends.push_back(a);
        }
        last = a;
    }
    (void)last;
    ASSERT_GE(ends.size(), 3u);
    // Exact comparison is meant: a finished leg returns its target itself, not an interpolated
    // value close to it. From 0.6 the first leg goes down to 0.4, and the next ones alternate
    // between the two limits.
    EXPECT_EQ(ends[0], 0.4f);
    EXPECT_EQ(ends[1], 0.9f);
    EXPECT_EQ(ends[2], 0.4f);
}

TEST(AlphaPulse, LegLastsItsDurationAndZeroDurationJumps) {
    AlphaPulse pulse(engine::Color{1, 0, 0, 0.6f}, 0.4f, 0.9f);
    pulse.StartPulse(2.0f, 10.0);
    EXPECT_FLOAT_EQ(pulse.UpdatePulse(10.0), 0.6f);
    EXPECT_TRUE(pulse.IsLerping());
    EXPECT_GT(pulse.UpdatePulse(11.99), 0.4f);
    EXPECT_TRUE(pulse.IsLerping());
    // The leg is over as soon as the elapsed time equals the duration, here 12.0 - 10.0 = 2.0.
    EXPECT_EQ(pulse.UpdatePulse(12.0), 0.4f);
    EXPECT_FALSE(pulse.IsLerping());

    pulse.StartPulse(0.0f, 12.5);
    EXPECT_EQ(pulse.UpdatePulse(12.5), 0.9f);
    EXPECT_FALSE(pulse.IsLerping());
    // A leg that starts at game time 0 still runs.
    AlphaPulse early(engine::Color{0, 0, 0, 0.9f}, 0.4f, 0.9f);
    early.StartPulse(1.0f, 0.0);
    // Halfway through a leg from 0.9 to 0.4 the value is 0.65.
    EXPECT_FLOAT_EQ(early.UpdatePulse(0.5), 0.65f);
    EXPECT_TRUE(early.IsLerping());
}

TEST_F(PreviewWorld, SnappedPreviewIsOpaqueWhenItMayNotPulseAndPulsesAgainOffTheSocket) {
    preview.m_PulseWhenSnapped = false;
    const Vec3 eye(0, 3, 0);
    Place("Test/Floor", eye + Vec3(0, 0, 6));
    preview.SpawnPreview("Test/Wall");
    Aim(eye, Vec3(0, 0, 1));
    Frame();
    ASSERT_TRUE(preview.HasSocket());
    EXPECT_EQ(preview.PreviewColor().a, 1.0f);
    // Turning 90 degrees on the spot takes the socket far outside the angular limit, so the
    // preview lets go of it and its alpha drops below 1 again.
    Aim(eye, Vec3(0, 0, 1), 90.0f);
    Frame();
    EXPECT_FALSE(preview.HasSocket());
    EXPECT_LT(preview.PreviewColor().a, 1.0f);
}

}  // namespace
}  // namespace game

namespace game {
namespace {

TEST_F(PreviewWorld, ItemsManagerPreviewCopiesTheItemAndSeedsItsTint) {
    const auto db = InstallItemCatalogue(world);
    const ItemData* wall = db->FindByResourceName("Buildings/Wall");
    ASSERT_NE(wall, nullptr);
    // This wrapper drives a preview of its own, not the fixture's. Frame() would advance the wrong
    // one, so the test calls LookForSnaps and ManagePreview on the wrapper directly.
    SnappingPreview snapping(world);
    snapping.Initialize(camera);
    EXPECT_FALSE(snapping.PlacementAllowed());
    snapping.SpawnPreview(*wall);
    ASSERT_NE(snapping.Preview(), nullptr);
    EXPECT_EQ(snapping.Engine().CurrentPreviewPiece()->Name(), wall->m_Piece.m_PieceName);
    EXPECT_EQ(snapping.Engine().PreviewColor().a, 0.6f);  // the preview material's own alpha
    // An item whose template is missing still previews from its data, and a wall alone is red.
    ItemData orphan = *wall;
    orphan.m_ResourceName = "Buildings/Nowhere";
    // Spawning while the first preview is still up needs no ClearPreview in between.
    snapping.SpawnPreview(orphan);
    ASSERT_NE(snapping.Preview(), nullptr);
    Aim(Vec3(0, 3, 0), glm::normalize(Vec3(0, -1, 1)));
    snapping.LookForSnaps();
    snapping.ManagePreview();
    EXPECT_FALSE(snapping.PlacementAllowed());
    snapping.ClearPreview();
    EXPECT_EQ(snapping.Preview(), nullptr);
}

}  // namespace
}  // namespace game
