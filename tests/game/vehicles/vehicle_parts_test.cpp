// vehicle_parts_test.cpp -- a vehicle built outside the network on flat ground: the exit search, the enter
// buttons and their arrow, the seats, input ranges, the control router and hostile stream states.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/ui/widgets.h"
#include "game/building/item_templates.h"
#include "game/room/nick_label.h"
#include "game/vehicles/vehicle_controller.h"
#include "game/vehicles/vehicle_handlers.h"
#include "game/vehicles/vehicle_manager.h"
#include "game/vehicles/vehicle_templates.h"
#include "game/vehicles/wind_zone.h"
#include "kits/carphysics/car_audio.h"
#include "kits/carphysics/car_controller.h"
#include "kits/vehicles/airplane_controller.h"
#include "kits/vehicles/helicopter_controller.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Vec3;
// A clamp alone would not stop this value: every ordering comparison with NaN is false, so
// std::clamp hands it back unchanged. The cases that use it need an explicit finite check to be
// refused.
constexpr float Nan = std::numeric_limits<float>::quiet_NaN();

// Each test gets a fresh fixture and so a fresh world; nothing a test builds, moves or destroys
// reaches the next one. The vehicles are built with a null third argument and no room is joined,
// so nobody ever drives them unless a test plays that part itself.
class VehicleParts : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<engine::World>(engine::test::TestSettings("vehicle-parts"));
        InstallItemCatalogue(*world);
        engine::Object& ground = world->CreateObject("Ground");
        // The ground box is one unit tall, so a centre at -0.5 puts its top face at y = 0. The
        // exit search test relies on that when it expects a place at height 0.
        ground.GetTransform().SetPosition(Vec3(0.0f, -0.5f, 0.0f));
        ground.AddComponent<engine::BoxCollider>().SetSize(Vec3(200.0f, 1.0f, 200.0f));
    }
    /// A vehicle of that kind standing at the origin, settled on its wheels, held still.
    VehicleManager& Build(VehicleType type) {
        engine::Object* o = BuildVehicle(*world, type, nullptr);
        EXPECT_NE(o, nullptr);
        // The order matters: the body has to fall and settle while it is still dynamic. Gravity
        // does not move a kinematic body, so switching first would leave the vehicle hanging at
        // its build height. Once it is held still, points computed from its transform stay valid
        // for the rest of the test.
        world->StepFrames(60);
        o->GetComponent<engine::Rigidbody>()->SetIsKinematic(true);
        world->StepFrames(2);
        return *o->GetComponent<VehicleManager>();
    }
    // Returns the object so that a caller running several cases can destroy the wall again. It
    // carries a collider and no rigidbody, so it stays where it is put.
    engine::Object& Wall(Vec3 at, Vec3 size) {
        engine::Object& wall = world->CreateObject("Wall");
        wall.GetTransform().SetPosition(at);
        wall.AddComponent<engine::BoxCollider>().SetSize(size);
        return wall;
    }
    std::unique_ptr<engine::World> world;
};

