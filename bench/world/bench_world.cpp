// bench_world.cpp -- a map with 1,000 placed pieces (mesh + box collider), 50 props and 16 moving
// characters: headless world step time, and with --window the whole frame time of the windowed loop.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/platform/application.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "kits/movement/base_character_controller.h"

using namespace engine;

namespace {

// Builds a hilly town with crates and characters, then measures how long each frame takes, either
// as a bare world step or as a full windowed frame. main sets up the world and its renderer and
// mixer before Build fills it; Build returns a Scene of pointers that Steer uses before every
// frame. Wall and CPU times are gathered side by side after a warm-up, and Summarise reduces each
// list to the printed figures. Terrain, houses, crates and characters all take their heights from
// HillHeight, so they agree on where the ground is.
constexpr int Pieces = 1000;
constexpr int Props = 50;
constexpr int Characters = 16;
constexpr float MapSize = 400.0f;
// 129 samples per side make 128 cells, each 400 / 128 = 3.125 wide.
constexpr int TerrainResolution = 129;

std::shared_ptr<Material> Colour(Color c) {
    auto m = std::make_shared<Material>();
    m->color = c;
    return m;
}

/// Gentle hills, 3 m at most: the pieces stand on them, the characters walk over them.
float HillHeight(float x, float z) {
    // The sine and cosine product lies between -1 and 1, so heights run from 0 to 3 and never go
    // below zero.
    return 1.5f + 1.5f * std::sin(x * 0.021f) * std::cos(z * 0.017f);
}

// Holds plain pointers to components created in the world. They are not owned here, so a Scene
// must not be used after its world or those components are gone.
struct Scene {
    std::vector<kit::movement::BaseCharacterController*> characters;
    std::vector<Rigidbody*> props;
};

// The street flag changes nothing but the camera's place and aim, so both views are measured on
// the same map.
Scene Build(World& world, bool street) {
    Scene scene;
    GetPhysics(world);
    ui::GetUi(world);

    // Terrain: one heightfield collider and its mesh, centred on the origin.
    auto data = std::make_shared<TerrainData>();
    data->resolution = TerrainResolution;
    data->size = Vec3{MapSize, 1.0f, MapSize};
    HeightfieldDesc desc;
    desc.columns = desc.rows = TerrainResolution;
    desc.cellSize = MapSize / static_cast<float>(TerrainResolution - 1);
    for (int z = 0; z < TerrainResolution; ++z) {
        for (int x = 0; x < TerrainResolution; ++x) {
            // Turns a sample index into a world coordinate: index 0 gives -200, 64 gives 0 and 128
            // gives 200. Heights are stored row by row, with x running fastest.
            const float h = HillHeight(static_cast<float>(x) * desc.cellSize - MapSize * 0.5f,
                                       static_cast<float>(z) * desc.cellSize - MapSize * 0.5f);
            // The same value goes to the collider data and to the mesh description, so what is
            // drawn matches what the characters walk on.
            data->heights.push_back(h);
            desc.heights.push_back(h);
        }
    }
    desc.colorOf = [](float, Vec3) { return Color{0.45f, 0.62f, 0.35f, 1.0f}; };
    Object& terrain = world.CreateObject("Terrain");
    // Samples count from the terrain's corner, so the object is moved back by half the map.
    // Without this shift the hills would not lie where HillHeight puts them for the houses, crates
    // and characters.
    terrain.GetTransform().SetPosition(Vec3{-MapSize * 0.5f, 0.0f, -MapSize * 0.5f});
    terrain.AddComponent<TerrainCollider>().SetData(data);
    terrain.AddComponent<MeshRenderer>(Mesh::Heightfield(desc), Colour(Color{1, 1, 1, 1}));

    // Building pieces: small houses of four walls and a floor on a grid, each piece its own object.
    const auto wallMesh = Mesh::Box(Vec3{4, 3, 0.2f});
    const auto floorMesh = Mesh::Box(Vec3{4, 0.2f, 4});
    const auto wallMaterial = Colour(Color{0.80f, 0.72f, 0.60f, 1.0f});
    const auto floorMaterial = Colour(Color{0.55f, 0.40f, 0.30f, 1.0f});
    int pieces = 0;
    // The piece count ends the loop: 200 houses of five pieces, 25 across from x = -100 to 92 and
    // 8 rows from z = 10 to 66.
    for (int i = 0; pieces < Pieces; ++i) {
        const float x = static_cast<float>(i % 25) * 8.0f - 100.0f;
        const float z = static_cast<float>(i / 25) * 8.0f + 10.0f;
        // Sampled once at the house's centre and used for its five pieces. A height per wall would
        // leave the walls uneven on a slope and the slab off their tops.
        const float ground = HillHeight(x, z);
        for (int k = 0; k < 5 && pieces < Pieces; ++k, ++pieces) {
            Object& piece = world.CreateObject("Piece");
            auto& box = piece.AddComponent<BoxCollider>();
            if (k < 4) {
                const float a = static_cast<float>(k) * 90.0f;
                piece.GetTransform().SetPositionAndRotation(
                    Vec3{x, ground + 1.5f, z} + math::Euler(0, a, 0) * Vec3{0, 0, 2}, math::Euler(0, a, 0));
                box.SetSize(Vec3{4, 3, 0.2f});
                piece.AddComponent<MeshRenderer>(wallMesh, wallMaterial);
            } else {
                // Walls are 3 high and the slab 0.2 thick, so a centre 3.1 above the ground value
                // sets it exactly on the walls.
                piece.GetTransform().SetPosition(Vec3{x, ground + 3.1f, z});
                box.SetSize(Vec3{4, 0.2f, 4});
                piece.AddComponent<MeshRenderer>(floorMesh, floorMaterial);
            }
        }
    }

    // Props: crates dropped in a pile in front of the houses.
    const auto crateMesh = Mesh::Box(Vec3{1});
    const auto crateMaterial = Colour(Color{0.70f, 0.50f, 0.20f, 1.0f});
    for (int i = 0; i < Props; ++i) {
        Object& prop = world.CreateObject("Prop");
        // Five columns 1.1 apart, from x = -20 to -15.6. Each column starts from the ground height
        // at its own x, with ten layers 1.05 apart so that the crates begin without touching.
        const float x = static_cast<float>(i % 5) * 1.1f - 20.0f;
        prop.GetTransform().SetPosition(
            Vec3{x, HillHeight(x, 0) + 0.5f + static_cast<float>(i / 5) * 1.05f, 0});
        prop.AddComponent<BoxCollider>().SetSize(Vec3{1});
        prop.AddComponent<MeshRenderer>(crateMesh, crateMaterial);
        auto& body = prop.AddComponent<Rigidbody>();
        body.SetMass(20);
        scene.props.push_back(&body);
    }

    // Characters: capsules with the movement kit's controller, each with a footstep sound source.
    const auto bodyMesh = Mesh::Capsule(0.3f, 1.8f);
    const auto bodyMaterial = Colour(Color{0.25f, 0.45f, 0.85f, 1.0f});
    for (int i = 0; i < Characters; ++i) {
        Object& c = world.CreateObject("Character");
        const float x = static_cast<float>(i) * 3.0f - 24.0f;
        // Starts slightly above the hill at this spot, so that the character does not begin inside
        // the ground.
        c.GetTransform().SetPosition(Vec3{x, HillHeight(x, -15.0f) + 0.05f, -15.0f});
        scene.characters.push_back(&kit::movement::AddCharacter(c));
        Object& look = world.CreateObject("Body", &c.GetTransform());
        // The visible capsule is a child object, so it follows the character. Raising it by 0.9,
        // half of its 1.8 height, puts its lower end at the character's origin.
        look.GetTransform().SetLocalPosition(Vec3{0, 0.9f, 0});
        look.AddComponent<MeshRenderer>(bodyMesh, bodyMaterial);
        auto& voice = c.AddComponent<AudioSource>();
        voice.SetSpatial(true);
    }

    // Light, camera (with the listener) over the town, and a small HUD canvas.
    Object& sun = world.CreateObject("Sun");
    sun.GetTransform().SetEulerAngles(Vec3{50, -30, 0});
    sun.AddComponent<DirectionalLight>();
    Object& eye = world.CreateObject("Camera");
    eye.SetTag("MainCamera");
    if (street) {
        // A player's view: eye height in a lane between the houses, looking down it.
        eye.GetTransform().SetPosition(Vec3{-96, HillHeight(-96, 0) + 1.7f, 0});
        // The houses at x = -100 and -92 leave a lane about 3.8 wide around x = -96. The target at
        // z = 100 lies behind the last row at z = 66, so the view runs along the whole lane.
        eye.GetTransform().LookAt(Vec3{-96, HillHeight(-96, 100) + 1.7f, 100});
    } else {
        eye.GetTransform().SetPosition(Vec3{-10, 60, -70});
        eye.GetTransform().LookAt(Vec3{-10, 0, 60});
    }
    // Further than the farthest map corner from either camera position, which is less than 360
    // away, so the far plane cuts off no part of the town.
    eye.AddComponent<Camera>().SetFarClipPlane(600.0f);
    eye.AddComponent<AudioListener>();
    world.ClassState<RenderSettings>().fog = true;

    Object& hud = world.CreateObject("Hud");
    hud.AddComponent<ui::Canvas>();
    Object& panel = world.CreateObject("Panel", &hud.GetTransform());
    panel.AddComponent<ui::RectTransform>().Place(Vec2{0, 1}, Vec2{10, -10}, Vec2{260, 40});
    panel.AddComponent<ui::Image>().SetColor(Color{0, 0, 0, 0.5f});
    Object& label = world.CreateObject("Label", &panel.GetTransform());
    label.AddComponent<ui::RectTransform>().Stretch(6);
    label.AddComponent<ui::Text>("1,000 pieces, 50 props, 16 characters");
    return scene;
}

// Gives every character its input for one frame. The heading is computed from the frame number
// instead of being accumulated, so the same frame and frame length give the same input in every
// run.
void Steer(Scene& scene, int frame, float seconds) {
    const float t = static_cast<float>(frame) * seconds;
    for (std::size_t i = 0; i < scene.characters.size(); ++i) {
        const float a = t * 0.5f + static_cast<float>(i);
        scene.characters[i]->SetMoveDirection(Vec3{std::cos(a), 0, std::sin(a)});
        // Counted in frames, not seconds: character i jumps once in 120 frames, which is 2.4 s at
        // the default frame length and 12 s at 0.1. It works for indices below 120.
        scene.characters[i]->SetJump(frame % 120 == static_cast<int>(i));
    }
}

struct Summary {
    double mean, median, p99, max;
};

// Needs at least one value: on an empty list size() - 1 would wrap round and back() would be
// invalid. main meets this by requiring a positive --frames. Sorting is done on a copy, so the
// caller's list stays in frame order for the slow-frame listing.
Summary Summarise(const std::vector<double>& times) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) {
        // Truncates to an existing sample without interpolating. With 1,000 values the median is
        // sorted[499], the lower of the middle two, and p99 is sorted[989].
        return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    return {mean, at(0.5), at(0.99), sorted.back()};
}

