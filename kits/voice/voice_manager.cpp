// voice_manager.cpp -- sending, receiving and the players' voice states.
#include "kits/voice/voice_manager.h"

#include <algorithm>

#include "kits/voice/broadcast_trigger.h"
#include "kits/voice/player_voice.h"
#include "kits/voice/voice_registry.h"
#include "net/client/network_client.h"

namespace kit::voice {

namespace {
/// Distinct (sender, reason) pairs remembered for logging once; forgotten in bulk beyond this.
constexpr std::size_t MaxLoggedDrops = 256;
}  // namespace

// ---- VoicePlayer ----

std::string VoicePlayer::PlayerId() const {
    // A handle does not keep the player alive: once the manager has dropped the state, the lock
    // fails and the getters return their empty defaults.
    const auto s = m_state.lock();
    return s ? s->playerId : std::string();
}

bool VoicePlayer::IsLocal() const {
    const auto s = m_state.lock();
    return s && s->local;
}

bool VoicePlayer::IsSpeaking() const {
    const auto s = m_state.lock();
    return s && s->speaking;
}

float VoicePlayer::Amplitude() const {
    const auto s = m_state.lock();
    return s ? s->amplitude : 0.0f;
}

bool VoicePlayer::LocalMute() const {
    const auto s = m_state.lock();
    return s && s->localMute;
}

void VoicePlayer::SetLocalMute(bool mute) {
    const auto s = m_state.lock();
    // The local player cannot be muted, and an unchanged value needs no work.
    if (!s || s->local || s->localMute == mute) {
        return;
    }
    s->localMute = mute;
    if (s->manager != nullptr) {
        // Applied at once instead of waiting for the next UpdatePlayers, which passes the same
        // flag to the sources.
        s->manager->ApplyMute(*s);
    }
}

// ---- VoiceManager ----

VoiceManager* VoiceManager::Of(engine::World& world) {
    return world.ClassState<VoiceRegistry>().manager;
}

void VoiceManager::SetMicrophone(std::unique_ptr<Microphone> microphone) {
    // The old microphone is stopped before it is replaced. With both flags reset below, a trigger
    // that is still held starts the new one on the next Tick.
    if (m_microphone && m_microphone->IsRecording()) {
        m_microphone->Stop();
    }
    m_microphone = std::move(microphone);
    m_transmitting = false;
    m_startFailed = false;
    m_captured.clear();
}

VoicePlayer VoiceManager::FindPlayer(std::string_view playerId) const {
    const auto it = m_players.find(playerId);
    // An unknown id gives a handle without a state, so callers can query it without a check.
    return it == m_players.end() ? VoicePlayer{} : VoicePlayer{it->second};
}

bool VoiceManager::IsTracking(const PlayerVoice& voice) const {
    if (!IsActiveAndEnabled()) {
        return false;
    }
    const std::string id = voice.PlayerId();
    return !id.empty() && m_players.count(id) != 0;
}

void VoiceManager::ApplyMute(const VoicePlayerState& state) {
    // Goes through all voices rather than stopping at the first match, because one player may have
    // several copies registered.
    for (PlayerVoice* voice : GetWorld().ClassState<VoiceRegistry>().voices) {
        if (!voice->IsLocal() && voice->PlayerId() == state.playerId && voice->Source() != nullptr) {
            voice->Source()->SetMute(state.localMute);
        }
    }
}

void VoiceManager::OnEnable() {
    VoiceRegistry& registry = GetWorld().ClassState<VoiceRegistry>();
    // The registry holds one manager per world. One that is turned away here installs no receiver
    // or hook, and OnDisable recognises it by the same pointer.
    if (registry.manager != nullptr && registry.manager != this) {
        GetWorld().GetLog().Warning("A second voice manager in the world is ignored");
        return;
    }
    registry.manager = this;
    // The callback captures this, so OnDisable has to replace it before the manager goes away.
    net::GetNetwork(GetWorld())
        .SetVoiceReceiver([this](std::int32_t sender, const std::vector<std::uint8_t>& frame) {
            OnVoiceFrame(sender, frame);
        });
    // After the GUI pass: every component has had its say about the triggers this frame.
    m_hook = GetWorld().AddHook(engine::Phase::Audio, [this] { Tick(); });
    m_hooked = true;
}

void VoiceManager::OnDisable() {
    VoiceRegistry& registry = GetWorld().ClassState<VoiceRegistry>();
    // A manager that was never registered must not take down the receiver of the active one.
    if (registry.manager != this) {
        return;
    }
    registry.manager = nullptr;
    if (!GetWorld().IsTearingDown()) {
        net::GetNetwork(GetWorld()).SetVoiceReceiver({});
    }
    if (m_hooked) {
        GetWorld().RemoveHook(m_hook);
        m_hooked = false;
    }
    // Otherwise the microphone would go on recording with no Tick left to drain it.
    if (m_microphone && m_microphone->IsRecording()) {
        m_microphone->Stop();
    }
    m_transmitting = false;
    // Handles read as none from now on.
    m_players.clear();
}

PlayerVoice* VoiceManager::VoiceOfActor(std::int32_t actor) const {
    for (PlayerVoice* voice : GetWorld().ClassState<VoiceRegistry>().voices) {
        // Local copies are skipped, so the player's own voice is not played back to him.
        if (voice->OwnerActor() == actor && !voice->IsLocal()) {
            return voice;
        }
    }
    return nullptr;
}

void VoiceManager::LogDropOnce(std::int32_t sender, Drop reason, std::size_t bytes) {
    // Counts each drop, logged or not.
    ++m_framesDropped;
    if (m_loggedDrops.size() >= MaxLoggedDrops) {
        // Keeps the set bounded; pairs already reported may then be logged once more.
        m_loggedDrops.clear();
    }
    if (!m_loggedDrops.insert({sender, reason}).second) {
        return;
    }
    const char* why = reason == Drop::Size             ? "size outside the limits"
                      : reason == Drop::UnknownSpeaker ? "no voice player for the sender"
                                                       : "not a valid voice frame";
    GetWorld().GetLog().Warning("Voice frame of {} bytes from actor {} dropped: {}", bytes, sender, why);
}

void VoiceManager::OnVoiceFrame(std::int32_t sender, const std::vector<std::uint8_t>& frame) {
    // The cheap size test comes first, before any search through the voices.
    if (frame.size() <= PacketHeaderBytes || frame.size() > MaxPacketBytes) {
        LogDropOnce(sender, Drop::Size, frame.size());
        return;
    }
    PlayerVoice* voice = VoiceOfActor(sender);
    const std::string id = voice != nullptr ? voice->PlayerId() : std::string();
    const auto state = m_players.find(id);
    // Players enter m_players in UpdatePlayers, so frames that arrive before the first Tick that
    // sees their sender are dropped as unknown.
    if (voice == nullptr || id.empty() || state == m_players.end()) {
        LogDropOnce(sender, Drop::UnknownSpeaker, frame.size());
        return;
    }
    if (!voice->Receive(frame)) {
        // Late and duplicate frames land here too; they are not worth a log line of their own.
        if (!ParsePacket(frame)) {
            LogDropOnce(sender, Drop::Malformed, frame.size());
        } else {
            ++m_framesDropped;
        }
        return;
    }
    ++m_framesAccepted;
    // Unscaled time, the same clock UpdatePlayers compares with, so slowing or pausing the game
    // does not stretch the speaking window.
    state->second->lastFrameTime = GetWorld().GetTime().UnscaledTimeSinceStart();
}

bool VoiceManager::WantsToTransmit() const {
    if (!m_microphone) {
        return false;
    }
    const net::NetworkClient& network = net::GetNetwork(GetWorld());
    // Without a room, or in offline mode, there is nobody to send to, and the microphone stays off
    // whatever the triggers say.
    if (!network.InRoom() || network.OfflineMode()) {
        return false;
    }
    const auto& triggers = GetWorld().ClassState<VoiceRegistry>().triggers;
    return std::any_of(triggers.begin(), triggers.end(),
                       [](const BroadcastTrigger* t) { return t->Transmits(); });
}

void VoiceManager::Tick() {
    const engine::Time& time = GetWorld().GetTime();
    const double elapsed = time.UnscaledDeltaTime();
    // Runs before UpdatePlayers, which reads m_transmitting and m_localAmplitude for the local
    // player's state.
    Transmit(elapsed);
    UpdatePlayers(time.UnscaledTimeSinceStart(), elapsed);
}

void VoiceManager::Transmit(double elapsed) {
    const bool want = WantsToTransmit();
    if (!want) {
        // Releasing the triggers ends the failed attempt, which allows another one at the next
        // press.
        m_startFailed = false;
    }
    // A microphone that refused to start is tried again at the next press, not every frame.
    if (want != m_transmitting && !m_startFailed) {
        // Samples short of a full frame may be left from the last press; they must not be glued to
        // the front of new speech.
        m_captured.clear();
        m_localAmplitude = 0.0f;
        if (want) {
            m_transmitting = m_microphone->Start();
            m_startFailed = !m_transmitting;
            if (m_startFailed) {
                GetWorld().GetLog().Warning("Voice: the microphone does not start");
            }
        } else {
            m_transmitting = false;
            if (m_microphone) {
                m_microphone->Stop();
            }
        }
    }
    if (!m_transmitting) {
        return;
    }
    // Opus state lives in the encoder, so it is kept across ticks and presses and rebuilt just
    // when the bitrate setting changes.
    if (!m_encoder || m_encoderBitrate != settings.bitrate) {
        m_encoder = std::make_unique<VoiceEncoder>(settings.bitrate);
        m_encoderBitrate = settings.bitrate;
    }
    // Appends to the remainder of earlier ticks. With 800 samples per tick, the first sends
    // nothing, the second has 1600 and sends one frame, keeping 640, and the third has 1440 and
    // keeps 480.
    m_microphone->Capture(elapsed, m_captured);
    net::NetworkClient& network = net::GetNetwork(GetWorld());
    std::size_t used = 0;
    while (m_captured.size() - used >= static_cast<std::size_t>(FrameSamples)) {
        const std::span<const float> frame(m_captured.data() + used, FrameSamples);
        // Advanced before encoding, so the continue below cannot loop on the same frame.
        used += FrameSamples;
        m_localAmplitude = Rms(frame);
        const std::vector<std::uint8_t> payload = m_encoder->Encode(frame);
        if (payload.empty()) {
            continue;
        }
        m_packet.clear();
        // A number is used up once a payload exists, even if SendVoice then fails: the receiver
        // sees a gap and can conceal it. A frame that failed to encode takes no number.
        WritePacket(m_sequence++, payload, m_packet);
        if (network.SendVoice(m_packet)) {
            ++m_framesSent;
            m_bytesSent += m_packet.size();
        }
    }
    // Removes all consumed frames in one move after the loop, since erasing from the front shifts
    // the rest each time.
    m_captured.erase(m_captured.begin(), m_captured.begin() + static_cast<std::ptrdiff_t>(used));
}

VoicePlayerState& VoiceManager::StateOf(const std::string& playerId) {
    // The lookup inserts an empty pointer for a new id, which is filled here, so entries made
    // through this method are never null.
    auto& state = m_players[playerId];
    if (!state) {
        state = std::make_shared<VoicePlayerState>();
        state->playerId = playerId;
        state->manager = this;
    }
    return *state;
}

// Works in a fixed order: forget players who are gone, add those in the room, update the voices,
// and finally derive speaking from the results.
void VoiceManager::UpdatePlayers(double now, double elapsed) {
    const auto& voices = GetWorld().ClassState<VoiceRegistry>().voices;
    const net::NetworkClient& network = net::GetNetwork(GetWorld());
    const auto& players = network.Players();
    // Every player in the room is known, with a character or without (in a vehicle, before his first
    // spawn), so a local mute holds across respawns; one who left is forgotten once no voice of his
    // remains.
    for (auto it = m_players.begin(); it != m_players.end();) {
        const bool hasVoice = std::any_of(voices.begin(), voices.end(),
                                          [&](const PlayerVoice* v) { return v->PlayerId() == it->first; });
        const bool inRoom = std::any_of(players.begin(), players.end(),
                                        [&](const net::RoomPlayer& p) { return p.userId == it->first; });
        if (hasVoice || inRoom) {
            // Reset because the voices loop below takes a maximum, which would otherwise never
            // fall.
            it->second->amplitude = 0.0f;
            ++it;
        } else {
            // Releases the state, after which handles to this player read as none.
            it = m_players.erase(it);
        }
    }
    for (const net::RoomPlayer& player : players) {
        if (!player.userId.empty()) {
            StateOf(player.userId).local = player.isLocal;
        }
    }
    for (PlayerVoice* voice : voices) {
        const std::string id = voice->PlayerId();
        if (id.empty()) {
            continue;
        }
        VoicePlayerState& state = StateOf(id);
        // Set again after the room list, so a registered voice has the last word on whether its
        // player is local.
        state.local = voice->IsLocal();
        if (!state.local) {
            voice->UpdatePlayback(elapsed, state.localMute);
            if (const VoiceStream* stream = voice->Stream()) {
                // With several copies of one player the loudest counts.
                state.amplitude = std::max(state.amplitude, stream->Amplitude());
            }
        }
    }
    for (auto& [id, state] : m_players) {
        if (state->local) {
            // The local player has no incoming frames, so his state comes from the transmitter.
            state->speaking = m_transmitting;
            state->amplitude = m_transmitting ? m_localAmplitude : 0.0f;
        } else {
            // A negative lastFrameTime counts as nothing heard yet. With a window of 0.3 s, say, a
            // frame at 10.0 keeps the player speaking at 10.25 but not at 10.35.
            state->speaking =
                state->lastFrameTime >= 0.0 && now - state->lastFrameTime <= settings.speakingWindow;
            if (!state->speaking) {
                // The stream may still report a level after the window has run out; this keeps a
                // silent player at zero.
                state->amplitude = 0.0f;
            }
        }
    }
}

}  // namespace kit::voice
