// audio_mixer.cpp -- snapshot hand-off between the main thread and SDL's audio callback, and the mixing
// itself.
#include "engine/audio/audio_mixer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/audio_source.h"
#include "engine/core/world.h"

namespace engine {

AudioMixer& AudioMixer::Install(World& world, bool openDevice) {
    // A later call gets the existing mixer and its openDevice is ignored, so a world keeps one
    // device and one frame hook.
    if (AudioMixer* existing = world.GetService<AudioMixer>()) {
        return *existing;
    }
    return world.SetService<AudioMixer>(std::make_unique<AudioMixer>(world, openDevice));
}

AudioMixer* AudioMixer::Of(World& world) {
    return world.GetService<AudioMixer>();
}

// The snapshot starts as an empty list rather than null because Mix dereferences it without a
// check and may run before the first Publish.
AudioMixer::AudioMixer(World& world, bool openDevice, bool advanceWithFrames)
    : m_world(world),
      m_advanceWithFrames(advanceWithFrames),
      m_snapshot(std::make_shared<const std::vector<Voice>>()) {
    if (openDevice) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            world.GetLog().Warning("No audio: {}", SDL_GetError());
        } else {
            SDL_AudioSpec want{};
            want.freq = OutputRate;
            want.format = AUDIO_F32SYS;
            want.channels = OutputChannels;
            want.samples = 1024;
            want.callback = &AudioMixer::Callback;
            want.userdata = this;
            SDL_AudioSpec have{};
            // With no allowed changes, SDL converts to whatever the hardware needs, so Mix can
            // rely on 48000 Hz stereo floats and have goes unread.
            m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (m_device == 0) {
                world.GetLog().Warning("No audio device: {}", SDL_GetError());
                // Balances the init above; the destructor quits the subsystem only when a device
                // was opened.
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            } else {
                // SDL opens devices paused. From here on the callback can run on the audio thread,
                // even while this constructor is still finishing.
                SDL_PauseAudioDevice(m_device, 0);
            }
        }
    }
    // Publishing first lets the silent mix use this frame's sources; what that mix reports is
    // taken in by the next frame's Publish.
    m_hook = static_cast<int>(world.AddHook(Phase::Audio, [this] {
        Publish();
        AdvanceSilently();
    }));
}

AudioMixer::~AudioMixer() {
    // The device closes before anything else is torn down because its callback works on this
    // object's members.
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);  // waits for a running callback
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Services are destroyed inside the world's destructor while its hook list is still there.
    m_world.RemoveHook(static_cast<World::HookId>(m_hook));
}

void AudioMixer::SetPaused(bool paused) {
    m_paused = paused;
    if (m_device != 0) {
        SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
    }
}

void AudioMixer::SetMasterVolume(float volume) {
    m_masterVolume = std::clamp(volume, 0.0f, 1.0f);
}

