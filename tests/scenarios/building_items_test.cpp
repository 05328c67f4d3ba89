// building_items_test.cpp -- the real room server, a master A and players B and C on a map scene: placement
// through the master, the place button and spinner, removal by hand and by request, the master's checks
// on crafted requests, and the props' stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/object.h"
#include "engine/core/screen.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_types.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/ui/input_field.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"
#include "game/building/item_database.h"
#include "game/building/items_manager.h"
#include "game/building/network_prop.h"
#include "game/building/object_data.h"
#include "game/building/placement_preview.h"
#include "game/character/scene_camera.h"
#include "game/core/room_property.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/character_template.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/players_rules.h"
#include "game/room/spawn_point.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using net::testing::TestClient;
using net::testing::TransportKind;

/// Holds the preview at a pose the test chooses, standing in for the snapping engine's aim.
class FixedPreview : public PlacementPreviewEngine {
public:
    FixedPreview(engine::World& world, engine::Vec3 at) : m_world(world), m_at(at) {}
    void Initialize(engine::Camera*) override {}
    void SpawnPreview(const ItemData&) override {
        ClearPreview();
        engine::Object& o = m_world.CreateObject("Preview");
        o.GetTransform().SetPosition(m_at);
        m_preview = engine::ObjectRef(o);
    }
    void ClearPreview() override {
        if (engine::Object* o = m_preview.Get()) {
            m_world.Destroy(*o);
        }
        m_preview = {};
    }
    engine::Object* Preview() const override { return m_preview.Get(); }
    void LookForSnaps() override {}
    void ManagePreview() override {}
    bool PlacementAllowed() const override { return Preview() != nullptr; }
    float BuildRange() const override { return 12.0f; }

private:
    engine::World& m_world;
    engine::Vec3 m_at;
    engine::ObjectRef m_preview;
};

class BuildingItems : public net::testing::GameWorlds {
protected:
    TestClient& Enter(const std::string& name) {
        TestClient& c = AddInLobby(name);
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);
        return c;
    }
    void Arrive(TestClient& c, bool create) {
        if (create) {
            CreateRoom(c, "Works");
        } else {
            JoinRoom(c, "Works");
        }
        ASSERT_TRUE(StepUntil([&] {
            return FindGameEngine(*c.world) != nullptr && c.Net().IsMessageQueueRunning() &&
                   Manager(c) != nullptr;
        }));
    }
    void Three() {
        m_a = &Enter("alice");
        m_b = &Enter("bob");
        m_c = &Enter("carol");
        Arrive(*m_a, true);
        Arrive(*m_b, false);
        Arrive(*m_c, false);
        // Everyone sees every character before anything is built.
        ASSERT_TRUE(StepUntil([&] {
            return m_a->ViewsOf("Character").size() == 3 && m_b->ViewsOf("Character").size() == 3 &&
                   m_c->ViewsOf("Character").size() == 3;
        }));
        Settle();
    }
    /// Puts r in place of the master's record of that player (every player has one from his arrival).
    static void Replace(TestClient& master, const Rules& r) {
        std::vector<Rules>& rules = FindGameEngine(*master.world)->playersRules->rules;
        std::erase_if(rules, [&](const Rules& old) { return old.ID == r.ID; });
        rules.push_back(r);
    }
    static ItemsManager* Manager(TestClient& c) { return c.world->FindObjectOfType<ItemsManager>(true); }
    static const ItemDatabase& Db(TestClient& c) { return *Manager(c)->Database(); }
    static const ItemData& Item(TestClient& c, int category, int item) {
        const ItemData* d = Db(c).FindPlaceable(category, item);
        EXPECT_NE(d, nullptr);
        return *d;
    }
    static bool ShowsContaining(TestClient& c, const std::string& text) {
        return CountContaining(c, text) > 0;
    }
    static std::size_t CountContaining(TestClient& c, const std::string& text) {
        const auto lines = FindGameEngine(*c.world)->logManager->Lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    /// The line under the crosshair that says why the preview is red: shown and its text.
    static engine::ui::WidgetState Hint(TestClient& c) {
        engine::Object* canvas = c.world->Find("RoomCanvas");
        engine::Transform* hint = canvas != nullptr ? canvas->GetTransform().Find("PlacementHint") : nullptr;
        return engine::ui::DescribeWidget(hint != nullptr ? &hint->GetObject() : nullptr);
    }
    /// c's own character.
    static engine::Object& OwnCharacter(TestClient& c) {
        for (net::NetworkView* v : c.ViewsOf("Character")) {
            if (v->IsMine()) {
                return v->GetObject();
            }
        }
        ADD_FAILURE() << "no character of " << c.name;
        return *c.world->Find("ItemsManager");
    }
    /// Where c's own character stands, on c.
    static engine::Vec3 CharacterAt(TestClient& c) {
        for (net::NetworkView* v : c.ViewsOf("Character")) {
            if (v->IsMine()) {
                return v->GetObject().GetTransform().Position();
            }
        }
        ADD_FAILURE() << "no character of " << c.name;
        return {};
    }
    /// A spot ten metres from c's character that touches no green zone.
    static engine::Vec3 FreeSpotNear(TestClient& c) {
        const engine::Vec3 at = CharacterAt(c);
        for (int k = 0; k < 16; ++k) {
            const float a = static_cast<float>(k) * 0.3927f;
            const engine::Vec3 p = at + engine::Vec3{std::cos(a) * 10.0f, 0.5f, std::sin(a) * 10.0f};
            const GreenZone::Box box{p - engine::Vec3(2.0f), p + engine::Vec3(2.0f)};
            bool inside = false;
            for (const auto& z : GetSpawnRegistry(*c.world).greenZone) {
                inside = inside || (z.Get() != nullptr && z->bounds.Intersects(box));
            }
            if (!inside) {
                return p;
            }
        }
        ADD_FAILURE() << "no free spot near " << c.name;
        return at;
    }
    static void UsePreviewAt(TestClient& c, engine::Vec3 at) {
        Manager(c)->m_PlacementHelpers = std::make_unique<FixedPreview>(*c.world, at);
    }
    /// Placed items with that resource, on c.
    static std::vector<net::NetworkView*> Placed(TestClient& c, const ItemData& item) {
        return c.ViewsOf(item.ResourceName());
    }
    static std::size_t PlacedCount(TestClient& c) {
        std::size_t n = 0;
        for (net::NetworkView* v : c.Net().Views()) {
            n += v->IsInstantiated() && v->GetObject().GetComponent<ObjectData>() != nullptr ? 1 : 0;
        }
        return n;
    }
    static net::NetworkView& ManagerView(TestClient& c) {
        return *Manager(c)->GetObject().GetComponent<net::NetworkView>();
    }
    /// A real camera of c's world looking straight down at a point from three metres up.
    static void AimDownAt(TestClient& c, engine::Vec3 point) {
        engine::Object& o = c.world->CreateObject("TestCamera");
        o.GetTransform().SetPositionAndRotation(point + engine::Vec3{0.0f, 3.0f, 0.0f},
                                                engine::math::Euler(90.0f, 0.0f, 0.0f));
        Manager(c)->m_Camera = engine::Ref<engine::Camera>(&o.AddComponent<engine::Camera>());
    }

    TestClient* m_a = nullptr;
    TestClient* m_b = nullptr;
    TestClient* m_c = nullptr;
};

