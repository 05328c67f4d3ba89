// player_manager.cpp -- dressing, tagging and the handshake of networked characters.
#include "game/room/player_manager.h"

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/rigidbody.h"
#include "game/character/head_rotation.h"
#include "game/character/ragdoll.h"
#include "game/character/skin_model.h"
#include "game/core/safe_name.h"
#include "game/core/ui_kit.h"
#include "game/room/game_engine.h"
#include "game/room/room_text.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"

namespace game {

namespace {

// Turns a newly created networked character into the local player's copy or a replica.
// OnNetworkInstantiate takes the skin number from the creation data, dresses the character through
// SetSkin and branches on IsMine: the owner's copy publishes its skin as a player property, while
// a replica switches off its local control, shows the name tag and sends the owner InfoRequestRPC.
// The owner answers with InfoAcceptRPC, which carries health, aim mode and weapon. After that,
// OnFrame feeds the replica's health bar or the owner's push-to-talk. FindDescendant searches
// depth first, without testing the starting transform, and returns null when no name matches.
engine::Transform* FindDescendant(engine::Transform& t, std::string_view name) {
    for (engine::Transform* child : t.Children()) {
        if (child->GetObject().Name() == name) {
            return child;
        }
        if (engine::Transform* found = FindDescendant(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

std::int32_t SkinFromInstantiationData(const net::ValueArray& data, const ItemDatabase& db,
                                       engine::Log& log) {
    // Stays empty when there are no data or the first element is not one of the three integer
    // types, so a missing number is not confused with a real 0.
    std::optional<std::int64_t> number;
    if (!data.empty()) {
        const net::Value& v = data[0];
        if (const auto* i = v.As<std::int32_t>()) {
            number = *i;
        } else if (const auto* l = v.As<std::int64_t>()) {
            number = *l;
        } else if (const auto* b = v.As<std::uint8_t>()) {
            number = *b;
        }
    }
    if (!number) {
        log.Warning("Character creation data carry no skin number; wearing skin 0");
        return 0;
    }
    if (db.FindSkin(*number) == nullptr) {
        log.Warning("Character creation data name skin {}, which does not exist; wearing skin 0", *number);
        return 0;
    }
    return static_cast<std::int32_t>(*number);
}

// The field holds a plain component, so the cast gives null both when it is unset and when it
// holds something other than a NickLabel. Callers must test the result.
NickLabel* PlayerManager::Label() const {
    return dynamic_cast<NickLabel*>(nickLabel.Get());
}

// A character without a view, or with one that was not instantiated over the network, counts as
// the local player's own.
bool PlayerManager::IsMine() const {
    const net::NetworkView* view = View();
    return view == nullptr || !view->IsInstantiated() || view->IsMine();
}

// A character without a health component counts as not alive.
bool PlayerManager::IsAlive() const {
    const HealthManager* health = healthManager.Get();
    return health != nullptr && health->IsAlive();
}

void PlayerManager::OnNetworkInstantiate() {
    engine::World& world = GetWorld();
    net::NetworkView* view = View();
    if (!itemDatabase) {
        itemDatabase = ItemDatabase::Of(world);
    }
    const net::ValueArray empty;
    m_skin = SkinFromInstantiationData(view != nullptr ? view->InstantiationData() : empty, *itemDatabase,
                                       world.GetLog());
    // The fallback to skin 0 is not itself looked up, so this can still find nothing. The
    // character then gets no model, but the rest of the setup goes on.
    if (const ItemData* skin = itemDatabase->FindSkin(m_skin)) {
        SetSkin(SkinModelTemplate(*skin));
    }
    const net::RoomPlayer* owner = view != nullptr ? view->Owner() : nullptr;
    engine::Object& root = GetObject();
    if (IsMine()) {
        root.SetTag("Player");
        if (engine::Component* label = nickLabel.Get()) {
            label->SetEnabled(false);
        }
        // IsMine is also true for a character with no network identity, so publishing needs its
        // own test. PlayerWindow::ShowSkin reads this property back as std::int32_t, so the type
        // stored here must stay the same.
        if (view != nullptr && view->IsInstantiated()) {
            net::TextTable skin;
            skin.Set("skin", net::Value(m_skin));
            net::GetNetwork(world).SetLocalPlayerProperties(skin);
        }
    } else {
        root.SetTag("NetworkPlayer");
        // A replica follows the state that the owner streams through OnSerializeView, so its own
        // movement and ground detection are switched off.
        if (auto* movement = characterMovement.Get()) {
            movement->SetEnabled(false);
        }
        if (auto* ground = groundDetection.Get()) {
            ground->SetEnabled(false);
        }
        m_labelText = owner != nullptr ? SafeName(owner->nickname, MaxNickCharacters) : std::string();
        if (NickLabel* label = Label()) {
            label->labelText = m_labelText;
            // Actor number 0 tells the label that it names nobody.
            label->ownerActor = owner != nullptr ? owner->actorNumber : 0;
            label->SetEnabled(true);
        }
        if (auto* trigger = broadcastTrigger.Get()) {
            trigger->SetEnabled(false);
        }
        // A non-null owner implies a non-null view, since the owner was read from it.
        if (owner != nullptr) {
            view->RPC("InfoRequestRPC", *owner);
        }
    }
    if (owner != nullptr) {
        // The object takes the nickname as received, unlike the tag, which shows the SafeName
        // form. InfoAcceptRPC therefore escapes the object's name before logging it.
        root.SetName(owner->nickname);
    }
    if (HealthManager* health = healthManager.Get()) {
        // Bound after the branch, so the owner's copy and the replicas alike report their death to
        // the game engine of their own client.
        ui_kit::Bind(*health, &HealthManager::Died, *this,
                     [](PlayerManager& p, std::int32_t killer) { p.OnDied(killer); });
    }
}

void PlayerManager::OnDied(std::int32_t killer) {
    if (GameEngine* engine = FindGameEngine(GetWorld())) {
        engine->OnCharacterDied(*this, killer);
    }
}

bool PlayerManager::SetSkin(const std::string& skinTemplate) {
    engine::World& world = GetWorld();
    engine::Object* model =
        world.Templates().Instantiate(world, skinTemplate, engine::Vec3(0.0f), engine::math::Identity);
    // Failure returns before anything is rewired, so the controller, aim and health components
    // keep what they had.
    if (model == nullptr) {
        world.GetLog().Error("SetSkin: no skin model '{}'", skinTemplate);
        return false;
    }
    pSkin = model;
    engine::Transform& t = model->GetTransform();
    t.SetParent(&GetTransform(), false);
    // Parenting keeps the local pose, and these two lines reset it so that the model sits exactly
    // on the character's root.
    t.SetLocalPosition(engine::Vec3(0.0f));
    t.SetLocalRotation(engine::math::Identity);
    auto* animator = model->GetComponent<engine::Animator>();
    if (auto* controller = characterController.Get()) {
        controller->animator = animator;
    }
    if (auto* aim = aimManager.Get()) {
        engine::Transform* holder = FindDescendant(t, "WeaponHolder");
        // A model without a "WeaponHolder" anywhere below it serves as the holder itself, so the
        // aim component still gets an object.
        aim->weaponHolder = holder != nullptr ? &holder->GetObject() : model;
    }
    if (auto* health = healthManager.Get()) {
        // Slot 0 is kept for the skin's animator. It is created if the list is empty and
        // overwritten otherwise, so later entries stay in place.
        if (health->m_BehavioursToDisable.empty()) {
            health->m_BehavioursToDisable.emplace_back();
        }
        health->m_BehavioursToDisable[0] = animator;
        if (auto* ragdoll = model->GetComponent<Ragdoll>()) {
            health->m_Ragdoll = ragdoll;
            ragdoll->Setup(*health, IsMine());
        }
    }
    if (auto* head = model->GetComponentInChildren<HeadRotation>(true)) {
        head->HandOver();
    }
    return true;
}

void PlayerManager::OnStart() {
    if (!IsMine()) {
        if (auto* body = GetComponent<engine::Rigidbody>()) {
            // Forces and gravity do not move a kinematic body, so local physics does not pull a
            // replica away from where its owner puts it.
            body->SetIsKinematic(true);
        }
    }
}

void PlayerManager::OnFrame() {
    if (!IsMine()) {
        // The tag's bar shows this copy's health, whichever way it last changed.
        NickLabel* label = Label();
        const HealthManager* health = healthManager.Get();
        if (label != nullptr && health != nullptr) {
            // Scales health to the fraction the label expects: half of MaxHealth gives 0.5.
            label->healthAmount = health->m_Health / HealthManager::MaxHealth;
        }
        return;
    }
    // Only the owner's copy talks; a replica's trigger stays off whatever this client's button does.
    kit::voice::BroadcastTrigger* trigger = broadcastTrigger.Get();
    if (trigger == nullptr) {
        return;
    }
    const bool held = engine::GetInput(GetWorld()).GetButton("Voice");
    // The trigger is touched only when the button's state changes, not on each frame it is held.
    if (trigger->Enabled() != held) {
        trigger->SetEnabled(held);
    }
}

void PlayerManager::InfoRequestRPC(const net::MessageInfo& info) {
    if (!IsMine()) {
        return;
    }
    // The asker can be gone by the time the request arrives, and then there is nobody to address
    // the answer to.
    if (info.sender == nullptr) {
        GetWorld().GetLog().Warning("InfoRequestRPC from player {}: not in the room, not answered",
                                    info.senderActor);
        return;
    }
    const HealthManager* health = healthManager.Get();
    const AimManager* aim = aimManager.Get();
    // Only the asker gets the answer. Missing components are replaced by defaults: full health,
    // not aiming and weapon -1.
    View()->RPC("InfoAcceptRPC", *info.sender,
                health != nullptr ? health->m_Health : HealthManager::MaxHealth,
                aim != nullptr && aim->aimMode, aim != nullptr ? aim->weapon : -1);
}

void PlayerManager::InfoAcceptRPC(float health, bool aim, int weapon, const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    const net::NetworkView* view = View();
    // Only the owner may describe this character. Without this test another player's message could
    // change its health or weapon here, and the owner's own copy could be overwritten.
    if (view == nullptr || IsMine() || info.senderActor != view->OwnerActorNr()) {
        log.Warning("InfoAcceptRPC on '{}' from player {}: not the owner, dropped",
                    net::EscapeForLog(GetObject().Name()), info.senderActor);
        return;
    }
    HealthManager* healthManagerNow = healthManager.Get();
    // When UpdateHealth returns false, the weapon and aim mode are dropped too. A character
    // without a health component still takes both.
    if (healthManagerNow != nullptr && !healthManagerNow->UpdateHealth(health)) {
        return;
    }
    if (AimManager* aimNow = aimManager.Get()) {
        aimNow->ChangeWeaponRPC(weapon);
        aimNow->SetAimModeRPC(aim);
    }
}

void PlayerManager::OnSerializeView(net::StreamBuffer& stream, net::MessageInfo& info) {
    // Without a controller nothing is written or read, so the sending and receiving copies must
    // agree on having one.
    if (CustomCharacterController* controller = characterController.Get()) {
        controller->SerializeState(stream, info);
    }
}

}  // namespace game
