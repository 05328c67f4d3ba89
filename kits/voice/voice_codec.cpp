// voice_codec.cpp -- Opus set up for speech, and the packet layout.
#include "kits/voice/voice_codec.h"

#include <opus.h>

#include <algorithm>
#include <cmath>

namespace kit::voice {

// Converts between 20 ms blocks of samples and Opus payloads, and wraps each payload with a
// sequence number for the network. The sender encodes a frame and writes its packet; the receiver
// parses it, then decodes the payload, or fills a gap through Recover or Conceal. Encoder and
// decoder keep state from frame to frame, so each belongs to one continuous voice and must see its
// frames in order. If Opus cannot create one, the object stays usable but yields empty payloads or
// silence.
void WritePacket(std::uint16_t sequence, std::span<const std::uint8_t> payload,
                 std::vector<std::uint8_t>& out) {
    out.push_back(static_cast<std::uint8_t>(sequence & 0xffu));
    // Low byte first: 0x1234 is sent as 0x34, 0x12, and ParsePacket puts them together the same
    // way.
    out.push_back(static_cast<std::uint8_t>(sequence >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::optional<VoicePacket> ParsePacket(std::span<const std::uint8_t> bytes) {
    // A bare header is refused too, so accepted packets span 3 to 402 bytes and the payload is
    // never empty.
    if (bytes.size() <= PacketHeaderBytes || bytes.size() > MaxPacketBytes) {
        return std::nullopt;
    }
    VoicePacket packet;
    packet.sequence = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    packet.payload = bytes.subspan(PacketHeaderBytes);
    // The table of contents tells the duration without decoding; anything but one 20 ms frame is refused
    // so a packet can never ask for more output than one frame holds.
    const int samples = opus_packet_get_nb_samples(
        packet.payload.data(), static_cast<opus_int32>(packet.payload.size()), SampleRate);
    // Also catches the negative error codes for a broken payload. A 40 ms packet reports 1920
    // samples and fails here.
    if (samples != FrameSamples) {
        return std::nullopt;
    }
    return packet;
}

VoiceEncoder::VoiceEncoder(int bitrate) {
    int error = OPUS_OK;
    m_encoder = opus_encoder_create(SampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) {
        m_encoder = nullptr;
        return;
    }
    opus_encoder_ctl(m_encoder, OPUS_SET_BITRATE(std::clamp(bitrate, 6000, 64000)));
    opus_encoder_ctl(m_encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(m_encoder, OPUS_SET_COMPLEXITY(5));
    // Redundancy for the previous frame, sized for the loss a mobile link sees.
    opus_encoder_ctl(m_encoder, OPUS_SET_INBAND_FEC(1));
    // Opus adds the redundancy according to the loss it is told to expect; with 0 percent the FEC
    // switch alone would add none.
    opus_encoder_ctl(m_encoder, OPUS_SET_PACKET_LOSS_PERC(10));
}

VoiceEncoder::~VoiceEncoder() {
    if (m_encoder != nullptr) {
        opus_encoder_destroy(m_encoder);
    }
}

std::vector<std::uint8_t> VoiceEncoder::Encode(std::span<const float> frame) {
    std::vector<std::uint8_t> out;
    if (m_encoder == nullptr || frame.size() != static_cast<std::size_t>(FrameSamples)) {
        return out;
    }
    // The buffer size is the hard limit given to Opus, so a payload cannot outgrow what
    // ParsePacket accepts.
    out.resize(MaxPayloadBytes);
    const opus_int32 bytes = opus_encode_float(m_encoder, frame.data(), FrameSamples, out.data(),
                                               static_cast<opus_int32>(out.size()));
    // Errors come back negative and become an empty result, which callers treat as no frame.
    out.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0u);
    return out;
}

VoiceDecoder::VoiceDecoder() {
    int error = OPUS_OK;
    m_decoder = opus_decoder_create(SampleRate, 1, &error);
    if (error != OPUS_OK) {
        m_decoder = nullptr;
    }
}

VoiceDecoder::~VoiceDecoder() {
    if (m_decoder != nullptr) {
        opus_decoder_destroy(m_decoder);
    }
}

bool VoiceDecoder::Decode(std::span<const std::uint8_t> payload, std::span<float> out, std::string* error) {
    if (m_decoder == nullptr || out.size() < static_cast<std::size_t>(FrameSamples) || payload.empty() ||
        payload.size() > MaxPayloadBytes) {
        if (error != nullptr) {
            *error = "frame outside the limits";
        }
        return false;
    }
    // Decodes into a scratch buffer, so that a failure leaves out as it was.
    m_pcm.resize(FrameSamples);
    const int samples = opus_decode_float(m_decoder, payload.data(), static_cast<opus_int32>(payload.size()),
                                          m_pcm.data(), FrameSamples, 0);
    if (samples != FrameSamples) {
        if (error != nullptr) {
            *error = samples < 0 ? opus_strerror(samples) : "wrong frame length";
        }
        return false;
    }
    std::copy(m_pcm.begin(), m_pcm.end(), out.begin());
    return true;
}

void VoiceDecoder::Conceal(std::span<float> out) {
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(FrameSamples));
    // A null payload asks Opus to extrapolate from the preceding sound. Opus does this only for
    // multiples of 2.5 ms (120 samples); other lengths return an error and become silence. Samples
    // beyond one frame are left alone.
    if (m_decoder == nullptr ||
        opus_decode_float(m_decoder, nullptr, 0, out.data(), static_cast<int>(n), 0) != static_cast<int>(n)) {
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    }
}

// Takes the payload of the frame after the gap and must run before that same payload goes to
// Decode, since the decoder advances with each call.
bool VoiceDecoder::Recover(std::span<const std::uint8_t> nextPayload, std::span<float> out) {
    if (m_decoder == nullptr || nextPayload.empty() || nextPayload.size() > MaxPayloadBytes ||
        out.size() < static_cast<std::size_t>(FrameSamples)) {
        Conceal(out);
        return false;
    }
    m_pcm.resize(FrameSamples);
    const int samples =
        opus_decode_float(m_decoder, nextPayload.data(), static_cast<opus_int32>(nextPayload.size()),
                          m_pcm.data(), FrameSamples, 1);
    if (samples != FrameSamples) {
        Conceal(out);
        return false;
    }
    std::copy(m_pcm.begin(), m_pcm.end(), out.begin());
    return true;
}

float Rms(std::span<const float> samples) {
    if (samples.empty()) {
        return 0.0f;
    }
    double sum = 0.0;
    for (float s : samples) {
        // Summed in double so that small squares are not lost in long inputs. For 0.6 and 0.8 the
        // result is sqrt((0.36 + 0.64) / 2), about 0.71.
        sum += static_cast<double>(s) * s;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

}  // namespace kit::voice
