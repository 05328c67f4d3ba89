// voice_manager.h -- the world's voice hub: sends the local microphone while a local broadcast trigger is
// enabled, routes received frames to the speaker's PlayerVoice, and keeps each player's voice state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/world.h"
#include "kits/voice/microphone.h"
#include "kits/voice/voice_codec.h"

namespace kit::voice {

class BroadcastTrigger;
class PlayerVoice;
class VoiceManager;

/// What the kit knows of one player's voice; owned by the manager, read through VoicePlayer.
struct VoicePlayerState {
    std::string playerId;
    bool local = false;
    bool localMute = false;
    bool speaking = false;
    float amplitude = 0.0f;
    double lastFrameTime = -1.0;
    VoiceManager* manager = nullptr;
};

/// A handle to a player's voice state that reads as none once the manager forgets the player (he left the
/// room) or the manager is gone.
class VoicePlayer {
public:
    VoicePlayer() = default;
    explicit VoicePlayer(std::weak_ptr<VoicePlayerState> state) : m_state(std::move(state)) {}

    bool Valid() const { return !m_state.expired(); }
    explicit operator bool() const { return Valid(); }
    /// The player's user id; empty for none.
    std::string PlayerId() const;
    bool IsLocal() const;
    /// Remote players: a frame of theirs arrived within the manager's speaking window (0.25 s), local mute
    /// or not. The local player: he is transmitting.
    bool IsSpeaking() const;
    /// RMS (0..1) of the player's latest voice frame; 0 while not speaking.
    float Amplitude() const;
    bool LocalMute() const;
    /// Silences (or restores) this player's voice on this client only; nothing for the local player.
    void SetLocalMute(bool mute);

private:
    std::weak_ptr<VoicePlayerState> m_state;
};

struct VoiceSettings {
    int bitrate = DefaultBitrate;
    /// Seconds after the latest frame during which a remote player counts as speaking.
    double speakingWindow = 0.25;
};

/// One a world (usually on the room's game controller object). Needs the world's network client; plays
/// through the world's audio mixer when there is one.
class VoiceManager : public engine::Component {
public:
    VoiceSettings settings;

    /// The enabled manager of the world, or null.
    static VoiceManager* Of(engine::World& world);

    /// The microphone the local player transmits from (null: none, nothing is sent).
    void SetMicrophone(std::unique_ptr<Microphone> microphone);
    Microphone* GetMicrophone() const { return m_microphone.get(); }

    /// The voice state of the player in the room with that user id (with a character or not), or none.
    /// Known from the first frame after he joins (or his PlayerVoice appears) until he has left.
    VoicePlayer FindPlayer(std::string_view playerId) const;
    /// Outgoing channels open now: 1 while the local player transmits to the room, else 0.
    int OpenOutgoingChannels() const { return m_transmitting ? 1 : 0; }
    bool IsTransmitting() const { return m_transmitting; }

    /// Counters for diagnostics and tests.
    std::uint64_t FramesSent() const { return m_framesSent; }
    std::uint64_t BytesSent() const { return m_bytesSent; }
    std::uint64_t FramesAccepted() const { return m_framesAccepted; }
    std::uint64_t FramesDropped() const { return m_framesDropped; }

    // Used by PlayerVoice and VoicePlayer.
    bool IsTracking(const PlayerVoice& voice) const;
    /// Applies a changed mute to the player's voices at once.
    void ApplyMute(const VoicePlayerState& state);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    enum class Drop { Size, UnknownSpeaker, Malformed };

    void OnVoiceFrame(std::int32_t sender, const std::vector<std::uint8_t>& frame);
    /// Once a frame, after all game code: transmission, playback and the players' states.
    void Tick();
    void Transmit(double elapsed);
    void UpdatePlayers(double now, double elapsed);
    VoicePlayerState& StateOf(const std::string& playerId);
    bool WantsToTransmit() const;
    PlayerVoice* VoiceOfActor(std::int32_t actor) const;
    void LogDropOnce(std::int32_t sender, Drop reason, std::size_t bytes);

    std::unique_ptr<Microphone> m_microphone;
    // Made at the first transmission, again when the bitrate changes.
    std::unique_ptr<VoiceEncoder> m_encoder;
    int m_encoderBitrate = 0;
    std::vector<float> m_captured;
    std::vector<std::uint8_t> m_packet;
    std::uint16_t m_sequence = 0;
    bool m_transmitting = false;
    bool m_startFailed = false;  // until push-to-talk is released
    float m_localAmplitude = 0.0f;
    engine::World::HookId m_hook = 0;
    bool m_hooked = false;

    std::map<std::string, std::shared_ptr<VoicePlayerState>, std::less<>> m_players;
    std::set<std::pair<std::int32_t, Drop>> m_loggedDrops;

    std::uint64_t m_framesSent = 0;
    std::uint64_t m_bytesSent = 0;
    std::uint64_t m_framesAccepted = 0;
    std::uint64_t m_framesDropped = 0;
};

}  // namespace kit::voice
