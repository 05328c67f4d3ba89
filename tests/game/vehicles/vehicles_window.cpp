// vehicles_window.cpp -- two windowed clients in one room: A drives the car with B as passenger, then flies
// the helicopter. KESTRUNE_SHOT_DIR keeps the screenshots of both windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/core/world.h"
#include "engine/platform/application.h"
#include "game/character/scene_camera.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/maps/map_scenes.h"
#include "game/room/game_engine.h"
#include "game/vehicles/vehicle_controller.h"
#include "game/vehicles/vehicle_handlers.h"
#include "game/vehicles/vehicle_manager.h"
#include "tests/support/client_world.h"
#include "tests/support/test_server.h"
#include "tests/support/window_world.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using engine::Vec3;

/// One client; only one window fits a process (the UI backend is process-wide), so the other client of a
/// run is headless and a second run swaps them.
struct Client {
    // The clock has to be handed over before the world exists, yet it reads that world's time. The
    // shared slot solves this: it is null during construction, when the clock gives plain real
    // time, and is filled right after. From then on the later of the two times wins, so 600 frames
    // of 1/60 run in 4 real seconds read as 10.
    Client(const std::string& name, bool windowed) {
        // Both step as fast as the window lets them: a clock that never falls behind its game time keeps
        // the speed-hack watch from taking that for a cheat.
        auto slot = std::make_shared<engine::World*>(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const auto clock = [slot, start] {
            const double real =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return *slot == nullptr ? real : std::max(real, (*slot)->GetTime().UnscaledTimeSinceStart());
        };
        if (windowed) {
            window = std::make_unique<engine::test::WindowWorld>(
                name, [&clock](engine::WorldSettings& ws) { ws.monotonicClock = clock; });
            *slot = window->world.get();
        } else {
            engine::WorldSettings ws = engine::test::TestSettings(name);
            ws.monotonicClock = clock;
            headless = net::testing::MakeClientWorld(name, ws);
            *slot = headless.get();
        }
    }
    // Exactly one of these two is set, and the other methods pick their path by testing window.
    std::unique_ptr<engine::test::WindowWorld> window;
    std::unique_ptr<engine::World> headless;
    engine::World& World() { return window ? *window->world : *headless; }
    // The headless world steps a fixed 1/60 second whatever the real time, while the windowed one
    // runs its application's own frame and passes on its result.
    bool Frame() {
        if (window) {
            return window->app->RunFrame();
        }
        headless->Step(1.0f / 60.0f);
        return true;
    }
    // Answers true without a window, so the test can ask both clients for a picture and assert on
    // both.
    bool Shot(const fs::path& path) {
        return window == nullptr || window->app->SaveScreenshot(path.string());
    }
    net::NetworkClient& Net() { return net::GetNetwork(World()); }
    // Looked up again on every call because the character comes and goes; the test waits on this
    // becoming non-null after joining and after leaving a vehicle.
    engine::Object* Character() { return World().FindWithTag("Player"); }
    VehicleHandlers& Handlers() { return *World().FindObjectOfType<VehicleHandlers>(); }
    // Searches this client's own views, so the same name gives A and B their separate copies of
    // one vehicle. Null until the copy has arrived here; the first match wins.
    VehicleManager* Vehicle(const char* resource) {
        for (net::NetworkView* v : Net().Views()) {
            if (v->ResourceName() == resource) {
                return v->GetObject().GetComponent<VehicleManager>();
            }
        }
        return nullptr;
    }
};

// The parameter says who gets the window: true for A, the driver, false for B, the passenger.
class VehiclesWindow : public ::testing::TestWithParam<bool> {};

TEST_P(VehiclesWindow, DriverWithPassengerThenHelicopter) {
    const bool driverWindow = GetParam();
    Client a("vehicles-a", driverWindow);
    Client b("vehicles-b", !driverWindow);
    std::string error;
    Client& shown = driverWindow ? a : b;
    // Only the client with a window has an application to open. A machine without GL skips the
    // test instead of failing it.
    if (!shown.window->app->Open(&error)) {
        GTEST_SKIP() << "No GL window here: " << error;
    }
    net::testing::TestServer host;
    host.Start(net::testing::TransportKind::Offline);
    // Both worlds know the map scenes before any room is entered, since joining makes them load
    // the room's map.
    for (Client* c : {&a, &b}) {
        RegisterMapScenes(c->World());
        MultiplayerConnector::Instance(c->World());
        c->Net().SetAutomaticallySyncScene(true);
    }
    a.Net().SetNickname("Alice");
    b.Net().SetNickname("Bob");
    a.Net().SetOfflineMode(true);
    net::testing::UseServer(b.Net(), host, "bob", &a.Net());
    ASSERT_TRUE(b.Net().ConnectUsingSettings());
    // Steps both clients in turn, so that what one sends can reach the other while a wait is
    // running. An ASSERT in here leaves only the lambda, not the test.
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(a.Frame());
            ASSERT_TRUE(b.Frame());
        }
    };
    // Gives up after 1200 frames, which is 20 seconds of game time for the headless client. The
    // condition is evaluated once more at the end, so one that comes true in the last frame still
    // counts.
    const auto until = [&](auto pred, int max = 1200) {
        for (int i = 0; i < max && !pred(); ++i) {
            frames(1);
        }
        return pred();
    };
    ASSERT_TRUE(until([&] { return b.Net().IsConnectedAndReady() && a.Net().IsConnectedAndReady(); }));
    // The city block: flat ground and a runway through the square.
    net::RoomOptions options = net::testing::GameRoomOptions();
    options.properties.Set("MI", std::int32_t{3});
    ASSERT_TRUE(a.Net().CreateRoom("Drive", options));
    ASSERT_TRUE(until([&] { return a.Character() != nullptr; }));
    ASSERT_TRUE(b.Net().JoinRoom("Drive"));
    ASSERT_TRUE(until([&] { return b.Character() != nullptr; }));

    // Both vehicles are placed relative to where A spawned, on opposite sides and 13 units apart
    // in x, so neither stands on the character or on the other.
    const Vec3 at = a.Character()->GetTransform().Position();
    ASSERT_NE(
        a.Net().InstantiateRoomObject("Vehicles/Car", at + Vec3(5.0f, 0.0f, 0.0f), engine::math::Identity),
        nullptr);
    ASSERT_NE(a.Net().InstantiateRoomObject("Vehicles/Helicopter", at + Vec3(-8.0f, 0.0f, 6.0f),
                                            engine::math::Identity),
              nullptr);
    ASSERT_TRUE(until([&] { return b.Vehicle("Vehicles/Car") && b.Vehicle("Vehicles/Helicopter"); }));
    frames(60);

    // SetEnterVehicle chooses the vehicle and GetInVehicle then acts on that choice, so the order
    // is fixed.
    a.Handlers().SetEnterVehicle(a.Vehicle("Vehicles/Car"));
    a.Handlers().GetInVehicle();
    ASSERT_TRUE(until([&] { return a.Vehicle("Vehicles/Car")->LocalInVehicle; }));
    // B boards only after its own copy shows a driver. The two clients see the same event through
    // different flags: local for the one who entered, remote for the one watching.
    ASSERT_TRUE(until([&] { return b.Vehicle("Vehicles/Car")->RemoteInVehicle; }));
    b.Handlers().SetEnterVehicle(b.Vehicle("Vehicles/Car"));
    b.Handlers().PassengerGetInVehicle();
    ASSERT_TRUE(until([&] { return b.Vehicle("Vehicles/Car")->LocalPassenger; }));
    // This is A's router, so every control below acts through the driver's client; B sees only
    // what is sent over.
    VehicleController& router = *a.Handlers().vehicleController.Get();
    router.SetAccel(1.0f);
    router.SetSteer(0.3f);
    frames(150);
    router.SetAccel(0.0f);
    router.SetBrake(1.0f);
    frames(30);

    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    // Without the variable the pictures go to A's profile directory.
    const fs::path dir = keep != nullptr ? fs::path(keep) : a.World().ProfileDirectory();
    fs::create_directories(dir);
    ASSERT_TRUE(a.Shot(dir / "vehicles-car-driver.png"));
    ASSERT_TRUE(b.Shot(dir / "vehicles-car-passenger.png"));
    // Read from B's copy under B's own actor number: the only passenger gets the first seat.
    EXPECT_EQ(b.Vehicle("Vehicles/Car")->Passengers()->SeatOf(b.Net().LocalActorNumber()), 0);

    // Both get out; A takes the helicopter up while B watches from the ground.
    router.SetBrake(0.0f);
    b.Handlers().PassengerExitVehicle();
    a.Handlers().ExitVehicle(true);
    ASSERT_TRUE(until([&] { return a.Character() != nullptr && b.Character() != nullptr; }));
    frames(20);
    a.Handlers().SetEnterVehicle(a.Vehicle("Vehicles/Helicopter"));
    a.Handlers().GetInVehicle();
    ASSERT_TRUE(until([&] { return a.Vehicle("Vehicles/Helicopter")->LocalInVehicle; }));
    // Taken while the helicopter still stands, so the later checks measure the climb and not the
    // height of the map.
    const float ground = a.Vehicle("Vehicles/Helicopter")->GetTransform().Position().y;
    // B watches from down the runway.
    const Vec3 heliStart = b.Vehicle("Vehicles/Helicopter")->GetTransform().Position();
    engine::Object& walker = *b.Character();
    // Moves B 32 units along x and keeps its height, so it stays on the ground with the whole
    // helicopter in view.
    walker.GetTransform().SetPosition(
        Vec3(heliStart.x + 32.0f, walker.GetTransform().Position().y, heliStart.z));
    a.Handlers().vehicleController->SetHeliThrottle(1.0f);
    frames(260);
    a.Handlers().vehicleController->SetHeliThrottle(0.0f);
    frames(40);
    EXPECT_GT(a.Vehicle("Vehicles/Helicopter")->GetTransform().Position().y, ground + 2.0f);
    // The bound is looser than A's because this copy follows the state sent by A and may trail
    // behind it.
    EXPECT_GT(b.Vehicle("Vehicles/Helicopter")->GetTransform().Position().y, ground + 1.0f);
    SceneCamera& watcher = *FindGameEngine(b.World())->sceneCamera.Get();
    const Vec3 toHeli =
        b.Vehicle("Vehicles/Helicopter")->GetTransform().Position() - watcher.GetTransform().Position();
    // Turns B's camera along the line from itself to the helicopter; the two frames after it let
    // the new view be drawn before the picture is taken.
    watcher.SetRotation(engine::math::LookRotation(engine::math::Normalized(toHeli), engine::math::Up));
    frames(2);
    ASSERT_TRUE(a.Shot(dir / "vehicles-heli-pilot.png"));
    ASSERT_TRUE(b.Shot(dir / "vehicles-heli-watcher.png"));
}

// Runs the whole scenario twice with the window swapped, so screenshots of both roles come from
// two runs. The names end in Driver or Passenger after the client that has the window.
INSTANTIATE_TEST_SUITE_P(Window, VehiclesWindow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Driver" : "Passenger";
                         });

}  // namespace
}  // namespace game
