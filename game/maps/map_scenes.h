// map_scenes.h -- the map scenes (build indices 1..N): terrain, water, blocks, spawn points with green
// zones, a light and a free camera. The room's game controller joins them later.
#pragma once

#include "engine/core/component.h"
#include "game/maps/map_content.h"

namespace engine {
class World;
}

namespace game {

/// Registers every map of the built-in catalogue as the scene at its id's build index.
void RegisterMapScenes(engine::World& world);

/// Builds one map's scene objects into the world (what the registered scene builder runs).
void BuildMapScene(engine::World& world, const MapDesc& map);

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
