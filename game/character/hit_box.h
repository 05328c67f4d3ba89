// hit_box.h -- a body part's collider that takes shots for its character's health, with a multiplier.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace game {

class HealthManager;

/// Layer of the skins' hit boxes on other players' characters; shots test this layer.
constexpr int HitboxLayer = 9;
constexpr const char* HitboxLayerName = "Hitbox";

/// Names HitboxLayer in the world's layer table (once).
void RegisterHitboxLayer(engine::World& world);

/// On each body part of a skin model; Ragdoll::Setup hands it the character's health.
class HitBox : public engine::Component {
public:
    engine::Ref<HealthManager> m_HealthManager;
    float m_DamageMultiplier = 1.0f;

    /// Called by the shooter's client: damage times the multiplier, while the character lives. Damage that
    /// is not a positive finite number does nothing.
    void ReceiveDamage(float damage);
};

}  // namespace game