// Each case puts its walls up around the same parked car, asks for the driver's exit and takes the
// walls down again. The driver's preferred side is the left, so the right is expected only when
// something spoils the left.
TEST_F(VehicleParts, ExitSearchTakesTheFreeSideAndChecksGroundAndHeadroom) {
    VehicleManager& car = Build(VehicleType::Car);
    car.SetBodyLayer(VehicleManager::InsideLayer);
    const engine::Transform& exit = car.ExitPointObject()->GetTransform();
    // Both candidate places are taken in the exit point's own frame and turned into world
    // positions, because the walls are placed in world space.
    const Vec3 left = exit.TransformPoint(Vec3(-car.exitDistance, 0.0f, 0.0f));
    const Vec3 right = exit.TransformPoint(Vec3(car.exitDistance, 0.0f, 0.0f));
    struct Case {
        const char* name;
        std::vector<std::pair<Vec3, Vec3>> walls;  // centre, size
        bool canExit;
        // Multiplying the local x by this sign lets one comparison serve both sides: a left exit
        // at x = -d with side -1 gives d, which passes the 0.9 d limit, while the same point with
        // side 1 gives -d and fails. The blocked case never reads it.
        float side;  // the exit's local x sign
    };
    // A side wall is centred half a unit from the place towards the car and is 0.3 thick, so it
    // covers 0.35 to 0.65 units from the place. The place itself stays clear; what is blocked is
    // the way to it. The roof spans y = 1.15 to 1.25, over open ground.
    const Case cases[] = {
        {"both sides free", {}, true, -1.0f},
        {"wall on the left", {{left + Vec3(0.5f, 0, 0), {0.3f, 3, 3}}}, true, 1.0f},
        {"both walled",
         {{left + Vec3(0.5f, 0, 0), {0.3f, 3, 3}}, {right - Vec3(0.5f, 0, 0), {0.3f, 3, 3}}},
         false,
         0},
        // A low roof over the left place leaves no headroom there.
        {"low roof on the left", {{Vec3(left.x, 1.2f, left.z), {1.0f, 0.1f, 1.0f}}}, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<engine::Object*> made;
        // No frame is stepped between creating the walls and searching, so the search has to see
        // new colliders at once.
        for (const auto& [at, size] : c.walls) {
            made.push_back(&Wall(at, size));
        }
        // The call both returns the place and sets CanExitNow, so the flag is read only
        // afterwards. A blocked search returns the zero vector, which is also a real position in
        // this world; the flag is what tells the two apart.
        const Vec3 p = car.GetExitPoint(true);
        EXPECT_EQ(car.CanExitNow, c.canExit);
        if (c.canExit) {
            EXPECT_GT(exit.InverseTransformPoint(p).x * c.side, car.exitDistance * 0.9f);
            EXPECT_NEAR(p.y, 0.0f, 0.05f);  // on the ground found below
        } else {
            EXPECT_EQ(p, Vec3(0.0f));
        }
        for (engine::Object* w : made) {
            world->Destroy(*w);
        }
        // Lets the destruction take effect before the next case, which would otherwise still
        // search among the old walls.
        world->StepFrames(1);
    }
    // The passenger side is the right; with no ground within a unit below, the place is a unit below it.
    car.GetTransform().SetPosition(car.GetTransform().Position() + Vec3(0.0f, 5.0f, 0.0f));
    // The body is kinematic, so it stays five units up instead of falling back while the frame
    // runs.
    world->StepFrames(1);
    // Computed again because the earlier left and right points belong to the car's old position on
    // the ground.
    const Vec3 target =
        car.ExitPointObject()->GetTransform().TransformPoint(Vec3(car.exitDistance, 0.0f, 0.0f));
    const Vec3 p = car.GetExitPoint(false);
    EXPECT_TRUE(car.CanExitNow);
    EXPECT_NEAR(glm::distance(p, target + Vec3(0.0f, -1.0f, 0.0f)), 0.0f, 1e-3f);
}

// All rows run on one panel, so each also checks that the state left by the row before is undone:
// the bike row must hide the passenger button that the driven car row showed.
TEST_F(VehicleParts, EnterButtonsShowTheFreeSeatsAndPointTowardTheVehicle) {
    engine::Object& panel = world->CreateObject("EnterButtons");
    engine::Object& driver = world->CreateObject("Enter", &panel.GetTransform());
    engine::Object& passenger = world->CreateObject("Passenger", &panel.GetTransform());
    auto& rect = passenger.AddComponent<engine::ui::RectTransform>();
    auto& caption = driver.AddComponent<engine::ui::Text>();
    auto& buttons = panel.AddComponent<EnterButtons>();
    // The panel finds its parts through these references, so they are wired by hand before the
    // first SetEnterButton.
    buttons.vehicleEnterButton = engine::ObjectRef(driver);
    buttons.passengerEnterButton = engine::ObjectRef(passenger);
    buttons.enterButtonImage = engine::Ref<engine::ui::Text>(caption);
    struct Case {
        const char* name;
        bool driven;
        int seats;
        VehicleType type;
        bool driverShown, passengerShown;
        engine::Vec2 passengerAt;
        const char* caption;
    };
    // With both buttons shown the passenger's sits 54 units below the driver's; when the driver's
    // is hidden it moves up to 0. The position in the bike row and the caption in the driven row
    // are not compared, since the button they belong to is hidden.
    const Case cases[] = {
        {"idle car with seats", false, 3, VehicleType::Car, true, true, {0, -54}, "Drive"},
        {"driven car with seats", true, 2, VehicleType::Car, false, true, {0, 0}, "Drive"},
        {"idle bike", false, 0, VehicleType::Moto, true, false, {0, 0}, "Ride"},
        {"idle helicopter", false, 3, VehicleType::Helicopter, true, true, {0, -54}, "Fly heli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buttons.SetEnterButton(c.driven, c.seats, nullptr, nullptr, c.type);
        EXPECT_EQ(driver.ActiveSelf(), c.driverShown);
        EXPECT_EQ(passenger.ActiveSelf(), c.passengerShown);
        if (c.passengerShown) {
            EXPECT_EQ(rect.AnchoredPosition(), c.passengerAt);
        }
        if (!c.driven) {
            EXPECT_EQ(caption.GetText(), c.caption);
        }
    }
    // Looking along +z: a vehicle to the left (-x) gives a positive angle, to the right a negative one.
    const Vec3 forward(0.0f, -0.3f, 1.0f);
    // Only the horizontal direction counts. The view tilts down by 0.3 and the target is 2 units
    // up, yet an offset of -5 in x and 5 in z still gives exactly 45 degrees.
    EXPECT_NEAR(EnterButtons::IndicatorAngle(forward, Vec3(0.0f), Vec3(-5.0f, 2.0f, 5.0f)), 45.0f, 0.01f);
    EXPECT_NEAR(EnterButtons::IndicatorAngle(forward, Vec3(0.0f), Vec3(5.0f, 0.0f, 5.0f)), -45.0f, 0.01f);
    // Straight behind may come out as 180 or -180, which are the same direction, so the sign is
    // dropped.
    EXPECT_NEAR(std::abs(EnterButtons::IndicatorAngle(forward, Vec3(0.0f), Vec3(0.0f, 0.0f, -5.0f))), 180.0f,
                0.01f);
}

// The free count is followed through the whole sequence: 3 at the start, 2 after actor 7 sits, 1
// after actor 8 sits, and 2 again once actor 7 is ejected. Refused calls must leave it alone.
TEST_F(VehicleParts, SeatsHoldOnePlayerEachAndFreeOnlyTheirOwn) {
    VehicleManager& car = Build(VehicleType::Car);
    PassengersManager& seats = *car.Passengers();
    ASSERT_EQ(seats.SeatCount(), 3);
    EXPECT_EQ(seats.emptySeats, 3);
    EXPECT_TRUE(seats.SitPassenger(7, "seven", 1, true));
    EXPECT_FALSE(seats.SitPassenger(8, "eight", 1, true));  // taken
    // Valid seats are 0 to 2, so 3 is the first index past the end and -1 the first before the
    // start.
    for (int bad : {-1, 3, 1000}) {
        EXPECT_FALSE(seats.SitPassenger(8, "eight", bad, true)) << bad;
    }
    // Seat 1 is taken while 0 and 2 are free; the lowest free index wins.
    EXPECT_EQ(seats.FirstFreeSeat(), 0);
    EXPECT_TRUE(seats.SitPassenger(8, "eight", 0, true));
    EXPECT_EQ(seats.emptySeats, 1);
    EXPECT_EQ(seats.seats[1]->nickLabel->labelText, "seven");
    EXPECT_TRUE(seats.seats[1]->nickLabel->Enabled());
    // Actor 9 never sat down, so the ejection is refused. The count of 2 further down would be
    // wrong if it had freed somebody else's seat.
    EXPECT_FALSE(seats.EjectPassengerActor(9));
    EXPECT_TRUE(seats.EjectPassengerActor(7));
    // -1 stands for an actor without a seat. Actor 8 keeps seat 0, so ejecting one passenger does
    // not shift the others.
    EXPECT_EQ(seats.SeatOf(7), -1);
    EXPECT_EQ(seats.SeatOf(8), 0);
    EXPECT_EQ(seats.emptySeats, 2);
    EXPECT_FALSE(seats.seats[1]->nickLabel->Enabled());
}

TEST_F(VehicleParts, StreamedInputsAreFiniteAndClampedToEachModel) {
    VehicleManager& heli = Build(VehicleType::Helicopter);
    // The limits come from the model, not from constants: the helicopter's upper engine limit is
    // its controller's own MaxEngineForce.
    const InputRanges ranges = heli.model->Ranges();
    const float maxForce =
        heli.GetObject().GetComponent<kit::vehicles::HelicopterController>()->MaxEngineForce;
    EXPECT_FLOAT_EQ(ranges.engineMax, maxForce);
    VehicleInputs in;
    in.horizontal = 7.0f;
    in.throttle = -3.0f;
    in.engineForce = 1e9f;
    // Works on the struct in place. Finite values out of range are accepted and pulled in, here 7
    // to 1, -3 to -1 and 1e9 to the engine limit; the result is false only for input that cannot
    // be used.
    ASSERT_TRUE(SanitiseInputs(in, ranges));
    EXPECT_FLOAT_EQ(in.horizontal, 1.0f);
    EXPECT_FLOAT_EQ(in.throttle, -1.0f);
    EXPECT_FLOAT_EQ(in.engineForce, maxForce);
    // Each round starts from a default struct with a single bad field, so a refusal can only come
    // from that field. Infinity is refused as well, although a clamp could have brought it down to
    // the limit.
    for (float VehicleInputs::*field : {&VehicleInputs::syncSteerInput, &VehicleInputs::vertical,
                                        &VehicleInputs::turn, &VehicleInputs::engineForce}) {
        VehicleInputs bad;
        bad.*field = Nan;
        EXPECT_FALSE(SanitiseInputs(bad, ranges));
        bad.*field = std::numeric_limits<float>::infinity();
        EXPECT_FALSE(SanitiseInputs(bad, ranges));
    }
}

TEST_F(VehicleParts, HostileStatesAreDroppedAndGoodOnesClamped) {
    VehicleManager& car = Build(VehicleType::Car);
    net::MessageInfo info;  // no view is instantiated here, so any sender speaks for the vehicle
    // Builds the seven values in the order the vehicle reads them. The steering, the fixed 0.5 and
    // the last value end up in syncSteerInput, syncAccelInput and syncBrakeInput. The last one is
    // passed as a ready Value so that a case can put a different type there.
    const auto state = [](Vec3 position, engine::Quat rotation, float steer, net::Value last) {
        return net::ValueArray{net::ToValue(position),
                               net::ToValue(rotation),
                               net::ToValue(Vec3(0.0f)),
                               net::ToValue(Vec3(0.0f)),
                               net::ToValue(steer),
                               net::ToValue(0.5f),
                               last};
    };
    // Apart from the short one, each refused state spoils a single value of an otherwise usable
    // set. A quaternion of four zeros has no length, so it cannot be normalised into a rotation.
    const struct {
        const char* name;
        net::ValueArray values;
        bool taken;
    } cases[] = {
        {"good, steering clamped", state(Vec3(1, 2, 3), engine::math::Identity, 4.0f, net::ToValue(0.25f)),
         true},
        {"NaN position", state(Vec3(Nan, 0, 0), engine::math::Identity, 0.0f, net::ToValue(0.0f)), false},
        {"NaN input", state(Vec3(1, 2, 3), engine::math::Identity, Nan, net::ToValue(0.0f)), false},
        {"zero rotation", state(Vec3(1, 2, 3), engine::Quat(0, 0, 0, 0), 0.0f, net::ToValue(0.0f)), false},
        {"wrong type", state(Vec3(1, 2, 3), engine::math::Identity, 0.0f, net::ToValue(std::string("x"))),
         false},
        {"short", net::ValueArray{net::ToValue(Vec3(1, 2, 3))}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an accepted case left behind; without it the comparison with a default
        // struct would fail for the next refused one.
        car.sync = VehicleInputs{};
        net::StreamBuffer stream = net::StreamBuffer::ForReading(c.values);
        car.OnSerializeView(stream, info);
        if (c.taken) {
            EXPECT_FLOAT_EQ(car.sync.syncSteerInput, 1.0f);
            EXPECT_FLOAT_EQ(car.sync.syncAccelInput, 0.5f);
            EXPECT_FLOAT_EQ(car.sync.syncBrakeInput, 0.25f);
        } else {
            // Refusal is all or nothing. In the wrong type case the bad value comes last, after a
            // good 0.5 for the accelerator, and even that must not have been stored.
            EXPECT_EQ(car.sync, VehicleInputs{});
        }
    }
}

TEST_F(VehicleParts, RouterFeedsOnlyTheDrivenModel) {
    VehicleManager& car = Build(VehicleType::Car);
    VehicleManager& plane = Build(VehicleType::Airplane);
    engine::Object& ui = world->CreateObject("UI");
    VehicleController& router = ui.AddComponent<VehicleController>();
    // Without a room nobody sits in them, so their occupancy would park them every frame.
    car.SetEnabled(false);
    plane.SetEnabled(false);
    auto* carModel = car.GetObject().GetComponent<kit::carphysics::CarController>();
    // Nothing driven: the car's controls change nothing.
    router.SetAccel(1.0f);
    router.SetSteer(-1.0f);
    EXPECT_FLOAT_EQ(carModel->AccelInput(), 0.0f);
    EXPECT_FLOAT_EQ(carModel->SteerInput(), 0.0f);
    auto& input = *plane.GetObject().GetComponent<kit::vehicles::AirplaneController>()->input;
    // Remembered instead of assumed, so the later check proves only that the car's turn left the
    // airplane's throttle untouched.
    const float parked = input.Throttle();
    // From here the car's controls get through, and steering of -7 arrives clamped to -1. The
    // airplane throttle sent in the same turn must go nowhere.
    router.Drive(car.model.Get());
    router.SetAccel(1.0f);
    router.SetSteer(-7.0f);
    router.SetAeroThrottle(1.0f);
    EXPECT_FLOAT_EQ(carModel->AccelInput(), 1.0f);
    EXPECT_FLOAT_EQ(carModel->SteerInput(), -1.0f);
    EXPECT_FLOAT_EQ(input.Throttle(), parked);  // the airplane is not the driven one

    // The airplane's throttle is a rate: held at -1 it lowers the setting and brakes; released, the brake
    // lets go and the setting stays.
    router.Drive(plane.model.Get());
    // Driving another kind drops the reference to the car, so car controls can no longer reach it.
    EXPECT_FALSE(router.carController);
    // Starts well above the bottom so that a falling setting has room to show.
    input.SetStickyThrottle(0.8f);
    router.SetAeroThrottle(-1.0f);
    EXPECT_FLOAT_EQ(input.Brake(), 1.0f);
    world->StepFrames(30);
    const float lowered = input.StickyThrottle();
    EXPECT_LT(lowered, 0.8f);
    router.SetAeroThrottle(0.0f);
    EXPECT_FLOAT_EQ(input.Brake(), 0.0f);
    world->StepFrames(30);
    // Compared for equality, not closeness: with the control released, thirty more frames must not
    // move the setting at all.
    EXPECT_FLOAT_EQ(input.StickyThrottle(), lowered);
}

}  // namespace
}  // namespace game

namespace game {
namespace {

TEST_F(VehicleParts, WindZonesPushTheAirplanesInsideThemAndLetGoOfRemovedOnes) {
    engine::Object& zoneObject = world->CreateObject("WindZone");
    zoneObject.SetLayer(engine::IgnoreRaycastLayer);
    // Centred at y = 5 with a size of 30 by 20 by 30, the zone covers y from -5 to 15 and 15 units
    // each way in x and z. An airplane at the origin is inside; one at z = 60 is far out.
    zoneObject.GetTransform().SetPosition(Vec3(0.0f, 5.0f, 0.0f));
    auto& box = zoneObject.AddComponent<engine::BoxCollider>();
    box.SetSize(Vec3(30.0f, 20.0f, 30.0f));
    // A trigger reports overlaps without acting as a solid box, so the airplane can be inside it.
    box.SetIsTrigger(true);
    auto& zone = zoneObject.AddComponent<WindZone>();
    zone.direction = Vec3(1.0f, 0.0f, 0.0f);
    zone.force = 4000.0f;

    engine::Object* inside = BuildVehicle(*world, VehicleType::Airplane, nullptr);
    engine::Object* outside = BuildVehicle(*world, VehicleType::Airplane, nullptr);
    ASSERT_TRUE(inside && outside);
    // Both airplanes are built at the origin, so this one has to be moved away before the first
    // step or their bodies would start out overlapping. Build is not used here because it steps
    // the world and makes the body kinematic.
    outside->GetTransform().SetPosition(Vec3(0.0f, 1.5f, 60.0f));
    world->StepFrames(30);
    const auto pushes = zoneObject.GetComponents<kit::vehicles::ExternalForceController>();
    // The zone keeps a controller for the outside airplane too; being inside decides only whether
    // it is active.
    ASSERT_EQ(pushes.size(), 2u);  // one per airplane
    // Finds the controller by its target, so the test does not depend on the order in which the
    // zone added them.
    const auto pushOf = [&](engine::Object* plane) -> kit::vehicles::ExternalForceController* {
        for (auto* p : zoneObject.GetComponents<kit::vehicles::ExternalForceController>()) {
            if (p->planeTarget.Get() == plane->GetComponent<kit::vehicles::AirplaneController>()) {
                return p;
            }
        }
        return nullptr;
    };
    ASSERT_NE(pushOf(inside), nullptr);
    ASSERT_NE(pushOf(outside), nullptr);
    EXPECT_TRUE(pushOf(inside)->IsActive());
    EXPECT_FALSE(pushOf(outside)->IsActive());

    world->Destroy(*inside);
    // The zone needs frames to notice that the target is gone and drop its controller. The one
    // left belongs to the outside airplane.
    world->StepFrames(2);
    EXPECT_EQ(zoneObject.GetComponents<kit::vehicles::ExternalForceController>().size(), 1u);
}

}  // namespace
}  // namespace game

namespace game {
namespace {

// The kinds are built one after another and each is destroyed before the next, so every vehicle
// stands alone at the origin.
TEST_F(VehicleParts, EveryKindSwitchesItsGeneratedEngineSoundAndParksWithItsBrakes) {
    for (VehicleType type :
         {VehicleType::Car, VehicleType::Moto, VehicleType::Helicopter, VehicleType::Airplane}) {
        SCOPED_TRACE(static_cast<int>(type));
        VehicleManager& v = Build(type);
        VehicleModel& model = *v.model.Get();
        EXPECT_EQ(model.Type(), type);
        EXPECT_FALSE(model.SoundOn());
        model.SetSound(true);
        EXPECT_TRUE(model.SoundOn());
        model.SetSound(false);
        EXPECT_FALSE(model.SoundOn());
        // Parked (nobody drives): no throttle or drive left in the model.
        const VehicleInputs parked = model.Read();
        EXPECT_FLOAT_EQ(parked.syncAccelInput, 0.0f);
        EXPECT_FLOAT_EQ(parked.syncSteerInput, 0.0f);
        // For the flying kinds, parked means throttle at its lower end, -1, and not the neutral 0.
        if (type == VehicleType::Helicopter || type == VehicleType::Airplane) {
            EXPECT_FLOAT_EQ(parked.throttle, -1.0f);
        }
        world->Destroy(v.GetObject());
        world->StepFrames(1);
    }
    // The loop destroyed its own car. No frame is stepped after this build, so the clip must
    // already be set when BuildVehicle returns.
    engine::Object* car = BuildVehicle(*world, VehicleType::Car, nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->GetComponent<kit::carphysics::CarAudio>()->engineClip);
}

}  // namespace
}  // namespace game
