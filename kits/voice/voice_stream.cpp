// voice_stream.cpp -- keeping the ring ahead of the mixer.
//
// The mixer reads the clip's samples on its own thread, so the ring is written only where the mixer is not:
// ahead of the cursor it last reported, which is refilled to LeadSamples each frame so that the part being
// written stays more than GuardSamples (two device blocks) ahead of it, and behind that cursor (clearing what
// it has played, so a stalled writer leaves silence rather than last second's voice).
#include "kits/voice/voice_stream.h"

#include <algorithm>
#include <cmath>

namespace kit::voice {

namespace {
/// A frame gap longer than this cannot be told apart from the cursor lapping the ring.
constexpr double ResyncSeconds = 0.5;

/// The ring slot of an unwrapped position (positions before the start are negative).
std::size_t Slot(std::int64_t position) {
    const std::int64_t r = position % VoiceStream::RingSamples;
    return static_cast<std::size_t>(r < 0 ? r + VoiceStream::RingSamples : r);
}
/// The mixer's last reported place in the ring, in samples.
int CursorOf(const engine::AudioSource& source) {
    return std::clamp(static_cast<int>(std::lround(source.Time() * SampleRate)), 0,
                      VoiceStream::RingSamples - 1);
}
}  // namespace

VoiceStream::VoiceStream(engine::AudioSource& source, JitterSettings jitter, ErrorLog onDecodeError)
    : m_source(source),
      m_ring(
          std::make_shared<engine::AudioClip>("voice", SampleRate, 1, std::vector<float>(RingSamples, 0.0f))),
      // The clip object and its vector are not const; only the accessor is.
      m_samples(const_cast<float*>(m_ring->Samples().data())),
      m_jitter(jitter),
      m_onDecodeError(std::move(onDecodeError)),
      m_block(FrameSamples) {
    source.SetClip(m_ring);
    source.SetLoop(true);
    source.SetTime(0.0f);
    source.Play();
    Resync();
}

bool VoiceStream::Receive(std::span<const std::uint8_t> packet) {
    const auto parsed = ParsePacket(packet);
    return parsed && m_jitter.Push(parsed->sequence, parsed->payload);
}

void VoiceStream::Resync() {
    m_lastRaw = 0;
    m_read = 0;
    if (m_source && m_source->IsPlaying()) {
        m_lastRaw = CursorOf(*m_source);
        m_read = m_lastRaw;
    }
    // Silence everywhere but near the cursor, where the mixer may be reading.
    m_write = m_read + GuardSamples;
    m_cleared = m_write - RingSamples;
    Clear(m_cleared, m_read - 2);
}

void VoiceStream::Update(double elapsedSeconds) {
    engine::AudioSource* source = m_source.Get();
    if (source == nullptr) {
        return;
    }
    if (!source->IsPlaying() || source->Clip() != m_ring) {
        // Disabling the source stops it; it starts over from the ring's start.
        if (!source->IsActiveAndEnabled()) {
            return;
        }
        source->SetClip(m_ring);
        source->SetLoop(true);
        source->SetTime(0.0f);
        source->Play();
        Resync();
    } else if (elapsedSeconds > ResyncSeconds) {
        Resync();
    }
    const int raw = CursorOf(*source);
    m_read += (raw - m_lastRaw + RingSamples) % RingSamples;
    m_lastRaw = raw;

    // Keep two samples behind the cursor: the mixer interpolates between neighbours.
    Clear(m_cleared, m_read - 2);
    if (m_write < m_read) {
        m_write = m_read + GuardSamples;  // the mixer overtook the writer: start again past the guard
        m_cleared = std::max(m_cleared, m_write - RingSamples);
    }
    while (m_write - m_read < LeadSamples) {
        const JitterBuffer::Slot slot = m_jitter.Pop();
        switch (slot.kind) {
            case JitterBuffer::Kind::Silence:
                std::fill(m_block.begin(), m_block.end(), 0.0f);
                m_amplitude = 0.0f;
                break;
            case JitterBuffer::Kind::Frame: {
                std::string error;
                if (m_decoder.Decode(slot.payload, m_block, &error)) {
                    ++m_decoded;
                    m_amplitude = Rms(m_block);
                } else {
                    if (m_decodeErrors++ == 0 && m_onDecodeError) {
                        m_onDecodeError(error);
                    }
                    ++m_concealed;
                    m_decoder.Conceal(m_block);
                }
                break;
            }
            case JitterBuffer::Kind::Lost:
                ++m_concealed;
                if (slot.payload.empty()) {
                    m_decoder.Conceal(m_block);
                } else {
                    m_recovered += m_decoder.Recover(slot.payload, m_block) ? 1u : 0u;
                }
                break;
        }
        Write(m_block);
    }
}

void VoiceStream::Write(std::span<const float> block) {
    for (const float s : block) {
        m_samples[Slot(m_write)] = s;
        ++m_write;
    }
    m_cleared = std::max(m_cleared, m_write - RingSamples);
}

void VoiceStream::Clear(std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) {
        m_samples[Slot(i)] = 0.0f;
    }
    m_cleared = std::max(m_cleared, to);
}

}  // namespace kit::voice
