// voice_stream_test.cpp -- one speaker's playback through the world's mixer: the tone comes out, lost frames
// are concealed, and a stalled or silent stream leaves silence, never old voice.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "kits/voice/voice_stream.h"
#include "test_signals.h"
#include "test_world.h"

namespace kit::voice {
namespace {

using testing::BestCorrelation;
using testing::Energy;
using testing::Sine;
using testing::ToneSnrDb;

constexpr float FrameTime = 1.0f / 60.0f;
constexpr int MixPerFrame = 800;

class VoiceStreamTest : public ::testing::Test {
protected:
    VoiceStreamTest()
        : world(testing::QuietWorld(testing::TestDirectory())),
          mixer(world.SetService<engine::AudioMixer>(
              std::make_unique<engine::AudioMixer>(world, false, false))) {
        world.CreateObject("Listener").AddComponent<engine::AudioListener>();
        source = &world.CreateObject("Speaker").AddComponent<engine::AudioSource>();
        stream = std::make_unique<VoiceStream>(*source, JitterSettings{},
                                               [this](const std::string&) { ++errors; });
        world.StepFrames(1, FrameTime);
    }

    /// Encodes the tone into packets, one per 20 ms.
    void Encode(const std::vector<float>& tone) {
        for (auto& packet : testing::EncodePackets(tone, sequence)) {
            packets.push_back(std::move(packet));
        }
    }

    /// One game frame: the packets due by now arrive (those for which deliver says so), the stream writes,
    /// the world steps, the mixer renders the frame's share into output.
    void Frame(const std::function<bool(std::size_t)>& deliver, bool update = true) {
        clock += FrameTime;
        while (next < packets.size() && static_cast<double>(next + 1) * 0.02 <= clock) {
            if (deliver(next)) {
                stream->Receive(packets[next]);
            }
            ++next;
        }
        if (update) {
            stream->Update(FrameTime);
        }
        world.StepFrames(1, FrameTime);
        std::vector<float> stereo(2 * MixPerFrame);
        mixer.Mix(stereo.data(), MixPerFrame);
        for (int i = 0; i < MixPerFrame; ++i) {
            output.push_back(stereo[2 * static_cast<std::size_t>(i)]);
        }
    }

