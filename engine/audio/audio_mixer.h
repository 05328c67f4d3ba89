// audio_mixer.h -- the per-world service that mixes every playing source to stereo output.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine {

class World;

/// Threads: the main thread publishes a snapshot of all playing voices once a frame (in the Audio phase,
/// after game code has changed its sources); the audio thread only mixes that snapshot and reports which
/// voices ended and where each one is. No game code runs on the audio thread.
class AudioMixer {
public:
    static constexpr int OutputRate = 48000;
    static constexpr int OutputChannels = 2;

    /// Installs the world's mixer (once). With openDevice the sound card is opened through SDL; otherwise, or
    /// when that fails, output is silent and the mixer advances with each frame's time so playback state
    /// (IsPlaying, one-shots ending) behaves as with a device.
    static AudioMixer& Install(World& world, bool openDevice);
    static AudioMixer* Of(World& world);

    /// advanceWithFrames: mix (silently) each frame's share of samples when there is no device. Tests that
    /// call Mix themselves turn it off.
    AudioMixer(World& world, bool openDevice, bool advanceWithFrames = true);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    bool HasDevice() const { return m_device != 0; }
    /// Pauses the whole output: silence, and every voice holds its place.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused.load(); }
    /// 0..1 on top of every source.
    void SetMasterVolume(float volume);

    /// Main thread: takes in the audio thread's reports, then publishes the current source states. Runs by
    /// itself every frame; tests may call it directly.
    void Publish();
    /// Mixes `frames` stereo frames (interleaved, OutputRate) into out, replacing its contents. Any thread;
    /// calls are serialised.
    void Mix(float* out, int frames);

private:
    struct Voice {
        std::uint64_t id;
        std::shared_ptr<const AudioClip> clip;
        double startFrame;  // in clip frames
        bool loop;
        float rate;  // clip frames per output frame
        float gainLeft, gainRight;
    };
    struct Cursor {
        double position;
        bool finished;
    };
    struct Report {
        std::vector<std::uint64_t> finished;
        std::unordered_map<std::uint64_t, double> positions;  // seconds
    };
    static void Callback(void* self, std::uint8_t* stream, int bytes);
    void AdvanceSilently();

    World& m_world;
    std::uint32_t m_device = 0;
    bool m_advanceWithFrames;
    double m_pendingFrames = 0.0;
    std::vector<float> m_scratch;
    int m_hook = -1;

    std::atomic<bool> m_paused{false};
    std::atomic<float> m_masterVolume{1.0f};
    std::mutex m_handOff;  // guards m_snapshot and m_report
    std::shared_ptr<const std::vector<Voice>> m_snapshot;
    Report m_report;
    std::mutex m_mixing;  // guards m_cursors; held for a whole Mix
    std::unordered_map<std::uint64_t, Cursor> m_cursors;
};

}  // namespace engine