TEST_P(BuildingItems, PlayerPlacesThroughTheMasterAndGetsHisButtonBackOnTheAnswer) {
    Three();
    ItemsManager& b = *Manager(*m_b);
    const ItemData& crate = Item(*m_b, 5, 0);
    const engine::Vec3 spot = FreeSpotNear(*m_b);
    UsePreviewAt(*m_b, spot);
    b.PreviewItem(&crate);
    ASSERT_NE(b.PlacementHelpers()->Preview(), nullptr);
    b.CreateItem();
    EXPECT_FALSE(b.placeButton->Interactable());
    EXPECT_GT(b.placeTimer, 0.0f);
    const std::int32_t bActor = m_b->Net().LocalActorNumber();
    for (TestClient* x : {m_a, m_b, m_c}) {
        SCOPED_TRACE(x->name);
        ASSERT_TRUE(StepUntil([&] { return Placed(*x, crate).size() == 1; }));
        net::NetworkView* v = Placed(*x, crate)[0];
        EXPECT_TRUE(v->IsRoomObject());
        EXPECT_EQ(v->InstantiationData(), (net::ValueArray{std::int32_t{5}, std::int32_t{0}, bActor}));
    }
    ASSERT_TRUE(StepUntil([&] { return b.placeButton->Interactable(); }));
    // Answered well within a second: the spinner never showed. A prop stays selected for the next one.
    EXPECT_FALSE(b.spinner->ActiveSelf());
    EXPECT_EQ(b.selectedItem, &crate);
    EXPECT_NE(b.PlacementHelpers()->Preview(), nullptr);

    // Items of the closing categories end the selection and the inventory after one placement.
    for (int category : {2, 3, 4, 9}) {
        SCOPED_TRACE(category);
        const ItemData* item = Db(*m_b).FindPlaceable(category, 0);
        ASSERT_NE(item, nullptr);
        b.InventoryUI(true);
        // Owned or not, a closing item placed by the master goes at once; here the shop is skipped.
        ItemsManager& a = *Manager(*m_a);
        a.hasMarker = [](std::string_view) { return true; };
        UsePreviewAt(*m_a, FreeSpotNear(*m_a));
        a.InventoryUI(true);
        a.PreviewItem(item);
        ASSERT_EQ(a.selectedItem, item);
        ASSERT_TRUE(a.Try_Place());
        EXPECT_EQ(a.selectedItem, nullptr);
        EXPECT_EQ(a.PlacementHelpers()->Preview(), nullptr);
        EXPECT_FALSE(a.inventoryUI->ActiveSelf());
        // The master never waits.
        EXPECT_TRUE(a.placeButton->Interactable());
        EXPECT_EQ(a.placeTimer, 0.0f);
        ASSERT_TRUE(StepUntil([&] { return Placed(*m_c, *item).size() == 1; }));
        EXPECT_EQ(Placed(*m_c, *item)[0]->InstantiationData(),
                  (net::ValueArray{std::int32_t{category}, std::int32_t{0}, std::int32_t{0}}));
        // The next placement needs a fresh quarter second on the master's pacing only for requests.
        Settle(20);
    }
}

