// bench_combat.cpp -- one shot ray against 16 characters standing in a crowd with the skins' hit boxes,
// the shooter's own body skipped by hierarchy: a hit on the nearest, a ray through the
// crowd's gaps that hits nothing, and a ray along the whole row that ends on the far wall.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "game/character/aim_manager.h"
#include "game/character/hit_box.h"
#include "game/room/character_template.h"

namespace {

using engine::Vec3;

constexpr int Characters = 16;

struct Crowd {
    std::unique_ptr<engine::World> world;
    engine::Object* shooter = nullptr;
    Vec3 head{0.0f};
    std::uint32_t mask = 0;
    int boxes = 0;
};

/// The skin's hit boxes (one box per body part, from the body part table).
int CountHitBoxes(const engine::Object& root) {
    return static_cast<int>(root.GetComponentsInChildren<game::HitBox>(true).size());
}

Crowd& TheCrowd() {
    static Crowd crowd = [] {
        Crowd c;
        engine::WorldSettings settings;
        settings.dataDirectory = std::filesystem::temp_directory_path() / "kestrune-bench-combat";
        settings.logToConsole = false;
        c.world = std::make_unique<engine::World>(settings);
        engine::World& w = *c.world;
        game::RegisterCharacterTemplate(w);
        engine::Object& ground = w.CreateObject("Ground");
        ground.GetTransform().SetPosition(Vec3(0.0f, -0.5f, 0.0f));
        ground.AddComponent<engine::BoxCollider>().SetSize(Vec3(200.0f, 1.0f, 200.0f));
        engine::Object& wall = w.CreateObject("FarWall");
        wall.GetTransform().SetPosition(Vec3(0.0f, 2.0f, 45.0f));
        wall.AddComponent<engine::BoxCollider>().SetSize(Vec3(40.0f, 4.0f, 1.0f));
        // Four rows of four, 2.5 m apart, in front of the shooter at the origin.
        for (int i = 0; i <= Characters; ++i) {
            const Vec3 at = i == 0 ? Vec3(0.0f)
                                   : Vec3(static_cast<float>((i - 1) % 4) * 2.5f - 3.75f, 0.0f,
                                          5.0f + static_cast<float>((i - 1) / 4) * 2.5f);
            engine::Object* ch = w.Templates().Instantiate(w, "Character", at, engine::math::Identity);
            c.boxes += CountHitBoxes(*ch);
            if (i == 0) {
                c.shooter = ch;
            }
        }
        w.StepFrames(3, 0.02f);
        c.head = Vec3(0.0f, 1.6f, 0.0f);
        c.mask = engine::DefaultRaycastLayers & ~(1u << game::CharacterLayer);
        return c;
    }();
    return crowd;
}

void Shot(benchmark::State& state, Vec3 target) {
    Crowd& c = TheCrowd();
    const Vec3 direction = target - c.head;
    int hits = 0;
    for (auto _ : state) {
        const auto hit =
            game::AimManager::RaycastWithout(*c.world, c.head, direction, 80.0f, *c.shooter, c.mask);
        hits += hit.has_value() ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    state.counters["boxes"] = static_cast<double>(c.boxes);
}

// The nearest character's chest, straight ahead of the shooter's right-hand neighbour column.
void BM_ShotHitsNearest(benchmark::State& state) {
    Shot(state, Vec3(1.25f, 1.3f, 5.0f));
}
// Between the columns and over the heads: crosses the crowd's bounds, touches no box.
void BM_ShotThroughGaps(benchmark::State& state) {
    Shot(state, Vec3(0.0f, 2.6f, 12.0f));
}
// Low along a column's feet to the far wall.
void BM_ShotAlongRowToWall(benchmark::State& state) {
    Shot(state, Vec3(-1.25f, 1.0f, 45.0f));
}
BENCHMARK(BM_ShotHitsNearest);
BENCHMARK(BM_ShotThroughGaps);
BENCHMARK(BM_ShotAlongRowToWall);

}  // namespace

BENCHMARK_MAIN();
