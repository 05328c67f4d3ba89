// map_dressing.cpp -- scenery placement from a per-map seed.
#include "game/maps/map_dressing.h"

#include <cmath>
#include <random>

#include "engine/core/world.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "game/maps/map_physics.h"

namespace game {

namespace {

// Scatters a map's scenery and rings it with distant hills, using random numbers seeded from the
// map id. BuildDressing takes counts and colours from DressingStyleOf, makes one Placer and passes
// it through buildings, trees, rocks and finally the hills. Placer::FreeSpot proposes ground
// positions, and Building, Tree and Rock turn an accepted one into objects standing at
// MapDesc::HeightAt. Everything draws from the one generator, so adding, removing or reordering a
// draw moves whatever is placed after it.
std::shared_ptr<engine::Material> Paint(const char* name, engine::Color color) {
    auto material = std::make_shared<engine::Material>();
    material->name = name;
    material->color = color;
    return material;
}

// Scales brightness and leaves alpha alone. Factors above 1 can overshoot, so each channel stops
// at 1: 0.95 shaded by 1.12 gives 1.064 and is stored as 1.
engine::Color Shade(engine::Color c, float f) {
    return {std::min(1.0f, c.r * f), std::min(1.0f, c.g * f), std::min(1.0f, c.b * f), c.a};
}

// Holds the generator for one map's scenery. It keeps a reference to the map, so the MapDesc must
// outlive it.
class Placer {
public:
    // The seed depends on the map id alone: map 1 starts from 48422 and map 2 from 56341. Changing
    // either constant rearranges every map.
    Placer(const MapDesc& map) : m_map(map), m_rng(static_cast<std::uint32_t>(0x9E37u + map.id * 7919u)) {}

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }

    /// A free spot on dry land away from spawn areas, blocks and runways; false after enough failed tries.
    bool FreeSpot(float clearance, engine::Vec2& out) {
        // Candidates stay within 45% of the extent on either side of the centre, which leaves a
        // bare margin along the terrain's edge. In these Vec2 values y is world z.
        const engine::Vec2 half = m_map.Extent() * 0.45f;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const engine::Vec2 p{Uniform(-half.x, half.x), Uniform(-half.y, half.y)};
            // The 0.4 m margin keeps objects off the waterline as well as out of the water. A map
            // without a water level skips this test.
            if (m_map.waterLevel && m_map.HeightAt(p.x, p.y) < *m_map.waterLevel + 0.4f) {
                continue;
            }
            bool clear = true;
            for (const SpawnDesc& s : m_map.spawnPoints) {
                // With a spawn radius of 3 m and a tree's clearance of 1.5 m, the spot must be
                // more than 10.5 m from the spawn point.
                clear = clear && glm::length(p - s.at) > s.radius + 6.0f + clearance;
            }
            for (const BlockDesc& b : m_map.blocks) {
                const engine::Vec2 d = glm::abs(p - b.at);
                // Being outside the footprint on one axis is enough, hence the "or". A block 4 m
                // wide with 1.5 m clearance needs more than 3.5 m on x, or the matching distance
                // on z.
                clear = clear && (d.x > b.size.x * 0.5f + clearance || d.y > b.size.z * 0.5f + clearance);
            }
            for (const StripDesc& r : m_map.runways) {
                // In the strip's own frame: x across it, z along it.
                const float yaw = glm::radians(r.yaw);
                const engine::Vec2 d = p - r.at;
                // At yaw 0 this is the distance on x, and at yaw 90 the distance on z. The sign is
                // dropped because the strip is symmetrical about its centre.
                const float across = std::abs(d.x * std::cos(yaw) - d.y * std::sin(yaw));
                const float along = std::abs(d.x * std::sin(yaw) + d.y * std::cos(yaw));
                // The sides get 2 m more than the ends. A 12 m wide runway keeps a tree 9.5 m from
                // its centre line.
                clear = clear &&
                        (across > r.size.x * 0.5f + 2.0f + clearance || along > r.size.y * 0.5f + clearance);
            }
            if (clear) {
                out = p;
                return true;
            }
        }
        // The caller's position is left untouched here, so it must not be used after a false
        // return.
        return false;
    }

private:
    const MapDesc& m_map;
    std::minstd_rand m_rng;
};

