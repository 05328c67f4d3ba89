// audio_source.h -- components that play clips and the listener they are heard from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/component_registry.h"

namespace engine {

/// Plays one clip (plus any one-shots) through the world's AudioMixer. 2D by default; with spatial blend 1
/// the volume falls linearly from 1 at the minimum distance to 0 at the maximum distance from the listener
/// and the sound pans towards its side. No Doppler shift. Disabling the component stops it.
class AudioSource : public Registered<AudioSource> {
public:
    void SetClip(std::shared_ptr<const AudioClip> clip) { m_clip = std::move(clip); }
    const std::shared_ptr<const AudioClip>& Clip() const { return m_clip; }

    /// Starts the clip from the start time (again, if it was playing).
    void Play();
    void Stop();
    bool IsPlaying() const { return m_playing; }
    /// Plays the clip once on top of whatever this source plays, at volume x volumeScale.
    void PlayOneShot(std::shared_ptr<const AudioClip> clip, float volumeScale = 1.0f);

    void SetLoop(bool loop) { m_loop = loop; }
    bool Loop() const { return m_loop; }
    /// Playback speed (and so pitch); 1 is unchanged, 0 holds still. Negative values count as 0.
    void SetPitch(float pitch) { m_pitch = pitch < 0.0f ? 0.0f : pitch; }
    float Pitch() const { return m_pitch; }
    /// 0..1.
    void SetVolume(float volume);
    float Volume() const { return m_volume; }
    /// Seconds into the clip where the next Play starts.
    void SetTime(float seconds) { m_startTime = seconds < 0.0f ? 0.0f : seconds; }
    /// While playing: seconds into the clip as of the mixer's last report; otherwise the start time.
    float Time() const { return m_playing ? m_position : m_startTime; }
    /// 0: plain 2D, 1: fully 3D (distance roll-off and panning); values between blend the two.
    void SetSpatialBlend(float blend);
    float SpatialBlend() const { return m_spatialBlend; }
    void SetSpatial(bool spatial) { SetSpatialBlend(spatial ? 1.0f : 0.0f); }
    void SetMinDistance(float metres) { m_minDistance = metres < 0.0f ? 0.0f : metres; }
    float MinDistance() const { return m_minDistance; }
    void SetMaxDistance(float metres) { m_maxDistance = metres; }
    float MaxDistance() const { return m_maxDistance; }
    void SetMute(bool mute) { m_mute = mute; }
    bool Mute() const { return m_mute; }

    /// Linear roll-off: 1 within the minimum distance, 0 at and beyond the maximum.
    static float Rolloff(float distance, float minDistance, float maxDistance);

protected:
    void OnDisable() override;

private:
    friend class AudioMixer;
    struct OneShot {
        std::uint64_t voice;
        std::shared_ptr<const AudioClip> clip;
        float volumeScale;
    };
    std::uint64_t NextVoice();

    std::shared_ptr<const AudioClip> m_clip;
    bool m_playing = false;
    bool m_loop = false;
    float m_pitch = 1.0f;
    float m_volume = 1.0f;
    float m_startTime = 0.0f;
    float m_position = 0.0f;
    float m_spatialBlend = 0.0f;
    float m_minDistance = 1.0f;
    float m_maxDistance = 500.0f;
    bool m_mute = false;
    std::uint64_t m_voice = 0;
    std::vector<OneShot> m_oneShots;
};

/// Where sounds are heard from (usually on the camera); the first active one counts.
class AudioListener : public Registered<AudioListener> {};

}  // namespace engine
