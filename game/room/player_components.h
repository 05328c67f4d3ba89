// player_components.h -- the references the game controller takes from a freshly spawned local character.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "game/character/aim_manager.h"
#include "game/character/custom_character_controller.h"
#include "game/character/health_manager.h"
#include "kits/voice/broadcast_trigger.h"

namespace game {

/// Read once right after the local player's character is instantiated, then destroyed.
class PlayerComponents : public engine::Component {
public:
    /// The object the scene camera orbits.
    engine::ObjectRef cameraPivot;
    engine::Ref<CustomCharacterController> characterController;
    engine::Ref<AimManager> aimManager;
    engine::Ref<HealthManager> healthManager;
    engine::Ref<kit::voice::BroadcastTrigger> broadcastTrigger;
};

}  // namespace game