void AudioMixer::Publish() {
    Report report;
    {
        // The lock covers just the swap, so the audio thread is not held up while the sources are
        // walked. The reset gives the moved-from report a known empty state.
        std::lock_guard lock(m_handOff);
        report = std::move(m_report);
        m_report = {};
    }
    const auto finished = [&](std::uint64_t voice) {
        return std::find(report.finished.begin(), report.finished.end(), voice) != report.finished.end();
    };

    Vec3 listenerPosition{0.0f};
    Vec3 listenerRight = math::Right;
    // Items are in creation order, so the oldest live listener wins. With none, sounds are heard
    // from the origin.
    for (AudioListener* listener : ComponentRegistry<AudioListener>::Of(m_world).Items()) {
        if (!listener->GetObject().IsDestroyed()) {
            listenerPosition = listener->GetTransform().Position();
            listenerRight = listener->GetTransform().Right();
            break;
        }
    }

    auto voices = std::make_shared<std::vector<Voice>>();
    // Only live sources: disabling one stops it, so the others have nothing for the mixer.
    for (AudioSource* source : ComponentRegistry<AudioSource>::Of(m_world).Items()) {
        if (source->GetObject().IsDestroyed()) {
            continue;
        }
        // Ids change on every Play, so a late report about an earlier run cannot stop a clip that
        // has been restarted since.
        if (source->m_playing && finished(source->m_voice)) {
            source->m_playing = false;
            source->m_voice = 0;
        }
        if (source->m_playing) {
            if (const auto it = report.positions.find(source->m_voice); it != report.positions.end()) {
                source->m_position = static_cast<float>(it->second);
            }
        }
        std::erase_if(source->m_oneShots, [&](const AudioSource::OneShot& s) { return finished(s.voice); });

        const float blend = source->m_spatialBlend;
        float gain = source->m_mute ? 0.0f : source->m_volume;
        float pan = 0.0f;
        if (blend > 0.0f) {
            const Vec3 offset = source->GetTransform().Position() - listenerPosition;
            const float distance = glm::length(offset);
            const float rolloff =
                AudioSource::Rolloff(distance, source->m_minDistance, source->m_maxDistance);
            // Blends the flat and the distance-based gain: volume 1, blend 0.5 and roll-off 0.2
            // give 0.5 + 0.1 = 0.6.
            gain *= (1.0f - blend) + blend * rolloff;
            // A source on top of the listener has no direction; it stays centred and the division
            // by zero is avoided.
            if (distance > 1e-4f) {
                pan = blend * glm::dot(offset / distance, listenerRight);
            }
        }
        // Panning only lowers the far side: pan 0 leaves both at full gain, pan 0.5 gives left 0.5
        // and right 1.
        const float left = gain * std::min(1.0f, 1.0f - pan);
        const float right = gain * std::min(1.0f, 1.0f + pan);
        const auto add = [&](std::uint64_t id, const std::shared_ptr<const AudioClip>& clip, double start,
                             bool loop, float volumeScale) {
            // Converts seconds and pitch to clip frames: for a 24000 Hz clip, a start of 2 s is
            // frame 48000 and pitch 1 is a rate of 0.5.
            voices->push_back(
                {id, clip, start * clip->SampleRate(), loop,
                 source->m_pitch * static_cast<float>(clip->SampleRate()) / static_cast<float>(OutputRate),
                 left * volumeScale, right * volumeScale});
        };
        if (source->m_playing && source->m_clip) {
            add(source->m_voice, source->m_clip, source->m_startTime, source->m_loop, 1.0f);
        }
        for (const AudioSource::OneShot& shot : source->m_oneShots) {
            add(shot.voice, shot.clip, 0.0, false, shot.volumeScale);
        }
    }
    std::lock_guard lock(m_handOff);
    // A published list is not changed again. A Mix already under way keeps the old one alive
    // through its own shared pointer.
    m_snapshot = std::move(voices);
}

