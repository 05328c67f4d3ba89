// bench_building.cpp -- microseconds per preview frame with 1,000 placed floor pieces (their sockets, their
// colliders) within build range, with the socket index and with the direct search over the sphere query.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"
#include "game/building/item_templates.h"
#include "game/building/placement_preview.h"

using engine::Vec3;

namespace {

// Times the snap search and preview update of a building piece, once with the socket index and
// once with the direct search. Each mode gets a fresh world with the same lattice of floors and
// the same scripted camera path, so the two CSV rows differ in the search mode alone. Times are
// collected per frame and then sorted for the percentiles; snapped counts the frames that ended
// with a socket.
struct Figures {
    double meanUs = 0.0;
    double p50Us = 0.0;
    double p99Us = 0.0;
    int snapped = 0;
};

engine::WorldSettings Settings() {
    engine::WorldSettings s;
    s.profile = "bench-building";
    s.logToConsole = false;
    return s;
}

Figures Run(bool useIndex, int pieces, int frames) {
    engine::World world(Settings());
    game::InstallItemCatalogue(world);
    // A cube lattice of floors around the camera, 2 m apart, every one closer than the build range.
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(pieces))));
    const float spacing = 2.0f;
    // Half the lattice's edge, subtracted from each position to centre it on the origin. For 500
    // pieces side is 8, so half is 7 and coordinates run from -7 to 7.
    const float half = (static_cast<float>(side) - 1.0f) * spacing * 0.5f;
    int placed = 0;
    // Each loop also tests placed, so the fill stops at the exact count: 500 pieces leave 12 of
    // the 512 places empty.
    for (int x = 0; x < side && placed < pieces; ++x) {
        for (int y = 0; y < side && placed < pieces; ++y) {
            for (int z = 0; z < side && placed < pieces; ++z, ++placed) {
                world.Instantiate(
                    "Buildings/Floor",
                    Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)) * spacing -
                        Vec3(half));
            }
        }
    }
    engine::Object& cam = world.CreateObject("Camera");
    cam.SetTag("MainCamera");
    auto& camera = cam.AddComponent<engine::Camera>();
    world.StepFrames(2);

    game::PlacementPreview preview(world);
    preview.m_BuildingPieceMask = engine::DefaultRaycastLayers;
    preview.m_FreePlacementMask = engine::DefaultRaycastLayers;
    // A lattice corner lies half * sqrt(3) from the centre. With half at 7 that is 12.1, rounded
    // up to 13, and the extra 2 covers the camera's offset of less than one unit from the origin.
    preview.m_BuildRange = static_cast<int>(std::ceil(half * std::sqrt(3.0f))) + 2;
    preview.m_UseSocketIndex = useIndex;
    preview.Initialize(&camera);
    preview.SpawnPreview("Buildings/Wall");
    world.StepFrames(1);

    std::vector<double> us;
    Figures f;
    for (int frame = 0; frame < frames; ++frame) {
        // The view sweeps around and up and down, as a player looking about would.
        const float yaw = static_cast<float>(frame) * 7.3f;
        const float pitch = 30.0f * std::sin(static_cast<float>(frame) * 0.05f);
        cam.GetTransform().SetPositionAndRotation(Vec3(0.3f, 0.7f, 0.1f),
                                                  engine::math::Euler(Vec3(pitch, yaw, 0)));
        // Only the two preview calls are timed; turning the camera and counting sockets stay
        // outside.
        const auto start = std::chrono::steady_clock::now();
        preview.LookForSnaps();
        preview.ManagePreview();
        const auto end = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        f.snapped += preview.HasSocket() ? 1 : 0;
    }
    std::sort(us.begin(), us.end());
    double sum = 0.0;
    for (double v : us) {
        sum += v;
    }
    f.meanUs = sum / static_cast<double>(us.size());
    // Picks by rank from the sorted times: 2000 frames give index 1000 here and 1980 for p99.
    f.p50Us = us[us.size() / 2];
    f.p99Us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"bench-building: microseconds per preview frame with many placed pieces in range"};
    int pieces = 1000;
    int frames = 2000;
    app.add_option("--pieces", pieces, "placed floor pieces within build range")
        ->check(CLI::Range(1, 100000));
    // The lower bound keeps the list of times from being empty, which the mean and percentiles in
    // Run rely on.
    app.add_option("--frames", frames, "preview frames measured")->check(CLI::Range(10, 1000000));
    CLI11_PARSE(app, argc, argv);

    std::printf("pieces,search,mean_us,p50_us,p99_us,snapped_frames,frames\n");
    for (const bool useIndex : {true, false}) {
        const Figures f = Run(useIndex, pieces, frames);
        std::printf("%d,%s,%.1f,%.1f,%.1f,%d,%d\n", pieces, useIndex ? "index" : "direct", f.meanUs, f.p50Us,
                    f.p99Us, f.snapped, frames);
    }
    return 0;
}
