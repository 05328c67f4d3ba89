// player_voice.cpp -- the voice player id from the network view, and the speaker's playback.
#include "kits/voice/player_voice.h"

#include "engine/core/world.h"
#include "kits/voice/voice_manager.h"
#include "kits/voice/voice_registry.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"

namespace kit::voice {

// Ties a character to its owner's voice: identity is read from the network view on each call, and
// playback runs through a stream built when the first packet arrives. While enabled, the component
// is listed in the world's registry, where the manager finds it to pass packets to Receive and to
// call UpdatePlayback. Disabling takes it off the list and discards the stream, so the next packet
// builds a new one.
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
    // Owner 0 means there is no view or no owner, so it must not match a local number that is also
    // 0.
    return owner != 0 && owner == net::GetNetwork(GetWorld()).LocalActorNumber();
}

bool PlayerVoice::IsTracking() const {
    const VoiceManager* manager = VoiceManager::Of(GetWorld());
    return manager != nullptr && manager->IsTracking(*this);
}

void PlayerVoice::OnCreate() {
    engine::AudioSource& source = GetObject().AddComponent<engine::AudioSource>();
    source.SetSpatialBlend(1.0f);
    m_source = source;
}

void PlayerVoice::OnEnable() {
    VoiceRegistry::Add(GetWorld().ClassState<VoiceRegistry>().voices, this);
}

void PlayerVoice::OnDisable() {
    VoiceRegistry::Remove(GetWorld().ClassState<VoiceRegistry>().voices, this);
    // The ring would otherwise loop its last second. Playback starts over (after the jitter buffer fills
    // again) when the copy comes back.
    if (engine::AudioSource* source = m_source.Get()) {
        source->Stop();
        source->SetClip(nullptr);
    }
    // Done after the source has let go of its clip, and also when the source is already gone.
    m_stream.reset();
}

bool PlayerVoice::Receive(std::span<const std::uint8_t> packet) {
    if (!m_stream) {
        // Without a source there is nothing to play through, so the packet is refused and no
        // stream is built.
        if (!m_source) {
            return false;
        }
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

// Copies the public fields to the source each time, so changes to volume or distances take effect
// while the voice plays, even before a stream exists.
void PlayerVoice::UpdatePlayback(double elapsedSeconds, bool mute) {
    engine::AudioSource* source = m_source.Get();
    if (source == nullptr) {
        return;
    }
    source->SetVolume(volume);
    source->SetMinDistance(minDistance);
    source->SetMaxDistance(maxDistance);
    source->SetMute(mute);
    if (m_stream) {
        m_stream->Update(elapsedSeconds);
    }
}

}  // namespace kit::voice
