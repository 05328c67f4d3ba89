// bench_voice.cpp -- prints, per bitrate, the encoder's and decoder's time per 20 ms frame and the bytes a
// speaker sends per second; then the main-thread and mixing time per game frame with 7 remote speakers.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "kits/voice/voice_codec.h"
#include "kits/voice/voice_stream.h"

using namespace kit::voice;
using Clock = std::chrono::steady_clock;

namespace {

/// Ten seconds of a voice-like signal: a gliding, buzzy tone whose loudness comes and goes like syllables.
std::vector<float> SpeechLike(double seconds) {
    // A constant seed repeats the same noise on each run, so the bitrates and separate runs get
    // the same input.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> out(static_cast<std::size_t>(seconds * SampleRate));
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double pitch = 140.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
        // Phase is summed sample by sample because the pitch glides between 100 and 180 Hz.
        // Computing it as pitch times t would make the actual frequency drift away from the
        // intended one as t grows.
        phase += 2.0 * std::numbers::pi * pitch / SampleRate;
        const double syllable = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
        double buzz = 0.0;
        // Eight harmonics weighted 1/h approximate a sawtooth, which gives the codec a richer
        // spectrum than a single sine.
        for (int h = 1; h <= 8; ++h) {
            buzz += std::sin(h * phase) / h;
        }
        // The weights 1 + 1/2 + ... + 1/8 add up to about 2.72, so the tone stays within 0.25 *
        // 2.72 = 0.68. Noise is added after the syllable envelope, so the gaps between syllables
        // are not pure silence.
        out[i] = static_cast<float>(0.25 * syllable * buzz) + noise(random);
    }
    return out;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

// Runs in two parts: the codec alone at three bitrates, then a simulated game that plays the
// packets kept from the default bitrate pass. The second part depends on that pass, since nothing
// else fills the packet list.
int main() {
    const std::vector<float> speech = SpeechLike(10.0);
    // Integer division drops a partial last frame, so every subspan taken below stays inside the
    // signal.
    const std::size_t frames = speech.size() / FrameSamples;
    std::vector<std::vector<std::uint8_t>> packets;

    std::printf("bitrate_bps,encode_us_per_frame,decode_us_per_frame,bytes_per_second\n");
    for (const int bitrate : {16000, 20000, 24000}) {
        // A new encoder and decoder per bitrate keeps state from one pass out of the next.
        VoiceEncoder encoder(bitrate);
        VoiceDecoder decoder;
        std::vector<std::vector<std::uint8_t>> encoded;
        std::size_t bytes = 0;
        const auto e0 = Clock::now();
        for (std::size_t f = 0; f < frames; ++f) {
            encoded.push_back(encoder.Encode(std::span(speech).subspan(f * FrameSamples, FrameSamples)));
            // The header is added here because Encode's result is counted as payload alone; the
            // total thus matches what would be sent per packet.
            bytes += encoded.back().size() + PacketHeaderBytes;
        }
        const auto e1 = Clock::now();
        std::vector<float> out(FrameSamples);
        // Decoding runs as its own pass over the stored payloads, in the order they were encoded,
        // so the two times do not mix.
        for (const auto& payload : encoded) {
            decoder.Decode(payload, out);
        }
        const auto d1 = Clock::now();
        // Milliseconds times 1000 over the frame count gives microseconds per frame: 50 ms over
        // 500 frames is 100. Bytes are divided by 10 because the signal lasts ten seconds.
        std::printf("%d,%.1f,%.1f,%.0f\n", bitrate, Ms(e1 - e0) * 1000.0 / static_cast<double>(frames),
                    Ms(d1 - e1) * 1000.0 / static_cast<double>(frames), static_cast<double>(bytes) / 10.0);
        if (bitrate == DefaultBitrate) {
            for (std::size_t f = 0; f < encoded.size(); ++f) {
                std::vector<std::uint8_t> packet;
                // The frame index becomes the 16-bit sequence number; about 500 frames stay far
                // below its wrap at 65,536.
                WritePacket(static_cast<std::uint16_t>(f), encoded[f], packet);
                packets.push_back(std::move(packet));
            }
        }
    }

    // Seven remote speakers talking at once, each through its own 3D source, at 60 frames a second.
    constexpr int Speakers = 7;
    constexpr float FrameTime = 1.0f / 60.0f;
    engine::WorldSettings settings;
    settings.dataDirectory = std::filesystem::temp_directory_path() / "kestrune-bench-voice";
    settings.logToConsole = false;
    settings.seed = 1;
    engine::World world(settings);
    auto& mixer =
        world.SetService<engine::AudioMixer>(std::make_unique<engine::AudioMixer>(world, false, false));
    world.CreateObject("Listener").AddComponent<engine::AudioListener>();
    // Declared after the world, so the streams are destroyed before it, while the sources they
    // were built from still exist.
    std::vector<std::unique_ptr<VoiceStream>> streams;
    for (int s = 0; s < Speakers; ++s) {
        engine::Object& speaker = world.CreateObject("Speaker");
        speaker.GetTransform().SetPosition({static_cast<float>(s) * 3.0f - 9.0f, 0.0f, 5.0f});
        auto& source = speaker.AddComponent<engine::AudioSource>();
        source.SetSpatialBlend(1.0f);
        streams.push_back(std::make_unique<VoiceStream>(source));
    }
    world.StepFrames(1, FrameTime);
    // Two floats for each of the 800 sample frames requested from Mix per game frame.
    std::vector<float> stereo(2 * 800);
    Clock::duration voiceTime{}, mixTime{};
    std::size_t next = 0;
    const int gameFrames = 600;
    for (int i = 1; i <= gameFrames; ++i) {
        // Packet n is delivered once its 20 ms have passed, at (n + 1) * 0.02 s. Game frame 1 ends
        // at 0.0167 s and gets none, frame 2 at 0.0333 s gets packet 0, frame 3 at 0.05 s gets
        // packet 1. Delivery happens before t0, so Receive is not in the voice time.
        while (next < packets.size() && static_cast<double>(next + 1) * 0.02 <= i * FrameTime) {
            for (auto& stream : streams) {
                stream->Receive(packets[next]);
            }
            ++next;
        }
        const auto t0 = Clock::now();
        for (auto& stream : streams) {
            stream->Update(FrameTime);
        }
        const auto t1 = Clock::now();
        // The world step falls between t1 and t2 and is left out of both totals.
        world.StepFrames(1, FrameTime);
        const auto t2 = Clock::now();
        mixer.Mix(stereo.data(), 800);
        const auto t3 = Clock::now();
        voiceTime += t1 - t0;
        mixTime += (t3 - t2);
    }
    std::printf("\nspeakers,voice_ms_per_frame,mix_ms_per_frame,frames_decoded\n");
    // Both times cover all seven speakers together. The decoded count is taken from the first
    // stream and multiplied, which relies on every stream getting the same packets and updates.
    std::printf("%d,%.3f,%.3f,%llu\n", Speakers, Ms(voiceTime) / gameFrames, Ms(mixTime) / gameFrames,
                static_cast<unsigned long long>(streams[0]->FramesDecoded()) * Speakers);
    return 0;
}
