// map_scenes.cpp -- building a map scene from its description.
#include "game/maps/map_scenes.h"

#include <algorithm>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "game/building/item_templates.h"
#include "game/building/items_manager.h"
#include "game/building/saved_map_store.h"
#include "game/character/scene_camera.h"
#include "game/maps/building_controls.h"
#include "game/maps/map_database.h"
#include "game/maps/map_dressing.h"
#include "game/maps/map_physics.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/room_interface.h"
#include "game/room/room_setup.h"
#include "game/room/spawn_point.h"
#include "game/vehicles/vehicle_handlers.h"
#include "game/vehicles/vehicle_templates.h"
#include "game/vehicles/wind_zone.h"
#include "net/client/network_client.h"

namespace game {

namespace {

std::shared_ptr<engine::Material> MakeMaterial(std::string name, engine::Color color,
                                               bool transparent = false) {
    auto material = std::make_shared<engine::Material>();
    material->name = std::move(name);
    material->color = color;
    material->transparent = transparent;
    return material;
}

void BuildTerrain(engine::World& world, const MapDesc& map) {
    const std::vector<float> heights = map.Heights();
    const float water = map.waterLevel.value_or(0.0f);
    const engine::Vec2 origin = map.Origin();
    const engine::Vec2 extent = map.Extent();

    engine::Object& terrain = world.CreateObject("Terrain");
    terrain.GetTransform().SetPosition({origin.x, 0.0f, origin.y});
    engine::HeightfieldDesc mesh;
    mesh.columns = map.terrain.columns;
    mesh.rows = map.terrain.rows;
    mesh.cellSize = map.terrain.cellSize;
    mesh.heights = heights;
    const std::optional<engine::Color> ground = map.terrain.groundColor;
    mesh.colorOf = [ground, water](float height, engine::Vec3 normal) {
        return ground ? *ground : GroundColor(height - water, 1.0f - normal.y);
    };
    terrain.AddComponent<engine::MeshRenderer>(engine::Mesh::Heightfield(mesh), MakeMaterial("Terrain", {}));

    AddTerrainCollider(terrain, map.terrain.columns, extent, heights);

    if (map.waterLevel) {
        engine::Object& sea = world.CreateObject("Water");
        sea.GetTransform().SetPosition({0.0f, *map.waterLevel, 0.0f});
        sea.AddComponent<engine::MeshRenderer>(engine::Mesh::Plane(extent * 1.6f, 1),
                                               MakeMaterial("Water", {0.18f, 0.45f, 0.80f, 0.75f}, true));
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
        block.GetTransform().SetPosition({b.at.x, ground + b.size.y * 0.5f, b.at.y});
        block.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(b.size), MakeMaterial("Block", b.color));
        AddBoxCollider(block, b.size);
    }
}

/// Paved strips flat on the ground: a thin box the wheels roll on, with a dashed centre line.
void BuildRunways(engine::World& world, const MapDesc& map) {
    int n = 0;
    for (const StripDesc& r : map.runways) {
        engine::Object& strip = world.CreateObject("Runway " + std::to_string(++n));
        const float ground = map.HeightAt(r.at.x, r.at.y);
        strip.GetTransform().SetPositionAndRotation({r.at.x, ground + 0.05f, r.at.y},
                                                    engine::math::Euler({0.0f, r.yaw, 0.0f}));
        const engine::Vec3 size{r.size.x, 0.1f, r.size.y};
        strip.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(size),
                                                 MakeMaterial("Runway", {0.18f, 0.18f, 0.2f, 1.0f}));
        AddBoxCollider(strip, size);
        for (float z = -r.size.y * 0.5f + 6.0f; z < r.size.y * 0.5f - 4.0f; z += 12.0f) {
            engine::Object& dash = world.CreateObject("Mark", &strip.GetTransform());
            dash.GetTransform().SetLocalPosition({0.0f, 0.051f, z});
            dash.AddComponent<engine::MeshRenderer>(engine::Mesh::Box({0.4f, 0.01f, 5.0f}),
                                                    MakeMaterial("RunwayMark", {0.92f, 0.92f, 0.9f, 1.0f}));
        }
    }
}

/// Trigger boxes of wind over the ground; airplanes take their pushes from them.
void BuildWindZones(engine::World& world, const MapDesc& map) {
    int n = 0;
    for (const WindDesc& w : map.windZones) {
        engine::Object& zone = world.CreateObject("WindZone " + std::to_string(++n));
        zone.SetLayer(engine::IgnoreRaycastLayer);
        zone.GetTransform().SetPosition({w.at.x, map.HeightAt(w.at.x, w.at.y) + w.height, w.at.y});
        auto& box = zone.AddComponent<engine::BoxCollider>();
        box.SetSize(w.size);
        box.SetIsTrigger(true);
        auto& wind = zone.AddComponent<WindZone>();
        wind.direction = engine::math::Normalized(w.direction);
        wind.force = w.force;
        wind.gustForce = w.gustForce;
    }
}

