// item_templates_test.cpp -- templates built from the catalogue: registered, shaped as the data says,
// physical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/platform/screenshot.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/ui/ui_system.h"
#include "game/building/item_catalogue.h"
#include "game/building/item_database.h"
#include "game/building/item_icons.h"
#include "game/building/item_templates.h"
#include "game/building/object_data.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Vec3;

/// World-space box around every mesh drawn under root.
engine::MeshBounds DrawnBounds(engine::Object& root) {
    // Starts inside out, with min at the largest float and max at the lowest, so the first corner
    // replaces both. With no meshes under root the box stays that way.
    engine::MeshBounds out{Vec3(std::numeric_limits<float>::max()), Vec3(-std::numeric_limits<float>::max())};
    for (engine::MeshRenderer* r : root.GetComponentsInChildren<engine::MeshRenderer>()) {
        const engine::MeshBounds& b = r->GetMesh()->GetBounds();
        const engine::Mat4 m = r->GetTransform().LocalToWorld();
        // The three bits of k choose max or min per axis, which covers all eight corners: k = 5
        // (binary 101) gives max x, min y, max z.
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner((k & 1) ? b.max.x : b.min.x, (k & 2) ? b.max.y : b.min.y,
                              (k & 4) ? b.max.z : b.min.z);
            // Every corner is moved to world space before the comparison, because under a rotation
            // the local min and max corners need not be the outermost ones. The 1 in w makes the
            // translation count.
            const Vec3 w = Vec3(m * engine::Vec4(corner, 1.0f));
            out.min = glm::min(out.min, w);
            out.max = glm::max(out.max, w);
        }
    }
    return out;
}

/// A colour a player would take for the red of a blocked preview: a strong hue within 25 degrees of red.
bool ReadsAsRed(engine::Color c) {
    const float hi = std::max({c.r, c.g, c.b});
    const float lo = std::min({c.r, c.g, c.b});
    // Hue says little for dark or greyish colours, so they are sorted out first. It also keeps the
    // division below away from zero: past this point hi - lo is at least 0.45 * 0.3 = 0.135.
    if (hi < 0.3f || hi - lo < 0.45f * hi) {
        return false;  // dark or greyish
    }
    // hi is a copy of one of the channels, so the exact comparison is sound: if red is not the
    // largest channel, the hue is not around red and the formula below would not apply.
    if (hi != c.r) {
        return false;
    }
    // Pure red gives 0. The orange (0.95, 0.45, 0.05) gives 60 * 0.40 / 0.90, about 26.7 degrees,
    // and so falls just outside the limit of 25.
    const float hue = 60.0f * (c.g - c.b) / (hi - lo);  // -60..60 around red
    return std::abs(hue) < 25.0f;
}

class ItemTemplates : public ::testing::Test {
protected:
    // Declared before db, whose initialiser installs the catalogue into this world; swapping the
    // two would use the world before it is built.
    engine::World world{engine::test::TestSettings("items")};
    std::shared_ptr<const ItemDatabase> db = InstallItemCatalogue(world);
};

TEST_F(ItemTemplates, EveryPlaceableItemIsRegisteredUnderItsResourceName) {
    // Without this an empty catalogue would pass, as the loop below would have nothing to check.
    ASSERT_FALSE(db->PlaceableItems().empty());
    EXPECT_TRUE(CheckCatalogue(*db, &world.Templates()).empty());
    for (const ItemData* item : db->PlaceableItems()) {
        EXPECT_TRUE(world.Templates().Has(item->ResourceName())) << item->ResourceName();
    }
    // A template that goes missing is reported by the check.
    engine::World bare{engine::test::TestSettings("items-bare")};
    // The catalogue was never installed in this second world, so the check has to report each
    // placeable item once, and with no other fault.
    const std::vector<CatalogueProblem> problems = CheckCatalogue(*db, &bare.Templates());
    EXPECT_EQ(problems.size(), db->PlaceableItems().size());
    for (const CatalogueProblem& p : problems) {
        EXPECT_EQ(p.fault, CatalogueFault::NotRegistered);
    }
}

