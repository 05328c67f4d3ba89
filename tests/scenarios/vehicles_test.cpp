// vehicles_test.cpp -- client worlds on a map with the room server: the refereed driver and passenger
// seats, late joiners, forged occupancy calls, removal under the driver, the exit sides and replicas that
// follow the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "game/character/health_manager.h"
#include "game/character/scene_camera.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/room/player_manager.h"
#include "game/vehicles/vehicle_controller.h"
#include "game/vehicles/vehicle_handlers.h"
#include "game/vehicles/vehicle_manager.h"
#include "kits/carphysics/car_controller.h"
#include "kits/vehicles/airplane_controller.h"
#include "kits/vehicles/helicopter_controller.h"
#include "net/client/network_view.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using net::testing::TestClient;
using net::testing::TransportKind;

constexpr const char* CarResource = "Vehicles/Car";

class Vehicles : public net::testing::GameWorlds {
protected:
    TestClient& Enter(const std::string& name) {
        TestClient& c = AddInLobby(name);
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);
        return c;
    }
    void Arrive(TestClient& c, bool create) {
        if (create) {
            const std::size_t before = c.Rec().Count("JoinedRoom");
            net::RoomOptions options = net::testing::GameRoomOptions();
            options.properties.Set("MI", m_map);
            ASSERT_TRUE(c.Net().CreateRoom("Garage", options));
            ASSERT_TRUE(StepUntil([&] { return c.Rec().Count("JoinedRoom") > before; }));
        } else {
            JoinRoom(c, "Garage");
        }
        ASSERT_TRUE(StepUntil([&] { return Character(c) != nullptr; }));
    }
    /// Players in one room, each seeing every character; the first is the master.
    void Players(std::initializer_list<const char*> names) {
        bool first = true;
        for (const char* n : names) {
            TestClient& c = Enter(n);
            m_players.push_back(&c);
            Arrive(c, first);
            first = false;
        }
        ASSERT_TRUE(StepUntil([&] {
            for (TestClient* x : m_players) {
                if (x->ViewsOf("Character").size() != m_players.size()) {
                    return false;
                }
            }
            return true;
        }));
        Settle();
    }
    /// The master places a vehicle a few metres beside his character, standing on the ground.
    void Place(TestClient& master, const char* resource, engine::Vec3 offset = {6.0f, 0.0f, 0.0f}) {
        engine::Object* hero = Character(master);
        ASSERT_NE(hero, nullptr);
        const engine::Vec3 at = hero->GetTransform().Position() + offset;
        ASSERT_NE(master.Net().InstantiateRoomObject(resource, at, engine::math::Identity), nullptr);
        ASSERT_TRUE(StepUntil([&] {
            for (TestClient* x : m_players) {
                if (x->ViewsOf(resource).size() != 1) {
                    return false;
                }
            }
            return true;
        }));
        Settle(60);  // the body settles on its wheels
    }
    void PlaceCar(TestClient& master) { Place(master, CarResource); }
    static engine::Object* Character(TestClient& c) { return c.world->FindWithTag("Player"); }
    static VehicleManager& Car(TestClient& c, const char* resource = CarResource) {
        return *c.ViewsOf(resource).at(0)->GetObject().GetComponent<VehicleManager>();
    }
    static VehicleHandlers& Handlers(TestClient& c) { return *c.world->FindObjectOfType<VehicleHandlers>(); }
    static GameEngine& Engine(TestClient& c) { return *FindGameEngine(*c.world); }
    static std::int32_t Actor(TestClient& c) { return c.Net().LocalActorNumber(); }
    /// The player stands at the car: what its enter trigger does.
    static void StandAt(TestClient& c, const char* resource = CarResource) {
        Handlers(c).SetEnterVehicle(&Car(c, resource));
    }
    static void Press(TestClient& c, const char* button) {
        engine::Object* o = c.world->FindByPath(std::string("RoomCanvas/EnterButtons/") + button);
        ASSERT_NE(o, nullptr) << button;
        ASSERT_TRUE(o->ActiveInHierarchy()) << button;
        o->GetComponent<engine::ui::Button>()->Click();
    }
    void Drive(TestClient& c, const char* resource = CarResource) {
        StandAt(c, resource);
        Press(c, "Enter");
        ASSERT_TRUE(StepUntil([&] { return Car(c, resource).LocalInVehicle && Character(c) == nullptr; }));
        ASSERT_TRUE(StepUntil([&] {
            for (TestClient* x : m_players) {
                if (x != &c && x->Net().InRoom() &&
                    !(Car(*x, resource).RemoteInVehicle && Car(*x, resource).driverID == Actor(c))) {
                    return false;
                }
            }
            return true;
        }));
    }
    static bool OnFootShown(TestClient& c) {
        bool shown = true;
        for (const char* path : {"RoomCanvas/WeaponUI", "RoomCanvas/InteractUI"}) {
            const engine::Object* o = c.world->FindByPath(path);
            shown = shown && o != nullptr && o->ActiveInHierarchy();
        }
        return shown;
    }
    std::vector<TestClient*> m_players;
    /// The scene index of the master's map (3: City Block).
    std::int32_t m_map = 2;
};

