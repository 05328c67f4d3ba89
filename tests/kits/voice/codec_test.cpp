// codec_test.cpp -- Opus round trip at the voice bitrate, packet limits, and loss concealment.
#include <gtest/gtest.h>

#include "kits/voice/voice_codec.h"
#include "test_signals.h"

namespace kit::voice {
namespace {

using testing::BestCorrelation;
using testing::Sine;
using testing::ToneSnrDb;

/// Encodes and decodes whole frames; returns the decoded signal and the total payload bytes.
std::vector<float> RoundTrip(const std::vector<float>& in, int bitrate, std::size_t* bytes) {
    VoiceEncoder encoder(bitrate);
    VoiceDecoder decoder;
    EXPECT_TRUE(encoder.Valid() && decoder.Valid());
    std::vector<float> out;
    std::vector<float> frame(FrameSamples);
    *bytes = 0;
    for (std::size_t at = 0; at + FrameSamples <= in.size(); at += FrameSamples) {
        const auto payload = encoder.Encode(std::span(in).subspan(at, FrameSamples));
        EXPECT_FALSE(payload.empty());
        EXPECT_LE(payload.size(), MaxPayloadBytes);
        *bytes += payload.size();
        EXPECT_TRUE(decoder.Decode(payload, frame));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

TEST(VoiceCodec, ToneSurvivesTheRoundTripAtVoiceBitrates) {
    const std::vector<float> tone = Sine(440.0, 2.0, 0.5f);
    for (const int bitrate : {16000, 20000, 24000}) {
        SCOPED_TRACE(bitrate);
        std::size_t bytes = 0;
        const std::vector<float> out = RoundTrip(tone, bitrate, &bytes);
        ASSERT_EQ(out.size(), tone.size());
        // Skip the encoder's start-up; compare against the input over one period of lags (the codec delays).
        const std::span<const float> settled = std::span(out).subspan(4800);
        EXPECT_GT(BestCorrelation(std::span(tone).subspan(4800, 19200), settled, 110), 0.95);
        EXPECT_GT(ToneSnrDb(settled, 440.0), 15.0);
        // The payload stays near the chosen bitrate (2 s of audio).
        const double kbits = static_cast<double>(bytes) * 8.0 / 2.0 / 1000.0;
        EXPECT_LT(kbits, bitrate / 1000.0 * 1.3);
        EXPECT_GT(kbits, 2.0);
    }
}

TEST(VoiceCodec, PacketsOutsideTheLimitsAreRefused) {
    VoiceEncoder encoder;
    const auto payload = encoder.Encode(Sine(300.0, 0.02, 0.3f));
    ASSERT_FALSE(payload.empty());
    std::vector<std::uint8_t> good;
    WritePacket(0xBEEF, payload, good);
    const auto parsed = ParsePacket(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sequence, 0xBEEF);
    EXPECT_EQ(std::vector<std::uint8_t>(parsed->payload.begin(), parsed->payload.end()), payload);

    // A 60 ms Opus frame (config 3 of SILK narrowband), a 2.5 ms CELT frame (config 16), and a code-3 packet
    // claiming 48 frames: valid Opus, but not the 20 ms the ring and decoder buffer are sized for.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> tooLong(MaxPacketBytes + 1, 0x08);
    const Case cases[] = {
        {"empty", {}},
        {"header only", {1, 0}},
        {"longer than any voice frame", tooLong},
        {"60 ms frame", {1, 0, 3 << 3, 0x55, 0x55}},
        {"2.5 ms frame", {1, 0, 16 << 3, 0x55}},
        {"48 frames in one packet", {1, 0, (1 << 3) | 3, 48, 0x55}},
        {"code 3 without its count", {1, 0, (1 << 3) | 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ParsePacket(c.bytes));
    }
}

TEST(VoiceCodec, DecoderRefusesGarbageAndConcealsLostFrames) {
    VoiceEncoder encoder;
    VoiceDecoder decoder;
    const std::vector<float> tone = Sine(440.0, 0.4, 0.5f);
    std::vector<float> frame(FrameSamples);
    for (std::size_t at = 0; at + FrameSamples <= tone.size(); at += FrameSamples) {
        ASSERT_TRUE(decoder.Decode(encoder.Encode(std::span(tone).subspan(at, FrameSamples)), frame));
    }
    // Concealment continues the tone rather than going silent at once.
    std::vector<float> guess(FrameSamples, 9.0f);
    decoder.Conceal(guess);
    EXPECT_GT(Rms(guess), 0.05f);
    EXPECT_LT(Rms(guess), 1.0f);

    std::string error;
    const std::vector<float> before = frame;
    EXPECT_FALSE(decoder.Decode({}, frame, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(frame, before);
    const std::vector<std::uint8_t> tooBig(MaxPayloadBytes + 1, 0);
    EXPECT_FALSE(decoder.Decode(tooBig, frame, &error));
    // A code-2 packet whose first frame length runs past the end.
    const std::vector<std::uint8_t> broken = {(1 << 3) | 2, 252, 9};
    EXPECT_FALSE(decoder.Decode(broken, frame, &error));
    EXPECT_EQ(frame, before);
}

}  // namespace
}  // namespace kit::voice