TEST_F(ItemTemplates, BuiltObjectsCarryTheirIdentityAndFillTheirBounds) {
    const Vec3 at(10.0f, 5.0f, -3.0f);
    for (const ItemData* item : db->PlaceableItems()) {
        SCOPED_TRACE(item->ResourceName());
        engine::Object* root = world.Instantiate(item->ResourceName(), at);
        ASSERT_NE(root, nullptr);
        const ObjectData* data = root->GetComponent<ObjectData>();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->categoryID, item->Category());
        EXPECT_EQ(data->itemID, item->Id());
        // The pair stored on the object must lead back to the very same catalogue entry, not just
        // to one that looks alike.
        EXPECT_EQ(db->Find(data->categoryID, data->itemID), item);
        EXPECT_NE(root->GetComponent<net::NetworkView>(), nullptr);
        EXPECT_EQ(root->Tag(), item->m_Kind == PlacementKind::Vehicle ? "Vehicle" : "Props");

        // The drawn model stays inside the bounds and reaches each of their faces.
        const LocalBox& bounds = item->m_Piece.m_Bounds;
        const engine::MeshBounds drawn = DrawnBounds(*root);
        // The object is built without a rotation, so the expected box is simply the local bounds
        // moved to its position.
        const Vec3 lo = at + bounds.center - bounds.halfExtents;
        const Vec3 hi = at + bounds.center + bounds.halfExtents;
        for (int axis = 0; axis < 3; ++axis) {
            // Two limits per face: the model may stick out by at most 0.011 and may fall short by
            // at most 0.05. With a lower face at 10, the drawn one has to lie between 9.989 and
            // 10.05.
            EXPECT_GE(drawn.min[axis], lo[axis] - 0.011f) << "axis " << axis;
            EXPECT_LE(drawn.max[axis], hi[axis] + 0.011f) << "axis " << axis;
            EXPECT_NEAR(drawn.min[axis], lo[axis], 0.05f) << "axis " << axis;
            EXPECT_NEAR(drawn.max[axis], hi[axis], 0.05f) << "axis " << axis;
        }

        const engine::Rigidbody* body = root->GetComponent<engine::Rigidbody>();
        // Props and vehicles have a rigidbody and every other kind has none; the comparison below
        // fails in either direction.
        const bool moves = item->m_Kind == PlacementKind::Prop || item->m_Kind == PlacementKind::Vehicle;
        ASSERT_EQ(body != nullptr, moves);
        if (body != nullptr) {
            EXPECT_FLOAT_EQ(body->Mass(), item->m_Mass);
        }
        std::size_t solidParts = 0;
        for (const PartData& p : item->m_Parts) {
            // The flag adds 1 for a solid part and 0 for a purely visual one.
            solidParts += p.solid;
        }
        std::size_t colliders = 0;
        std::size_t triggers = 0;
        for (engine::Collider* c : root->GetComponentsInChildren<engine::Collider>()) {
            // Triggers are the sockets. They sit on the ignore-raycast layer so that rays meant
            // for solid parts do not stop at them.
            if (c->IsTrigger()) {
                ++triggers;
                EXPECT_EQ(c->GetObject().Layer(), engine::IgnoreRaycastLayer);
            } else {
                ++colliders;
                EXPECT_EQ(&c->GetObject(), root) << "a hit collider leads to the item's own object";
            }
        }
        // One collider per solid part and one trigger per socket: a part without a collider, or an
        // extra one, shows up in these counts.
        EXPECT_EQ(colliders, solidParts);
        EXPECT_EQ(triggers, item->m_Piece.m_PieceSockets.size());
        // Removed at once, since no frame runs in this loop and the next item is built at the same
        // spot.
        world.DestroyImmediate(*root);
    }
}

