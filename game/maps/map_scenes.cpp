// map_scenes.cpp -- building the content of a map scene from its description.
#include "game/maps/map_scenes.h"

#include <algorithm>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "game/maps/map_dressing.h"
#include "game/maps/map_physics.h"

namespace game {

namespace {

// Turns a MapDesc into the ground of a map scene and provides the light and free camera that go
// with it. BuildMapGround sets sky and fog, adds the MapScene marker, then builds terrain and
// water, blocks and runways. Blocks and runways take their ground height from MapDesc::HeightAt,
// not from the terrain object, so they follow the description directly. FreeCamera works on its
// own, keeping yaw and pitch between frames.
void BuildTerrain(engine::World& world, const MapDesc& map) {
    const std::vector<float> heights = map.Heights();
    // Without water, ground colours are measured from height 0.
    const float water = map.waterLevel.value_or(0.0f);
    const engine::Vec2 origin = map.Origin();
    const engine::Vec2 extent = map.Extent();

    engine::Object& terrain = world.CreateObject("Terrain");
    // The object sits at grid point (0, 0), the corner from which the heights are laid out, so
    // that the terrain as a whole is centred on the world origin.
    terrain.GetTransform().SetPosition({origin.x, 0.0f, origin.y});
    engine::HeightfieldDesc mesh;
    mesh.columns = map.terrain.columns;
    mesh.rows = map.terrain.rows;
    mesh.cellSize = map.terrain.cellSize;
    mesh.heights = heights;
    const std::optional<engine::Color> ground = map.terrain.groundColor;
    // Colour and water level are captured by value. For a unit normal, 1 - normal.y is 0 on flat
    // ground and grows towards 1 on a cliff.
    mesh.colorOf = [ground, water](float height, engine::Vec3 normal) {
        return ground ? *ground : GroundColor(height - water, 1.0f - normal.y);
    };
    terrain.AddComponent<engine::MeshRenderer>(engine::Mesh::Heightfield(mesh),
                                               MakeMapMaterial("Terrain", {}));

    AddTerrainCollider(terrain, map.terrain.columns, extent, heights);

    if (map.waterLevel) {
        engine::Object& sea = world.CreateObject("Water");
        sea.GetTransform().SetPosition({0.0f, *map.waterLevel, 0.0f});
        // The plane is larger than the terrain so the water continues past the shore: a 200 m
        // extent gives 320 m, 60 m beyond each edge. It has no collider.
        sea.AddComponent<engine::MeshRenderer>(engine::Mesh::Plane(extent * 1.6f, 1),
                                               MakeMapMaterial("Water", {0.18f, 0.45f, 0.80f, 0.75f}, true));
    }
}

void BuildBlocks(engine::World& world, const MapDesc& map) {
    if (map.blocks.empty()) {
        return;
    }
    engine::Object& root = world.CreateObject("Blocks");
    int n = 0;
    for (const BlockDesc& b : map.blocks) {
        engine::Object& block = world.CreateObject("Block " + std::to_string(++n), &root.GetTransform());
        const float ground = map.HeightAt(b.at.x, b.at.y);
        // The block's position is its centre, so it is lifted by half its height: a 4 m block on
        // ground at 5 m sits at 7 m.
        block.GetTransform().SetPosition({b.at.x, ground + b.size.y * 0.5f, b.at.y});
        block.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(b.size),
                                                 MakeMapMaterial("Block", b.color));
        AddBoxCollider(block, b.size);
    }
}

/// Paved strips flat on the ground: a thin box the wheels roll on, with a dashed centre line.
void BuildRunways(engine::World& world, const MapDesc& map) {
    int n = 0;
    for (const StripDesc& r : map.runways) {
        engine::Object& strip = world.CreateObject("Runway " + std::to_string(++n));
        const float ground = map.HeightAt(r.at.x, r.at.y);
        // Half of the 0.1 m thickness, so the underside touches the ground height at the strip's
        // centre.
        strip.GetTransform().SetPositionAndRotation({r.at.x, ground + 0.05f, r.at.y},
                                                    engine::math::Euler({0.0f, r.yaw, 0.0f}));
        const engine::Vec3 size{r.size.x, 0.1f, r.size.y};
        strip.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(size),
                                                 MakeMapMaterial("Runway", {0.18f, 0.18f, 0.2f, 1.0f}));
        AddBoxCollider(strip, size);
        // Dashes are 5 m long and 12 m apart, centre to centre. A 200 m runway gets 16, from -94
        // to 86. Stopping 4 m short of the end keeps the last dash, 2.5 m to either side, on the
        // strip.
        for (float z = -r.size.y * 0.5f + 6.0f; z < r.size.y * 0.5f - 4.0f; z += 12.0f) {
            engine::Object& dash = world.CreateObject("Mark", &strip.GetTransform());
            // The dash's top ends 0.006 m above the paving, so the two surfaces do not flicker
            // against each other.
            dash.GetTransform().SetLocalPosition({0.0f, 0.051f, z});
            dash.AddComponent<engine::MeshRenderer>(
                engine::Mesh::Box({0.4f, 0.01f, 5.0f}),
                MakeMapMaterial("RunwayMark", {0.92f, 0.92f, 0.9f, 1.0f}));
        }
    }
}

}  // namespace

