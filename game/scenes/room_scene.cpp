// room_scene.cpp -- the room's map scenes: the map's content, the room's spawn points and wind, the camera
// rig, and the room, vehicle and building controls over it.
#include "game/scenes/room_scene.h"

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/render/material.h"
#include "game/building/item_templates.h"
#include "game/building/items_manager.h"
#include "game/building/saved_map_store.h"
#include "game/character/scene_camera.h"
#include "game/maps/map_database.h"
#include "game/maps/map_dressing.h"
#include "game/maps/map_scenes.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/room_interface.h"
#include "game/room/room_setup.h"
#include "game/room/spawn_point.h"
#include "game/scenes/building_controls.h"
#include "game/vehicles/vehicle_handlers.h"
#include "game/vehicles/vehicle_templates.h"
#include "game/vehicles/wind_zone.h"
#include "net/client/network_client.h"

namespace game {

namespace {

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
        auto material = MakeMapMaterial("SpawnArea", {1.0f, 0.95f, 0.4f, 0.45f}, true);
        material->unlit = true;
        marker.AddComponent<engine::MeshRenderer>(engine::Mesh::Cylinder(s.radius, 0.05f, 32), material);
    }
}

/// The room's camera rig; it waits over the first spawn point until the local character arrives.
void BuildCameraRig(engine::World& world, const MapDesc& map) {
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
    BuildMapGround(world, map);
    BuildWindZones(world, map);
    BuildSpawnPoints(world, map);
    BuildDressing(world, map);
    BuildSun(world);
    BuildCameraRig(world, map);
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

}  // namespace game