void Tree(engine::World& world, engine::Transform& root, const MapDesc& map, engine::Vec2 at, float size,
          const std::shared_ptr<engine::Material>& bark, const std::shared_ptr<engine::Material>& leaves) {
    const float ground = map.HeightAt(at.x, at.y);
    engine::Object& tree = world.CreateObject("Tree", &root);
    tree.GetTransform().SetPosition({at.x, ground, at.y});
    engine::Object& trunk = world.CreateObject("Trunk", &tree.GetTransform());
    const float trunkHeight = 2.2f * size;
    // The tree's origin is at ground level, so the trunk is raised by half its height to stand on
    // it.
    trunk.GetTransform().SetLocalPosition({0.0f, trunkHeight * 0.5f, 0.0f});
    trunk.AddComponent<engine::MeshRenderer>(engine::Mesh::Cylinder(0.22f * size, trunkHeight, 10), bark);
    // The box is as wide as the cylinder's diameter, twice 0.22. The crown gets no collider, so
    // only the trunk blocks movement.
    AddBoxCollider(trunk, {0.44f * size, trunkHeight, 0.44f * size});
    engine::Object& crown = world.CreateObject("Crown", &tree.GetTransform());
    crown.GetTransform().SetLocalPosition({0.0f, trunkHeight + 1.3f * size, 0.0f});
    crown.GetTransform().SetLocalScale({1.0f, 1.5f, 1.0f});
    crown.AddComponent<engine::MeshRenderer>(engine::Mesh::Sphere(1.3f * size, 12, 8), leaves);
}

void Rock(engine::World& world, engine::Transform& root, const MapDesc& map, engine::Vec2 at,
          engine::Vec3 size, float yaw, const std::shared_ptr<engine::Material>& stone) {
    engine::Object& rock = world.CreateObject("Rock", &root);
    // Raising the centre by only 0.3 of the height leaves part of the rock in the ground: one 2 m
    // high has its centre at 0.6 m and reaches about 0.4 m below the surface.
    rock.GetTransform().SetPositionAndRotation({at.x, map.HeightAt(at.x, at.y) + size.y * 0.3f, at.y},
                                               engine::math::Euler({8.0f, yaw, 5.0f}));
    rock.GetTransform().SetLocalScale(size);
    rock.AddComponent<engine::MeshRenderer>(engine::Mesh::Sphere(0.5f, 10, 7), stone);
    AddBoxCollider(rock, engine::Vec3{0.8f});
}

void Building(engine::World& world, engine::Transform& root, const MapDesc& map, engine::Vec2 at,
              engine::Vec3 size, float yaw, const std::shared_ptr<engine::Material>& wall,
              const std::shared_ptr<engine::Material>& roof, const std::shared_ptr<engine::Material>& glass) {
    const float ground = map.HeightAt(at.x, at.y);
    engine::Object& house = world.CreateObject("Building", &root);
    house.GetTransform().SetPositionAndRotation({at.x, ground, at.y}, engine::math::Euler({0.0f, yaw, 0.0f}));
    engine::Object& body = world.CreateObject("Walls", &house.GetTransform());
    // Sunk a little so a slope does not leave it floating.
    body.GetTransform().SetLocalPosition({0.0f, size.y * 0.5f - 0.5f, 0.0f});
    body.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(size), wall);
    AddBoxCollider(body, size);
    engine::Object& top = world.CreateObject("Roof", &house.GetTransform());
    // The walls end at size.y - 0.5, and this 0.4 m slab centred at size.y - 0.3 starts exactly
    // there. It overhangs the walls by 0.3 m on each side.
    top.GetTransform().SetLocalPosition({0.0f, size.y - 0.3f, 0.0f});
    top.AddComponent<engine::MeshRenderer>(engine::Mesh::Box({size.x + 0.6f, 0.4f, size.z + 0.6f}), roof);
    // A row of windows on each long side gives the eye a scale: one window per 3 m, each 1.2 m wide.
    const int floors = std::max(1, static_cast<int>(size.y / 3.2f));
    const int columns = std::max(1, static_cast<int>(size.x / 3.0f));
    for (int f = 0; f < floors; ++f) {
        for (int c = 0; c < columns; ++c) {
            for (const float side : {-1.0f, 1.0f}) {
                engine::Object& window = world.CreateObject("Window", &house.GetTransform());
                // Splits the wall into equal parts and centres a window in each. A 7 m wall has 2
                // columns, at -1.75 and 1.75.
                const float x =
                    (static_cast<float>(c) + 0.5f) * size.x / static_cast<float>(columns) - size.x * 0.5f;
                // The extra 0.02 m brings the pane's outer face 0.05 m in front of the wall, so
                // the wall does not cover it.
                window.GetTransform().SetLocalPosition(
                    {x, 1.6f + 3.2f * static_cast<float>(f), side * (size.z * 0.5f + 0.02f)});
                window.AddComponent<engine::MeshRenderer>(engine::Mesh::Box({1.2f, 1.3f, 0.06f}), glass);
            }
        }
    }
}

