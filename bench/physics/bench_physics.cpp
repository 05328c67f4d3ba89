// bench_physics.cpp -- steps 1,000 placed pieces, 50 props, 16 characters and the four vehicle kinds (8 cars,
// 4 motorbikes, 2 helicopters, 2 airplanes) driven by their models; prints step times.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "kits/carphysics/car_controller.h"
#include "kits/movement/base_character_controller.h"
#include "kits/vehicles/airplane_template.h"
#include "kits/vehicles/bike_template.h"
#include "kits/vehicles/helicopter_template.h"

using namespace engine;

// Builds one world with static, dynamic and driven bodies, then advances it in fixed 0.02 s steps
// and times each one. Setup keeps pointers to the controllers, and the main loop uses them to set
// new inputs before every step. Those inputs come from the step number, not from the clock, so the
// same commands are given on every run. Early steps run in full but are not recorded. The recorded
// times are finally reduced to a mean, a 99th percentile and a maximum.
int main() {
    WorldSettings settings;
    settings.dataDirectory = std::filesystem::temp_directory_path() / "kestrune-bench-physics";
    settings.logToConsole = false;
    // A fixed seed keeps the world's random setup from varying between runs, so timings stay
    // comparable.
    settings.seed = 7;
    World world(settings);
    PhysicsWorld& physics = GetPhysics(world);

    Object& ground = world.CreateObject("Ground");
    ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
    // With its centre at y = -0.5 and a height of 1, the box has its top at y = 0, the height the
    // other placements count from.
    ground.AddComponent<BoxCollider>().SetSize(Vec3{600, 1, 600});

    // Building pieces: walls and floors on a grid of small houses, away from the driving lanes.
    int pieces = 0;
    // The loop has no bound on i; the piece count ends it. At five pieces a house that takes 200
    // houses, in 8 rows of 25. House 26 lands in column 1, row 1, at x = -92, z = 48.
    for (int i = 0; pieces < 1000; ++i) {
        const float x = static_cast<float>(i % 25) * 8.0f - 100.0f;
        const float z = static_cast<float>(i / 25) * 8.0f + 40.0f;
        for (int k = 0; k < 5 && pieces < 1000; ++k, ++pieces) {
            Object& piece = world.CreateObject("Piece");
            auto& box = piece.AddComponent<BoxCollider>();
            if (k < 4) {
                const float a = static_cast<float>(k) * 90.0f;
                // The same yaw turns both the wall and its 2 m offset, so the four walls close a 4
                // m square. Centred at 1.5 and 3 high, they stand on the ground.
                piece.GetTransform().SetPositionAndRotation(
                    Vec3{x, 1.5f, z} + math::Euler(0, a, 0) * Vec3{0, 0, 2}, math::Euler(0, a, 0));
                box.SetSize(Vec3{4, 3, 0.2f});
            } else {
                // The slab is 0.2 thick, so it spans 3.0 to 3.2 and rests on the wall tops.
                piece.GetTransform().SetPosition(Vec3{x, 3.1f, z});
                box.SetSize(Vec3{4, 0.2f, 4});
            }
        }
    }
    // Props: crates dropped in a pile.
    std::vector<Rigidbody*> props;
    for (int i = 0; i < 50; ++i) {
        Object& prop = world.CreateObject("Prop");
        // Five crates to a layer, ten layers. Crate 7 is column 2, layer 1: x = -17.8, y = 1.55.
        // The spacing exceeds the 1 m crate size, so none overlap at the start.
        prop.GetTransform().SetPosition(
            Vec3{static_cast<float>(i % 5) * 1.1f - 20.0f, 0.5f + static_cast<float>(i / 5) * 1.05f, 0});
        prop.AddComponent<BoxCollider>().SetSize(Vec3{1});
        props.push_back(&prop.AddComponent<Rigidbody>());
        props.back()->SetMass(20);
    }
    // Characters running in circles, jumping now and then.
    std::vector<kit::movement::BaseCharacterController*> characters;
    for (int i = 0; i < 16; ++i) {
        Object& c = world.CreateObject("Character");
        c.GetTransform().SetPosition(Vec3{static_cast<float>(i) * 3.0f - 24.0f, 0.05f, -15.0f});
        characters.push_back(&kit::movement::AddCharacter(c));
    }
    // Cars driving with the throttle down and steering slowly.
    std::vector<kit::carphysics::CarController*> cars;
    for (int i = 0; i < 8; ++i) {
        cars.push_back(
            &kit::carphysics::CreateCar(world, Vec3{static_cast<float>(i) * 12.0f - 45.0f, 0, -60.0f}));
    }

    // Motorbikes circling, helicopters climbing and turning, airplanes on their take-off runs and then
    // flying.
    std::vector<kit::vehicles::BikeController*> bikes;
    for (int i = 0; i < 4; ++i) {
        bikes.push_back(
            kit::vehicles::CreateBike(world, Vec3{static_cast<float>(i) * 10.0f - 20.0f, 0, -90.0f})
                .controller);
    }
    std::vector<kit::vehicles::HelicopterController*> helicopters;
    for (int i = 0; i < 2; ++i) {
        helicopters.push_back(
            kit::vehicles::CreateHelicopter(world, Vec3{static_cast<float>(i) * 30.0f + 60.0f, 0, -40.0f})
                .controller);
    }
    std::vector<kit::vehicles::AirplaneController*> airplanes;
    for (int i = 0; i < 2; ++i) {
        airplanes.push_back(
            kit::vehicles::CreateAirplane(world, Vec3{static_cast<float>(i) * 40.0f + 150.0f, 0, -250.0f})
                .controller);
        airplanes.back()->SetPilot(true);
        // Set once here, as the main loop only gives the airplanes their turn input.
        airplanes.back()->input->SetStickyThrottle(1.0f);
    }

    constexpr int Warmup = 50;
    constexpr int Steps = 1000;
    std::vector<double> times;
    times.reserve(Steps);
    for (int step = 0; step < Warmup + Steps; ++step) {
        // Simulated seconds, which keeps the steering curves independent of how fast the machine
        // runs.
        const float t = static_cast<float>(step) * 0.02f;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const float a = t * 0.5f + static_cast<float>(i);
            characters[i]->SetMoveDirection(Vec3{std::cos(a), 0, std::sin(a)});
            // Each character jumps on one step in 120, in turn: character 3 on steps 3, 123, 243
            // and so on.
            characters[i]->SetJump(step % 120 == static_cast<int>(i));
        }
        for (std::size_t i = 0; i < cars.size(); ++i) {
            cars[i]->SetAccelerator(0.6f);
            cars[i]->SetSteering(std::sin(t * 0.3f + static_cast<float>(i)));
        }
        for (std::size_t i = 0; i < bikes.size(); ++i) {
            // Throttle is cut at a speed of 40 and returns once the bike drops below it.
            bikes[i]->SetAccel(bikes[i]->BikeSpeed() < 40.0f ? 0.6f : 0.0f);
            bikes[i]->SetSteer(0.3f * std::sin(t * 0.2f + static_cast<float>(i)));
        }
        for (std::size_t i = 0; i < helicopters.size(); ++i) {
            helicopters[i]->SetThrottle(1.0f);
            helicopters[i]->SetVertical(step > 400 ? 0.5f : 0.0f);
            helicopters[i]->SetTurn(0.3f);
        }
        for (auto* plane : airplanes) {
            plane->SetTurn(0.1f);
        }
        // The clock starts after the inputs are set, so only the world step is measured.
        const auto start = std::chrono::steady_clock::now();
        world.Step(0.02f);  // one frame, one physics step
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (step >= Warmup) {
            times.push_back(ms);
        }
    }
    // Sorting a copy leaves the recorded times in step order.
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    // With 1,000 samples the index is 0.99 * 999 = 989.01, cut to 989, so ten samples rank above
    // it. Steps must stay above zero, or the size minus one would wrap around.
    const double p99 = sorted[static_cast<std::size_t>(0.99 * static_cast<double>(sorted.size() - 1))];
    std::printf(
        "bench-physics: %d pieces, %zu props, %zu characters, %zu cars, %zu motorbikes, %zu helicopters, "
        "%zu airplanes, %d steps\n",
        pieces, props.size(), characters.size(), cars.size(), bikes.size(), helicopters.size(),
        airplanes.size(), Steps);
    std::printf("step time (frame with one physics step): mean %.3f ms, p99 %.3f ms, max %.3f ms\n", mean,
                p99, sorted.back());
    (void)physics;
    return 0;
}
