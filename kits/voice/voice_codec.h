// voice_codec.h -- the voice format (48 kHz mono, 20 ms frames), the Opus encoder and decoder, and the
// packet that carries one frame with its sequence number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace kit::voice {

constexpr int SampleRate = 48000;
/// Samples in one frame: 20 ms at SampleRate.
constexpr int FrameSamples = 960;
constexpr int DefaultBitrate = 20000;
/// Largest Opus payload we send or accept; a 20 ms frame at voice bitrates needs about 60 bytes.
constexpr std::size_t MaxPayloadBytes = 400;
/// Sequence number (2 bytes, little endian) followed by the Opus payload.
constexpr std::size_t PacketHeaderBytes = 2;
constexpr std::size_t MaxPacketBytes = PacketHeaderBytes + MaxPayloadBytes;

struct VoicePacket {
    std::uint16_t sequence = 0;
    std::span<const std::uint8_t> payload;  ///< views the parsed bytes
};

/// Appends the packet of one frame to out.
void WritePacket(std::uint16_t sequence, std::span<const std::uint8_t> payload,
                 std::vector<std::uint8_t>& out);
/// Null for bytes that are not one 20 ms Opus frame within the size limits.
std::optional<VoicePacket> ParsePacket(std::span<const std::uint8_t> bytes);

class VoiceEncoder {
public:
    /// bitrate in bit/s, clamped to 6..64 kbit/s. Each frame carries redundancy for the one before it.
    explicit VoiceEncoder(int bitrate = DefaultBitrate);
    ~VoiceEncoder();
    VoiceEncoder(const VoiceEncoder&) = delete;
    VoiceEncoder& operator=(const VoiceEncoder&) = delete;

    bool Valid() const { return m_encoder != nullptr; }
    /// One frame of FrameSamples samples in -1..1 to an Opus payload; empty on failure.
    std::vector<std::uint8_t> Encode(std::span<const float> frame);

private:
    OpusEncoder* m_encoder = nullptr;
};

class VoiceDecoder {
public:
    VoiceDecoder();
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;

    bool Valid() const { return m_decoder != nullptr; }
    /// Decodes one payload into out (FrameSamples samples); false (out untouched) when the decoder refuses
    /// it, with the reason in error.
    bool Decode(std::span<const std::uint8_t> payload, std::span<float> out, std::string* error = nullptr);
    /// Fills out (FrameSamples samples) with the decoder's guess for a lost frame.
    void Conceal(std::span<float> out);
    /// Rebuilds a lost frame from the redundancy in the next frame's payload; conceals it when that holds
    /// none. Returns whether the redundancy was used.
    bool Recover(std::span<const std::uint8_t> nextPayload, std::span<float> out);

private:
    OpusDecoder* m_decoder = nullptr;
    std::vector<float> m_pcm;
};

/// Root mean square of samples (0 for none).
float Rms(std::span<const float> samples);

}  // namespace kit::voice
