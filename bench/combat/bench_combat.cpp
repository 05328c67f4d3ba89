// bench_combat.cpp -- shot rays across 16 characters with their hit boxes among 200 walls; prints the cost
// of one ray (median and 99th percentile) and how many rays struck a hit box.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "game/character/health_manager.h"
#include "game/character/hit_box.h"
#include "game/character/ragdoll.h"
#include "game/character/skin_model.h"

using namespace engine;

int main() {
    WorldSettings settings;
    settings.dataDirectory = std::filesystem::temp_directory_path() / "kestrune-bench-combat";
    settings.logToConsole = false;
    settings.seed = 7;
    World world(settings);
    game::RegisterHitboxLayer(world);
    PhysicsWorld& physics = GetPhysics(world);

    Object& ground = world.CreateObject("Ground");
    ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
    ground.AddComponent<BoxCollider>().SetSize(Vec3{300, 1, 300});
    for (int i = 0; i < 200; ++i) {
        Object& wall = world.CreateObject("Wall");
        const float x = static_cast<float>(i % 20) * 6.0f - 60.0f;
        const float z = static_cast<float>(i / 20) * 6.0f + 25.0f;
        wall.GetTransform().SetPosition(Vec3{x, 1.5f, z});
        wall.AddComponent<BoxCollider>().SetSize(Vec3{4, 3, 0.2f});
    }
    // Sixteen characters as replicas: capsule root, health, skin with hit boxes on the Hitbox layer.
    std::vector<Object*> characters;
    for (int i = 0; i < 16; ++i) {
        Object& root = world.CreateObject("Character");
        root.GetTransform().SetPosition(
            Vec3{static_cast<float>(i % 4) * 3.0f - 4.5f, 0.0f, static_cast<float>(i / 4) * 3.0f});
        root.SetLayer(8);
        root.AddComponent<CapsuleCollider>();
        root.AddComponent<Rigidbody>().SetIsKinematic(true);
        auto& health = root.AddComponent<game::HealthManager>();
        Object& model = game::BuildSkinModel(world, game::SkinLook{}, "Skin");
        model.GetTransform().SetParent(&root.GetTransform(), false);
        health.m_Ragdoll = model.GetComponent<game::Ragdoll>();
        health.m_Ragdoll->Setup(health, false);
        characters.push_back(&root);
    }
    for (int i = 0; i < 5; ++i) {
        world.Step(world.GetTime().FixedDeltaTime());
    }

    const std::uint32_t shotMask = DefaultRaycastLayers & ~(1u << 8) & ~(1u << 1);
    QueryFilter filter{shotMask, QueryTriggerInteraction::Ignore, nullptr, nullptr};
    constexpr int Rays = 200000;
    std::vector<double> ns;
    ns.reserve(Rays);
    int hitBoxes = 0;
    for (int r = 0; r < Rays; ++r) {
        // From one character's head towards a random point on another's body.
        const Object& from = *characters[static_cast<std::size_t>(r % 16)];
        const Object& to = *characters[static_cast<std::size_t>((r * 7 + 3) % 16)];
        const Vec3 origin = from.GetTransform().Position() + Vec3{0, 1.75f, 0.4f};
        const Vec3 aim = to.GetTransform().Position() +
                         Vec3{world.Rng().Range(-0.3f, 0.3f), world.Rng().Range(0.1f, 1.8f), 0.0f};
        const auto start = std::chrono::steady_clock::now();
        const auto hit = physics.Raycast(origin, aim - origin, 50.0f, filter);
        const auto end = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        if (hit && hit->collider != nullptr && hit->collider->GetComponent<game::HitBox>() != nullptr) {
            ++hitBoxes;
        }
    }
    std::sort(ns.begin(), ns.end());
    std::printf("bench-combat: %d shot rays, 16 characters (12 hit boxes each), 200 walls\n", Rays);
    std::printf("  per ray: median %.0f ns, p99 %.0f ns; rays ending on a hit box: %d\n", ns[ns.size() / 2],
                ns[ns.size() * 99 / 100], hitBoxes);
    return 0;
}
