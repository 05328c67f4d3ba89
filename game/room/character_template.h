// character_template.h -- the "Character" template every player's networked character is built from.
#pragma once

#include <cstdint>

#include "engine/physics/physics_types.h"
#include "game/character/hit_box.h"

#include "net/protocol/packed_stream.h"

namespace engine {
class World;
}

namespace net {
class NetworkClient;
}

namespace game {

/// The layer of the character's capsule, named "Character". Shots test the skin's hit boxes, never the
/// capsule, so this layer stays out of ShotMask, as does layer 1 ("TransparentFX"), where ragdolls lie.
constexpr int CharacterLayer = 8;
constexpr std::uint32_t ShotMask = engine::DefaultRaycastLayers & ~(1u << CharacterLayer) & ~(1u << 1);
/// What hides a name tag: walls and props, never other characters' capsules or hit boxes.
constexpr std::uint32_t NameTagMask = ShotMask & ~(1u << HitboxLayer);
/// Height of the camera pivot above the character's feet, m.
constexpr float CameraPivotHeight = 1.6f;

/// Registers "Character" and the skins' animated models. The root carries the network view (observing
/// PlayerManager, with InfoRequestRPC and InfoAcceptRPC), the capsule on CharacterLayer with body, ground
/// detection, movement and CustomCharacterController, HealthManager, AimManager, the voice kit's PlayerVoice
/// and BroadcastTrigger (off), NickLabel (off until the copy is known to be a replica), PlayerManager and
/// PlayerComponents; child "CameraPivot". The skin is put on
/// as soon as the network identity is known.
/// Also declares the character's RPC policies when the world has a network client.
void RegisterCharacterTemplate(engine::World& world);

/// The character stream's layout: position, rotation, forward amount, grounded, velocity, head rotation,
/// aim stick, vertical aim angle; positions, rotations, velocities and the aim stick quantised.
net::StreamSchema CharacterStreamSchema();

/// The server holds senders to these: only a character's owner answers the handshake, each call to one
/// player, at a pace no honest client comes near.
void RegisterCharacterRpcPolicies(net::NetworkClient& client);

}  // namespace game
