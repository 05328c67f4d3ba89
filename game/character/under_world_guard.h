// under_world_guard.h -- puts a character that has got under the map back where it last stood.
#pragma once

#include <optional>

#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "engine/physics/collider.h"

namespace engine {
class Object;
}

namespace game {

/// Run by the owner of a character once a physics step. A character found below the terrain at its x, z (by
/// more than Tolerance) or below the kill height is put back on the last spot where it stood on valid
/// ground, on top of whatever stands there now; with no such spot yet, on the terrain above it.
/// Put back rather than respawned: nothing the player did sent him there, so he keeps his place (the
/// house he builds, the car beside him) and, in a combat room, no free escape to the spawn.
class UnderWorldGuard {
public:
    /// How deep the feet may sink into the terrain before the character counts as under it, m.
    static constexpr float Tolerance = 0.5f;
    /// The kill height lies this far below the terrain's lowest point, m; also where nothing has terrain.
    static constexpr float KillDepth = 30.0f;

    /// Checks character (origin at its feet); standing: it stands on valid ground this step. True when it
    /// was put back.
    bool Step(engine::Object& character, bool standing);
    std::optional<engine::Vec3> LastGood() const { return m_lastGood; }

private:
    void FindTerrain(engine::Object& character);
    /// The terrain's height under (x, z) in world space, when the point lies over it.
    std::optional<float> TerrainHeight(float x, float z) const;
    engine::Vec3 SafeSpot(engine::Object& character, engine::Vec3 now) const;

    engine::Ref<engine::TerrainCollider> m_terrain;
    float m_killHeight = -KillDepth;
    int m_searchIn = 0;
    std::optional<engine::Vec3> m_lastGood;
};

}  // namespace game