TEST_F(ItemTemplates, PlacedLooksNeverShareTheRedOfABlockedPreview) {
    // Tries the helper on both sides of its limit first; if it never answered true, the loop below
    // would pass whatever the colours were.
    ASSERT_TRUE(ReadsAsRed(engine::Color{1.0f, 0.0f, 0.0f, 0.6f}));
    ASSERT_FALSE(ReadsAsRed(engine::Color{0.95f, 0.45f, 0.05f, 1.0f}));  // a traffic cone's orange
    for (const ItemData* item : db->PlaceableItems()) {
        SCOPED_TRACE(item->ResourceName());
        engine::Object* root = world.Instantiate(item->ResourceName(), Vec3(0.0f, 5.0f, 0.0f));
        ASSERT_NE(root, nullptr);
        for (engine::MeshRenderer* r : root->GetComponentsInChildren<engine::MeshRenderer>()) {
            // Looks at every renderer under the item, so a single red part is enough to fail and
            // its name is printed.
            const engine::Color c = r->DrawMaterial().color;
            EXPECT_FALSE(ReadsAsRed(c))
                << r->GetObject().Name() << " (" << c.r << ", " << c.g << ", " << c.b << ")";
        }
        world.DestroyImmediate(*root);
    }
}

TEST_F(ItemTemplates, SocketChildrenSitWhereTheDataPutsThemWithTheirRadius) {
    const ItemData* floor = db->FindByResourceName("Buildings/Floor");
    ASSERT_NE(floor, nullptr);
    // A quarter turn and an offset together, so a socket placed without the parent's rotation ends
    // up in the wrong place.
    const engine::Quat turn = engine::math::Euler(0.0f, 90.0f, 0.0f);
    engine::Object* root = world.Instantiate(floor->ResourceName(), Vec3(4.0f, 0.0f, 0.0f), turn);
    ASSERT_NE(root, nullptr);
    for (std::size_t k = 0; k < floor->m_Piece.m_PieceSockets.size(); ++k) {
        const SocketData& s = floor->m_Piece.m_PieceSockets[k];
        // Socket objects are named by their index in the item's data, which ties each child to its
        // entry.
        engine::Transform* t = root->GetTransform().Find("Socket " + std::to_string(k));
        ASSERT_NE(t, nullptr) << k;
        // Root position plus the turned local position, the same order in which a parent's
        // transform applies to a child.
        const Vec3 expected = Vec3(4.0f, 0.0f, 0.0f) + turn * s.m_LocalPosition;
        EXPECT_NEAR(glm::length(t->Position() - expected), 0.0f, 1e-4f) << k;
        const auto* sphere = t->GetObject().GetComponent<engine::SphereCollider>();
        ASSERT_NE(sphere, nullptr);
        EXPECT_FLOAT_EQ(sphere->Radius(), s.m_Radius);
    }
}

TEST_F(ItemTemplates, PropsFallAndBallsRollWhilePiecesStayPut) {
    engine::PhysicsWorld& physics = engine::GetPhysics(world);
    (void)physics;
    // A slope falling towards +x.
    engine::Object& ground = world.CreateObject("Ground");
    ground.GetTransform().SetPositionAndRotation(Vec3(0.0f, -0.5f, 0.0f),
                                                 engine::math::Euler(0.0f, 0.0f, 8.0f));
    ground.AddComponent<engine::BoxCollider>().SetSize(Vec3(200.0f, 1.0f, 200.0f));

    // The three start more than ten units apart, so none of them can disturb another while the
    // steps run.
    engine::Object* crate = world.Instantiate("Props/Crate", Vec3(-10.0f, 3.0f, 0.0f));
    engine::Object* ball = world.Instantiate("Props/Ball", Vec3(10.0f, 3.0f, 0.0f));
    engine::Object* wall = world.Instantiate("Buildings/Wall", Vec3(0.0f, 3.0f, 10.0f));
    ASSERT_TRUE(crate && ball && wall);
    // 120 steps of the fixed time step, enough for the crate and the ball to show a clear change
    // from where they started.
    for (int i = 0; i < 120; ++i) {
        world.Step(world.GetTime().FixedDeltaTime());
    }
    // It starts at 3, so anything under 2.5 needs a real fall and not just some settling.
    EXPECT_LT(crate->GetTransform().Position().y, 2.5f) << "the crate fell";
    EXPECT_LT(ball->GetTransform().Position().x, 9.0f) << "the ball rolled down the slope";
    // Hung in the air at the same height as the other two, the wall must not move at all.
    EXPECT_FLOAT_EQ(wall->GetTransform().Position().y, 3.0f) << "pieces are static";
}

