// hit_box.cpp -- hits on a body part become damage on its character.
#include "game/character/hit_box.h"

#include <cmath>

#include "engine/core/world.h"
#include "game/character/health_manager.h"

namespace game {

void RegisterHitboxLayer(engine::World& world) {
    if (world.Layers().LayerToName(HitboxLayer).empty()) {
        world.Layers().SetName(HitboxLayer, HitboxLayerName);
    }
}

void HitBox::ReceiveDamage(float damage) {
    HealthManager* health = m_HealthManager.Get();
    if (health == nullptr || !health->IsAlive()) {
        return;  // hits on the dead are ignored
    }
    const float dealt = damage * m_DamageMultiplier;
    if (!std::isfinite(dealt) || dealt <= 0.0f) {
        return;
    }
    health->TakeDamage(dealt);
}

}  // namespace game