// Each call makes a new material, so changing one object's colour leaves the others alone.
std::shared_ptr<engine::Material> MakeMapMaterial(std::string name, engine::Color color, bool transparent) {
    auto material = std::make_shared<engine::Material>();
    material->name = std::move(name);
    material->color = color;
    material->transparent = transparent;
    return material;
}

void BuildMapGround(engine::World& world, const MapDesc& map) {
    auto& look = world.ClassState<engine::RenderSettings>();
    look.skyColor = map.sky;
    look.fog = true;
    // Fog in the sky's colour lets distant ground fade into the background without a visible edge.
    look.fogColor = map.sky;

    engine::Object& info = world.CreateObject("Map");
    MapScene& scene = info.AddComponent<MapScene>();
    scene.mapId = map.id;
    scene.title = map.title;

    BuildTerrain(world, map);
    BuildBlocks(world, map);
    BuildRunways(world, map);
}

void BuildSun(engine::World& world) {
    engine::Object& sun = world.CreateObject("Sun");
    sun.GetTransform().SetEulerAngles({50.0f, 30.0f, 0.0f});
    sun.AddComponent<engine::DirectionalLight>();
}

void FreeCamera::OnStart() {
    const engine::Vec3 angles = GetTransform().EulerAngles();
    // Makes the angle signed, so a start at 350 degrees becomes -10. Kept as 350, it would jump to
    // 85 at the first clamp.
    m_pitch = engine::math::DeltaAngle(0.0f, angles.x);
    m_yaw = angles.y;
}

void FreeCamera::OnFrame() {
    engine::World& world = GetWorld();
    if (world.Headless()) {
        return;
    }
    engine::Input& input = engine::GetInput(world);
    // Unscaled time keeps the camera moving while game time is slowed or paused.
    const float dt = world.GetTime().UnscaledDeltaTime();
    if (input.GetMouseButton(1)) {
        const engine::Vec2 delta = input.MouseDelta();
        m_yaw += delta.x * lookSensitivity;
        // Stopping at 85 degrees keeps the view from tipping over the vertical. At 0.2 degrees per
        // pixel, 100 pixels turn it by 20 degrees.
        m_pitch = std::clamp(m_pitch + delta.y * lookSensitivity, -85.0f, 85.0f);
    }
    engine::Transform& t = GetTransform();
    // Set before moving, so Forward and Right below already follow this frame's turn. Roll is
    // always reset to 0.
    t.SetRotation(engine::math::Euler({m_pitch, m_yaw, 0.0f}));
    const float v = input.GetAxis("Vertical");
    const float h = input.GetAxis("Horizontal");
    float up = 0.0f;
    if (input.GetKey(engine::Key::E)) {
        up += 1.0f;
    }
    if (input.GetKey(engine::Key::Q)) {
        up -= 1.0f;
    }
    const float s = input.GetKey(engine::Key::LeftShift) ? fastSpeed : speed;
    // E and Q move along the world's up axis, however the camera is pitched.
    t.SetPosition(t.Position() + (t.Forward() * v + t.Right() * h + engine::math::Up * up) * s * dt);
}

}  // namespace game