    engine::World world;
    engine::AudioMixer& mixer;
    engine::AudioSource* source = nullptr;
    std::unique_ptr<VoiceStream> stream;
    int errors = 0;
    std::vector<std::vector<std::uint8_t>> packets;
    std::size_t next = 0;
    std::uint16_t sequence = 0;  // runs on across talk spurts, as the sender's does
    double clock = 0.0;
    std::vector<float> output;
};

const auto All = [](std::size_t) { return true; };

TEST_F(VoiceStreamTest, PlaysTheToneAFewFramesLate) {
    const std::vector<float> tone = Sine(440.0, 1.5, 0.5f);
    Encode(tone);
    for (int i = 0; i < 90; ++i) {
        Frame(All);
    }
    EXPECT_GT(stream->Amplitude(), 0.2f);
    Frame(All);
    Frame(All);
    EXPECT_EQ(stream->FramesDecoded(), packets.size());
    EXPECT_EQ(stream->FramesConcealed(), 0u);
    // The first sound comes within ~150 ms (a frame's transit, two frames queued, the ring's lead).
    std::size_t first = 0;
    while (first < output.size() && std::abs(output[first]) < 0.05f) {
        ++first;
    }
    EXPECT_LT(first, 7200u);
    const std::span<const float> heard = std::span(output).subspan(first + 2400, 24000);
    EXPECT_GT(ToneSnrDb(heard, 440.0), 15.0);
    EXPECT_GT(BestCorrelation(std::span(tone).subspan(0, 19200), heard, 110), 0.95);
}

TEST_F(VoiceStreamTest, LostFramesAreConcealedWithoutGaps) {
    Encode(Sine(440.0, 1.5, 0.5f));
    for (int i = 0; i < 90; ++i) {
        Frame([](std::size_t n) { return n % 5 != 3; });
    }
    EXPECT_GE(stream->FramesConcealed(), packets.size() / 5 - 1);
    // Every 10 ms window of the second half still carries sound (the guesses are quieter than the tone).
    const std::size_t start = output.size() / 2;
    for (std::size_t at = start; at + 480 <= start + 24000; at += 480) {
        ASSERT_GT(Energy(std::span(output).subspan(at, 480)), 480 * 0.001) << "gap at sample " << at;
    }
    EXPECT_GT(ToneSnrDb(std::span(output).subspan(start, 24000), 440.0), 5.0);
    EXPECT_EQ(errors, 0);
}

TEST_F(VoiceStreamTest, SilenceFollowsTheLastFrameAndAStalledWriterReplaysNothing) {
    Encode(Sine(440.0, 0.5, 0.5f));
    for (int i = 0; i < 60; ++i) {
        Frame(All);
    }
    // The tone ended half a second ago: concealment has faded and the ring holds silence.
    const std::size_t end = output.size();
    for (int i = 0; i < 30; ++i) {
        Frame(All);
    }
    EXPECT_EQ(Energy(std::span(output).subspan(end)), 0.0);
    EXPECT_EQ(stream->Amplitude(), 0.0f);

    // Speech again, then the game stalls (no updates, nothing received) for three quarters of the ring's
    // length while the mixer plays on: what it plays after the lead is silence, not the voice written
    // earlier in the ring.
    packets.clear();
    next = 0;
    clock = 0.0;
    Encode(Sine(440.0, 0.5, 0.5f));
    for (int i = 0; i < 30; ++i) {
        Frame(All);
    }
    ASSERT_GT(Energy(std::span(output).subspan(output.size() - 4800)), 4800 * 0.01);
    const std::size_t stall = output.size();
    for (int i = 0; i < 45; ++i) {
        Frame([](std::size_t) { return false; }, false);
    }
    // Everything written ahead plays out (a few frames), then nothing.
    EXPECT_EQ(Energy(std::span(output).subspan(stall + 12000)), 0.0);
    // After the stall, a new talk spurt plays again.
    packets.clear();
    next = 0;
    clock = 0.0;
    Encode(Sine(440.0, 0.5, 0.5f));
    const std::size_t resumed = output.size();
    for (int i = 0; i < 30; ++i) {
        Frame(All);
    }
    EXPECT_GT(ToneSnrDb(std::span(output).subspan(resumed + 9600, 9600), 440.0), 15.0);
}

TEST_F(VoiceStreamTest, BadPacketsAreRefusedAndUndecodableOnesConcealed) {
    const std::vector<std::uint8_t> shortPacket = {1};
    EXPECT_FALSE(stream->Receive(shortPacket));
    const std::vector<std::uint8_t> fortyMs = {0, 0, (1 << 3) | 2, 252, 9};
    EXPECT_FALSE(stream->Receive(fortyMs));
    for (std::uint16_t seq = 0; seq < 4; ++seq) {
        // Two 10 ms frames of equal size (code 1) claim 20 ms, but an odd length cannot be split in two.
        const std::vector<std::uint8_t> odd = {static_cast<std::uint8_t>(seq), 0, (0 << 3) | 1, 1, 2, 3};
        EXPECT_TRUE(stream->Receive(odd));
    }
    for (int i = 0; i < 10; ++i) {
        Frame(All);
    }
    EXPECT_EQ(stream->FramesDecoded(), 0u);
    EXPECT_EQ(errors, 1) << "told once";
    EXPECT_EQ(Energy(output), 0.0);
}

}  // namespace
}  // namespace kit::voice

namespace kit::voice {
namespace {

// The tests run with SDL's dummy audio driver: a real device whose thread mixes in real time, so the ring
// is written while the audio thread reads it.
TEST(VoiceStreamOnADevice, KeepsUpWithTheAudioThread) {
    engine::World world(testing::QuietWorld(testing::TestDirectory()));
    engine::AudioMixer& mixer = engine::AudioMixer::Install(world, true);
    if (!mixer.HasDevice()) {
        GTEST_SKIP() << "no audio device";
    }
    world.CreateObject("Listener").AddComponent<engine::AudioListener>();
    auto& source = world.CreateObject("Speaker").AddComponent<engine::AudioSource>();
    VoiceStream stream(source);
    std::uint16_t sequence = 0;
    const auto packets = testing::EncodePackets(Sine(440.0, 0.6, 0.5f), sequence);
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    std::size_t next = 0;
    double played = 0.0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const auto dt = static_cast<float>(std::chrono::duration<double>(now - last).count());
        last = now;
        while (next < packets.size() && static_cast<double>(next + 1) * 0.02 <= elapsed) {
            stream.Receive(packets[next++]);
        }
        stream.Update(dt);
        world.Step(dt);
        played = std::max(played, static_cast<double>(source.Time()));
    }
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_GT(played, 0.2) << "the device's cursor moves through the ring";
    // Every frame was taken out in time; a few at most were late and guessed.
    EXPECT_GE(stream.FramesDecoded() + 3, packets.size());
    EXPECT_EQ(stream.DecodeErrors(), 0u);
}

}  // namespace
}  // namespace kit::voice