void Horizon(engine::World& world, engine::Transform& root, const MapDesc& map, const DressingStyle& style,
             Placer& placer) {
    const engine::Vec2 extent = map.Extent();
    // The ring grows with the longer side of the map: an extent of 200 m gives 430 m, which the
    // draw below varies from about 408 to 473 m.
    const float radius = std::max(extent.x, extent.y) * 1.4f + 150.0f;
    auto near = Paint("Hills", style.hills);
    near->unlit = false;
    auto far = Paint("FarHills", Shade(style.hills, 1.12f));
    constexpr int Count = 36;
    for (int i = 0; i < Count; ++i) {
        // 36 hills stand 10 degrees apart.
        const float angle = static_cast<float>(i) / static_cast<float>(Count) * 2.0f * engine::math::Pi;
        const float r = radius * placer.Uniform(0.95f, 1.1f);
        const float height = placer.Uniform(18.0f, 45.0f);
        const float width = placer.Uniform(110.0f, 190.0f);
        engine::Object& hill = world.CreateObject("Hill", &root);
        hill.GetTransform().SetPosition({std::cos(angle) * r, -10.0f, std::sin(angle) * r});
        hill.GetTransform().SetLocalScale({width, height * 2.0f, width * 0.6f});
        hill.AddComponent<engine::MeshRenderer>(engine::Mesh::Sphere(0.5f, 14, 8), i % 2 == 0 ? near : far);
    }
}

}  // namespace

// Scenes not named here keep the defaults of DressingStyle, and a named scene keeps the default
// for each field it does not set. The counts are upper limits, since an object without a free spot
// is skipped.
DressingStyle DressingStyleOf(const MapDesc& map) {
    DressingStyle style;
    if (map.scene == "GrassIsland") {
        style.trees = 55;
        style.rocks = 30;
        style.buildings = 3;
        style.hills = {0.45f, 0.58f, 0.66f, 1.0f};
    } else if (map.scene == "LakeHills") {
        style.trees = 90;
        style.rocks = 45;
        style.buildings = 2;
        style.foliage = {0.13f, 0.38f, 0.20f, 1.0f};
        style.hills = {0.40f, 0.45f, 0.52f, 1.0f};
    } else if (map.scene == "CityBlock") {
        style.trees = 18;
        style.rocks = 4;
        style.buildings = 22;
        style.foliage = {0.28f, 0.55f, 0.25f, 1.0f};
        style.hills = {0.55f, 0.56f, 0.60f, 1.0f};
    }
    return style;
}

void BuildDressing(engine::World& world, const MapDesc& map) {
    const DressingStyle style = DressingStyleOf(map);
    engine::Object& root = world.CreateObject("Scenery");
    engine::Transform& t = root.GetTransform();
    Placer placer(map);
    // Each material is made once and shared by the objects that use it, so changing one recolours
    // all of them.
    auto bark = Paint("Bark", {0.40f, 0.27f, 0.16f, 1.0f});
    auto leaves = Paint("Leaves", style.foliage);
    auto leavesDark = Paint("LeavesDark", Shade(style.foliage, 0.75f));
    auto stone = Paint("Stone", style.stone);
    auto wall = Paint("Wall", {0.82f, 0.78f, 0.70f, 1.0f});
    auto wallBlue = Paint("WallBlue", {0.55f, 0.63f, 0.75f, 1.0f});
    auto roof = Paint("Roof", {0.55f, 0.22f, 0.18f, 1.0f});
    auto glass = Paint("Glass", {0.25f, 0.35f, 0.45f, 1.0f});
    engine::Vec2 at{0.0f};
    for (int i = 0; i < style.buildings; ++i) {
        const engine::Vec3 size{placer.Uniform(7.0f, 14.0f),
                                placer.Uniform(5.0f, map.scene == "CityBlock" ? 26.0f : 9.0f),
                                placer.Uniform(7.0f, 12.0f)};
        // The longer side decides the clearance because the building may be turned by 90 degrees.
        // A 14 by 12 m footprint asks for 8.4 m.
        if (placer.FreeSpot(std::max(size.x, size.z) * 0.6f, at)) {
            Building(world, t, map, at, size, placer.Uniform(0.0f, 1.0f) < 0.5f ? 0.0f : 90.0f,
                     i % 3 == 0 ? wallBlue : wall, roof, glass);
        }
    }
    for (int i = 0; i < style.trees; ++i) {
        if (placer.FreeSpot(1.5f, at)) {
            Tree(world, t, map, at, placer.Uniform(0.8f, 1.5f), bark, i % 2 == 0 ? leaves : leavesDark);
        }
    }
    for (int i = 0; i < style.rocks; ++i) {
        if (placer.FreeSpot(1.0f, at)) {
            const float s = placer.Uniform(0.6f, 2.4f);
            Rock(world, t, map, at, {s * placer.Uniform(1.0f, 1.6f), s, s * placer.Uniform(0.9f, 1.4f)},
                 placer.Uniform(0.0f, 360.0f), stone);
        }
    }
    Horizon(world, t, map, style, placer);
}

}  // namespace game
