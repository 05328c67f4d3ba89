// character_template.cpp -- builds the networked character's root and wires its components together.
#include "game/room/character_template.h"

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "game/character/hit_box.h"
#include "game/character/skin_model.h"
#include "game/room/nick_label.h"
#include "game/room/player_components.h"
#include "game/room/player_manager.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"

namespace game {

namespace {

// Builds the networked character in code and registers that builder under the name "Character".
// Registration first prepares the layers, the skin models and, when a network client exists, the
// RPC policies; the builder itself runs later, once per character. It adds the view, movement,
// health, aim, voice and label components before PlayerManager, because PlayerManager takes
// references to them. The stream schema and the RPC names set on the view are shared between
// clients, so both ends of a connection have to agree on them.
engine::Object& BuildCharacter(engine::World& world) {
    engine::Object& root = world.CreateObject("Character");
    // The view first: it takes the network identity, which the components below read as they are created.
    auto& view = root.AddComponent<net::NetworkView>();
    // The kit's call also brings the capsule, movement and ground detection that the lookups below
    // expect, so it has to come before the health and manager wiring.
    auto& controller = kit::movement::AddCharacter<CustomCharacterController>(root);
    root.SetLayer(CharacterLayer);
    auto& health = root.AddComponent<HealthManager>();
    // Element 0, the skin's animator, comes with the skin.
    health.m_BehavioursToDisable = {engine::Ref<engine::Component>(),
                                    engine::Ref<engine::Component>(controller),
                                    root.GetComponent<kit::movement::CharacterMovement>(),
                                    root.GetComponent<kit::movement::GroundDetection>()};
    // Takes the colliders the root has at this moment. One added to the root later is not in the
    // list and has to be appended by whoever adds it.
    for (engine::Collider* c : root.GetComponents<engine::Collider>()) {
        health.m_CollidersToDisable.emplace_back(c);
    }
    auto& aim = root.AddComponent<AimManager>();
    aim.characterController = controller;
    aim.shotMask = ShotMask;
    auto& voice = root.AddComponent<kit::voice::PlayerVoice>();
    auto& trigger = root.AddComponent<kit::voice::BroadcastTrigger>();
    // The builder runs alike for the owner's copy and for replicas, so whatever depends on
    // ownership starts off.
    trigger.SetEnabled(false);

    // Off until the identity is known: only replicas show their owner's name.
    auto& label = root.AddComponent<NickLabel>();
    label.voicePlayer = voice;
    label.collisionMasks = NameTagMask;
    label.SetEnabled(false);

    engine::Object& pivot = world.CreateObject("CameraPivot", &root.GetTransform());
    // The offset is local to the root: with an upright, unscaled root at y = 2 the pivot sits at y
    // = 3.6.
    pivot.GetTransform().SetLocalPosition(engine::Vec3(0.0f, CameraPivotHeight, 0.0f));

    auto& manager = root.AddComponent<PlayerManager>();
    manager.itemDatabase = ItemDatabase::Of(world);
    manager.characterController = controller;
    manager.characterMovement = root.GetComponent<kit::movement::CharacterMovement>();
    manager.groundDetection = root.GetComponent<kit::movement::GroundDetection>();
    manager.nickLabel = label;
    manager.aimManager = aim;
    manager.healthManager = health;
    manager.playerVoice = voice;
    manager.broadcastTrigger = trigger;
    view.SetStreamSchema(CharacterStreamSchema());
    view.AddObserved(manager);
    // The handlers are found by these strings, and the policies below use the same ones. A name
    // changed in one place only would part a handler from its policy.
    view.RegisterRpc("InfoRequestRPC", &PlayerManager::InfoRequestRPC);
    view.RegisterRpc("InfoAcceptRPC", &PlayerManager::InfoAcceptRPC);
    view.RegisterRpc("UpdateHealthRPC", &HealthManager::UpdateHealthRPC);

    // A hand-over list for the spawner: GameEngine::SpawnPlayer reads it and then destroys it, so
    // code on the local character must not count on finding it later.
    auto& components = root.AddComponent<PlayerComponents>();
    components.cameraPivot = pivot;
    components.characterController = controller;
    components.aimManager = aim;
    components.healthManager = health;
    components.broadcastTrigger = trigger;

    // Called by hand as the last step, once the manager's references, the schema and the handlers
    // are in place.
    manager.OnNetworkInstantiate();
    return root;
}

}  // namespace

net::StreamSchema CharacterStreamSchema() {
    using F = net::PackedField;
    net::StreamSchema schema;
    // The order is the wire format, and kinds repeat: the first Rotation is the body's and the
    // second the head's, while the second Velocity carries the aim stick.
    schema.fields = {F::Position, F::Rotation, F::Float,    F::Bool,
                     F::Velocity, F::Rotation, F::Velocity, F::Float};
    return schema;
}

void RegisterCharacterRpcPolicies(net::NetworkClient& client) {
    // A late joiner asks each character's owner once; the answer goes back to the one who asked.
    client.RegisterRpcPolicy({.method = "InfoRequestRPC",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetPlayer,
                              .perSecond = 4,
                              .burst = 16});
    client.RegisterRpcPolicy({.method = "InfoAcceptRPC",
                              .senders = net::RpcSenders::ViewOwner,
                              .targets = net::RpcTargetPlayer,
                              .perSecond = 8,
                              .burst = 32});
    // The shooter reports the victim's new health: anyone may, to the others, at most a fast weapon's rate.
    client.RegisterRpcPolicy({.method = "UpdateHealthRPC",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetOthers,
                              .perSecond = 20,
                              .burst = 40});
    AimManager::RegisterRpcPolicies(client);
}

void RegisterCharacterTemplate(engine::World& world) {
    // A name the layer already has is kept; only an unnamed layer becomes "Character".
    if (world.Layers().LayerToName(CharacterLayer).empty()) {
        world.Layers().SetName(CharacterLayer, "Character");
    }
    RegisterHitboxLayer(world);
    RegisterSkinModels(world, ItemDatabase::Of(world));
    if (auto* client = world.GetService<net::NetworkClient>()) {
        RegisterCharacterRpcPolicies(*client);
    }
    world.Templates().Register("Character",
                               [](engine::World& w) -> engine::Object& { return BuildCharacter(w); });
}

}  // namespace game