TEST_F(ItemTemplates, RaysPassThroughDoorsAndWindowsAndHitTheWallBesideThem) {
    engine::PhysicsWorld& physics = engine::GetPhysics(world);
    world.Instantiate("Buildings/WallDoor", Vec3(0.0f, 0.0f, 0.0f));
    engine::Object* window = world.Instantiate("Buildings/WallWindow", Vec3(10.0f, 0.0f, 0.0f));
    world.Step(world.GetTime().FixedDeltaTime());
    struct Ray {
        const char* name;
        Vec3 from;
        bool hits;
    };
    // All rays start at z = 5 and run 10 units towards -z, straight through the walls standing at
    // z = 0. The heights close in on the edges: at the door 2.1 is still open and 2.5 is solid, at
    // the window 0.8 is solid and 1.5 is open.
    const Ray rays[] = {
        {"through the door", Vec3(0.0f, 1.0f, 5.0f), false},
        {"under the lintel", Vec3(0.0f, 2.1f, 5.0f), false},
        {"into the lintel", Vec3(0.0f, 2.5f, 5.0f), true},
        {"beside the door", Vec3(-1.0f, 1.0f, 5.0f), true},
        {"through the window", Vec3(10.0f, 1.5f, 5.0f), false},
        {"into the sill", Vec3(10.0f, 0.8f, 5.0f), true},
        {"beside the window", Vec3(11.0f, 1.5f, 5.0f), true},
    };
    for (const Ray& r : rays) {
        SCOPED_TRACE(r.name);
        const auto hit = physics.Raycast(r.from, Vec3(0.0f, 0.0f, -1.0f), 10.0f);
        // Compares both ways, so a blocked opening fails as surely as a hole in the wall.
        ASSERT_EQ(hit.has_value(), r.hits);
        if (hit) {
            // The hit lies on the face turned to the ray, 0.1 in front of the wall's middle at z =
            // 0.
            EXPECT_NEAR(hit->point.z, 0.1f, 1e-3f);
            // The object hit carries the item's data itself, so code that follows a ray needs no
            // search up the parents.
            EXPECT_NE(hit->collider->GetObject().GetComponent<ObjectData>(), nullptr);
        }
    }
    EXPECT_EQ(physics.Raycast(Vec3(11.0f, 1.5f, 5.0f), Vec3(0.0f, 0.0f, -1.0f), 10.0f)
                  ->collider->GetObject()
                  .Name(),
              window->Name());
}

TEST_F(ItemTemplates, SkinFiguresStandAsTallAsTheirLook) {
    const ItemCategory* skins = db->FindCategory(ItemDatabase::SkinCategory);
    ASSERT_NE(skins, nullptr);
    for (const ItemData& skin : skins->Items()) {
        SCOPED_TRACE(skin.Name());
        engine::Object* figure = world.Instantiate(skin.m_WorldObject);
        ASSERT_NE(figure, nullptr);
        const engine::MeshBounds drawn = DrawnBounds(*figure);
        // With the feet at y = 0 the top of the drawn box is the figure's height, which the next
        // line compares with the skin's look.
        EXPECT_NEAR(drawn.min.y, 0.0f, 1e-3f);
        EXPECT_NEAR(drawn.max.y, skin.m_Skin->height, 1e-3f);
        world.DestroyImmediate(*figure);
    }
}

