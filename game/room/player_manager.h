// player_manager.h -- the root of every networked character: skin, owner or replica, the "skin" property,
// the late joiner's state handshake and push-to-talk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/handle.h"
#include "game/building/item_database.h"
#include "game/character/aim_manager.h"
#include "game/character/custom_character_controller.h"
#include "game/character/health_manager.h"
#include "game/room/nick_label.h"
#include "kits/movement/character_movement.h"
#include "kits/voice/broadcast_trigger.h"
#include "kits/voice/player_voice.h"
#include "net/client/network_callbacks.h"
#include "net/client/stream.h"

namespace game {

/// The character's network view observes this component; its stream is the controller's.
class PlayerManager : public net::NetworkCallbacks, public net::StreamObserver {
public:
    engine::ObjectRef pSkin;
    std::shared_ptr<const ItemDatabase> itemDatabase;
    engine::Ref<CustomCharacterController> characterController;
    engine::Ref<kit::movement::CharacterMovement> characterMovement;
    engine::Ref<kit::movement::GroundDetection> groundDetection;
    /// The name tag over replicas (a NickLabel); disabled on the owner's copy.
    engine::Ref<engine::Component> nickLabel;
    engine::Ref<AimManager> aimManager;
    engine::Ref<HealthManager> healthManager;
    engine::Ref<kit::voice::PlayerVoice> playerVoice;
    engine::Ref<kit::voice::BroadcastTrigger> broadcastTrigger;

    /// The owner's nickname as the name tag shows it (markup stripped); empty on the owner's copy.
    const std::string& LabelText() const { return m_labelText; }
    /// The skin this character wears (after the fallback for numbers that name no skin).
    std::int32_t SkinNumber() const { return m_skin; }

    /// Runs once the object's network identity is known (the character template calls it): dresses the
    /// character, tags it, and on a replica asks the owner for health, aim mode and weapon.
    void OnNetworkInstantiate();
    /// Builds the skin model from that template under the root and wires it to the controller, aim and
    /// health components. False when the template is unknown.
    bool SetSkin(const std::string& skinTemplate);
    bool IsAlive() const;
    bool IsMine() const;

    void InfoRequestRPC(const net::MessageInfo& info);
    void InfoAcceptRPC(float health, bool aim, int weapon, const net::MessageInfo& info);

    void OnSerializeView(net::StreamBuffer& stream, net::MessageInfo& info) override;

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    NickLabel* Label() const;
    /// This copy died; killer as HealthManager::Died() reports it.
    void OnDied(std::int32_t killer);

    std::int32_t m_skin = 0;
    std::string m_labelText;
};

/// The skin number in a character's creation data: element 0 when it is an integer naming a skin of
/// category 0, else 0 (with a log line).
std::int32_t SkinFromInstantiationData(const net::ValueArray& data, const ItemDatabase& db, engine::Log& log);

}  // namespace game