TEST_P(Vehicles, TwoPlayersPressingTheDriverButtonInOneFrameGiveExactlyOneDriver) {
    Players({"alice", "bob", "carol"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    TestClient& c = *m_players[2];
    std::vector<std::shared_ptr<engine::LogCapture>> caps;
    for (TestClient* x : m_players) {
        caps.push_back(x->world->GetLog().Capture());
    }
    PlaceCar(a);
    StandAt(b);
    StandAt(c);
    Press(b, "Enter");
    Press(c, "Enter");
    ASSERT_TRUE(StepUntil([&] { return Car(b).LocalInVehicle || Car(c).LocalInVehicle; })) << [&] {
        std::string out;
        for (auto& cap : caps) {
            for (const auto& l : cap->Lines()) {
                out += l.text + "\n";
            }
        }
        return out;
    }();
    Settle(240);  // past the claim timeout: the loser's claim has ended
    const bool bDrives = Car(b).LocalInVehicle;
    TestClient& driver = bDrives ? b : c;
    TestClient& loser = bDrives ? c : b;
    EXPECT_FALSE(Car(loser).LocalInVehicle);
    EXPECT_FALSE(Car(loser).DriverClaimPending());
    EXPECT_EQ(Character(driver), nullptr);
    ASSERT_NE(Character(loser), nullptr);
    EXPECT_NE(Engine(loser).player.Get(), nullptr);
    for (TestClient* x : {&a, &b, &c}) {
        SCOPED_TRACE(x->name);
        EXPECT_EQ(x->ViewsOf(CarResource)[0]->OwnerActorNr(), Actor(driver));
        // Two characters left: the driver's went when he sat down.
        EXPECT_EQ(x->ViewsOf("Character").size(), 2u);
        if (x != &driver) {
            EXPECT_TRUE(Car(*x).RemoteInVehicle);
            EXPECT_EQ(Car(*x).driverID, Actor(driver));
        }
    }
    // The loser standing at a driven car is offered only the passenger seat.
    StandAt(loser);
    EXPECT_FALSE(loser.world->FindByPath("RoomCanvas/EnterButtons/Enter")->ActiveSelf());
    EXPECT_TRUE(loser.world->FindByPath("RoomCanvas/EnterButtons/Passenger")->ActiveSelf());
}

TEST_P(Vehicles, PassengerTakesTheFirstFreeSeatAndALateJoinerSeesWhoSitsWhere) {
    Players({"alice", "bob", "carol"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    TestClient& c = *m_players[2];
    PlaceCar(a);
    Drive(b);
    StandAt(c);
    Press(c, "Passenger");
    ASSERT_TRUE(StepUntil([&] { return Car(c).LocalPassenger && Character(c) == nullptr; }));
    EXPECT_EQ(Car(c).LocalPassengerSeat, 0);
    EXPECT_TRUE(Engine(c).passengerUI->ActiveSelf());
    for (TestClient* x : {&a, &b}) {
        SCOPED_TRACE(x->name);
        ASSERT_TRUE(StepUntil([&] { return Car(*x).Passengers()->SeatOf(Actor(c)) == 0; }));
        EXPECT_EQ(Car(*x).EmptySeats(), 2);
    }
    // A player already seated cannot take a second seat, nor the driver a passenger seat.
    ASSERT_TRUE(Car(b).ClaimPassengerSeat() == false || !Car(b).LocalPassenger);

    TestClient& d = Enter("dave");
    m_players.push_back(&d);
    Arrive(d, false);
    ASSERT_TRUE(StepUntil([&] {
        return d.ViewsOf(CarResource).size() == 1 && Car(d).RemoteInVehicle &&
               Car(d).Passengers()->SeatOf(Actor(c)) == 0;
    }));
    EXPECT_EQ(Car(d).driverID, Actor(b));
    EXPECT_EQ(Car(d).nickLabel->labelText, "Nick-bob");
    EXPECT_EQ(Car(d).Passengers()->seats[0]->nickLabel->labelText, "Nick-carol");
    EXPECT_EQ(Car(d).EmptySeats(), 2);

    // The passenger leaves: his seat only is freed everywhere, and he stands beside the car.
    Handlers(c).PassengerExitVehicle();
    ASSERT_NE(Character(c), nullptr);
    for (TestClient* x : {&a, &b, &d}) {
        SCOPED_TRACE(x->name);
        ASSERT_TRUE(StepUntil([&] { return Car(*x).EmptySeats() == 3; }));
        EXPECT_TRUE(Car(*x).RemoteInVehicle || x == &b);
    }
}

TEST_P(Vehicles, ForgedOccupancyCallsAndOutOfRangeSeatsChangeNothing) {
    Players({"alice", "bob", "carol"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    TestClient& c = *m_players[2];
    PlaceCar(a);
    // Carol claims to drive a car she does not own, and to sit on seats that do not exist.
    net::NetworkView& cView = *c.ViewsOf(CarResource)[0];
    cView.RPC("InAndOutEvent", net::RpcTargets::Others, true);
    for (int seat : {-1, 3, 1000}) {
        cView.RPC("InAndOutPassenger", net::RpcTargets::Others, true, seat);
    }
    Settle(60);
    for (TestClient* x : {&a, &b}) {
        SCOPED_TRACE(x->name);
        EXPECT_FALSE(Car(*x).RemoteInVehicle);
        EXPECT_EQ(Car(*x).driverID, -1);
        EXPECT_EQ(Car(*x).EmptySeats(), 3);
    }
    // Once bob drives, carol cannot announce his leaving, nor that she entered.
    Drive(b);
    cView.RPC("InAndOutEvent", net::RpcTargets::Others, false);
    net::MessageInfo forged;
    forged.senderActor = Actor(c);
    forged.sender = a.Net().FindPlayer(Actor(c));
    Car(a).InAndOutEvent(false, forged);
    Car(a).InAndOutEvent(true, forged);
    Settle(60);
    for (TestClient* x : {&a, &c}) {
        SCOPED_TRACE(x->name);
        EXPECT_TRUE(Car(*x).RemoteInVehicle);
        EXPECT_EQ(Car(*x).driverID, Actor(b));
    }
    EXPECT_TRUE(Car(b).LocalInVehicle);
}

TEST_P(Vehicles, CarRemovedUnderItsDriverLeavesHimOnFootBesideItWithHisHealth) {
    Players({"alice", "bob", "carol"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    PlaceCar(a);
    Engine(b).healthManager->UpdateHealth(64.0f);
    Drive(b);
    const engine::Vec3 carAt = Car(b).GetTransform().Position();
    EXPECT_FLOAT_EQ(Engine(b).health, 64.0f);
    ASSERT_TRUE(a.Net().Destroy(Car(a).GetObject()));
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf(CarResource).empty() && Character(b) != nullptr; }));
    engine::Object* hero = Character(b);
    EXPECT_LT(glm::distance(hero->GetTransform().Position(), carAt), 4.0f);
    EXPECT_FLOAT_EQ(Engine(b).healthManager->Health(), 64.0f);
    EXPECT_TRUE(Engine(b).playerUI->ActiveSelf());
    EXPECT_FALSE(Engine(b).carUI->ActiveSelf());
    // The others see his character again.
    ASSERT_TRUE(StepUntil([&] { return a.ViewsOf("Character").size() == 3; }));
}

TEST_P(Vehicles, DriverExitsLeftThenRightWhenLeftIsBlockedAndStaysWhenBothAre) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    PlaceCar(a);
    struct Case {
        const char* name;
        bool blockLeft, blockRight;
        int side;  // -1 left, +1 right, 0 stays inside
    };
    for (const Case& k : {Case{"free", false, false, -1}, Case{"left blocked", true, false, 1},
                          Case{"both blocked", true, true, 0}}) {
        SCOPED_TRACE(k.name);
        Drive(b);
        // The weapon and building controls go while seated.
        EXPECT_FALSE(OnFootShown(b));
        const engine::Transform& car = Car(b).GetTransform();
        std::vector<engine::Object*> walls;
        for (int s : {-1, 1}) {
            if ((s < 0 && k.blockLeft) || (s > 0 && k.blockRight)) {
                engine::Object& wall = b.world->CreateObject("Wall");
                wall.GetTransform().SetPosition(
                    car.TransformPoint(engine::Vec3(1.6f * static_cast<float>(s), 0.5f, 0.3f)));
                wall.GetTransform().SetRotation(car.Rotation());
                wall.AddComponent<engine::BoxCollider>().SetSize(engine::Vec3(0.4f, 3.0f, 3.0f));
                walls.push_back(&wall);
            }
        }
        Step();
        Handlers(b).ExitVehicle();
        if (k.side == 0) {
            EXPECT_TRUE(Car(b).LocalInVehicle);
            EXPECT_EQ(Character(b), nullptr);
            Settle(10);
            EXPECT_TRUE(Car(a).RemoteInVehicle);
            EXPECT_FALSE(OnFootShown(b));
        } else {
            ASSERT_NE(Character(b), nullptr);
            EXPECT_TRUE(OnFootShown(b));
            const engine::Vec3 local = car.InverseTransformPoint(Character(b)->GetTransform().Position());
            EXPECT_GT(local.x * static_cast<float>(k.side), 1.0f);
            ASSERT_TRUE(StepUntil([&] { return !Car(a).RemoteInVehicle; }));
            EXPECT_EQ(a.ViewsOf(CarResource)[0]->OwnerActorNr(), 0);
        }
        for (engine::Object* w : walls) {
            b.world->Destroy(*w);
        }
        Settle(10);
    }
    // Forced (respawn) the exit completes even with both sides blocked: the player respawns on foot.
    Engine(b).Respawn();
    ASSERT_NE(Character(b), nullptr);
    EXPECT_FALSE(Car(b).LocalInVehicle);
    EXPECT_TRUE(OnFootShown(b));

    // Removed while both sides are walled in: the driver is put out above the car.
    Drive(b);
    const engine::Transform& car = Car(b).GetTransform();
    const engine::Vec3 carAt = car.Position();
    for (float s : {-1.0f, 1.0f}) {
        engine::Object& wall = b.world->CreateObject("Wall");
        wall.GetTransform().SetPosition(car.TransformPoint(engine::Vec3(1.6f * s, 0.5f, 0.3f)));
        wall.GetTransform().SetRotation(car.Rotation());
        wall.AddComponent<engine::BoxCollider>().SetSize(engine::Vec3(0.4f, 3.0f, 3.0f));
    }
    Step();
    ASSERT_TRUE(a.Net().Destroy(Car(a).GetObject()));
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf(CarResource).empty() && Character(b) != nullptr; }));
    const engine::Vec3 out = Character(b)->GetTransform().Position();
    EXPECT_LT(glm::distance(engine::Vec2(out.x, out.z), engine::Vec2(carAt.x, carAt.z)), 1.0f);
    EXPECT_GT(out.y, carAt.y + 1.5f);
}

TEST_P(Vehicles, ReplicasFollowTheDriversInputsAndPose) {
    if (GetParam() == TransportKind::Enet) {
        // The stepped frames outrun a real socket's delivery on a loaded machine, so neither the replicas'
        // pose nor the moment the driver's inputs reach them is bounded there; the other vehicle scenarios
        // cross ENet.
        GTEST_SKIP() << "frame-by-frame following is checked on the stepped transports";
    }
    Players({"alice", "bob", "carol"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    TestClient& c = *m_players[2];
    PlaceCar(a);
    Drive(b);
    if (GetParam() == TransportKind::LossyMemory) {
        // A bad mobile link: 100 ms each way, jitter, loss and duplicates on the stream.
        m_host.Network()->SetConditions({.latencyMs = 100, .jitterMs = 10, .loss = 0.05, .duplicate = 0.05});
    }
    VehicleController& router = *Handlers(b).vehicleController.Get();
    router.SetAccel(1.0f);
    router.SetSteer(0.5f);
    // The replicas replay the driver's inputs once his stream arrives.
    ASSERT_TRUE(StepUntil([&] {
        for (TestClient* x : {&a, &c}) {
            if (Car(*x).sync.syncAccelInput != 1.0f) {
                return false;
            }
        }
        return true;
    }));
    for (TestClient* x : {&a, &c}) {
        SCOPED_TRACE(x->name);
        EXPECT_FLOAT_EQ(Car(*x).sync.syncSteerInput, 0.5f);
        EXPECT_FLOAT_EQ(Car(*x).GetObject().GetComponent<kit::carphysics::CarController>()->AccelInput(),
                        1.0f);
    }
    float worst = 0.0f;
    for (int frame = 0; frame < 240; ++frame) {
        Step();
        const engine::Vec3 driven = Car(b).GetTransform().Position();
        for (TestClient* x : {&a, &c}) {
            worst = std::max(worst, glm::distance(Car(*x).GetTransform().Position(), driven));
        }
    }
    std::printf("[ figure ] %s: replica position error while driving at %.0f km/h, worst %.3f m\n",
                net::testing::ToString(GetParam()),
                Car(b).GetObject().GetComponent<kit::carphysics::CarController>()->SpeedKmh(), worst);
    EXPECT_GT(Car(b).GetObject().GetComponent<kit::carphysics::CarController>()->SpeedKmh(), 5.0f);
    EXPECT_LT(worst, 3.0f);
}

TEST_P(Vehicles, LeavingPlayersFreeOnlyTheirOwnSeatsAndRespawnAlwaysGetsThePassengerOut) {
    Players({"alice", "bob", "carol", "dave"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    TestClient& c = *m_players[2];
    TestClient& d = *m_players[3];
    PlaceCar(a);
    Drive(b);
    for (TestClient* p : {&c, &d}) {
        StandAt(*p);
        Press(*p, "Passenger");
        ASSERT_TRUE(StepUntil([&] { return Car(*p).LocalPassenger; }));
    }
    ASSERT_TRUE(StepUntil([&] { return Car(a).EmptySeats() == 1; }));
    const int daveSeat = Car(a).Passengers()->SeatOf(Actor(d));
    EXPECT_EQ(Car(a).Passengers()->SeatOf(Actor(c)), 0);
    EXPECT_EQ(daveSeat, 1);

    // Carol goes: her seat only is freed, the driver and dave stay.
    ASSERT_TRUE(c.Net().LeaveRoom());
    for (TestClient* x : {&a, &b, &d}) {
        SCOPED_TRACE(x->name);
        ASSERT_TRUE(StepUntil([&] { return Car(*x).EmptySeats() == 2; }));
        EXPECT_EQ(Car(*x).Passengers()->SeatOf(Actor(d)), x == &d ? 1 : daveSeat);
        EXPECT_TRUE(Car(*x).RemoteInVehicle || x == &b);
    }

    // Dave respawns: he is put out and stands as a new character, his seat freed everywhere.
    Engine(d).Respawn();
    ASSERT_NE(Character(d), nullptr);
    EXPECT_FALSE(Car(d).LocalPassenger);
    ASSERT_TRUE(StepUntil([&] { return Car(a).EmptySeats() == 3 && Car(b).EmptySeats() == 3; }));

    // The driver goes without getting out: everyone else sees the car idle and it belongs to the room.
    ASSERT_TRUE(b.Net().LeaveRoom());
    for (TestClient* x : {&a, &d}) {
        SCOPED_TRACE(x->name);
        ASSERT_TRUE(StepUntil([&] { return !Car(*x).RemoteInVehicle; }));
        EXPECT_EQ(Car(*x).driverID, -1);
        EXPECT_FALSE(Car(*x).nickLabel->Enabled());
        ASSERT_TRUE(StepUntil([&] { return x->ViewsOf(CarResource)[0]->OwnerActorNr() == 0; }));
    }
    // And it can be driven again.
    Drive(d);
}

TEST_P(Vehicles, DeadPlayersDoNotBoardEvenWhenTheyAskTheRefereeDirectly) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    PlaceCar(a);
    // Alice shoots bob dead, one hit at a time as shots land (combat rooms: the shooter's client decides).
    HealthManager* victim = nullptr;
    for (net::NetworkView* v : a.ViewsOf("Character")) {
        if (v->OwnerActorNr() == Actor(b)) {
            victim = v->GetObject().GetComponent<HealthManager>();
        }
    }
    ASSERT_NE(victim, nullptr);
    for (int hit = 0; hit < 10 && victim->IsAlive(); ++hit) {
        victim->TakeDamage(20.0f);
        Step();
    }
    ASSERT_FALSE(victim->IsAlive());
    ASSERT_TRUE(StepUntil([&] { return !Engine(b).PlayerAlive(); }));
    StandAt(b);
    b.world->FindByPath("RoomCanvas/EnterButtons/Enter")->GetComponent<engine::ui::Button>()->Click();
    b.world->FindByPath("RoomCanvas/EnterButtons/Passenger")->GetComponent<engine::ui::Button>()->Click();
    EXPECT_FALSE(Car(b).DriverClaimPending());
    EXPECT_FALSE(Car(b).PassengerClaimPending());
    // A modified client asks anyway: the master refuses both seats (no grant ever goes out).
    auto bLog = b.world->GetLog().Capture();
    b.ViewsOf(CarResource)[0]->RequestOwnership();
    b.ViewsOf(CarResource)[0]->RPC("RequestSeatRPC", net::RpcTargets::MasterClient);
    Settle(60);
    for (TestClient* x : {&a, &b}) {
        SCOPED_TRACE(x->name);
        EXPECT_EQ(x->ViewsOf(CarResource)[0]->OwnerActorNr(), 0);
        EXPECT_EQ(Car(*x).EmptySeats(), 3);
    }
    EXPECT_EQ(a.Rec().Count("Ownership:Vehicles/Car"), 0u);
    EXPECT_FALSE(bLog->Contains("granted seat"));
    EXPECT_FALSE(Car(b).LocalInVehicle);
    EXPECT_FALSE(Car(b).LocalPassenger);
    EXPECT_NE(Character(b), nullptr);
}

TEST_P(Vehicles, VehiclesStandOnTheGroundWhetherPlacedAtAGroundPointOrAtASavedPose) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    // How far the root stands over the ground right below it.
    const auto clearance = [&](const engine::Transform& t) {
        engine::QueryFilter filter;
        filter.ignoreHierarchy = &t;
        filter.ignoreBody = t.GetObject().GetComponent<engine::Rigidbody>();
        filter.triggers = engine::QueryTriggerInteraction::Ignore;
        const auto hit =
            engine::GetPhysics(*a.world).Raycast(t.Position(), engine::Vec3(0, -1, 0), 10.0f, filter);
        return hit ? hit->distance : 99.0f;
    };
    for (const char* resource : {"Vehicles/Car", "Vehicles/Helicopter"}) {
        SCOPED_TRACE(resource);
        Place(a, resource,
              resource == std::string("Vehicles/Car") ? engine::Vec3(6, 0, 0) : engine::Vec3(-10, 0, 8));
        const engine::Transform& placed = Car(a, resource).GetTransform();
        const float height = placed.GetObject().GetComponent<VehicleData>()->rootHeight;
        EXPECT_GT(placed.Up().y, 0.97f);  // upright on its wheels
        EXPECT_NEAR(clearance(placed), height, 0.35f);
        // A saved map brings it back at a pose it had: it stands there again, not raised a second time.
        const engine::Vec3 at = placed.Position();
        const engine::Quat rotation = placed.Rotation();
        a.Net().Destroy(placed.GetObject());
        ASSERT_TRUE(StepUntil([&] { return a.ViewsOf(resource).empty(); }));
        Settle(5);  // its colliders leave the physics world with the next step
        ASSERT_NE(a.Net().InstantiateRoomObject(resource, at, rotation), nullptr);
        ASSERT_TRUE(StepUntil([&] { return a.ViewsOf(resource).size() == 1; }));
        engine::Transform& again = a.ViewsOf(resource)[0]->GetTransform();
        Step();
        // Within what a body resting tilted on a hillside sits below a level one: not a second raise.
        EXPECT_NEAR(again.Position().y, at.y, 0.2f);
        EXPECT_NEAR(clearance(again), height, 0.35f);
        a.Net().Destroy(again.GetObject());
        Settle(10);
    }
}

TEST_P(Vehicles, EveryKindStreamsItsDriversInputsAndTheBikeShowsItsRider) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    const struct {
        const char* resource;
        engine::Vec3 offset;
        void (*press)(VehicleController&);
        bool (*streamed)(const VehicleInputs&);
    } kinds[] = {
        {"Vehicles/Motorbike",
         {6, 0, 0},
         [](VehicleController& r) {
             r.SetMotoAccel(0.6f);
             r.SetMotoBrake(true);
         },
         [](const VehicleInputs& in) { return in.syncAccelInput == 0.6f && in.motoBrakeInput; }},
        {"Vehicles/Helicopter",
         {-10, 0, 8},
         [](VehicleController& r) {
             r.SetHeliThrottle(1.0f);
             r.SetHeliTurn(-0.5f);
         },
         [](const VehicleInputs& in) {
             return in.throttle == 1.0f && in.turn == -0.5f && in.engineForce > 0.0f;
         }},
        {"Vehicles/Airplane",
         {0, 0, -16},
         [](VehicleController& r) {
             r.SetAeroThrottle(1.0f);
             r.SetAeroTurn(0.25f);
         },
         // The engine runs for its pilot: its revolutions travel like the helicopter's engine force.
         [](const VehicleInputs& in) {
             return in.throttle == 1.0f && in.turn == 0.25f && in.engineForce > 0.0f;
         }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.resource);
        Place(a, k.resource, k.offset);
        Drive(b, k.resource);
        k.press(*Handlers(b).vehicleController.Get());
        ASSERT_TRUE(StepUntil([&] { return k.streamed(Car(b, k.resource).sync); }))
            << Car(b, k.resource).sync.throttle << " " << Car(b, k.resource).sync.turn << " "
            << Car(b, k.resource).sync.engineForce;
        ASSERT_TRUE(StepUntil([&] { return k.streamed(Car(a, k.resource).sync); }));
        // The replica's model replays the same inputs.
        EXPECT_EQ(Car(a, k.resource).model->Read().throttle, Car(a, k.resource).sync.throttle);
        if (std::string(k.resource) == "Vehicles/Motorbike") {
            EXPECT_TRUE(Car(a, k.resource).driver);  // the rider in bob's skin on alice's copy
            EXPECT_TRUE(Car(b, k.resource).driver);
        }
        Handlers(b).ExitVehicle(true);
        ASSERT_NE(Character(b), nullptr);
        ASSERT_TRUE(StepUntil([&] { return !Car(a, k.resource).RemoteInVehicle; }));
        EXPECT_FALSE(Car(a, k.resource).driver);
        Settle(20);
    }
}

TEST_P(Vehicles, WalkingIntoTheTriggerOffersTheButtonsAndWalkingOutTakesThemAway) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    PlaceCar(a);
    engine::Object* enter = b.world->FindByPath("RoomCanvas/EnterButtons");
    ASSERT_NE(enter, nullptr);
    EXPECT_FALSE(enter->ActiveSelf());
    const auto teleport = [&](engine::Vec3 at) {
        engine::Object* hero = Character(b);
        hero->GetComponent<engine::Rigidbody>()->MovePosition(at);
        hero->GetTransform().SetPosition(at);
    };
    // Twice: the second time after a ride, out by the driver's exit button and away.
    for (const char* round : {"before a ride", "after a ride"}) {
        SCOPED_TRACE(round);
        const engine::Vec3 car = Car(b).GetTransform().Position();
        teleport(car + engine::Vec3(-2.2f, 0.2f, 0.0f));
        ASSERT_TRUE(StepUntil([&] { return enter->ActiveSelf(); }, 200));
        EXPECT_EQ(Engine(b).selectedVehicle.Get(), &Car(b).GetObject());
        EXPECT_TRUE(b.world->FindByPath("RoomCanvas/EnterButtons/Enter")->ActiveSelf());
        EXPECT_TRUE(b.world->FindByPath("RoomCanvas/EnterButtons/Passenger")->ActiveSelf());
        teleport(car + engine::Vec3(-20.0f, 0.5f, 0.0f));
        ASSERT_TRUE(StepUntil([&] { return !enter->ActiveSelf(); }, 200));
        EXPECT_EQ(Engine(b).selectedVehicle.Get(), nullptr);
        if (std::string(round) == "before a ride") {
            teleport(car + engine::Vec3(-2.2f, 0.2f, 0.0f));
            ASSERT_TRUE(StepUntil([&] { return enter->ActiveSelf(); }, 200));
            Press(b, "Enter");
            ASSERT_TRUE(StepUntil([&] { return Car(b).LocalInVehicle && Character(b) == nullptr; }));
            Settle(30);
            engine::Object* exit = b.world->FindByPath("RoomCanvas/CarUI/ExitButton");
            ASSERT_NE(exit, nullptr);
            exit->GetComponent<engine::ui::Button>()->Click();
            ASSERT_TRUE(StepUntil([&] { return Character(b) != nullptr; }));
            Settle(30);
        }
    }
}

// The character's limbs have colliders of their own: one of them leaving the volume while the rest of him
// is still in it leaves the buttons up; the last one out takes them away.
TEST_P(Vehicles, TheButtonsStayWhileAnyPartOfTheCharacterIsInReach) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    PlaceCar(a);
    engine::Object* enter = b.world->FindByPath("RoomCanvas/EnterButtons");
    ASSERT_NE(enter, nullptr);
    engine::Object* volume = Car(b).vehicleComponents->enterTrigger.Get();
    ASSERT_NE(volume, nullptr);
    auto* trigger = volume->GetComponent<VehicleEnterTrigger>();
    ASSERT_NE(trigger, nullptr);
    std::vector<engine::Collider*> parts = Character(b)->GetComponentsInChildren<engine::Collider>();
    ASSERT_GE(parts.size(), 2u);
    engine::Collider& body = *parts.front();
    engine::Collider& hand = *parts.back();
    trigger->OnTriggerEnter(body);
    trigger->OnTriggerEnter(hand);
    EXPECT_TRUE(enter->ActiveSelf());
    trigger->OnTriggerExit(hand);
    EXPECT_TRUE(enter->ActiveSelf()) << "a hand out of reach hid the buttons";
    trigger->OnTriggerEnter(hand);
    trigger->OnTriggerExit(body);
    EXPECT_TRUE(enter->ActiveSelf());
    trigger->OnTriggerExit(hand);
    EXPECT_FALSE(enter->ActiveSelf()) << "all of him left, the buttons stayed";
    EXPECT_EQ(Engine(b).selectedVehicle.Get(), nullptr);
}

