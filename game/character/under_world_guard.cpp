// under_world_guard.cpp -- the terrain and kill-height checks and the way back onto the map.
#include "game/character/under_world_guard.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace game {

using engine::Vec3;

namespace {
/// Physics steps between two searches for the map's terrain while there is none (one a second).
constexpr int SearchEvery = 50;
/// How high above the spot the way back starts looking down for something to stand on, m.
constexpr float LookDownFrom = 3.0f;
}  // namespace

void UnderWorldGuard::FindTerrain(engine::Object& character) {
    if (m_terrain || m_searchIn-- > 0) {
        return;
    }
    m_searchIn = SearchEvery;
    engine::TerrainCollider* terrain = character.GetWorld().FindObjectOfType<engine::TerrainCollider>();
    m_terrain = terrain;
    m_killHeight = -KillDepth;
    if (terrain != nullptr && terrain->Data()) {
        const engine::TerrainData& data = *terrain->Data();
        const float lowest =
            data.heights.empty() ? 0.0f : *std::min_element(data.heights.begin(), data.heights.end());
        m_killHeight = terrain->GetTransform().Position().y + lowest * data.size.y - KillDepth;
    }
}

std::optional<float> UnderWorldGuard::TerrainHeight(float x, float z) const {
    const engine::TerrainCollider* terrain = m_terrain.Get();
    if (terrain == nullptr || !terrain->Data()) {
        return std::nullopt;
    }
    const engine::TerrainData& data = *terrain->Data();
    const engine::Transform& t = terrain->GetTransform();
    const Vec3 local = t.InverseTransformPoint(Vec3(x, 0.0f, z));
    if (local.x < 0.0f || local.z < 0.0f || local.x > data.size.x || local.z > data.size.z) {
        return std::nullopt;
    }
    return t.TransformPoint(Vec3(local.x, data.SampleHeight(local.x, local.z), local.z)).y;
}

Vec3 UnderWorldGuard::SafeSpot(engine::Object& character, Vec3 now) const {
    Vec3 spot = m_lastGood.value_or(now);
    if (const std::optional<float> ground = TerrainHeight(spot.x, spot.z); ground && spot.y < *ground) {
        spot.y = *ground;
    }
    // Something may stand there by now (the car that pushed him under): he goes on top of it.
    engine::QueryFilter filter;
    filter.triggers = engine::QueryTriggerInteraction::Ignore;
    filter.ignoreHierarchy = &character.GetTransform();
    filter.ignoreBody = character.GetComponent<engine::Rigidbody>();
    if (const auto hit = engine::GetPhysics(character.GetWorld())
                             .Raycast(spot + Vec3(0.0f, LookDownFrom, 0.0f), Vec3(0.0f, -1.0f, 0.0f),
                                      LookDownFrom + Tolerance, filter)) {
        spot.y = std::max(spot.y, hit->point.y);
    }
    return spot;
}

bool UnderWorldGuard::Step(engine::Object& character, bool standing) {
    FindTerrain(character);
    const Vec3 at = character.GetTransform().Position();
    const std::optional<float> ground = TerrainHeight(at.x, at.z);
    const bool under = at.y < m_killHeight || (ground && at.y < *ground - Tolerance);
    if (!under) {
        if (standing) {
            m_lastGood = at;
        }
        return false;
    }
    const Vec3 back = SafeSpot(character, at);
    // A warning: something let him through the ground, and that is worth finding.
    character.GetWorld().GetLog().Warning(
        "{} was under the map at ({:.1f}, {:.1f}, {:.1f}); put back at "
        "({:.1f}, {:.1f}, {:.1f})",
        character.Name(), at.x, at.y, at.z, back.x, back.y, back.z);
    character.GetTransform().SetPosition(back);
    if (auto* body = character.GetComponent<engine::Rigidbody>()) {
        body->SetVelocity(Vec3(0.0f));
        body->SetAngularVelocity(Vec3(0.0f));
    }
    return true;
}

}  // namespace game
