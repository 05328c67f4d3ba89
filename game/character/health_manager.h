// health_manager.h -- a character's health, 0 to 100: damage decided by the shooter, the copies' checks on
// what others report, the owner's score and the death of each copy.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "net/client/network_callbacks.h"

namespace engine {
class Collider;
namespace ui {
class Image;
}
}  // namespace engine

namespace game {

class Ragdoll;

/// On the character root, sharing its network view. Each client keeps its own copy of every character's
/// health; the owner publishes its own, rounded up, as the player's score (0 or less is dead).
class HealthManager : public net::NetworkCallbacks {
public:
    static constexpr float MaxHealth = 100.0f;

    /// The local player's on-screen bar (handed over at spawn); replicas have none.
    engine::Ref<engine::ui::Image> healthBar;
    /// The owner's weapon and interaction controls, hidden when this character dies.
    std::vector<engine::ObjectRef> m_ControlsToHide;
    engine::Color healthFull{0.0f, 1.0f, 0.0f, 1.0f};
    engine::Color healthLow{1.0f, 0.0f, 0.0f, 1.0f};
    engine::Ref<Ragdoll> m_Ragdoll;
    /// Switched off at death; element 0 is the skin's animator.
    std::vector<engine::Ref<engine::Component>> m_BehavioursToDisable;
    std::vector<engine::Ref<engine::Collider>> m_CollidersToDisable;
    float m_Health = MaxHealth;
    /// Combat allowed; read from the room when the character is created (offline keeps this value).
    bool PVP = true;
    /// Largest health one reported hit may take away; a report of a bigger drop is dropped. At creation:
    /// the strongest weapon's damage times the largest body part multiplier (unlimited without weapons).
    float maxHitDamage = engine::math::Infinity;

    float Health() const { return m_Health; }
    bool IsAlive() const { return m_Health > 0.0f; }
    /// True once Death() has run on this copy.
    bool IsDead() const { return m_dead; }
    /// Raised once when this copy dies, with the actor number of the player whose hit killed it: this
    /// client's own for its shot, the server-stamped sender of the report that did, 0 when the death came
    /// another way (the handshake of a late joiner, a local source).
    engine::Event<std::int32_t>& Died() { return m_died; }

    /// The shooter's client: applies damage to this copy and sends the new health to everyone else.
    /// Nothing without combat, on a dead copy, or for damage that is not a positive finite number.
    void TakeDamage(float damage);
    /// Sent by a shooter's client. Accepted only in combat rooms, from a player in the room whose score says
    /// he lives, with a finite health in [0, this copy's health] (health only falls during a life).
    void UpdateHealthRPC(float health, const net::MessageInfo& info);
    /// Sets the health from a trusted local source (spawn, handshake), clamped to [0, 100]; a value that is
    /// not finite changes nothing (false). A replica never rises above the health it has. The owner
    /// publishes it as his score; 0 plays the death.
    bool UpdateHealth(float health);
    /// Redraws the local bar: fill health / 100, colour from healthLow to healthFull.
    void RefreshUI();
    /// Plays this copy's death once: behaviours and colliders off, ragdoll on, the owner's controls hidden,
    /// the root's body kinematic.
    void Death();

protected:
    void OnCreate() override;

private:
    bool IsMine() const;
    /// Stores health and runs what follows from it on this copy; killer as Died() reports it.
    void Apply(float health, std::int32_t killer = 0);

    bool m_dead = false;
    engine::Event<std::int32_t> m_died;
};

/// Health published as score: rounded up, so any health above 0 counts as alive.
int HealthToScore(float health);

}  // namespace game
