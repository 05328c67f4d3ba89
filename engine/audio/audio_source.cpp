// audio_source.cpp -- source state on the main thread; the mixer reads it once a frame.
#include "engine/audio/audio_source.h"

#include "engine/core/world.h"

namespace engine {

namespace {
/// Voice ids are unique per world so the mixer can tell a restarted clip from one that keeps playing.
struct VoiceCounter {
    std::uint64_t next = 0;
};
}  // namespace

std::uint64_t AudioSource::NextVoice() {
    return ++GetWorld().ClassState<VoiceCounter>().next;
}

void AudioSource::Play() {
    if (!m_clip) {
        return;
    }
    m_voice = NextVoice();
    m_playing = true;
    m_position = m_startTime;
}

void AudioSource::Stop() {
    m_playing = false;
    m_voice = 0;
    m_oneShots.clear();
}

void AudioSource::PlayOneShot(std::shared_ptr<const AudioClip> clip, float volumeScale) {
    if (clip) {
        m_oneShots.push_back({NextVoice(), std::move(clip), volumeScale});
    }
}

void AudioSource::SetVolume(float volume) {
    m_volume = math::Clamp01(volume);
}

void AudioSource::SetSpatialBlend(float blend) {
    m_spatialBlend = math::Clamp01(blend);
}

float AudioSource::Rolloff(float distance, float minDistance, float maxDistance) {
    if (distance <= minDistance) {
        return 1.0f;
    }
    if (distance >= maxDistance || maxDistance <= minDistance) {
        return 0.0f;
    }
    return 1.0f - (distance - minDistance) / (maxDistance - minDistance);
}

void AudioSource::OnDisable() {
    Stop();
}

}  // namespace engine
