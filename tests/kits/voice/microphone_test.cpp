// microphone_test.cpp -- the file-fed microphone (format conversion, pacing, loop, errors) and SDL capture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/audio/audio_device.h"
#include "kits/voice/microphone.h"
#include "kits/voice/sdl_microphone.h"
#include "kits/voice/voice_codec.h"
#include "test_signals.h"

namespace kit::voice {
namespace {

using testing::Sine;
using testing::ToneSnrDb;
using testing::WriteWav;

// Checks microphones by what Capture appends to the caller's buffer. File-fed ones are opened from
// WAV files written on the spot or built from samples in memory; they hand out audio by the time
// passed to Capture, and only between Start and Stop. The device-backed one is polled against the
// real clock instead, so its test bounds the amount received and does not expect an exact count.
TEST(FileMicrophone, ConvertsAnyWavToMonoAt48kHz) {
    const auto dir = testing::TestDirectory();
    struct Case {
        const char* name;
        int rate;
        int channels;
    };
    for (const Case c :
         {Case{"16 kHz mono", 16000, 1}, Case{"44.1 kHz stereo", 44100, 2}, Case{"48 kHz mono", 48000, 1}}) {
        SCOPED_TRACE(c.name);
        // 0.5 s of 440 Hz; the right channel of the stereo file is silent, so the mix halves it.
        const std::vector<float> mono = Sine(440.0, 0.5, 0.6f, c.rate);
        std::vector<float> interleaved;
        for (float s : mono) {
            interleaved.push_back(s);
            if (c.channels == 2) {
                interleaved.push_back(0.0f);
            }
        }
        const auto path = dir / (std::string("tone-") + std::to_string(c.rate) + ".wav");
        WriteWav(path, interleaved, c.rate, c.channels);

        std::string error;
        auto mic = FileMicrophone::Open(path.string(), false, &error);
        ASSERT_NE(mic, nullptr) << error;
        // Half a second is 8000, 22050 or 24000 samples in the files and about 24000 once
        // converted; the tolerance absorbs rounding in the rate conversion.
        EXPECT_NEAR(static_cast<double>(mic->Length()), 24000.0, 3.0);
        ASSERT_TRUE(mic->Start());
        std::vector<float> got;
        mic->Capture(0.5, got);
        // Exact even if the converted file is a few samples short, since a microphone that does
        // not loop fills up with silence.
        ASSERT_EQ(got.size(), 24000u);
        EXPECT_GT(ToneSnrDb(std::span(got).subspan(0, 23000), 440.0), 30.0);
        // Mixing averages the channels: (0.6 + 0) / 2 = 0.3.
        const float expected = c.channels == 2 ? 0.3f : 0.6f;
        EXPECT_NEAR(*std::max_element(got.begin(), got.end()), expected, 0.01f);
    }
}

TEST(FileMicrophone, PacesByGameTimeAndFallsSilentOrLoopsAtTheEnd) {
    std::vector<float> ramp(4800);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // Counting from i + 1 keeps zero out of the ramp and makes its last value 1, so silence
        // after the end cannot be mistaken for a sample.
        ramp[i] = static_cast<float>(i + 1) / 4800.0f;
    }
    FileMicrophone once(ramp, false);
    std::vector<float> out;
    once.Capture(0.05, out);
    EXPECT_TRUE(out.empty()) << "nothing before Start";
    ASSERT_TRUE(once.Start());
    // Sixty frames of 1/60 s make exactly one second, fractions carried over.
    for (int i = 0; i < 60; ++i) {
        // Capture appends, so out grows over the loop. A frame is 800 samples, but 1/60 is not
        // exact in binary: cutting each frame to 799 would end at 47940. The 0.05 s asked for
        // before Start must not be made up either.
        once.Capture(1.0 / 60.0, out);
    }
    ASSERT_EQ(out.size(), 48000u);
    EXPECT_FLOAT_EQ(out[4799], 1.0f);
    EXPECT_EQ(out[4800], 0.0f);
    EXPECT_EQ(out.back(), 0.0f);

    FileMicrophone looped(ramp, true);
    looped.Start();
    out.clear();
    looped.Capture(0.25, out);
    // 12000 samples are two and a half passes over the 4800-sample ramp, so the last one is
    // ramp[2399].
    ASSERT_EQ(out.size(), 12000u);
    EXPECT_FLOAT_EQ(out[4800], ramp[0]);
    EXPECT_FLOAT_EQ(out[11999], ramp[11999 % 4800]);

    // Stopped, it delivers nothing and keeps its place.
    looped.Stop();
    out.clear();
    looped.Capture(0.25, out);
    EXPECT_TRUE(out.empty());
    // The position counts all samples delivered and does not wrap with the loop, where it would
    // read 2400.
    EXPECT_EQ(looped.Position(), 12000u);
}

TEST(FileMicrophone, MissingOrBrokenFileIsAnError) {
    const auto dir = testing::TestDirectory();
    std::string error;
    EXPECT_EQ(FileMicrophone::Open((dir / "no-such.wav").string(), false, &error), nullptr);
    EXPECT_FALSE(error.empty());
    const auto broken = dir / "broken.wav";
    { std::ofstream(broken) << "RIFF not really a wave"; }
    // Cleared so that the message from the missing file cannot satisfy the check on the broken
    // one.
    error.clear();
    EXPECT_EQ(MakeMicrophone(broken.string(), &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(SdlMicrophone, CapturesFromTheDeviceAt48kHz) {
    // The tests run with SDL's dummy audio driver, whose capture device delivers silence in real time.
    if (engine::audio::CaptureDeviceCount() == 0) {
        GTEST_SKIP() << "no capture device";
    }
    std::string error;
    auto mic = MakeMicrophone("", &error);
    ASSERT_NE(mic, nullptr) << error;
    ASSERT_TRUE(mic->Start()) << static_cast<SdlMicrophone&>(*mic).Error();
    EXPECT_TRUE(mic->IsRecording());
    std::vector<float> got;
    const auto start = std::chrono::steady_clock::now();
    // The deadline keeps a device that delivers nothing from hanging the test; the size check
    // after the loop then fails.
    while (got.size() < static_cast<std::size_t>(FrameSamples) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Zero game time is passed because the device sets the pace here.
        mic->Capture(0.0, got);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(got.size(), static_cast<std::size_t>(FrameSamples));
    // Roughly real time at 48 kHz (a device block or two of slack).
    EXPECT_LE(static_cast<double>(got.size()), seconds * SampleRate + 3.0 * FrameSamples);
    mic->Stop();
    EXPECT_FALSE(mic->IsRecording());
}

}  // namespace
}  // namespace kit::voice
