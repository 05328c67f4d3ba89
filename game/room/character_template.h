// character_template.h -- the "Character" template every player's networked character is built from.
#pragma once

#include <cstdint>

#include "engine/physics/physics_types.h"

namespace engine {
class World;
}

namespace game {

/// The layer of the character's capsule. Shots test the skin's hit boxes, never the capsule, so this layer
/// stays out of ShotMask.
constexpr int CharacterLayer = 8;
constexpr std::uint32_t ShotMask = engine::DefaultRaycastLayers & ~(1u << CharacterLayer);
/// Height of the camera pivot above the character's feet, m.
constexpr float CameraPivotHeight = 1.6f;

/// Registers "Character" and the skins' animated models. The root carries the network view (observing
/// PlayerManager, with InfoRequestRPC and InfoAcceptRPC), the capsule on CharacterLayer with body, ground
/// detection, movement and CustomCharacterController, HealthManager, AimManager, the voice kit's PlayerVoice
/// and BroadcastTrigger (off), PlayerManager and PlayerComponents; child "CameraPivot". The skin is put on
/// as soon as the network identity is known.
void RegisterCharacterTemplate(engine::World& world);

}  // namespace game