// Nobody at the controls: a placed vehicle stays where it was put, on the master's copy and on the others'.
TEST_P(Vehicles, UnoccupiedVehiclesStayWhereTheyWerePut) {
    m_map = 3;
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    const struct {
        const char* resource;
        engine::Vec3 offset;
    } kinds[] = {{"Vehicles/Helicopter", {-10, 0, 8}}, {"Vehicles/Airplane", {0, 0, -16}}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.resource);
        Place(a, k.resource, k.offset);
        const engine::Vec3 put = Car(a, k.resource).GetTransform().Position();
        Settle(600);  // ten seconds with nobody at the controls
        for (TestClient* c : {&a, &b}) {
            SCOPED_TRACE(c->name);
            const engine::Vec3 now = Car(*c, k.resource).GetTransform().Position();
            EXPECT_LT(glm::length(now - put), 0.04f) << now.x << " " << now.y << " " << now.z;
        }
        a.Net().Destroy(Car(a, k.resource).GetObject());
        ASSERT_TRUE(
            StepUntil([&] { return a.ViewsOf(k.resource).empty() && b.ViewsOf(k.resource).empty(); }));
        Settle(5);
    }
}

// On a hillside the gear holds a parked helicopter or airplane where it was put too: it comes to rest and
// stays, its wheels braking while nobody sits in it.
TEST_P(Vehicles, ParkedAircraftStayPutOnAHillside) {
    m_map = 1;  // Grass Island
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    // Hillsides sloping a few degrees along and across the body.
    const engine::Vec2 slopes[] = {engine::Vec2(11.15f, -15.08f), engine::Vec2(-15.18f, -6.9f)};
    for (const char* kind : {"Vehicles/Helicopter", "Vehicles/Airplane"}) {
        for (const engine::Vec2 at : slopes) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(at.x) + ", " + std::to_string(at.y));
            engine::QueryFilter filter;
            filter.triggers = engine::QueryTriggerInteraction::Ignore;
            const auto ground = engine::GetPhysics(*a.world).Raycast(engine::Vec3(at.x, 60.0f, at.y),
                                                                     engine::Vec3(0, -1, 0), 100.0f, filter);
            ASSERT_TRUE(ground);
            Place(a, kind, ground->point - Character(a)->GetTransform().Position());
            const engine::Vec3 put = Car(a, kind).GetTransform().Position();
            Settle(600);  // ten seconds with nobody at the controls
            for (TestClient* c : {&a, &b}) {
                SCOPED_TRACE(c->name);
                const engine::Vec3 now = Car(*c, kind).GetTransform().Position();
                EXPECT_LT(glm::length(now - put), 0.1f) << now.x << " " << now.y << " " << now.z;
            }
            a.Net().Destroy(Car(a, kind).GetObject());
            ASSERT_TRUE(StepUntil([&] { return a.ViewsOf(kind).empty() && b.ViewsOf(kind).empty(); }));
            Settle(5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, Vehicles, net::testing::AllTransportKinds(),
                         net::testing::TransportName);

// What the driver's own client does with his keys, screen and camera, on one transport: the seats cross
// every transport above.
class SeatedDriver : public Vehicles {
protected:
    static engine::Input& Keys(TestClient& c) { return engine::GetInput(*c.world); }
    static bool Shown(TestClient& c, const char* path) {
        const engine::Object* o = c.world->FindByPath(path);
        return o != nullptr && o->ActiveInHierarchy();
    }
};

TEST_P(SeatedDriver, KeysDriveAndFlyEveryKind) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    using engine::Key;
    struct Case {
        const char* resource;
        engine::Vec3 offset;
        std::vector<Key> keys;
        int frames;
        // What the keys did, read on bob's own copy; the start pose is given.
        bool (*done)(VehicleManager&, const engine::Vec3& start, std::string& why);
    };
    const Case cases[] = {
        {CarResource,
         {6, 0, 0},
         {Key::W, Key::A},
         90,
         [](VehicleManager& v, const engine::Vec3& start, std::string& why) {
             const auto* car = v.GetObject().GetComponent<kit::carphysics::CarController>();
             const float ahead = glm::dot(v.GetTransform().Position() - start, v.GetTransform().Forward());
             why = "accel " + std::to_string(car->AccelInput()) + " steer " +
                   std::to_string(car->SteerInput()) + " ahead " + std::to_string(ahead);
             return car->AccelInput() > 0.9f && car->SteerInput() < -0.1f && ahead > 0.5f;
         }},
        {"Vehicles/Motorbike",
         {6, 0, 6},
         {Key::W, Key::D},
         240,
         [](VehicleManager& v, const engine::Vec3& start, std::string& why) {
             const VehicleInputs in = v.model->Read();
             const float ahead = glm::dot(v.GetTransform().Position() - start, v.GetTransform().Forward());
             why = "accel " + std::to_string(in.syncAccelInput) + " steer " +
                   std::to_string(in.syncSteerInput) + " ahead " + std::to_string(ahead);
             return in.syncAccelInput > 0.9f && in.syncSteerInput > 0.1f && ahead > 0.3f;
         }},
        {"Vehicles/Helicopter",
         {-10, 0, 8},
         {Key::Space, Key::E},
         240,
         [](VehicleManager& v, const engine::Vec3& start, std::string& why) {
             const VehicleInputs in = v.model->Read();
             const float up = v.GetTransform().Position().y - start.y;
             why = "throttle " + std::to_string(in.throttle) + " turn " + std::to_string(in.turn) + " up " +
                   std::to_string(up);
             return in.throttle == 1.0f && in.turn == 1.0f && up > 1.0f;
         }},
        {"Vehicles/Airplane",
         {0, 0, -16},
         {Key::W, Key::Q, Key::Space},
         60,
         [](VehicleManager& v, const engine::Vec3&, std::string& why) {
             const auto* plane = v.GetObject().GetComponent<kit::vehicles::AirplaneController>();
             const kit::vehicles::AirplaneInput& in = *plane->input;
             why = "throttle " + std::to_string(in.Throttle()) + " sticky " +
                   std::to_string(in.StickyThrottle()) + " yaw " + std::to_string(in.Yaw()) + " pitch " +
                   std::to_string(in.Pitch());
             // W is the throttle here, not the stick: Space alone pulls the nose up.
             return in.Throttle() == 1.0f && in.StickyThrottle() > 0.05f && in.Yaw() == -1.0f &&
                    in.Pitch() == -1.0f;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.resource);
        Place(a, k.resource, k.offset);
        Drive(b, k.resource);
        VehicleManager& v = Car(b, k.resource);
        const engine::Vec3 start = v.GetTransform().Position();
        for (Key key : k.keys) {
            Keys(b).FeedKey(key, true);
        }
        for (int f = 0; f < k.frames; ++f) {
            Step();
        }
        std::string why;
        EXPECT_TRUE(k.done(v, start, why)) << why;
        for (Key key : k.keys) {
            Keys(b).FeedKey(key, false);
        }
        Settle(40);
        // Letting go lets go of the controls (the airplane keeps its throttle setting, as its lever does).
        const VehicleInputs after = v.model->Read();
        EXPECT_EQ(after.syncAccelInput, 0.0f);
        EXPECT_EQ(after.throttle, 0.0f);
        EXPECT_EQ(after.turn, 0.0f);
        Handlers(b).ExitVehicle(true);
        ASSERT_NE(Character(b), nullptr);
        Settle(20);
    }
}

TEST_P(SeatedDriver, ThePanelButtonsStillWorkWhileNoKeyIsHeld) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    PlaceCar(a);
    Drive(b);
    const auto* car = Car(b).GetObject().GetComponent<kit::carphysics::CarController>();
    engine::Object* gas = b.world->FindByPath("RoomCanvas/CarUI/Gas");
    ASSERT_NE(gas, nullptr);
    gas->GetComponent<engine::ui::Button>()->OnPressed().Invoke();
    Settle(10);
    EXPECT_EQ(car->AccelInput(), 1.0f);
    gas->GetComponent<engine::ui::Button>()->OnReleased().Invoke();
    Settle(2);
    EXPECT_EQ(car->AccelInput(), 0.0f);
}