void AudioMixer::Mix(float* out, int frames) {
    std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * OutputChannels, 0.0f);
    // Lock order is m_mixing, then m_handOff; taking them the other way round elsewhere could
    // deadlock.
    std::lock_guard mixing(m_mixing);
    std::shared_ptr<const std::vector<Voice>> voices;
    {
        std::lock_guard lock(m_handOff);
        voices = m_snapshot;
    }
    // Returning before the cursors are touched is what makes each voice hold its place; the buffer
    // is already silent.
    if (m_paused.load()) {
        return;
    }
    const float master = m_masterVolume.load();
    Report report;
    std::unordered_map<std::uint64_t, Cursor> cursors;
    for (const Voice& voice : *voices) {
        const AudioClip& clip = *voice.clip;
        const int length = clip.Frames();
        const auto known = m_cursors.find(voice.id);
        // The start frame counts only when a voice is first mixed. After that the cursor carries
        // on, while gain, rate and loop follow the newest snapshot.
        Cursor cursor = known != m_cursors.end() ? known->second : Cursor{voice.startFrame, false};
        if (length == 0) {
            cursor.finished = true;
        }
        // A start time can lie several lengths past the end: frame 250 of a 100-frame loop becomes
        // 50, where one subtraction would leave 150.
        if (cursor.position >= length && voice.loop && length > 0) {
            cursor.position = std::fmod(cursor.position, static_cast<double>(length));
        }
        for (int i = 0; i < frames && !cursor.finished; ++i) {
            if (cursor.position >= length) {
                if (!voice.loop) {
                    cursor.finished = true;
                    break;
                }
                // Subtracting instead of resetting to 0 keeps the fraction, so the loop point does
                // not shift the timing.
                cursor.position -= length;
            }
            // Linear interpolation between neighbouring frames; a looping clip wraps to its start.
            const int a = static_cast<int>(cursor.position);
            // The last frame of a clip that does not loop is paired with itself, which keeps b in
            // range. Position 10.25 mixes three quarters of frame 10 with one quarter of frame 11.
            const int b = a + 1 < length ? a + 1 : (voice.loop ? 0 : a);
            const float t = static_cast<float>(cursor.position - a);
            const float l = clip.Sample(a, 0) + (clip.Sample(b, 0) - clip.Sample(a, 0)) * t;
            const float r = clip.Sample(a, 1) + (clip.Sample(b, 1) - clip.Sample(a, 1)) * t;
            out[2 * i] += l * voice.gainLeft * master;
            out[2 * i + 1] += r * voice.gainRight * master;
            cursor.position += voice.rate;
        }
        // Catches a clip that ends exactly with this buffer, so its end is reported now and not
        // one buffer later.
        if (!cursor.finished && !voice.loop && cursor.position >= length) {
            cursor.finished = true;
        }
        if (cursor.finished) {
            report.finished.push_back(voice.id);
        } else {
            report.positions[voice.id] = cursor.position / clip.SampleRate();
        }
        // Finished cursors are kept too; otherwise the voice would start over in the next Mix if
        // the snapshot still lists it.
        cursors[voice.id] = cursor;
    }
    // Voices that left the snapshot are forgotten; a restarted clip has a new id.
    m_cursors = std::move(cursors);
    // Clamped after summing, since two voices at 0.8 add up to 1.6.
    for (int i = 0; i < frames * OutputChannels; ++i) {
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    }
    std::lock_guard lock(m_handOff);
    // Several mixes can fall between two Publish calls, so ends accumulate and newer positions
    // overwrite older ones. Repeated ids do no harm, as Publish only searches the list.
    m_report.finished.insert(m_report.finished.end(), report.finished.begin(), report.finished.end());
    for (const auto& [id, seconds] : report.positions) {
        m_report.positions[id] = seconds;
    }
}

void AudioMixer::Callback(void* self, std::uint8_t* stream, int bytes) {
    const int frames = bytes / static_cast<int>(sizeof(float) * OutputChannels);
    static_cast<AudioMixer*>(self)->Mix(reinterpret_cast<float*>(stream), frames);
}

void AudioMixer::AdvanceSilently() {
    // With a device the callback already moves the voices; mixing here as well would advance them
    // twice.
    if (m_device != 0 || !m_advanceWithFrames || m_paused.load()) {
        return;
    }
    m_pendingFrames += static_cast<double>(m_world.GetTime().UnscaledDeltaTime()) * OutputRate;
    // At most one second is mixed per frame and the rest carries over: a 3 s frame mixes 48000
    // frames and leaves 96000 pending. Fractions of a frame carry over as well.
    const int frames = static_cast<int>(std::min(m_pendingFrames, static_cast<double>(OutputRate)));
    m_pendingFrames -= frames;
    if (frames > 0) {
        m_scratch.resize(static_cast<std::size_t>(frames) * OutputChannels);
        Mix(m_scratch.data(), frames);
    }
}

}  // namespace engine
