// health_manager.h -- a character's health, 0 to 100, as the networked player sets and reads it.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace game {

/// Holds the health of one character copy. Damage, death and the ragdoll come with combat; for now a
/// received health only has to land in range.
class HealthManager : public engine::Component {
public:
    static constexpr float MaxHealth = 100.0f;

    float m_Health = MaxHealth;
    /// Behaviours switched off when the character dies; element 0 is the skin's animator.
    std::vector<engine::Ref<engine::Component>> m_BehavioursToDisable;

    /// Sets the health, clamped to [0, 100]. A value that is not finite changes nothing (false).
    bool UpdateHealth(float health);
    bool IsAlive() const { return m_Health > 0.0f; }
};

}  // namespace game