/// The colour at icon pixel (x, y), alpha 0 where nothing is drawn.
engine::Color IconPixel(const engine::Texture& icon, int x, int y) {
    // Pixels lie row by row with four bytes each: in an icon 64 wide, (32, 22) starts at byte (22
    // * 64 + 32) * 4 = 5760. The caller must keep x and y inside the icon, as nothing is checked
    // here.
    const std::uint8_t* p = &icon.Pixels()[(static_cast<std::size_t>(y) * icon.Width() + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

TEST_F(ItemTemplates, IconsShowTheItemInItsColoursOnAClearBackground) {
    // The return value counts icons for the placeable items and for the skins; the skins are not
    // placeable, so they are added separately.
    EXPECT_EQ(RegisterItemIcons(world, *db),
              static_cast<int>(db->PlaceableItems().size() +
                               db->FindCategory(ItemDatabase::SkinCategory)->Items().size()));
    // The sprite is required only where the world has a renderer; without one the second half lets
    // the check pass.
    EXPECT_TRUE(engine::ui::GetUi(world).FindSprite("Props/Crate") != 0 ||
                engine::Renderer::Of(world) == nullptr);
    for (const ItemData* item : db->PlaceableItems()) {
        SCOPED_TRACE(item->ResourceName());
        const auto icon = FindItemIcon(world, item->Icon());
        ASSERT_NE(icon, nullptr);
        // Stops here on another width, because the loops below read up to column 63.
        ASSERT_EQ(icon->Width(), 64);
        EXPECT_EQ(IconPixel(*icon, 0, 0).a, 0.0f) << "corner left clear";
        int drawn = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                drawn += IconPixel(*icon, x, y).a > 0.0f;
            }
        }
        // 4096 / 20 is 204 in whole numbers, so more than about 5% of the pixels must be drawn.
        // That leaves room for thin items but not for a nearly empty picture.
        EXPECT_GT(drawn, 64 * 64 / 20) << "the item fills a good part of its icon";
    }
    // Registering again (the next room entry) reuses the pictures already drawn.
    const auto first = FindItemIcon(world, db->PlaceableItems().front()->Icon());
    // The second call must leave the stored icon in place: the next line compares the pointers, so
    // a new picture that looks the same would fail.
    RegisterItemIcons(world, *db);
    EXPECT_EQ(FindItemIcon(world, db->PlaceableItems().front()->Icon()), first);
    // Writes a file only when the variable is set; a normal run skips the sheet altogether.
    if (const char* keep = std::getenv("KESTRUNE_SHOT_DIR")) {
        // One sheet of every icon, eight a row, to look at.
        const auto all = db->PlaceableItems();
        // Rounds up to whole rows: 9 items give 16 / 8 = 2.
        const int rows = static_cast<int>(all.size() + 7) / 8;
        // Filled with 255 because the loop writes just the three colour bytes and leaves alpha
        // opaque. Cells past the last icon therefore stay white.
        std::vector<std::uint8_t> sheet(static_cast<std::size_t>(8 * 64) * rows * 64 * 4, 255);
        for (std::size_t n = 0; n < all.size(); ++n) {
            const auto icon = FindItemIcon(world, all[n]->Icon());
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const engine::Color c = IconPixel(*icon, x, y);
                    // Icon n sits in row n / 8 and column n % 8 of a sheet 512 pixels wide. The
                    // first pixel of icon 9 is at (64 * 512 + 64) * 4 = 131328.
                    const std::size_t at =
                        ((static_cast<std::size_t>(n / 8) * 64 + y) * 8 * 64 + (n % 8) * 64 + x) * 4;
                    const bool drawn = c.a > 0.0f;
                    // Pixels with nothing drawn become a dark grey, which sets the clear
                    // background apart from the white of unused cells.
                    sheet[at] = drawn ? static_cast<std::uint8_t>(c.r * 255.0f) : 40;
                    sheet[at + 1] = drawn ? static_cast<std::uint8_t>(c.g * 255.0f) : 40;
                    sheet[at + 2] = drawn ? static_cast<std::uint8_t>(c.b * 255.0f) : 40;
                }
            }
        }
        EXPECT_TRUE(engine::WritePng(std::string(keep) + "/item_icons.png", 8 * 64, rows * 64, sheet));
    }
    // A crate is one box: its middle shows the crate's colour.
    const ItemData* crate = db->FindByResourceName("Props/Crate");
    const engine::Color middle = IconPixel(*FindItemIcon(world, crate->Icon()), 32, 32);
    // A channel stored in one byte moves in steps of 1/255, about 0.004, so 0.01 allows for the
    // rounding but not for a different colour.
    EXPECT_NEAR(middle.r, crate->m_Parts[0].color.r, 0.01f);
    EXPECT_NEAR(middle.g, crate->m_Parts[0].color.g, 0.01f);
    // A skin's icon shows its shirt in the middle of the figure and its hair at the top.
    const ItemData* skin = db->FindSkin(1);
    const auto figure = FindItemIcon(world, skin->Icon());
    ASSERT_NE(figure, nullptr);
    // Rows count from the top of the picture: 22 is on the chest, and 6, further down in this
    // test, is in the hair.
    const engine::Color chest = IconPixel(*figure, 32, 22);
    EXPECT_NEAR(chest.r, skin->m_Skin->shirt.r, 0.01f);
    EXPECT_NEAR(chest.b, skin->m_Skin->shirt.b, 0.01f);
    const engine::Color top = IconPixel(*figure, 32, 6);
    EXPECT_NEAR(top.r, skin->m_Skin->hair.r, 0.01f);
}

