// map_scenes.h -- the content of a map scene (build indices 1..N): terrain, water, blocks, runways, a light
// and a free camera. The room's assembly (game/scenes) builds its spawn points, camera rig and controls
// around it.
#pragma once

#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "game/maps/map_content.h"

namespace engine {
class World;
struct Material;
}  // namespace engine

namespace game {

/// The map's look (sky and fog), its "Map" marker, the terrain with its collider, water, blocks and runways.
void BuildMapGround(engine::World& world, const MapDesc& map);

/// The scene's directional light.
void BuildSun(engine::World& world);

/// A plain material of the map scenes.
std::shared_ptr<engine::Material> MakeMapMaterial(std::string name, engine::Color color,
                                                  bool transparent = false);

/// Marks a map scene: which map it is.
class MapScene : public engine::Component {
public:
    int mapId = 0;
    std::string title;
};

/// A camera flown with the movement axes and turned with the mouse (right button held) or touch.
class FreeCamera : public engine::Component {
public:
    float speed = 12.0f;
    float fastSpeed = 36.0f;
    /// Degrees per pixel of pointer movement.
    float lookSensitivity = 0.2f;

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
};

}  // namespace game
