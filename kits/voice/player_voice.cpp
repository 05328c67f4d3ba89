// player_voice.cpp -- the voice player id from the network view, and the speaker's playback.
#include "kits/voice/player_voice.h"

#include "engine/core/world.h"
#include "kits/voice/voice_manager.h"
#include "kits/voice/voice_registry.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"

namespace kit::voice {

std::string PlayerVoice::PlayerId() const {
    const auto* view = GetComponent<net::NetworkView>();
    const net::RoomPlayer* owner = view != nullptr ? view->Owner() : nullptr;
    return owner != nullptr ? owner->userId : std::string();
}

std::int32_t PlayerVoice::OwnerActor() const {
    const auto* view = GetComponent<net::NetworkView>();
    return view != nullptr ? view->OwnerActorNr() : 0;
}

bool PlayerVoice::IsLocal() const {
    const std::int32_t owner = OwnerActor();
    return owner != 0 && owner == net::GetNetwork(GetWorld()).LocalActorNumber();
}

bool PlayerVoice::IsTracking() const {
    const VoiceManager* manager = VoiceManager::Of(GetWorld());
    return manager != nullptr && manager->IsTracking(*this);
}

void PlayerVoice::OnCreate() {
    m_source = &GetObject().AddComponent<engine::AudioSource>();
    m_source->SetSpatialBlend(1.0f);
}

void PlayerVoice::OnEnable() {
    VoiceRegistry::Add(GetWorld().ClassState<VoiceRegistry>().voices, this);
}

void PlayerVoice::OnDisable() {
    VoiceRegistry::Remove(GetWorld().ClassState<VoiceRegistry>().voices, this);
    // Playback starts over (after the jitter buffer fills again) when the copy comes back.
    m_stream.reset();
}

bool PlayerVoice::Receive(std::span<const std::uint8_t> packet) {
    if (!m_stream) {
        engine::World& world = GetWorld();
        const std::int32_t actor = OwnerActor();
        m_stream =
            std::make_unique<VoiceStream>(*m_source, JitterSettings{}, [&world, actor](const std::string& e) {
                world.GetLog().Warning("Voice of actor {}: decoder error ({}); such frames are concealed",
                                       actor, e);
            });
    }
    return m_stream->Receive(packet);
}

void PlayerVoice::UpdatePlayback(double elapsedSeconds, bool mute) {
    m_source->SetVolume(volume);
    m_source->SetMinDistance(minDistance);
    m_source->SetMaxDistance(maxDistance);
    m_source->SetMute(mute);
    if (m_stream) {
        m_stream->Update(elapsedSeconds);
    }
}

}  // namespace kit::voice