TEST_P(SeatedDriver, TheStickTheLookAreaAndTheVoiceButtonStayOnScreenWhileSeated) {
    Players({"alice", "bob", "carol"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    TestClient& c = *m_players[2];
    PlaceCar(a);
    const bool voice = Shown(b, "Controls/Voice");
    for (const char* path : {"Controls/Joystick", "Controls/Look", "Controls/Jump"}) {
        EXPECT_TRUE(Shown(b, path)) << path;
    }
    Drive(b);
    // And a passenger's screen keeps them too.
    StandAt(c);
    Press(c, "Passenger");
    ASSERT_TRUE(StepUntil([&] { return Car(c).LocalPassenger && Character(c) == nullptr; }));
    for (TestClient* x : {&b, &c}) {
        SCOPED_TRACE(x->name);
        EXPECT_TRUE(Shown(*x, "Controls/Joystick"));
        EXPECT_TRUE(Shown(*x, "Controls/Look"));
        EXPECT_EQ(Shown(*x, "Controls/Voice"), voice);
        // Jumping is for the feet.
        EXPECT_FALSE(Shown(*x, "Controls/Jump"));
    }
    EXPECT_TRUE(Shown(b, "RoomCanvas/CarUI"));
    Handlers(b).ExitVehicle();
    ASSERT_NE(Character(b), nullptr);
    EXPECT_TRUE(Shown(b, "Controls/Jump"));
    EXPECT_FALSE(Shown(b, "RoomCanvas/CarUI"));
}

TEST_P(SeatedDriver, TheCameraTrailsTheCarAndTurnsToLookAlongItsWay) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    PlaceCar(a);
    Drive(b);
    SceneCamera& camera = *Engine(b).sceneCamera.Get();
    // The player looks out of the side window, then lets go of the look area.
    camera.SetRotation(Car(b).GetTransform().Rotation() * engine::math::Euler(0.0f, 90.0f, 0.0f));
    Handlers(b).vehicleController->SetAccel(1.0f);
    const engine::Rigidbody& body = *Car(b).GetObject().GetComponent<engine::Rigidbody>();
    ASSERT_TRUE(StepUntil([&] { return glm::length(body.Velocity()) > 6.0f; }, 600));
    engine::Vec3 way = body.Velocity();
    way.y = 0.0f;
    // The rig turns towards the motion (and stays so when the car comes to rest against the scenery).
    for (int f = 0; f < 6 * 60; ++f) {
        Step();
    }
    engine::Vec3 look = camera.GetTransform().Forward();
    look.y = 0.0f;
    EXPECT_GT(glm::dot(glm::normalize(way), glm::normalize(look)), 0.9f);
    // Trailing: the rig stays near the car's camera pivot however far it drove.
    const engine::Object* pivot = Car(b).vehicleComponents->cameraPivot.Get();
    EXPECT_LT(glm::distance(camera.GetTransform().Position(), pivot->GetTransform().Position()), 5.0f);
}

TEST_P(SeatedDriver, TheMotorbikeRiderSitsOnTheSaddle) {
    Players({"alice", "bob"});
    TestClient& a = *m_players[0];
    TestClient& b = *m_players[1];
    Place(a, "Vehicles/Motorbike");
    Drive(b, "Vehicles/Motorbike");
    for (TestClient* x : {&a, &b}) {
        SCOPED_TRACE(x->name);
        VehicleManager& bike = Car(*x, "Vehicles/Motorbike");
        engine::Object* rider = bike.driver.Get();
        ASSERT_NE(rider, nullptr);
        const engine::Transform& seat = *rider->GetTransform().Parent();
        const auto local = [&](const char* part) {
            const engine::Transform* t = rider->GetTransform().Find(part);
            return t != nullptr ? seat.InverseTransformPoint(t->Position())
                                : engine::Vec3(0.0f, 99.0f, -99.0f);
        };
        // Feet forward and below the saddle, knees not through it; the head a seated rider's height up.
        for (const char* shoe : {"Part 0", "Part 1"}) {
            EXPECT_GT(local(shoe).z, 0.25f) << shoe;
            EXPECT_LT(local(shoe).y, -0.15f) << shoe;
        }
        for (const char* leg : {"Part 2", "Part 3"}) {
            EXPECT_GT(local(leg).z, 0.1f) << leg;
        }
        EXPECT_GT(local("Part 7").y, 0.3f);
        EXPECT_LT(local("Part 7").y, 0.8f);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, SeatedDriver, ::testing::Values(TransportKind::Memory),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