TEST_F(ItemTemplates, ARoomObjectInstantiatedByResourceNameCarriesTheItemPair) {
    net::NetworkClient& net = net::GetNetwork(world);
    // Offline mode lets the test go through the normal join and instantiate calls with no
    // connection to a remote server.
    net.SetOfflineMode(true);
    net::RoomOptions options;
    options.maxPlayers = 1;
    ASSERT_TRUE(net.JoinOrCreateRoom("", options, net::TypedLobby{"KestruneLobby"}));
    // Offline runs the real room server, which answers in the next frame's network phase.
    for (int frame = 0; frame < 10 && !net.InRoom(); ++frame) {
        // The wait is limited to ten frames, so a join that never completes fails at the check
        // below instead of hanging the test.
        world.Step(1.0f / 60.0f);
    }
    ASSERT_TRUE(net.InRoom());
    const ItemData* barrel = db->FindByResourceName("Props/Barrel");
    ASSERT_NE(barrel, nullptr);
    // Category and item id come first, followed by a third integer; the view has to return the
    // array unchanged, type and order included.
    const net::ValueArray data{barrel->Category(), barrel->Id(), std::int32_t{0}};
    engine::Object* placed = net.InstantiateRoomObject(barrel->ResourceName(), Vec3(1.0f, 0.0f, 2.0f),
                                                       engine::math::Identity, 0, data);
    ASSERT_NE(placed, nullptr);
    const net::NetworkView* view = placed->GetComponent<net::NetworkView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(placed->GetComponents<net::NetworkView>().size(), 1u) << "the template's own view is used";
    EXPECT_EQ(view->ResourceName(), barrel->ResourceName());
    EXPECT_EQ(view->InstantiationData(), data);
    const ObjectData* identity = placed->GetComponent<ObjectData>();
    ASSERT_NE(identity, nullptr);
    // The placed object leads back to the same barrel entry, which is what lets code that meets it
    // in a room find its data.
    EXPECT_EQ(db->Find(identity->categoryID, identity->itemID), barrel);
    world.Step(1.0f / 60.0f);
    // Checked after a further frame; a room object placed by the only player in the room counts as
    // theirs.
    EXPECT_TRUE(view->IsMine());
}

TEST(ItemDatabaseOfWorld, LoadsTheShippedCatalogueOncePerWorld) {
    engine::World world{engine::test::TestSettings("items-of")};
    // Nothing is installed beforehand: the first call to Of loads the catalogue, and the second
    // has to hand back the same pointer instead of loading again.
    const auto first = ItemDatabase::Of(world);
    EXPECT_EQ(ItemDatabase::Of(world), first);
    EXPECT_NE(first->FindByResourceName("Buildings/Floor"), nullptr);
    engine::World other{engine::test::TestSettings("items-of-2")};
    // A second world gets a catalogue as well, without any setup carried over by the test.
    EXPECT_NE(ItemDatabase::Of(other), nullptr);
}

}  // namespace
}  // namespace game
