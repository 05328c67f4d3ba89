// audio_clip.h -- decoded sounds as 32-bit float samples, shared read-only between the game and the mixer.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

/// Mono or stereo, interleaved float samples in -1..1 at the file's own sample rate (the mixer resamples).
class AudioClip {
public:
    AudioClip(std::string name, int sampleRate, int channels, std::vector<float> samples);

    /// Null (and error filled in) for a missing or unreadable WAV file. Files with more than two channels are
    /// mixed down to stereo.
    static std::shared_ptr<const AudioClip> LoadWav(const std::string& path, std::string* error = nullptr);

    const std::string& Name() const { return m_name; }
    int SampleRate() const { return m_sampleRate; }
    int Channels() const { return m_channels; }
    int Frames() const { return m_frames; }
    /// Seconds.
    float Length() const {
        return m_sampleRate > 0 ? static_cast<float>(m_frames) / static_cast<float>(m_sampleRate) : 0.0f;
    }
    /// channel 0 is left; a mono clip answers the same for both.
    float Sample(int frame, int channel) const {
        return m_samples[static_cast<std::size_t>(frame) * static_cast<std::size_t>(m_channels) +
                         static_cast<std::size_t>(channel < m_channels ? channel : 0)];
    }
    const std::vector<float>& Samples() const { return m_samples; }

private:
    std::string m_name;
    int m_sampleRate;
    int m_channels;
    int m_frames;
    std::vector<float> m_samples;
};

}  // namespace engine
