// audio_clip.cpp -- WAV loading through SDL, converted to float with the channel count kept (at most two).
#include "engine/audio/audio_clip.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace engine {

// Turns a WAV file into interleaved float samples held with their rate, channel count and frame
// count. LoadWav has SDL decode the file, converts the bytes in a work buffer, and passes the
// floats to this constructor, which limits the channels to one or two. The frame count is derived
// from the channel count and the sample vector before that vector is moved, so the members'
// declaration order matters.
AudioClip::AudioClip(std::string name, int sampleRate, int channels, std::vector<float> samples)
    : m_name(std::move(name)),
      m_sampleRate(sampleRate),
      m_channels(std::clamp(channels, 1, 2)),
      m_frames(static_cast<int>(samples.size() / static_cast<std::size_t>(m_channels))),
      m_samples(std::move(samples)) {
    // Drops an incomplete last frame: 7 floats in stereo make 3 frames, and 6 floats are kept.
    m_samples.resize(static_cast<std::size_t>(m_frames) * static_cast<std::size_t>(m_channels));
}

std::shared_ptr<const AudioClip> AudioClip::LoadWav(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::shared_ptr<const AudioClip> {
        if (error) {
            *error = path + ": " + why;
        }
        return nullptr;
    };
    SDL_AudioSpec wav;
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &wav, &buffer, &length)) {
        return fail(SDL_GetError());
    }
    const int channels = std::min<int>(wav.channels, 2);
    SDL_AudioCVT cvt;
    // Source and target rates are equal, so only sample format and channel count can change.
    if (SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_F32SYS,
                          static_cast<Uint8>(channels), wav.freq) < 0) {
        SDL_FreeWAV(buffer);
        return fail(SDL_GetError());
    }
    // SDL converts in place, so the buffer needs room for the largest intermediate size.
    std::vector<Uint8> work(static_cast<std::size_t>(length) *
                            static_cast<std::size_t>(std::max(cvt.len_mult, 1)));
    std::memcpy(work.data(), buffer, length);
    SDL_FreeWAV(buffer);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) {
        return fail(SDL_GetError());
    }
    // Without a conversion len_cvt is not filled in, and the input length already is the result.
    const std::size_t bytes = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : length;
    std::vector<float> samples(bytes / sizeof(float));
    std::memcpy(samples.data(), work.data(), samples.size() * sizeof(float));
    // The clip is named after the file without folder or extension: "sounds/shot.wav" becomes
    // "shot".
    return std::make_shared<const AudioClip>(std::filesystem::path(path).stem().string(), wav.freq, channels,
                                             std::move(samples));
}

}  // namespace engine