/// CPU time (of this thread, or of the whole process with the software renderer's threads): unlike the
/// wall clock it does not count the time other processes on a busy machine take the cores away.
double CpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    // Joins seconds and nanoseconds into milliseconds: 2 s and 500,000,000 ns give 2500. A single
    // reading means little here; callers subtract two readings of the same clock.
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"bench-world: step and frame times of a built-up map"};
    bool window = false;
    int frames = 1000;
    int warmup = 60;
    float frameSeconds = 0.02f;
    std::string screenshot;
    double slowMs = 0.0;
    bool street = false;
    cli.add_flag("--window", window, "open a window and time whole frames (run under xvfb-run)");
    cli.add_flag("--street", street, "look down a lane from eye height instead of over the whole town");
    cli.add_option("--frames", frames, "frames measured")->check(CLI::PositiveNumber);
    cli.add_option("--warmup", warmup, "frames run before measuring")->check(CLI::NonNegativeNumber);
    cli.add_option("--frame-seconds", frameSeconds, "game time per frame (0.02: one physics step a frame)")
        ->check(CLI::Range(0.001f, 0.1f));
    cli.add_option("--screenshot", screenshot, "with --window: save the last frame as this PNG");
    cli.add_option("--list-slow", slowMs, "list the frames slower than this many milliseconds");
    // The macro returns from main itself on bad options or --help, so nothing below runs with
    // values that failed their checks.
    CLI11_PARSE(cli, argc, argv);

    WorldSettings settings;
    settings.dataDirectory = std::filesystem::temp_directory_path() / "kestrune-bench-world";
    settings.logToConsole = false;
    settings.seed = 7;
    settings.headless = !window;
    World world(settings);

    ApplicationSettings appSettings;
    appSettings.title = "bench-world";
    appSettings.fixedFrameSeconds = frameSeconds;
    appSettings.audio = false;
    Application app(world, appSettings);
    if (window) {
        std::string error;
        // Opened before the scene is built, so a failure ends the run without the cost of building
        // the map.
        if (!app.Open(&error)) {
            std::fprintf(stderr, "bench-world: %s\n", error.c_str());
            return 1;
        }
        world.GetTime().SetTargetFrameRate(0);  // unpaced: the frame takes what it takes
    } else {
        // Without a window app.Open is not called, so the renderer is installed directly. The
        // statistics lookup at the end dereferences it in both modes.
        Renderer::Install(world);
    }
    // Comes before Build, so the mixer is in place when the audio sources and the listener are
    // created.
    AudioMixer::Install(world, false);
    Scene scene = Build(world, street);

    std::vector<double> times, cpuTimes;
    // Besides sparing the wall time, this matters for the CPU figure: times.push_back runs before
    // the closing CPU reading, so a reallocation there would be counted as frame work.
    times.reserve(static_cast<std::size_t>(frames));
    cpuTimes.reserve(static_cast<std::size_t>(frames));
    // Warm-up and measured frames share one counter, so the characters' movement carries on
    // without a jump when measuring starts.
    for (int frame = 0; frame < warmup + frames; ++frame) {
        Steer(scene, frame, frameSeconds);
        const auto start = std::chrono::steady_clock::now();
        // Headless: the stepping thread; windowed: every thread, the software renderer's included.
        const clockid_t clock = window ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID;
        const double cpuStart = CpuMs(clock);
        if (window) {
            // A closed window ends the run at once with an error code and no summary, instead of
            // reporting on a shortened set of frames.
            if (!app.RunFrame()) {
                std::fprintf(stderr, "bench-world: the window closed\n");
                return 1;
            }
        } else {
            world.Step(frameSeconds);
        }
        if (frame >= warmup) {
            // The wall time is taken first, so storing results and reading the CPU clock do not
            // add to it.
            times.push_back(MsSince(start));
            cpuTimes.push_back(CpuMs(clock) - cpuStart);
        }
    }
    // The option has no effect without a window. A failed save returns before any figures are
    // printed.
    if (window && !screenshot.empty() && !app.SaveScreenshot(screenshot)) {
        return 1;
    }
    // The default of 0 turns the listing off. The warm-up count is added back so that the number
    // matches the loop's frame: with 60 warm-up frames, times[0] is printed as frame 60.
    if (slowMs > 0.0) {
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (times[i] > slowMs) {
                std::printf("slow frame %zu: %.3f ms\n", i + static_cast<std::size_t>(warmup), times[i]);
            }
        }
    }
    const Summary s = Summarise(times);
    const RenderStats& stats = Renderer::Of(world)->Stats();
    std::printf("bench-world: %d pieces, %d props, %d characters, %d frames of %.3f s game time\n", Pieces,
                Props, Characters, frames, static_cast<double>(frameSeconds));
    const Summary cpu = Summarise(cpuTimes);
    if (window) {
        // The rate is the inverse of the mean frame time, so a mean of 4 ms prints as 250 fps; it
        // is not an average of per-frame rates.
        std::printf(
            "windowed frame (events, step, scene, UI, present): mean %.3f ms (%.1f fps), median %.3f ms, "
            "p99 %.3f ms, max %.3f ms; %d draw calls, %zu triangles\n",
            s.mean, 1000.0 / s.mean, s.median, s.p99, s.max, stats.drawCalls, stats.triangles);
        // This adds up the work of all threads, so it can exceed the wall time: four threads busy
        // for 5 ms count as 20 ms.
        std::printf("windowed frame, process CPU (all threads): mean %.3f ms, median %.3f ms, p99 %.3f ms\n",
                    cpu.mean, cpu.median, cpu.p99);
    } else {
        std::printf("headless step, wall: mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms\n", s.mean,
                    s.median, s.p99, s.max);
        std::printf("headless step, thread CPU: mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                    cpu.mean, cpu.median, cpu.p99, cpu.max);
    }
    return 0;
}
