// building_window.cpp -- two windowed players on the real room server build a small house through the game's
// own controls: Alice (master) places a floor and snaps walls and a wall with a door onto its edges; Bob asks
// the master for the roof on a wall's top. The green and red previews and the finished house from both
// windows are drawn and checked. KESTRUNE_SHOT_DIR keeps the screenshots.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/ui/selectable.h"
#include "game/building/inventory.h"
#include "game/building/item_database.h"
#include "game/building/items_manager.h"
#include "game/building/placement_piece.h"
#include "game/building/placement_preview.h"
#include "game/building/socket.h"
#include "game/character/scene_camera.h"
#include "game/room/spawn_point.h"
#include "game/startup/protected_store.h"
#include "tests/scenarios/room_window.h"

namespace game {
namespace {

using engine::Vec3;

constexpr int Buildings = 1;

class BuildingWindows : public test::RoomWindows {
protected:
    static ItemsManager& Manager(test::WindowPlayer& p) {
        return *p.World().FindObjectOfType<ItemsManager>(true);
    }
    static const ItemData& Item(test::WindowPlayer& p, const std::string& name) {
        for (const ItemData& item : Manager(p).Database()->Categories()[Buildings].Items()) {
            if (item.Name() == name) {
                return item;
            }
        }
        ADD_FAILURE() << "no building piece " << name;
        return Manager(p).Database()->Categories()[Buildings].Items().front();
    }
    static void Click(test::WindowPlayer& p, const std::string& path) {
        engine::Object* o = p.World().FindByPath(path);
        ASSERT_NE(o, nullptr) << path;
        ASSERT_TRUE(o->ActiveInHierarchy()) << path;
        ASSERT_TRUE(o->GetComponent<engine::ui::Button>()->Click()) << path;
    }
    /// Inventory, the buildings tab, the item's slot: the item is previewed.
    void Choose(test::WindowPlayer& p, const std::string& name) {
        if (Manager(p).selectedItem != nullptr) {
            Click(p, "RoomCanvas/PlacementUI/CancelButton");
            Step();
        }
        Click(p, "RoomCanvas/InventoryButton");
        Step();
        // The tab shown is the one whose button is off.
        const std::string tab = "RoomCanvas/Inventory/Categories/Category " + std::to_string(Buildings);
        if (p.World().FindByPath(tab)->GetComponent<engine::ui::Button>()->Interactable()) {
            Click(p, tab);
            Step();
        }
        const ItemSlot* chosen = nullptr;
        for (const ItemSlot* slot :
             p.World().FindByPath("RoomCanvas/Inventory")->GetComponentsInChildren<ItemSlot>()) {
            if (slot->itemData != nullptr && slot->itemData->Name() == name) {
                chosen = slot;
            }
        }
        ASSERT_NE(chosen, nullptr) << name;
        // Every slot shows its item's picture, not a blank square.
        for (const ItemSlot* slot :
             p.World().FindByPath("RoomCanvas/Inventory")->GetComponentsInChildren<ItemSlot>()) {
            if (slot->itemData != nullptr) {
                EXPECT_NE(engine::ui::GetUi(p.World()).FindSprite(slot->itemData->Icon()), 0u)
                    << slot->itemData->Name();
            }
        }
        engine::test::ExpectEveryButtonTakesAPress(p.World(), *p.World().FindByPath("RoomCanvas/Inventory"));
        ASSERT_TRUE(chosen->m_Button->Click());
        Step();
        engine::test::ExpectEveryButtonTakesAPress(p.World(),
                                                   *p.World().FindByPath("RoomCanvas/PlacementUI"));
        ASSERT_EQ(Manager(p).selectedItem, &Item(p, name));
        ASSERT_NE(Manager(p).PlacementHelpers()->Preview(), nullptr);
    }
    static SnappingPreview& Preview(test::WindowPlayer& p) {
        return *static_cast<SnappingPreview*>(Manager(p).PlacementHelpers());
    }
    /// Steps until the preview's pulsing tint is near its strongest, for a screenshot that shows it plainly.
    void WaitForStrongTint(test::WindowPlayer& p) {
        EXPECT_TRUE(StepUntil([&] { return Preview(p).Engine().PreviewColor().a >= 0.85f; }, 300));
    }
    /// Presses Place and waits until every player has one more of the chosen item.
    void Place(test::WindowPlayer& p) {
        const ItemData& item = *Manager(p).selectedItem;
        const std::size_t before = m_a->ViewsOf(item.ResourceName()).size();
        ASSERT_TRUE(Preview(p).PlacementAllowed());
        Click(p, "RoomCanvas/PlacementUI/PlaceButton");
        ASSERT_TRUE(StepUntil([&] {
            return m_a->ViewsOf(item.ResourceName()).size() == before + 1 &&
                   m_b->ViewsOf(item.ResourceName()).size() == before + 1;
        })) << item.Name();
        ASSERT_TRUE(StepUntil([&] { return Manager(p).placeButton->Interactable(); }));
    }
    /// The placed object on p built from resource, newest last.
    static engine::Object& Newest(test::WindowPlayer& p, const std::string& resource) {
        auto views = p.ViewsOf(resource);
        std::sort(views.begin(), views.end(), [](auto* x, auto* y) { return x->ViewId() < y->ViewId(); });
        return views.back()->GetObject();
    }
    /// The socket of piece that lies nearest to where (world).
    static PieceSocket* SocketNear(const engine::Object& piece, Vec3 where) {
        PieceSocket* best = nullptr;
        for (PieceSocket* s : piece.GetComponentsInChildren<PieceSocket>(true)) {
            if (best == nullptr || glm::distance(s->GetTransform().Position(), where) <
                                       glm::distance(best->GetTransform().Position(), where)) {
                best = s;
            }
        }
        return best;
    }
    static std::optional<float> GroundAt(test::WindowPlayer& p, float x, float z) {
        engine::QueryFilter filter;
        filter.layerMask = engine::DefaultRaycastLayers;
        filter.triggers = engine::QueryTriggerInteraction::Ignore;
        const auto hit =
            engine::GetPhysics(p.World()).Raycast(Vec3(x, 300.0f, z), Vec3(0, -1, 0), 600.0f, filter);
        return hit ? std::optional<float>(hit->point.y) : std::nullopt;
    }
    /// A fairly flat spot between 14 and 90 metres from the first spawn whose 10 m square touches no green
    /// zone.
    Vec3 BuildingSite(test::WindowPlayer& p, Vec3 from) {
        engine::QueryFilter filter;
        filter.triggers = engine::QueryTriggerInteraction::Ignore;
        for (float r = 14.0f; r < 90.0f; r += 4.0f) {
            for (int k = 0; k < 16; ++k) {
                const float a = static_cast<float>(k) * 0.3927f;
                const float x = from.x + std::cos(a) * r;
                const float z = from.z + std::sin(a) * r;
                const auto centre = GroundAt(p, x, z);
                if (!centre) {
                    continue;
                }
                const GreenZone::Box box{Vec3(x - 8, *centre - 4, z - 8), Vec3(x + 8, *centre + 8, z + 8)};
                bool clear = true;
                for (const auto& zone : GetSpawnRegistry(p.World()).greenZone) {
                    clear = clear && !(zone.Get() != nullptr && zone->bounds.Intersects(box));
                }
                float lo = *centre, hi = *centre;
                for (const auto& [dx, dz] :
                     {std::pair{-6.0f, -6.0f}, {6.0f, -6.0f}, {-6.0f, 6.0f}, {6.0f, 6.0f}}) {
                    const auto h = GroundAt(p, x + dx, z + dz);
                    lo = std::min(lo, h.value_or(-1e6f));
                    hi = std::max(hi, h.value_or(1e6f));
                }
                // Nothing but the ground near it, so the house stands alone in the pictures.
                for (engine::Collider* c : engine::GetPhysics(p.World()).OverlapBox(
                         Vec3(x, *centre + 4.0f, z), Vec3(7.0f, 3.5f, 7.0f), engine::math::Identity,
                         filter)) {
                    clear = clear && dynamic_cast<engine::TerrainCollider*>(c) != nullptr;
                }
                if (clear && hi - lo < 0.8f) {
                    return Vec3(x, *centre, z);
                }
            }
        }
        ADD_FAILURE() << "no building site";
        return from;
    }
    /// Moves p's own character onto the ground at (at.x, at.z), facing towards look, and waits until every
    /// window shows it there (the stream carries it to the others).
    void Stand(test::WindowPlayer& p, Vec3 at, Vec3 look) {
        // The ground's own height there: the site is flat only within a band, and feet put below a slope
        // would drop the character through it.
        at.y = GroundAt(p, at.x, at.z).value_or(at.y);
        engine::Object& c = *p.Character();
        Vec3 facing = look - at;
        facing.y = 0.0f;
        c.GetTransform().SetPositionAndRotation(at + Vec3(0, 0.3f, 0),
                                                engine::math::LookRotation(glm::normalize(facing)));
        c.GetComponent<engine::Rigidbody>()->MovePosition(at + Vec3(0, 0.3f, 0));
        auto* rig = p.World().FindObjectOfType<SceneCamera>();
        rig->SetRotation(engine::math::LookRotation(glm::normalize(facing)));
        rig->SetTouched(true);
        Steps(30);
        const std::int32_t actor = p.Net().LocalActorNumber();
        for (test::WindowPlayer* q : {m_a, m_b}) {
            EXPECT_TRUE(StepUntil([&] {
                for (net::NetworkView* v : q->ViewsOf("Character")) {
                    if (v->OwnerActorNr() == actor &&
                        glm::distance(v->GetObject().GetTransform().Position(), at) < 1.0f) {
                        return true;
                    }
                }
                return false;
            })) << p.name
                << " is not where he stands in " << q->name << "'s window";
        }
    }
    /// The colour drawn at a world point in p's last screenshot, as (r, g, b).
    static std::array<int, 3> PixelAt(test::WindowPlayer& p, const std::string& file, Vec3 point) {
        int w = 0, h = 0, n = 0;
        const std::string path = (p.window->ShotDirectory() / file).string();
        stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
        EXPECT_NE(pixels, nullptr) << path;
        if (pixels == nullptr) {
            return {0, 0, 0};
        }
        const Vec3 s = engine::Camera::Main(p.World())->WorldToScreenPoint(point);
        const int x = std::clamp(static_cast<int>(s.x), 0, w - 1);
        const int y = std::clamp(h - 1 - static_cast<int>(s.y), 0, h - 1);
        const stbi_uc* px = pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4;
        const std::array<int, 3> rgb{px[0], px[1], px[2]};
        stbi_image_free(pixels);
        return rgb;
    }
};

TEST_F(BuildingWindows, AliceBuildsAHouseBobRoofsItAndBothSeeIt) {
    net::RoomOptions options = net::testing::GameRoomOptions();
    options.properties.Set("PVP", false);
    EnterRoom(options);
    // The door and the roof come from the shop; these two players bought them.
    for (test::WindowPlayer* p : {m_a, m_b}) {
        for (const char* name : {"WallDoor", "Roof"}) {
            ASSERT_TRUE(GetProtectedPrefs(p->World()).SetInt(Item(*p, name).OwnershipMarker(), 1));
        }
    }
    const Vec3 site = BuildingSite(*m_a, m_a->Character()->GetTransform().Position());
    Stand(*m_a, site + Vec3(0, 0, -5.0f), site);
    Stand(*m_b, site + Vec3(-5.0f, 0, -3.5f), site);

    // The floor goes where Alice looks on the ground.
    ASSERT_NO_FATAL_FAILURE(Choose(*m_a, "Floor"));
    AimAt(*m_a, site);
    ASSERT_TRUE(Preview(*m_a).PlacementAllowed());
    ASSERT_NO_FATAL_FAILURE(Place(*m_a));
    engine::Object& floor = Newest(*m_a, Item(*m_a, "Floor").ResourceName());
    const engine::Transform& f = floor.GetTransform();

    // Walls on three edges, the door on the side facing Alice: each snaps to the edge's socket.
    const ItemData& wall = Item(*m_a, "Wall");
    const ItemData& door = Item(*m_a, "WallDoor");
    struct Edge {
        const ItemData* item;
        Vec3 local;  // on the floor
    };
    const Edge edges[] = {
        {&wall, {0, 0.2f, 2}}, {&wall, {2, 0.2f, 0}}, {&wall, {-2, 0.2f, 0}}, {&door, {0, 0.2f, -2}}};
    bool shotGreen = false;
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.item->Name());
        if (Manager(*m_a).selectedItem != e.item) {
            ASSERT_NO_FATAL_FAILURE(Choose(*m_a, e.item->Name()));
        }
        const Vec3 target = f.Position() + f.Rotation() * e.local;
        AimAt(*m_a, target);
        PieceSocket* socket = SocketNear(floor, target);
        ASSERT_NE(socket, nullptr);
        ASSERT_TRUE(Preview(*m_a).Engine().HasSocket());
        EXPECT_EQ(Preview(*m_a).Engine().LastValidSocket(), socket);
        EXPECT_TRUE(Preview(*m_a).PlacementAllowed());
        if (!shotGreen) {
            WaitForStrongTint(*m_a);
            ASSERT_TRUE(m_a->Screenshot("building-preview-green.png"));
            const PlacementPiece* piece = Preview(*m_a).Engine().CurrentPreviewPiece();
            const auto rgb = PixelAt(*m_a, "building-preview-green.png", piece->Bounds().center);
            EXPECT_GT(rgb[1], rgb[0] + 40) << rgb[0] << "," << rgb[1] << "," << rgb[2];
            shotGreen = true;
        }
        ASSERT_NO_FATAL_FAILURE(Place(*m_a));
        // Snapped: the placed wall stands exactly on the socket, on both clients.
        for (test::WindowPlayer* p : {m_a, m_b}) {
            SCOPED_TRACE(p->name);
            engine::Object& placed = Newest(*p, e.item->ResourceName());
            engine::Object& floorHere = Newest(*p, Item(*p, "Floor").ResourceName());
            PieceSocket* here = SocketNear(floorHere, target);
            EXPECT_LT(glm::distance(placed.GetTransform().Position(), here->GetTransform().Position()),
                      1e-3f);
            EXPECT_GT(std::abs(glm::dot(placed.GetTransform().Rotation(), here->GetTransform().Rotation())),
                      1.0f - 1e-5f);
        }
    }

