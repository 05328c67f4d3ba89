// sdl_microphone.cpp -- SDL capture; the callback runs on SDL's audio thread and only touches the queue.
#include "kits/voice/sdl_microphone.h"

#include <SDL.h>

#include <cstring>

#include "kits/voice/voice_codec.h"

namespace kit::voice {

// Records from the default device through SDL, with the audio thread filling a queue and Capture
// emptying it under the same mutex. The device is opened by the first successful Start and then
// just paused and resumed. Destruction closes it before the members go, because the callback works
// on this object.
SdlMicrophone::~SdlMicrophone() {
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);  // waits for a running callback
    }
    if (m_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlMicrophone::Start() {
    if (m_device == 0) {
        // Remembered apart from the device, so a retry after a failed open does not initialise the
        // subsystem, which SDL counts, a second time.
        if (!m_subsystem) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                m_error = SDL_GetError();
                return false;
            }
            m_subsystem = true;
        }
        SDL_AudioSpec want{};
        want.freq = SampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = FrameSamples;
        want.callback = &SdlMicrophone::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts whatever the device does to 48 kHz mono float.
        m_device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (m_device == 0) {
            m_error = SDL_GetError();
            return false;
        }
    }
    {
        // The lock ends before the device resumes: SDL holds its own device lock around the
        // callback, which takes m_mutex, so holding both here in the opposite order could
        // deadlock.
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }
    SDL_PauseAudioDevice(m_device, 0);
    m_recording = true;
    return true;
}

void SdlMicrophone::Stop() {
    if (m_device != 0) {
        SDL_PauseAudioDevice(m_device, 1);
    }
    m_recording = false;
    // Cleared after pausing, so no later callback refills the queue.
    std::lock_guard lock(m_mutex);
    m_queue.clear();
}

void SdlMicrophone::Capture(double, std::vector<float>& out) {
    std::lock_guard lock(m_mutex);
    out.insert(out.end(), m_queue.begin(), m_queue.end());
    m_queue.clear();
}

void SdlMicrophone::Callback(void* self, std::uint8_t* stream, int bytes) {
    auto& mic = *static_cast<SdlMicrophone*>(self);
    const auto count = static_cast<std::size_t>(bytes) / sizeof(float);
    std::lock_guard lock(mic.m_mutex);
    for (std::size_t i = 0; i < count; ++i) {
        float sample = 0.0f;
        std::memcpy(&sample, stream + i * sizeof(float), sizeof(float));
        mic.m_queue.push_back(sample);
    }
    // Bounds the queue when nobody captures: 47600 queued plus 960 new makes 48560, so the oldest
    // 560 go.
    while (mic.m_queue.size() > static_cast<std::size_t>(SampleRate)) {
        mic.m_queue.pop_front();
    }
}

}  // namespace kit::voice
