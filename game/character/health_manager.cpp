// health_manager.cpp -- range and finiteness of the health a character takes.
#include "game/character/health_manager.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/math/math.h"
#include "net/protocol/room_model.h"

namespace game {

bool HealthManager::UpdateHealth(float health) {
    if (!std::isfinite(health)) {
        GetWorld().GetLog().Warning("UpdateHealth on '{}': dropped a health that is not a number",
                                    net::EscapeForLog(GetObject().Name()));
        return false;
    }
    m_Health = engine::math::Clamp(health, 0.0f, MaxHealth);
    return true;
}

}  // namespace game
