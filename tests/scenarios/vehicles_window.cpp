// vehicles_window.cpp -- two windowed players on the city block's runway over the real room server: Alice
// drives the car with Bob as her passenger, then flies the helicopter while Bob watches from the ground.
// KESTRUNE_SHOT_DIR keeps the screenshots of both windows.
#include <gtest/gtest.h>

#include "game/character/scene_camera.h"
#include "game/room/nick_label.h"
#include "game/vehicles/vehicle_controller.h"
#include "game/vehicles/vehicle_handlers.h"
#include "game/vehicles/vehicle_manager.h"
#include "tests/scenarios/room_window.h"

namespace game {
namespace {

using engine::Vec3;

class VehicleWindows : public test::RoomWindows {
protected:
    static VehicleManager* Vehicle(const test::WindowPlayer& p, const char* resource) {
        const auto views = p.ViewsOf(resource);
        return views.empty() ? nullptr : views[0]->GetObject().GetComponent<VehicleManager>();
    }
    static VehicleHandlers& Handlers(const test::WindowPlayer& p) {
        return *p.World().FindObjectOfType<VehicleHandlers>();
    }
    static void Press(const test::WindowPlayer& p, const char* button) {
        engine::Object* o = p.World().FindByPath(std::string("RoomCanvas/EnterButtons/") + button);
        ASSERT_NE(o, nullptr) << button;
        o->GetComponent<engine::ui::Button>()->Click();
    }
};

TEST_F(VehicleWindows, AliceDrivesBobThenFliesTheHelicopter) {
    // The city block: flat ground and a runway through the square.
    net::RoomOptions options = net::testing::GameRoomOptions();
    options.properties.Set("MI", std::int32_t{3});
    EnterRoom(options);
    test::WindowPlayer& a = *m_a;
    test::WindowPlayer& b = *m_b;
    const Vec3 at = a.Character()->GetTransform().Position();
    ASSERT_NE(
        a.Net().InstantiateRoomObject("Vehicles/Car", at + Vec3(5.0f, 0.0f, 0.0f), engine::math::Identity),
        nullptr);
    ASSERT_NE(a.Net().InstantiateRoomObject("Vehicles/Helicopter", at + Vec3(-8.0f, 0.0f, 6.0f),
                                            engine::math::Identity),
              nullptr);
    ASSERT_TRUE(StepUntil([&] { return Vehicle(b, "Vehicles/Car") && Vehicle(b, "Vehicles/Helicopter"); }));
    Steps(60);

    // Alice takes the wheel, Bob the first passenger seat; each sees the other's name on the car.
    Handlers(a).SetEnterVehicle(Vehicle(a, "Vehicles/Car"));
    Press(a, "Enter");
    ASSERT_TRUE(StepUntil([&] { return Vehicle(b, "Vehicles/Car")->RemoteInVehicle; }));
    Handlers(b).SetEnterVehicle(Vehicle(b, "Vehicles/Car"));
    Press(b, "Passenger");
    ASSERT_TRUE(StepUntil([&] { return Vehicle(a, "Vehicles/Car")->EmptySeats() == 2; }));
    EXPECT_TRUE(Vehicle(b, "Vehicles/Car")->LocalPassenger);
    EXPECT_EQ(Vehicle(b, "Vehicles/Car")->nickLabel->labelText, "Alice");
    EXPECT_EQ(Vehicle(a, "Vehicles/Car")->Passengers()->seats[0]->nickLabel->labelText, "Bob");
    VehicleController& router = *Handlers(a).vehicleController.Get();
    router.SetAccel(1.0f);
    router.SetSteer(0.3f);
    Steps(150);
    router.SetAccel(0.0f);
    router.SetBrake(1.0f);
    Steps(30);
    // Bob's copy comes to rest where Alice's car stopped.
    EXPECT_TRUE(StepUntil([&] {
        return glm::distance(Vehicle(b, "Vehicles/Car")->GetTransform().Position(),
                             Vehicle(a, "Vehicles/Car")->GetTransform().Position()) < 1.0f;
    }));
    // Bob looks round at the car he sits in.
    AimAt(b, Vehicle(b, "Vehicles/Car")->GetTransform().Position(), 5e-3f);
    ASSERT_TRUE(a.Screenshot("vehicles-car-driver.png"));
    ASSERT_TRUE(b.Screenshot("vehicles-car-passenger.png"));
    for (test::WindowPlayer* p : {&a, &b}) {
        engine::test::ExpectEveryButtonTakesAPress(p->World(), *p->World().FindByPath("RoomCanvas"));
    }

    // Both get out; Alice flies the helicopter while Bob watches from down the runway.
    router.SetBrake(0.0f);
    Handlers(b).PassengerExitVehicle();
    Handlers(a).ExitVehicle(true);
    ASSERT_TRUE(StepUntil([&] { return a.Character() != nullptr && b.Character() != nullptr; }));
    Steps(20);
    Handlers(a).SetEnterVehicle(Vehicle(a, "Vehicles/Helicopter"));
    Press(a, "Enter");
    ASSERT_TRUE(StepUntil([&] { return Vehicle(a, "Vehicles/Helicopter")->LocalInVehicle; }));
    const Vec3 heliStart = Vehicle(b, "Vehicles/Helicopter")->GetTransform().Position();
    engine::Object& walker = *b.Character();
    // On the runway's centre line (along x through the square), well clear of the blocks beside it.
    walker.GetTransform().SetPosition(Vec3(heliStart.x + 45.0f, walker.GetTransform().Position().y, 0.0f));
    Handlers(a).vehicleController->SetHeliThrottle(1.0f);
    Steps(260);
    Handlers(a).vehicleController->SetHeliThrottle(0.0f);
    Steps(40);
    EXPECT_GT(Vehicle(a, "Vehicles/Helicopter")->GetTransform().Position().y, heliStart.y + 2.0f);
    EXPECT_GT(Vehicle(b, "Vehicles/Helicopter")->GetTransform().Position().y, heliStart.y + 2.0f);
    // Bob looks a little below the helicopter, so it shows above his own head.
    AimAt(b, Vehicle(b, "Vehicles/Helicopter")->GetTransform().Position() - Vec3(0.0f, 8.0f, 0.0f), 5e-3f);
    ASSERT_TRUE(a.Screenshot("vehicles-heli-pilot.png"));
    ASSERT_TRUE(b.Screenshot("vehicles-heli-watcher.png"));
    for (test::WindowPlayer* p : {&a, &b}) {
        engine::test::ExpectEveryButtonTakesAPress(p->World(), *p->World().FindByPath("RoomCanvas"));
    }
}

// Standing at a car with free seats, on foot: the driver's and the passenger's buttons both show and each
// takes its own press, clear of the room's buttons and of each other.
TEST_F(VehicleWindows, AtACarWithSeatsTheEnterAndPassengerButtonsEachTakeTheirPress) {
    EnterRoom(net::testing::GameRoomOptions());
    test::WindowPlayer& a = *m_a;
    const Vec3 at = a.Character()->GetTransform().Position();
    ASSERT_NE(
        a.Net().InstantiateRoomObject("Vehicles/Car", at + Vec3(5.0f, 0.0f, 0.0f), engine::math::Identity),
        nullptr);
    ASSERT_TRUE(StepUntil([&] { return Vehicle(a, "Vehicles/Car") != nullptr; }));
    Steps(10);
    ASSERT_GT(Vehicle(a, "Vehicles/Car")->EmptySeats(), 0);
    Handlers(a).SetEnterVehicle(Vehicle(a, "Vehicles/Car"));
    Steps(3);
    for (const char* button : {"Enter", "Passenger"}) {
        const engine::Object* o = a.World().FindByPath(std::string("RoomCanvas/EnterButtons/") + button);
        ASSERT_NE(o, nullptr) << button;
        EXPECT_TRUE(o->ActiveInHierarchy()) << button;
    }
    engine::test::ExpectEveryButtonTakesAPress(a.World(), *a.World().FindByPath("RoomCanvas"));
    ASSERT_TRUE(a.Screenshot("vehicles-enter-buttons.png"));

    // With every seat but the driver's gone only Enter shows, where it takes its press too.
    Handlers(a).enterButtons->SetEnterButton(false, 0, a.Character(), nullptr, VehicleType::Car);
    Steps(3);
    EXPECT_FALSE(a.World().FindByPath("RoomCanvas/EnterButtons/Passenger")->ActiveInHierarchy());
    engine::test::ExpectEveryButtonTakesAPress(a.World(), *a.World().FindByPath("RoomCanvas"));
}

}  // namespace
}  // namespace game