void BuildSpawnPoints(engine::World& world, const MapDesc& map) {
    engine::Object& root = world.CreateObject("SpawnPoints");
    int n = 0;
    for (const SpawnDesc& s : map.spawnPoints) {
        engine::Object& point = world.CreateObject("SpawnPoint " + std::to_string(++n), &root.GetTransform());
        const engine::Vec3 at{s.at.x, map.HeightAt(s.at.x, s.at.y) + 0.1f, s.at.y};
        point.GetTransform().SetPositionAndRotation(at, engine::math::Euler({0.0f, s.yaw, 0.0f}));
        // The zone first: the spawn point registers itself, and its zone with it, as it is added.
        if (s.greenZone) {
            GreenZone& zone = point.AddComponent<GreenZone>();
            const engine::Vec3 half = *s.greenZone * 0.5f;
            zone.bounds = {at - engine::Vec3{half.x, 0.5f, half.z},
                           at + engine::Vec3{half.x, s.greenZone->y, half.z}};
        }
        point.AddComponent<SpawnPoint>().SpawnSpace = s.radius;
        // A faint disc shows the spawn area until characters arrive to show it themselves.
        engine::Object& marker = world.CreateObject("Marker", &point.GetTransform());
        auto material = MakeMaterial("SpawnArea", {1.0f, 0.95f, 0.4f, 0.45f}, true);
        material->unlit = true;
        marker.AddComponent<engine::MeshRenderer>(engine::Mesh::Cylinder(s.radius, 0.05f, 32), material);
    }
}

void BuildViewpoint(engine::World& world, const MapDesc& map) {
    engine::Object& sun = world.CreateObject("Sun");
    sun.GetTransform().SetEulerAngles({50.0f, 30.0f, 0.0f});
    sun.AddComponent<engine::DirectionalLight>();

    // The room's camera rig; it waits over the first spawn point until the local character arrives.
    engine::Object& rig = BuildSceneCamera(world, 3.0f);
    engine::Vec3 target{0.0f};
    if (!map.spawnPoints.empty()) {
        const SpawnDesc& s = map.spawnPoints.front();
        target = {s.at.x, map.HeightAt(s.at.x, s.at.y), s.at.y};
    }
    rig.GetTransform().SetPosition(target + engine::Vec3{0.0f, 1.6f, 0.0f});
}

}  // namespace

void BuildMapScene(engine::World& world, const MapDesc& map) {
    auto& look = world.ClassState<engine::RenderSettings>();
    look.skyColor = map.sky;
    look.fog = true;
    look.fogColor = map.sky;

    engine::Object& info = world.CreateObject("Map");
    MapScene& scene = info.AddComponent<MapScene>();
    scene.mapId = map.id;
    scene.title = map.title;

    BuildTerrain(world, map);
    BuildBlocks(world, map);
    BuildRunways(world, map);
    BuildWindZones(world, map);
    BuildSpawnPoints(world, map);
    BuildDressing(world, map);
    BuildViewpoint(world, map);
    BuildVehicleInterface(world, BuildRoomInterface(world));
    BuildBuildingControls(world);
    // The player list and window were built before the building controls; they go last so that they draw
    // over those controls and take the presses on their own buttons.
    if (engine::Object* canvas = world.FindByPath("RoomCanvas")) {
        for (const char* window : {"PlayersPanel", "PlayerWindow"}) {
            if (engine::Transform* w = canvas->GetTransform().Find(window)) {
                w->SetAsLastSibling();
            }
        }
    }
    std::vector<std::string> icons;
    for (const MapData& m : MapDatabase::BuiltIn()->m_Maps) {
        icons.push_back(m.m_MapIcon.name);
    }
    SaveManager& saves = BuildSavedMapWindows(world, std::move(icons));
    saves.notice = [&world](const std::string& text) {
        GameEngine* engine = FindGameEngine(world);
        if (LogTextManager* log = engine != nullptr ? engine->logManager.Get() : nullptr) {
            log->DisplayMessage(text, "[Server]: ", "<color=#FF4040>", "</color>", true, true);
        }
    };
}

void RegisterMapScenes(engine::World& world) {
    RegisterRoom(world);
    // Vehicles first: their items are in the catalogue too, and a vehicle carries its own components.
    RegisterVehicles(world);
    InstallItemCatalogue(world);
    RegisterBuildingRpcPolicies(net::GetNetwork(world));
    for (const MapDesc& map : MapContent::BuiltIn().maps) {
        const MapDesc* desc = &map;  // the built-in catalogue lives as long as the process
        world.Scenes().Register(map.id, map.scene, [desc](engine::World& w) { BuildMapScene(w, *desc); });
    }
}

void FreeCamera::OnStart() {
    const engine::Vec3 angles = GetTransform().EulerAngles();
    m_pitch = engine::math::DeltaAngle(0.0f, angles.x);
    m_yaw = angles.y;
}

void FreeCamera::OnFrame() {
    engine::World& world = GetWorld();
    if (world.Headless()) {
        return;
    }
    engine::Input& input = engine::GetInput(world);
    const float dt = world.GetTime().UnscaledDeltaTime();
    if (input.GetMouseButton(1)) {
        const engine::Vec2 delta = input.MouseDelta();
        m_yaw += delta.x * lookSensitivity;
        m_pitch = std::clamp(m_pitch + delta.y * lookSensitivity, -85.0f, 85.0f);
    }
    engine::Transform& t = GetTransform();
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
    t.SetPosition(t.Position() + (t.Forward() * v + t.Right() * h + engine::math::Up * up) * s * dt);
}

}  // namespace game
