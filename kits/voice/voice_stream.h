// voice_stream.h -- one remote speaker's playback: jitter buffer, decoder with loss concealment, and the
// ring the speaker's AudioSource plays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/handle.h"
#include "kits/voice/jitter_buffer.h"
#include "kits/voice/voice_codec.h"

namespace kit::voice {

/// The source loops a one-second clip that this stream keeps writing a little ahead of the mixer's cursor
/// (and clearing behind it), so the mixer plays the decoded voice without a streaming interface of its own.
class VoiceStream {
public:
    /// Ring length in samples (one second).
    static constexpr int RingSamples = SampleRate;
    /// Room left ahead of the last reported cursor, where the audio thread may already be mixing.
    static constexpr int GuardSamples = 2048;
    /// Kept written this far ahead of the cursor: the guard plus two frames, so what is written next frame
    /// still lies beyond the guard. Frames leave the jitter buffer at the pace they play; it alone absorbs
    /// the network's jitter.
    static constexpr int LeadSamples = GuardSamples + 2 * FrameSamples;

    using ErrorLog = std::function<void(const std::string&)>;

    /// source plays the ring from now on (looping, from the start); once it is destroyed the stream only
    /// queues. onDecodeError is told of the first decoder error only.
    VoiceStream(engine::AudioSource& source, JitterSettings jitter = {}, ErrorLog onDecodeError = {});

    /// Queues one received packet; false when it is not a valid frame or late or a duplicate.
    bool Receive(std::span<const std::uint8_t> packet);
    /// Decodes as much as keeps the ring LeadSamples ahead of the source's cursor. elapsedSeconds is the
    /// frame time; a long gap re-synchronises with the cursor.
    void Update(double elapsedSeconds);

    /// RMS of the last decoded frame (0 once the stream has fallen silent).
    float Amplitude() const { return m_amplitude; }
    bool Playing() const { return m_jitter.Playing(); }
    std::uint64_t DecodeErrors() const { return m_decodeErrors; }
    /// Frames decoded, frames lost (guessed or rebuilt), and lost frames rebuilt from the next one.
    std::uint64_t FramesDecoded() const { return m_decoded; }
    std::uint64_t FramesConcealed() const { return m_concealed; }
    std::uint64_t FramesRecovered() const { return m_recovered; }

private:
    void Write(std::span<const float> block);
    void Clear(std::int64_t from, std::int64_t to);
    void Resync();

    engine::Ref<engine::AudioSource> m_source;
    std::shared_ptr<engine::AudioClip> m_ring;
    float* m_samples;  // m_ring's own (non-const) storage
    JitterBuffer m_jitter;
    VoiceDecoder m_decoder;
    ErrorLog m_onDecodeError;
    std::vector<float> m_block;
    std::int64_t m_read = 0;     // samples the mixer has consumed, not wrapped
    std::int64_t m_write = 0;    // end of what was written, not wrapped
    std::int64_t m_cleared = 0;  // everything before this (and at or after m_read - RingSamples) is silence
    int m_lastRaw = 0;
    float m_amplitude = 0.0f;
    std::uint64_t m_decodeErrors = 0;
    std::uint64_t m_decoded = 0;
    std::uint64_t m_concealed = 0;
    std::uint64_t m_recovered = 0;
};

}  // namespace kit::voice