TEST_P(BuildingItems, RefusedPlacementsAreAnsweredAtOnceWithTheirReason) {
    Three();
    ItemsManager& a = *Manager(*m_a);
    ItemsManager& b = *Manager(*m_b);
    const ItemData& crate = Item(*m_b, 5, 0);
    UsePreviewAt(*m_b, FreeSpotNear(*m_b));
    b.PreviewItem(&crate);

    // Without his own right: told at once, nothing is sent.
    FindGameEngine(*m_b->world)->playersRules->InventoryAccess = false;
    b.CreateItem();
    EXPECT_TRUE(ShowsContaining(*m_b, "You were not allowed to create objects"));
    EXPECT_TRUE(b.placeButton->Interactable());
    FindGameEngine(*m_b->world)->playersRules->InventoryAccess = true;

    // Whatever the master refuses, it answers: the button is back well before the spinner would show, and
    // the line says why.
    const engine::Vec3 free = FreeSpotNear(*m_b);
    const engine::Vec3 feet = CharacterAt(*m_b);
    struct Case {
        const char* name;
        engine::Vec3 at;
        std::function<void()> deny;
        std::function<void()> undo;
        const char* told;
    };
    const std::int32_t bob = m_b->Net().LocalActorNumber();
    const Case cases[] = {
        {"the master's record denies him", free,
         [&] {
             Rules denied;
             denied.ID = bob;
             denied.Inventory = false;
             Replace(*m_a, denied);
         },
         [&] {
             Rules allowed;
             allowed.ID = bob;
             Replace(*m_a, allowed);
         },
         "You were not allowed to create objects"},
        {"dead on the master", free, [&] { a.isAlive = [](std::int32_t) { return false; }; },
         [&, alive = a.isAlive] { a.isAlive = alive; }, "the dead can't build"},
        {"at the spawn", feet, [] {}, [] {}, "too close to the spawn"},
        {"far from his character", feet + engine::Vec3{40.0f, 0.0f, 0.0f}, [] {}, [] {}, "too far away"},
        {"at his cap", free, [&] { a.maxObjectsPerPlayer = 0; }, [&] { a.maxObjectsPerPlayer = 150; },
         "you have placed too many objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePreviewAt(*m_b, c.at);
        b.PreviewItem(&crate);
        c.deny();
        const std::size_t told = CountContaining(*m_b, c.told);
        b.CreateItem();
        ASSERT_FALSE(b.placeButton->Interactable());
        EXPECT_TRUE(StepUntil([&] { return b.placeButton->Interactable(); }, 50))
            << "answered within a second";
        EXPECT_FALSE(b.spinner->ActiveSelf());
        EXPECT_EQ(CountContaining(*m_b, c.told), told + 1);
        c.undo();
    }
    Settle(20);
    EXPECT_TRUE(Placed(*m_a, crate).empty());
    EXPECT_TRUE(Placed(*m_b, crate).empty());

    // An answer from anyone but the master, or with a reason no master sends, changes nothing.
    b.placeTimer = 10.0f;
    net::MessageInfo forged;
    forged.senderActor = m_c->Net().LocalActorNumber();
    b.RefusePlacingRPC(static_cast<int>(PlacementRefusal::TooFar), forged);
    EXPECT_GT(b.placeTimer, 5.0f);
    net::MessageInfo master;
    master.senderActor = m_a->Net().LocalActorNumber();
    b.RefusePlacingRPC(LastPlacementRefusal + 1, master);
    b.RefusePlacingRPC(0, master);
    EXPECT_GT(b.placeTimer, 5.0f);
    b.RefusePlacingRPC(static_cast<int>(PlacementRefusal::RoomCap), master);
    EXPECT_EQ(b.placeTimer, 0.0f);
}

TEST_P(BuildingItems, PlacementsInQuickSuccessionWaitForTheMastersPacingInsteadOfBeingRefused) {
    Three();
    ItemsManager& b = *Manager(*m_b);
    const ItemData& crate = Item(*m_b, 5, 0);
    UsePreviewAt(*m_b, FreeSpotNear(*m_b));
    b.PreviewItem(&crate);
    // Each placement as soon as the button is back: three crates, none refused, none waiting fifteen seconds.
    for (std::size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(b.placeButton->Interactable());
        b.CreateItem();
        ASSERT_FALSE(b.placeButton->Interactable());
        EXPECT_TRUE(StepUntil([&] { return Placed(*m_a, crate).size() == n; }, 60));
        EXPECT_TRUE(StepUntil([&] { return b.placeButton->Interactable(); }, 60));
    }
    EXPECT_FALSE(ShowsContaining(*m_b, "Not placed"));
    EXPECT_TRUE(StepUntil([&] { return Placed(*m_c, crate).size() == 3; }));
}

TEST_P(BuildingItems, AChangeOfMasterGivesAWaitingPlayerHisButtonBack) {
    Three();
    ItemsManager& b = *Manager(*m_b);
    UsePreviewAt(*m_b, FreeSpotNear(*m_b));
    b.PreviewItem(&Item(*m_b, 5, 0));
    // A master who never answers: he reads nothing that arrives.
    m_a->Net().SetMessageQueueRunning(false);
    b.CreateItem();
    ASSERT_FALSE(b.placeButton->Interactable());
    Settle(20);
    ASSERT_FALSE(b.placeButton->Interactable());
    ASSERT_TRUE(m_a->Net().LeaveRoom());
    EXPECT_TRUE(
        StepUntil([&] { return m_b->Net().MasterActorNumber() != 1 && b.placeButton->Interactable(); }, 300));
    EXPECT_FALSE(b.spinner->ActiveSelf());
}

TEST_P(BuildingItems, TheMasterLeavingInTheMiddleOfARequestLeavesNoGhostAndTheButtonComesBack) {
    Three();
    ItemsManager& b = *Manager(*m_b);
    const ItemData& crate = Item(*m_b, 5, 0);
    UsePreviewAt(*m_b, FreeSpotNear(*m_b));
    b.PreviewItem(&crate);
    b.CreateItem();  // the request is on its way
    ASSERT_FALSE(b.placeButton->Interactable());
    ASSERT_TRUE(m_a->Net().LeaveRoom());  // and the master goes before it is answered
    ASSERT_TRUE(
        StepUntil([&] { return m_b->Net().MasterActorNumber() != 1 && b.placeButton->Interactable(); }, 120))
        << "not the 15 s timeout: the switch of master gives the button back";
    Settle(60);
    // Served or not, every client that stays sees the same room: the crate on both or on neither.
    EXPECT_EQ(Placed(*m_b, crate).size(), Placed(*m_c, crate).size());
    EXPECT_LE(Placed(*m_b, crate).size(), 1u);
    EXPECT_EQ(PlacedCount(*m_b), PlacedCount(*m_c));
    // The new master places at once.
    ItemsManager& master = *Manager(m_b->Net().IsMasterClient() ? *m_b : *m_c);
    TestClient& mc = m_b->Net().IsMasterClient() ? *m_b : *m_c;
    UsePreviewAt(mc, FreeSpotNear(mc));
    master.PreviewItem(&crate);
    const std::size_t before = Placed(*m_b, crate).size();
    ASSERT_TRUE(master.Try_Place());
    EXPECT_TRUE(StepUntil([&] {
        return Placed(*m_b, crate).size() == before + 1 && Placed(*m_c, crate).size() == before + 1;
    }));
}

TEST_P(BuildingItems, CraftedAndFloodedRequestsLeaveTheMasterUpAndTheRoomWithinItsCaps) {
    Three();
    net::NetworkView& view = ManagerView(*m_b);
    const engine::Vec3 spot = FreeSpotNear(*m_b);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A character, a pair out of range, a skin, a non-finite pose, a far-away pose: all refused.
    view.RPC("CreateItemRPC", net::RpcTargets::MasterClient, std::string("Character"), 0, 0, spot,
             engine::math::Identity);
    Settle(20);
    view.RPC("CreateItemRPC", net::RpcTargets::MasterClient, std::string("Props/Crate"), 99, 0, spot,
             engine::math::Identity);
    Settle(20);
    view.RPC("CreateItemRPC", net::RpcTargets::MasterClient, std::string("Props/Crate"), 5, -1, spot,
             engine::math::Identity);
    Settle(20);
    view.RPC("CreateItemRPC", net::RpcTargets::MasterClient, std::string("Skins/Ranger"), 0, 0, spot,
             engine::math::Identity);
    Settle(20);
    view.RPC("CreateItemRPC", net::RpcTargets::MasterClient, std::string("Props/Crate"), 5, 0,
             engine::Vec3{nan, 0.0f, 0.0f}, engine::math::Identity);
    Settle(20);
    view.RPC("CreateItemRPC", net::RpcTargets::MasterClient, std::string("Props/Crate"), 5, 0,
             spot + engine::Vec3{300.0f, 0.0f, 0.0f}, engine::math::Identity);
    Settle(20);
    EXPECT_EQ(PlacedCount(*m_a), 0u);
    EXPECT_EQ(m_a->ViewsOf("Character").size(), 3u);

    // A thousand requests in one second: the server's rate and the master's pacing let a few through.
    for (int k = 0; k < 1000; ++k) {
        view.RPC("CreateItemRPC", net::RpcTargets::MasterClient, std::string("Props/Crate"), 5, 0, spot,
                 engine::math::Identity);
        if (k % 17 == 0) {
            Step();
        }
    }
    Settle(60);
    EXPECT_TRUE(m_a->Net().InRoom());
    EXPECT_TRUE(m_a->Net().IsMasterClient());
    const std::size_t placed = PlacedCount(*m_a);
    EXPECT_GE(placed, 1u);
    // About a second and a half of stepping at four a second, at most.
    EXPECT_LE(placed, 12u);
    EXPECT_EQ(m_a->ViewsOf("Character").size(), 3u);
}

TEST_P(BuildingItems, TheMasterStopsAPlayerAtHisCapAndTheRoomAtItsCap) {
    Three();
    ItemsManager& a = *Manager(*m_a);
    a.maxObjectsPerPlayer = 3;
    a.maxObjectsPerRoom = 5;
    const ItemData& cube = Item(*m_a, 8, 0);
    // Requests a third of a second apart, so the pacing lets each through to the caps.
    const auto ask = [&](TestClient& c, int times) {
        const engine::Vec3 spot = FreeSpotNear(c);
        for (int k = 0; k < times; ++k) {
            ManagerView(c).RPC("CreateItemRPC", net::RpcTargets::MasterClient, cube.ResourceName(), 8, 0,
                               spot + engine::Vec3{0.0f, static_cast<float>(k), 0.0f},
                               engine::math::Identity);
            for (int f = 0; f < 20; ++f) {
                Step();
            }
        }
        Settle(30);
    };
    ask(*m_b, 5);
    EXPECT_EQ(Placed(*m_a, cube).size(), 3u);
    ask(*m_c, 5);
    EXPECT_EQ(Placed(*m_a, cube).size(), 5u);
    EXPECT_EQ(Placed(*m_b, cube).size(), 5u);
    EXPECT_TRUE(m_a->Net().InRoom());
}

TEST_P(BuildingItems, RemovalDirectByRequestRefusedAndInPrivateMode) {
    Three();
    ItemsManager& a = *Manager(*m_a);
    ItemsManager& b = *Manager(*m_b);
    const ItemData& crate = Item(*m_a, 5, 0);
    const engine::Vec3 spot = FreeSpotNear(*m_a);
    engine::Object* first =
        m_a->Net().InstantiateRoomObject(crate.ResourceName(), spot, engine::math::Identity, 0,
                                         {std::int32_t{5}, std::int32_t{0}, std::int32_t{0}});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(
        StepUntil([&] { return Placed(*m_b, crate).size() == 1 && Placed(*m_c, crate).size() == 1; }));
    // Let it land, then aim at it from above.
    Settle(90);
    const engine::Vec3 landed = Placed(*m_b, crate)[0]->GetObject().GetTransform().Position();

    // B without the destroy right is told, and nothing is sent.
    FindGameEngine(*m_b->world)->playersRules->DestroyAccess = false;
    b.RemoveItem();
    EXPECT_TRUE(ShowsContaining(*m_b, "You were not allowed to destroy this object"));
    FindGameEngine(*m_b->world)->playersRules->DestroyAccess = true;

    // B aims and asks the master, who removes the room object for everyone.
    AimDownAt(*m_b, landed);
    b.SetRemoveMode(true);
    Step();
    ASSERT_NE(b.ItemToRemove(), nullptr);
    EXPECT_TRUE(b.removeCrosshairHL->ActiveSelf());
    EXPECT_FALSE(b.removeCrosshair->ActiveSelf());
    b.RemoveItem();
    ASSERT_TRUE(StepUntil([&] {
        return Placed(*m_a, crate).empty() && Placed(*m_b, crate).empty() && Placed(*m_c, crate).empty();
    }));
    Step();
    EXPECT_EQ(b.ItemToRemove(), nullptr);
    EXPECT_TRUE(b.removeCrosshair->ActiveSelf());

    // The master removes one directly.
    engine::Object* second =
        m_a->Net().InstantiateRoomObject(crate.ResourceName(), spot, engine::math::Identity, 0,
                                         {std::int32_t{5}, std::int32_t{0}, std::int32_t{0}});
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(StepUntil([&] { return Placed(*m_c, crate).size() == 1; }));
    Settle(90);
    AimDownAt(*m_a, second->GetTransform().Position());
    a.SetRemoveMode(true);
    Step();
    ASSERT_NE(a.ItemToRemove(), nullptr);
    a.RemoveItem();
    EXPECT_TRUE(StepUntil([&] { return Placed(*m_b, crate).empty() && Placed(*m_c, crate).empty(); }));

    // A master who denies B's removals ignores his requests.
    engine::Object* third =
        m_a->Net().InstantiateRoomObject(crate.ResourceName(), spot, engine::math::Identity, 0,
                                         {std::int32_t{5}, std::int32_t{0}, std::int32_t{0}});
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(StepUntil([&] { return Placed(*m_b, crate).size() == 1; }));
    Rules denied;
    denied.ID = m_b->Net().LocalActorNumber();
    denied.Destroy = false;
    Replace(*m_a, denied);
    ManagerView(*m_b).RPC("RemoveItemRPC", net::RpcTargets::MasterClient,
                          static_cast<int>(Placed(*m_b, crate)[0]->ViewId()));
    Settle(30);
    EXPECT_EQ(Placed(*m_a, crate).size(), 1u);

    // Private building mode: C's own crate is his; B aiming at it is told whose it is.
    net::TextTable priv;
    priv.Set(RoomProperty::Priv, net::Value(true));
    ASSERT_TRUE(m_a->Net().SetCustomProperties(priv));
    ASSERT_TRUE(StepUntil([&] { return b.privMode && Manager(*m_c)->privMode && a.privMode; }));
    const engine::Vec3 cSpot = FreeSpotNear(*m_c);
    UsePreviewAt(*m_c, cSpot);
    Manager(*m_c)->PreviewItem(&crate);
    ASSERT_TRUE(Manager(*m_c)->Try_Place());
    EXPECT_TRUE(Manager(*m_c)->placeButton->Interactable());  // no waiting in private mode
    ASSERT_TRUE(StepUntil([&] { return Placed(*m_b, crate).size() == 2; }));
    Settle(90);
    net::NetworkView* carols = nullptr;
    for (net::NetworkView* v : Placed(*m_b, crate)) {
        if (v->OwnerActorNr() == m_c->Net().LocalActorNumber()) {
            carols = v;
        }
    }
    ASSERT_NE(carols, nullptr);
    AimDownAt(*m_b, carols->GetObject().GetTransform().Position());
    Step();
    ASSERT_EQ(b.ItemToRemove(), &carols->GetObject());
    b.RemoveItem();
    EXPECT_TRUE(ShowsContaining(*m_b, "You can't destroy this object (owner: Nick-carol)"));
    Settle(30);
    EXPECT_EQ(Placed(*m_c, crate).size(), 2u);
    // In private mode a removal request is ignored even by the owner.
    ASSERT_NE(carols->Owner(), nullptr);
    ManagerView(*m_b).RPC("RemoveItemRPC", *carols->Owner(), static_cast<int>(carols->ViewId()));
    Settle(30);
    EXPECT_EQ(Placed(*m_c, crate).size(), 2u);
}

TEST_P(BuildingItems, TheSnappingPreviewIsRedInAGreenZoneAndPlacesOutsideIt) {
    Three();
    ItemsManager& b = *Manager(*m_b);
    ASSERT_NE(dynamic_cast<SnappingPreview*>(b.PlacementHelpers()), nullptr);
    const ItemData& floor = Item(*m_b, 1, 0);
    engine::Object& cam = m_b->world->CreateObject("TestCamera");
    auto& camera = cam.AddComponent<engine::Camera>();
    b.PlacementHelpers()->Initialize(&camera);
    const auto aimAt = [&](engine::Vec3 ground) {
        cam.GetTransform().SetPositionAndRotation(ground + engine::Vec3{0.0f, 6.0f, -6.0f},
                                                  engine::math::Euler(45.0f, 0.0f, 0.0f));
        Step();
        Step();
    };
    b.PreviewItem(&floor);
    ASSERT_NE(b.PlacementHelpers()->Preview(), nullptr);

    // At his own feet he stands in the spawn's green zone: red, the line says why, and the place button does
    // nothing.
    aimAt(CharacterAt(*m_b));
    EXPECT_FALSE(b.CanPlace());
    EXPECT_TRUE(Hint(*m_b).shown);
    EXPECT_EQ(Hint(*m_b).text, "Too close to the spawn");
    b.CreateItem();
    EXPECT_TRUE(b.placeButton->Interactable());
    Settle(20);
    EXPECT_TRUE(Placed(*m_a, floor).empty());

    // Twenty metres from his character the master would refuse it: red before he asks.
    const engine::Vec3 out = FreeSpotNear(*m_b) - engine::Vec3{0.0f, 0.5f, 0.0f};
    aimAt(CharacterAt(*m_b) + (out - CharacterAt(*m_b)) * 2.0f);
    EXPECT_FALSE(b.CanPlace());
    EXPECT_EQ(Hint(*m_b).text, "Too far away");

    // A roof needs a piece to sit on.
    b.hasMarker = [](std::string_view) { return true; };
    b.PreviewItem(&Item(*m_b, 1, 5));
    aimAt(out);
    EXPECT_FALSE(b.CanPlace());
    EXPECT_EQ(Hint(*m_b).text, "No support: aim at a piece it fits onto");
    b.PreviewItem(&floor);

    // Ten metres out: green, no line, and the master builds it for him.
    aimAt(out);
    ASSERT_TRUE(b.CanPlace());
    EXPECT_FALSE(Hint(*m_b).shown);
    b.CreateItem();
    EXPECT_FALSE(b.placeButton->Interactable());
    ASSERT_TRUE(StepUntil([&] { return Placed(*m_c, floor).size() == 1; }));
    EXPECT_EQ(Placed(*m_c, floor)[0]->InstantiationData(),
              (net::ValueArray{std::int32_t{1}, std::int32_t{0}, m_b->Net().LocalActorNumber()}));
    EXPECT_TRUE(StepUntil([&] { return b.placeButton->Interactable(); }));
}

TEST_P(BuildingItems, TheRemoveRayPassesSocketsAndTakesOnlyPlacedItems) {
    Three();
    ItemsManager& a = *Manager(*m_a);
    const ItemData& floor = Item(*m_a, 1, 0);
    ASSERT_FALSE(floor.m_Piece.m_PieceSockets.empty());
    const engine::Vec3 spot = FreeSpotNear(*m_a);
    engine::Object* piece =
        m_a->Net().InstantiateRoomObject(floor.ResourceName(), spot, engine::math::Identity, 0,
                                         {std::int32_t{1}, std::int32_t{0}, std::int32_t{0}});
    ASSERT_NE(piece, nullptr);
    Settle(10);
    // Every layer, so only the treatment of triggers keeps the socket spheres out of the way.
    a.m_RemoveMask = engine::AllLayers;
    a.SetRemoveMode(true);
    const SocketData& socket = floor.m_Piece.m_PieceSockets[0];
    const engine::Vec3 socketAt = spot + socket.m_LocalPosition;
    AimDownAt(*m_a, {socketAt.x, spot.y, socketAt.z});
    Step();
    EXPECT_EQ(a.ItemToRemove(), piece);

    // A solid thing that is no placed item is no target.
    engine::Object& block = m_a->world->CreateObject("Block");
    const engine::Vec3 blockAt = spot + engine::Vec3{0.0f, 0.0f, 30.0f};
    block.GetTransform().SetPosition(blockAt);
    block.AddComponent<engine::BoxCollider>();
    AimDownAt(*m_a, blockAt);
    Step();
    EXPECT_EQ(a.ItemToRemove(), nullptr);
    EXPECT_TRUE(a.removeCrosshair->ActiveSelf());
    EXPECT_FALSE(a.removeCrosshairHL->ActiveSelf());
}

TEST_P(BuildingItems, TheRemoveRayLooksPastTheOwnCharacterAndItsCrosshairGoesWithTheMode) {
    Three();
    ItemsManager& b = *Manager(*m_b);
    const ItemData& crate = Item(*m_a, 5, 0);
    engine::Object& me = OwnCharacter(*m_b);
    const engine::Vec3 feet = me.GetTransform().Position();
    const engine::Vec3 ahead = feet + me.GetTransform().Forward() * 3.0f;
    ASSERT_NE(m_a->Net().InstantiateRoomObject(crate.ResourceName(), ahead, engine::math::Identity, 0,
                                               {std::int32_t{5}, std::int32_t{0}, std::int32_t{0}}),
              nullptr);
    ASSERT_TRUE(StepUntil([&] { return Placed(*m_b, crate).size() == 1; }));
    Settle(90);
    engine::Object& target = Placed(*m_b, crate)[0]->GetObject();
    // B's camera behind his own character, looking through its body at the crate.
    const engine::Vec3 aim = target.GetTransform().Position() + engine::Vec3{0.0f, 0.4f, 0.0f};
    const engine::Vec3 from = feet + (feet - ahead) * 0.7f + engine::Vec3{0.0f, 0.9f, 0.0f};
    engine::Object& o = m_b->world->CreateObject("TestCamera");
    o.GetTransform().SetPositionAndRotation(from, engine::math::LookRotation(glm::normalize(aim - from)));
    b.m_Camera = engine::Ref<engine::Camera>(&o.AddComponent<engine::Camera>());
    const auto body =
        engine::GetPhysics(*m_b->world)
            .Raycast(from, glm::normalize(aim - from), glm::distance(from, aim),
                     engine::QueryFilter{1u << CharacterLayer, engine::QueryTriggerInteraction::Ignore,
                                         nullptr, nullptr});
    ASSERT_TRUE(body.has_value()) << "the line passes through the character";

    b.SetRemoveMode(true);
    Step();
    EXPECT_EQ(b.ItemToRemove(), &target);
    EXPECT_TRUE(b.removeCrosshairHL->ActiveSelf());
    // Done: neither crosshair stays on the screen.
    b.SetRemoveMode(false);
    Step();
    EXPECT_FALSE(b.removeCrosshairHL->ActiveSelf());
    EXPECT_FALSE(b.removeCrosshair->ActiveSelf());
    b.SetRemoveMode(true);
    o.GetTransform().SetRotation(engine::math::LookRotation(engine::math::Up));  // at the sky
    Step();
    EXPECT_TRUE(b.removeCrosshair->ActiveSelf());
    b.SetRemoveMode(false);
    Step();
    EXPECT_FALSE(b.removeCrosshair->ActiveSelf());
    EXPECT_FALSE(b.removeCrosshairHL->ActiveSelf());
}

TEST_P(BuildingItems, ThePreviewIsNeverHiddenBehindTheOwnCharacter) {
    Three();
    ItemsManager& a = *Manager(*m_a);
    engine::Object& me = OwnCharacter(*m_a);
    SceneCamera* rig = m_a->world->FindObjectOfType<SceneCamera>();
    ASSERT_NE(rig, nullptr);
    ASSERT_EQ(a.m_Camera.Get(), rig->cam->GetComponent<engine::Camera>()) << "the room's own camera aims";
    const float yaw = me.GetTransform().EulerAngles().y;
    a.PreviewItem(&Item(*m_a, 1, 0));
    for (const float pitch : {20.0f, 35.0f, 50.0f}) {
        SCOPED_TRACE(pitch);
        rig->SetRotation(engine::math::Euler(pitch, yaw, 0.0f));
        for (int f = 0; f < 5; ++f) {
            Step();
        }
        ASSERT_NE(a.PlacementHelpers()->Preview(), nullptr);
        const engine::Vec3 eye = a.m_Camera->GetTransform().Position();
        const engine::Vec3 at = a.PlacementHelpers()->Preview()->GetTransform().Position();
        const auto body =
            engine::GetPhysics(*m_a->world)
                .Raycast(eye, glm::normalize(at - eye), glm::distance(eye, at),
                         engine::QueryFilter{(1u << CharacterLayer) | (1u << HitboxLayer),
                                             engine::QueryTriggerInteraction::Ignore, nullptr, nullptr});
        EXPECT_FALSE(body.has_value()) << "the character stands between the camera and the preview";
    }
    // Done placing, the camera goes back behind the head.
    a.ClearPreview();
    Step();
    EXPECT_EQ(rig->camPivot->GetTransform().LocalPosition(), engine::Vec3(0.0f));
}

TEST_P(BuildingItems, KeysTurnAndPlaceThePreviewButNotWhileTyping) {
    Three();
    ItemsManager& a = *Manager(*m_a);
    const ItemData& crate = Item(*m_a, 5, 0);
    engine::Object& cam = m_a->world->CreateObject("TestCamera");
    auto& camera = cam.AddComponent<engine::Camera>();
    a.m_Camera = engine::Ref<engine::Camera>(&camera);
    a.PlacementHelpers()->Initialize(&camera);
    const engine::Vec3 ground = FreeSpotNear(*m_a) - engine::Vec3{0.0f, 0.5f, 0.0f};
    // Each placement on ground of its own, clear of the crates before it.
    int spot = 0;
    engine::Vec3 outward = ground - CharacterAt(*m_a);
    outward.y = 0.0f;
    // Sideways, both ways in turn, so every spot stays within the player's reach.
    const engine::Vec3 side = glm::normalize(glm::cross(outward, engine::math::Up));
    const auto aimAtFreshGround = [&] {
        const int k = spot++;
        const float along = 2.5f * static_cast<float>((k + 1) / 2) * (k % 2 == 0 ? 1.0f : -1.0f);
        const engine::Vec3 at = ground + side * along;
        cam.GetTransform().SetPositionAndRotation(at + engine::Vec3{0.0f, 6.0f, -6.0f},
                                                  engine::math::Euler(45.0f, 0.0f, 0.0f));
        Step();
        Step();
        ASSERT_TRUE(a.CanPlace()) << "blocked: " << static_cast<int>(a.PlacementHelpers()->Block());
    };
    a.PreviewItem(&crate);
    aimAtFreshGround();
    engine::Input& input = engine::GetInput(*m_a->world);
    const auto yaw = [&] { return a.PlacementHelpers()->Preview()->GetTransform().EulerAngles().y; };
    const auto press = [&](engine::Key key) {
        input.TapKey(key);
        Step();
        Step();
    };
    const float straight = yaw();
    press(engine::Key::R);
    EXPECT_NEAR(engine::math::DeltaAngle(straight, yaw()), ItemsManager::RotateStep, 0.1f);
    press(engine::Key::T);
    press(engine::Key::T);
    EXPECT_NEAR(engine::math::DeltaAngle(straight, yaw()), -ItemsManager::RotateStep, 0.1f);

    press(engine::Key::Return);
    EXPECT_TRUE(StepUntil([&] { return Placed(*m_b, crate).size() == 1; }));
    // A click on the world places; a press that drags (a look) does not.
    const engine::Screen& screen = m_a->world->ClassState<engine::Screen>();
    const engine::Vec2 world{static_cast<float>(screen.width) * 0.75f,
                             static_cast<float>(screen.height) * 0.3f};
    ASSERT_EQ(engine::ui::GetUi(*m_a->world).Raycast(world).object == nullptr ||
                  engine::ui::GetUi(*m_a->world).Raycast(world).object->Name() == "Look",
              true);
    const auto mouse = [&](engine::Vec2 at, bool down) {
        input.FeedMouseMove(at);
        input.FeedMouseButton(0, down, at);
        Step();
    };
    aimAtFreshGround();
    mouse(world, true);
    mouse(world, false);
    EXPECT_TRUE(StepUntil([&] { return Placed(*m_b, crate).size() == 2; }));
    aimAtFreshGround();
    mouse(world, true);
    mouse(world + engine::Vec2{60.0f, 0.0f}, true);
    mouse(world, false);
    Settle(30);
    EXPECT_EQ(Placed(*m_b, crate).size(), 2u);
    // A press on a widget (the place button itself) is the widget's: one crate, not two.
    aimAtFreshGround();
    ASSERT_TRUE(engine::ui::ClickPath(*m_a->world, "RoomCanvas/PlacementUI/PlaceButton"));
    EXPECT_TRUE(StepUntil([&] { return Placed(*m_b, crate).size() == 3; }));
    Settle(30);
    EXPECT_EQ(Placed(*m_b, crate).size(), 3u);

    // While the chat line has the keys, they write; they neither turn nor place.
    engine::ui::InputField* chat = FindGameEngine(*m_a->world)->chatInput.Get();
    ASSERT_NE(chat, nullptr);
    aimAtFreshGround();
    engine::ui::GetUi(*m_a->world).SetFocus(chat);
    Step();
    const float before = yaw();
    press(engine::Key::R);
    press(engine::Key::Return);
    Settle(30);
    EXPECT_NEAR(engine::math::DeltaAngle(before, yaw()), 0.0f, 0.1f);
    EXPECT_EQ(Placed(*m_b, crate).size(), 3u);
}

TEST_P(BuildingItems, ACraftedRemovalAtACharacterChangesNothing) {
    Three();
    for (net::NetworkView* v : m_b->ViewsOf("Character")) {
        ManagerView(*m_b).RPC("RemoveItemRPC", net::RpcTargets::MasterClient, static_cast<int>(v->ViewId()));
        // And to the character's own player, who controls it.
        if (const net::RoomPlayer* owner = v->Owner()) {
            ManagerView(*m_b).RPC("RemoveItemRPC", *owner, static_cast<int>(v->ViewId()));
        }
    }
    ManagerView(*m_b).RPC("RemoveItemRPC", net::RpcTargets::MasterClient,
                          static_cast<int>(ItemsManager::ViewId));
    Settle(40);
    for (TestClient* x : {m_a, m_b, m_c}) {
        EXPECT_EQ(x->ViewsOf("Character").size(), 3u) << x->name;
    }
    EXPECT_NE(Manager(*m_a), nullptr);
}

TEST_P(BuildingItems, ActivatePlacingCountsOnlyFromTheMaster) {
    Three();
    ItemsManager& b = *Manager(*m_b);
    b.placeTimer = 10.0f;
    // C is no master: the server refuses his call, and B would ignore it if it came.
    const net::RoomPlayer* bob = m_c->Net().FindPlayer(m_b->Net().LocalActorNumber());
    ASSERT_NE(bob, nullptr);
    ManagerView(*m_c).RPC("ActivatePlacingRPC", *bob);
    Settle(20);
    EXPECT_GT(b.placeTimer, 5.0f);
    net::MessageInfo forged;
    forged.senderActor = m_c->Net().LocalActorNumber();
    b.ActivatePlacingRPC(forged);
    EXPECT_GT(b.placeTimer, 5.0f);
    const net::RoomPlayer* bobOnA = m_a->Net().FindPlayer(m_b->Net().LocalActorNumber());
    ASSERT_NE(bobOnA, nullptr);
    ManagerView(*m_a).RPC("ActivatePlacingRPC", *bobOnA);
    EXPECT_TRUE(StepUntil([&] { return b.placeTimer <= 0.0f; }));
}

TEST_P(BuildingItems, PropReplicasJumpBeyondThreeMetresAndGlideBelowWhileTheControllerRunsFree) {
    if (GetParam() == TransportKind::Enet) {
        // Frame-by-frame checks of the replica need the stepped clock; on a loaded machine a real socket
        // delivers the one state a short move produces too late to look at. The prop stream itself crosses
        // ENet in the two-hundred-props case.
        GTEST_SKIP() << "needs the stepped clock";
    }
    Three();
    const ItemData& crate = Item(*m_a, 5, 0);
    engine::Object* prop =
        m_a->Net().InstantiateRoomObject(crate.ResourceName(), FreeSpotNear(*m_a), engine::math::Identity, 0,
                                         {std::int32_t{5}, std::int32_t{0}, std::int32_t{0}});
    ASSERT_NE(prop, nullptr);
    ASSERT_TRUE(StepUntil([&] { return Placed(*m_b, crate).size() == 1; }));
    Settle(120);  // landed and asleep on both sides
    engine::Rigidbody& mine = *prop->GetComponent<engine::Rigidbody>();
    engine::Object& replica = Placed(*m_b, crate)[0]->GetObject();
    NetworkProp& replicaProp = *replica.GetComponent<NetworkProp>();
    engine::Rigidbody& theirs = *replica.GetComponent<engine::Rigidbody>();
    const auto moveBy = [&](engine::Vec3 by) {
        const engine::Vec3 target = mine.Position() + by;
        mine.MovePosition(target);
        mine.SetVelocity(engine::Vec3(0.0f));
        mine.WakeUp();
        EXPECT_TRUE(StepUntil([&] { return glm::distance(replicaProp.syncPosition, target) < 0.3f; }));
        return target;
    };

    const engine::Vec3 start = mine.Position();
    const engine::Vec3 far = moveBy({5.0f, 0.0f, 0.0f});
    Step();
    Step();
    EXPECT_LT(glm::distance(theirs.Position(), replicaProp.syncPosition), 0.1f) << "a 5 m move is a jump";
    // The controller's copy is never pulled back toward its own creation pose (it only settles).
    EXPECT_LT(glm::distance(mine.Position(), far), 0.5f);
    EXPECT_GT(glm::distance(mine.Position(), start), 4.5f);
    Settle(60);

    moveBy({1.0f, 0.0f, 0.0f});
    const float before = glm::distance(theirs.Position(), replicaProp.syncPosition);
    Step();
    Step();
    const float after = glm::distance(theirs.Position(), replicaProp.syncPosition);
    EXPECT_GT(after, 0.3f) << "a 1 m move glides";
    EXPECT_LT(after, before) << "and has started to";
    EXPECT_TRUE(
        StepUntil([&] { return glm::distance(theirs.Position(), replicaProp.syncPosition) < 0.05f; }, 120));
}

TEST_P(BuildingItems, AMasterWithTwoHundredMovingPropsStaysConnected) {
    Three();
    const ItemData& cube = Item(*m_a, 8, 0);
    const engine::Vec3 base = FreeSpotNear(*m_a) + engine::Vec3{0.0f, 2.0f, 0.0f};
    std::vector<engine::Object*> props;
    for (int k = 0; k < 200; ++k) {
        const engine::Vec3 at =
            base + engine::Vec3{static_cast<float>(k % 10) * 1.5f, static_cast<float>(k / 100) * 2.0f,
                                static_cast<float>((k / 10) % 10) * 1.5f};
        props.push_back(
            m_a->Net().InstantiateRoomObject(cube.ResourceName(), at, engine::math::Identity, 0,
                                             {std::int32_t{8}, std::int32_t{0}, std::int32_t{0}}));
        ASSERT_NE(props.back(), nullptr);
    }
    ASSERT_TRUE(StepUntil([&] { return Placed(*m_b, cube).size() == 200; }, 3000));
    int frame = 0;
    const auto keepMoving = [&] {
        if (frame++ % 30 == 0) {
            for (engine::Object* p : props) {
                p->GetComponent<engine::Rigidbody>()->SetVelocity({0.0f, 4.0f, 1.0f});
            }
        }
    };
    // Keep them moving for two seconds.
    for (int f = 0; f < 120; ++f) {
        keepMoving();
        Step();
    }
    EXPECT_TRUE(m_a->Net().InRoom());
    EXPECT_TRUE(m_a->Net().IsMasterClient());
    EXPECT_TRUE(m_b->Net().InRoom());
    const auto heard = [&] {
        std::size_t n = 0;
        for (net::NetworkView* v : Placed(*m_b, cube)) {
            n += v->GetObject().GetComponent<NetworkProp>()->updateTime > 0.0 ? 1 : 0;
        }
        return n;
    };
    // Views take turns within the stream's byte budget, so every moving prop is heard within a few seconds (a
    // prop at rest sends nothing, so they keep moving while we wait).
    // The server's stream budget runs on real time: over a real socket the stepped frames are given some.
    const bool realSocket = GetParam() == TransportKind::Enet;
    EXPECT_TRUE(StepUntil(
        [&] {
            keepMoving();
            if (realSocket) {
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            return heard() == 200u;
        },
        realSocket ? 2000 : 600))
        << heard() << " of 200 heard";
    EXPECT_TRUE(m_a->Net().InRoom());
}

INSTANTIATE_TEST_SUITE_P(Transports, BuildingItems,
                         ::testing::Values(TransportKind::Memory, TransportKind::Enet),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
