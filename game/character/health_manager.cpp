// health_manager.cpp -- damage, the checks on reported health, the owner's score and the death of a copy.
#include "game/character/health_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/ui/graphics.h"
#include "game/character/ragdoll.h"
#include "game/character/weapon.h"
#include "game/core/room_property.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"

namespace game {

// Clamping first keeps the score within 0 to 100, and rounding up stops a sliver of health from
// publishing as 0, which UpdateHealthRPC reads as a dead sender: 0.3 gives 1, 62.5 gives 63.
int HealthToScore(float health) {
    return static_cast<int>(std::ceil(engine::math::Clamp(health, 0.0f, HealthManager::MaxHealth)));
}

void HealthManager::OnCreate() {
    // No honest report takes more than the strongest weapon on the most sensitive body part.
    float most = 0.0f;
    for (const BodyPart& part : BuiltInBodyParts(GetWorld().GetLog())) {
        most = std::max(most, part.multiplier);
    }
    const float hit = WeaponCatalogue::Of(GetWorld()).MaxDamage() * most;
    // Without a damaging weapon or any body part the product is 0. The field then keeps its
    // unlimited default, because a limit of 0 would drop every report that lowers health.
    if (hit > 0.0f) {
        maxHitDamage = hit;
    }
    net::NetworkClient* client = GetWorld().GetService<net::NetworkClient>();
    if (client == nullptr || client->OfflineMode()) {
        return;
    }
    const net::CurrentRoom* room = client->Room();
    const net::Value* pvp = room != nullptr ? room->customProperties.Find(RoomProperty::PVP) : nullptr;
    const bool* on = pvp != nullptr ? pvp->As<bool>() : nullptr;
    // Missing or not a bool reads as no combat.
    PVP = on != nullptr && *on;
}

// A copy with no view, or with a view that was not instantiated over the network, counts as the
// player's own, so the bar and controls also work without a network object.
bool HealthManager::IsMine() const {
    const net::NetworkView* view = View();
    return view == nullptr || !view->IsInstantiated() || view->IsMine();
}

void HealthManager::TakeDamage(float damage) {
    if (!PVP || m_dead || !IsAlive()) {
        return;
    }
    if (!std::isfinite(damage) || damage <= 0.0f) {
        GetWorld().GetLog().Warning("TakeDamage on '{}': ignored damage {} (not a positive number)",
                                    net::EscapeForLog(GetObject().Name()), damage);
        return;
    }
    const net::NetworkClient* client = GetWorld().GetService<net::NetworkClient>();
    // Comparing before subtracting lands an overkill on exactly 0: health 30 with damage 45 gives
    // 0, with damage 12 it gives 18.
    Apply(m_Health > damage ? m_Health - damage : 0.0f, client != nullptr ? client->LocalActorNumber() : 0);
    if (net::NetworkView* view = View(); view != nullptr && view->IsInstantiated()) {
        // Must follow Apply: the message carries the resulting health, not the damage, and is 0
        // after a kill.
        view->RPC("UpdateHealthRPC", net::RpcTargets::Others, m_Health);
    }
}

void HealthManager::UpdateHealthRPC(float health, const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    const std::string name = net::EscapeForLog(GetObject().Name());
    if (!PVP) {
        log.Warning("UpdateHealthRPC on '{}' from player {}: no combat in this room, dropped", name,
                    info.senderActor);
        return;
    }
    if (info.sender == nullptr || info.sender->score <= 0) {
        log.Warning("UpdateHealthRPC on '{}' from player {}: sender not alive in the room, dropped", name,
                    info.senderActor);
        return;
    }
    // Reports hold absolute health, so arrival order matters: from 100, reports of 80 then 70 are
    // both taken, while 70 then 80 drops the second.
    if (!std::isfinite(health) || health < 0.0f || health > m_Health) {
        log.Warning("UpdateHealthRPC on '{}' from player {}: health {} outside [0, {}], dropped", name,
                    info.senderActor, health, m_Health);
        return;
    }
    // With a limit of 60, a copy at 100 accepts a report of 40 and drops one of 39.
    if (m_Health - health > maxHitDamage) {
        log.Warning("UpdateHealthRPC on '{}' from player {}: a drop of {} exceeds any hit, dropped", name,
                    info.senderActor, m_Health - health);
        return;
    }
    // Death() leaves the health at 0, so after the range check only a report of 0 gets this far on
    // a dead copy.
    if (m_dead) {
        return;  // the second shooter's kill: this copy died already
    }
    Apply(health, info.senderActor);
}

bool HealthManager::UpdateHealth(float health) {
    if (!std::isfinite(health)) {
        GetWorld().GetLog().Warning("UpdateHealth on '{}': dropped a health that is not a number",
                                    net::EscapeForLog(GetObject().Name()));
        return false;
    }
    float next = engine::math::Clamp(health, 0.0f, MaxHealth);
    if (!IsMine()) {
        // A replica hears the owner's health in the handshake; a hit this client saw while the answer was on
        // its way is newer, and health only falls during a life.
        next = std::min(next, m_Health);
    }
    // No killer is passed, so a death from here raises Died() with 0. On a dead copy Apply does
    // nothing, yet the result is still true.
    Apply(next);
    return true;
}

// Shared end of TakeDamage, UpdateHealthRPC and UpdateHealth, which check the value first. The
// order is store, publish the score, play the death, redraw the bar, then tell listeners.
void HealthManager::Apply(float health, std::int32_t killer) {
    if (m_dead) {
        return;  // a respawn brings a new character; this one stays dead
    }
    m_Health = health;
    if (IsMine()) {
        const net::NetworkView* view = View();
        if (net::NetworkClient* client = GetWorld().GetService<net::NetworkClient>();
            client != nullptr && view != nullptr && view->IsInstantiated()) {
            client->SetScore(HealthToScore(m_Health));
        }
    }
    const bool dies = m_Health <= 0.0f;
    if (dies) {
        Death();
    }
    if (IsMine()) {
        RefreshUI();
    }
    if (dies) {
        // Raised last, so listeners find IsDead() true and the bar already redrawn.
        m_died.Invoke(killer);
    }
}

void HealthManager::RefreshUI() {
    engine::ui::Image* bar = healthBar.Get();
    if (bar == nullptr) {
        return;
    }
    // Health 25 gives 0.25: a quarter-full bar, coloured a quarter of the way from healthLow to
    // healthFull.
    const float t = engine::math::Clamp01(m_Health / MaxHealth);
    bar->SetColor(engine::math::Lerp(healthLow, healthFull, t));
    bar->SetFillAmount(t);
}

void HealthManager::Death() {
    if (m_dead) {
        return;
    }
    // Set before the work below, so a second call returns at once. Called directly, this method
    // publishes no score and raises no Died(); Apply does both.
    m_dead = true;
    m_Health = 0.0f;
    // The skin's animator is in this list, so it goes off before the ragdoll takes over the bones.
    for (const auto& behaviour : m_BehavioursToDisable) {
        if (engine::Component* c = behaviour.Get()) {
            c->SetEnabled(false);
        }
    }
    for (const auto& collider : m_CollidersToDisable) {
        if (engine::Collider* c = collider.Get()) {
            c->SetEnabled(false);
        }
    }
    if (Ragdoll* ragdoll = m_Ragdoll.Get()) {
        ragdoll->Enable();
    }
    if (IsMine()) {
        for (const auto& control : m_ControlsToHide) {
            if (engine::Object* o = control.Get()) {
                o->SetActive(false);
            }
        }
    }
    // With colliders switched off above, a dynamic root could lose its support and fall away, so
    // it is held in place.
    if (auto* body = GetComponent<engine::Rigidbody>()) {
        body->SetIsKinematic(true);
    }
}

}  // namespace game
