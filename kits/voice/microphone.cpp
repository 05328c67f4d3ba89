// microphone.cpp -- the file-fed microphone and the choice between file and device.
#include "kits/voice/microphone.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "kits/voice/sdl_microphone.h"
#include "kits/voice/voice_codec.h"

namespace kit::voice {

// Feeds mono samples at the voice rate from a WAV file, or hands the job to the capture device. A
// file is mixed down and converted once when opened, by interpolating between neighbouring
// samples, so that Capture later just turns elapsed time into a sample count and copies from
// memory. Capture yields nothing until Start has been called.
std::vector<float> Resample(const std::vector<float>& samples, int fromRate, int toRate) {
    if (fromRate <= 0 || toRate <= 0 || fromRate == toRate || samples.empty()) {
        return samples;
    }
    const double step = static_cast<double>(fromRate) / static_cast<double>(toRate);
    // Counts the output positions that still fall on or before the last input sample: 5 samples
    // from 24000 to 48000 give step 0.5 and floor(4 / 0.5) + 1 = 9, the last one at position 4.
    const auto count =
        static_cast<std::size_t>(std::floor(static_cast<double>(samples.size() - 1) / step)) + 1;
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double at = static_cast<double>(i) * step;
        const auto a = static_cast<std::size_t>(at);
        // The final output can land exactly on the last sample, where a + 1 would read past the
        // end.
        const std::size_t b = std::min(a + 1, samples.size() - 1);
        const auto t = static_cast<float>(at - static_cast<double>(a));
        out[i] = samples[a] + (samples[b] - samples[a]) * t;
    }
    return out;
}

std::unique_ptr<FileMicrophone> FileMicrophone::Open(const std::string& path, bool loop, std::string* error) {
    const auto clip = engine::AudioClip::LoadWav(path, error);
    if (!clip) {
        return nullptr;
    }
    std::vector<float> mono(static_cast<std::size_t>(clip->Frames()));
    for (int i = 0; i < clip->Frames(); ++i) {
        float sum = 0.0f;
        for (int c = 0; c < clip->Channels(); ++c) {
            sum += clip->Sample(i, c);
        }
        mono[static_cast<std::size_t>(i)] = sum / static_cast<float>(std::max(1, clip->Channels()));
    }
    return std::make_unique<FileMicrophone>(Resample(mono, clip->SampleRate(), SampleRate), loop);
}

FileMicrophone::FileMicrophone(std::vector<float> samples, bool loop)
    : m_samples(std::move(samples)), m_loop(loop) {}

// Drops the fraction owed from the previous run but keeps m_position, so a restarted file goes on
// where it stopped.
bool FileMicrophone::Start() {
    m_recording = true;
    m_pending = 0.0;
    return true;
}

void FileMicrophone::Stop() {
    m_recording = false;
}

void FileMicrophone::Capture(double elapsedSeconds, std::vector<float>& out) {
    if (!m_recording || !(elapsedSeconds > 0.0)) {
        return;
    }
    // At most a second per call, so a long pause does not flood the encoder.
    m_pending += std::min(elapsedSeconds, 1.0) * SampleRate;
    // The epsilon keeps frame times like 1/60 s, a hair short in binary, from losing a sample now and then.
    const auto n = static_cast<std::size_t>(m_pending + 1e-6);
    // Carries the fraction over: at 144 calls a second 333.33 samples are due each time, delivered
    // as 333, 333, 334. The epsilon can round n above m_pending, hence the floor at zero.
    m_pending = std::max(0.0, m_pending - static_cast<double>(n));
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i, ++m_position) {
        std::size_t at = m_position;
        if (m_loop && !m_samples.empty()) {
            at %= m_samples.size();
        }
        out.push_back(at < m_samples.size() ? m_samples[at] : 0.0f);
    }
}

std::unique_ptr<Microphone> MakeMicrophone(const std::string& wavPath, std::string* error) {
    if (!wavPath.empty()) {
        // A path that fails to load gives null; it does not fall back to the device.
        return FileMicrophone::Open(wavPath, true, error);
    }
    if (engine::audio::CaptureDeviceCount() == 0) {
        if (error != nullptr) {
            *error = "no capture device";
        }
        return nullptr;
    }
    return std::make_unique<SdlMicrophone>();
}

}  // namespace kit::voice
