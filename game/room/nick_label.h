// nick_label.h -- the name tag drawn in screen space above a character or a vehicle seat: the nickname in
// a box, and for players a health bar, a chat bubble and a speaking icon.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/handle.h"
#include "engine/render/camera.h"
#include "engine/ui/gui.h"
#include "kits/voice/player_voice.h"
#include "kits/voice/voice_manager.h"

namespace game {

class GameEngine;

class NickLabel : public engine::Component {
public:
    std::string labelText;
    /// The player the tag names (0: nobody): while his link is away the tag fades and says so.
    std::int32_t ownerActor = 0;
    /// Draws the name box, the health frame and the bubble.
    engine::ui::GuiStyle nickSkin;
    /// Draws the health fill.
    engine::ui::GuiStyle healthSkin;
    engine::Ref<engine::Camera> guiCamera;
    float fadeDistance = 30.0f;
    float hideDistance = 35.0f;
    float maxViewAngle = 90.0f;
    /// Offset from the object's position to the tag's anchor.
    engine::Vec3 correctionPos{0.0f, 2.1f, 0.0f};
    /// Layers that hide the tag when they lie between camera and anchor.
    std::uint32_t collisionMasks = 0;
    bool isPlayer = true;
    /// Health fraction 0..1.
    float healthAmount = 1.0f;
    engine::Color healthFull{0.0f, 1.0f, 0.0f, 1.0f};
    engine::Color healthLow{1.0f, 0.0f, 0.0f, 1.0f};
    /// Speaking icon: a sprite name the UI resolves; drawn as a marked box when it has no texture.
    std::string voiceSprite = "voice";
    engine::Ref<kit::voice::PlayerVoice> voicePlayer;
    std::string bubbleMessage;
    float bubbleTimer = 0.0f;
    float _intensity = 0.0f;
    kit::voice::VoicePlayer _state;
    engine::Ref<GameEngine> gameEngine;

    /// Shows message as the bubble for 5 seconds.
    void SetChatBubble(const std::string& message);
    /// The voice player is a remote one, its state is known and it is speaking.
    bool IsSpeaking() const;
    /// The named player is in the room but his connection is away.
    bool OwnerAway() const;

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnFrame() override;
    void OnGui() override;

private:
    engine::Routine FindVoiceState();
    engine::RoutineId m_lookup = 0;
};

}  // namespace game