    // A wall aimed at bare ground beside the house has no socket: red, and Place does nothing.
    ASSERT_NO_FATAL_FAILURE(Choose(*m_a, "Wall"));
    // Behind Alice on her left, so every socket of the house lies well off the line of sight from the camera
    // over her shoulder (to her left and level with her, the left wall's end takes a wall in line with it).
    const Vec3 bare = site + Vec3(-6.0f, 0.0f, -10.0f);
    AimAt(*m_a, Vec3(bare.x, GroundAt(*m_a, bare.x, bare.z).value_or(site.y), bare.z));
    EXPECT_FALSE(Preview(*m_a).Engine().HasSocket());
    EXPECT_FALSE(Preview(*m_a).PlacementAllowed());
    WaitForStrongTint(*m_a);
    ASSERT_TRUE(m_a->Screenshot("building-preview-red.png"));
    {
        const auto rgb = PixelAt(*m_a, "building-preview-red.png",
                                 Preview(*m_a).Engine().CurrentPreviewPiece()->Bounds().center);
        EXPECT_GT(rgb[0], rgb[1] + 40) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
    const std::size_t walls = m_a->ViewsOf(wall.ResourceName()).size();
    Click(*m_a, "RoomCanvas/PlacementUI/PlaceButton");
    Steps(20);
    EXPECT_EQ(m_a->ViewsOf(wall.ResourceName()).size(), walls);
    Click(*m_a, "RoomCanvas/PlacementUI/CancelButton");

    // Bob roofs the house from his window: his request goes to Alice, whose client checks and creates it.
    const ItemData& roof = Item(*m_b, "Roof");
    ASSERT_NO_FATAL_FAILURE(Choose(*m_b, "Roof"));
    engine::Object& floorAtBob = Newest(*m_b, Item(*m_b, "Floor").ResourceName());
    const Vec3 wallTop =
        floorAtBob.GetTransform().Position() + floorAtBob.GetTransform().Rotation() * Vec3(0, 3.2f, 2);
    auto capture = m_a->World().GetLog().Capture();
    AimAt(*m_b, wallTop);
    ASSERT_TRUE(Preview(*m_b).Engine().HasSocket());
    ASSERT_NO_FATAL_FAILURE(Place(*m_b)) << [&] {
        std::string t;
        for (const auto& l : capture->Lines())
            t += l.text + "\n";
        return t;
    }();
    EXPECT_FALSE(m_b->Net().IsMasterClient());
    for (test::WindowPlayer* p : {m_a, m_b}) {
        SCOPED_TRACE(p->name);
        const auto roofs = p->ViewsOf(roof.ResourceName());
        ASSERT_EQ(roofs.size(), 1u);
        EXPECT_TRUE(roofs[0]->IsRoomObject());
        EXPECT_EQ(roofs[0]->InstantiationData(),
                  (net::ValueArray{std::int32_t{Buildings}, roof.Id(), m_b->Net().LocalActorNumber()}));
        // Over the floor's centre, three metres up on the wall tops.
        engine::Object& floorHere = Newest(*p, Item(*p, "Floor").ResourceName());
        const Vec3 over =
            floorHere.GetTransform().Position() + floorHere.GetTransform().Rotation() * Vec3(0, 3.2f, 0);
        EXPECT_LT(glm::distance(roofs[0]->GetObject().GetTransform().Position(), over), 1e-3f);
        EXPECT_EQ(p->ViewsOf(Item(*p, "Floor").ResourceName()).size(), 1u);
        EXPECT_EQ(p->ViewsOf(wall.ResourceName()).size(), 3u);
        EXPECT_EQ(p->ViewsOf(door.ResourceName()).size(), 1u);
    }
    Click(*m_b, "RoomCanvas/PlacementUI/CancelButton");

    // The finished house from both windows; Alice steps back and aside to see the door.
    Stand(*m_a, site + Vec3(4.0f, 0, -9.0f), site);
    AimAt(*m_a, site + Vec3(-5.0f, 1.6f, 0));
    AimAt(*m_b, site + Vec3(0, 1.5f, 0));
    Steps(10);
    ASSERT_TRUE(m_a->Screenshot("building-house-alice.png"));
    ASSERT_TRUE(m_b->Screenshot("building-house-bob.png"));
}

}  // namespace
}  // namespace game
