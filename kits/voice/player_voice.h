// player_voice.h -- the per-player voice component on a networked character: its owner's voice player id
// and, on other players' copies, the 3D playback of his voice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "kits/voice/voice_stream.h"

namespace kit::voice {

/// Needs a net::NetworkView on its object. Adds its own AudioSource, 3D with linear roll-off.
class PlayerVoice : public engine::Component {
public:
    float volume = 1.0f;
    float minDistance = 2.0f;
    float maxDistance = 40.0f;

    /// The owner's user id (the voice player id); empty while the owner is unknown.
    std::string PlayerId() const;
    /// The view's owner actor number (0 when none).
    std::int32_t OwnerActor() const;
    /// This copy belongs to the local player.
    bool IsLocal() const;
    /// The world's voice manager knows this player.
    bool IsTracking() const;
    /// The source the owner's voice plays from; null once it has been destroyed.
    engine::AudioSource* Source() const { return m_source.Get(); }
    /// Playback of the owner's voice; null on the local player's copy and before the first frame.
    const VoiceStream* Stream() const { return m_stream.get(); }

    // Used by the manager.
    bool Receive(std::span<const std::uint8_t> packet);
    void UpdatePlayback(double elapsedSeconds, bool mute);

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::Ref<engine::AudioSource> m_source;
    std::unique_ptr<VoiceStream> m_stream;
};

}  // namespace kit::voice
