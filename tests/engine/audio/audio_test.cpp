// audio_test.cpp -- mixing of sources: volume, pitch, distance roll-off, panning, pause, loops and one-shots.
#include <gtest/gtest.h>

#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// Plays clips with known samples through AudioSource components and mixes them straight into a
// buffer, so that each expected output value can be worked out by hand. The fixture's Mix first
// publishes the state of the sources to the mixer and then renders interleaved stereo. News
// travels back the same way: playback position and the end of a clip reach the source at a later
// Publish. The closing tests cover a mixer driven by world steps, loading WAV files and the
// roll-off formula on its own.
constexpr int Rate = AudioMixer::OutputRate;

// With every sample equal, the output is the value times the gains, wherever playback happens to
// be.
std::shared_ptr<const AudioClip> Constant(float value, int frames, int rate = Rate) {
    return std::make_shared<const AudioClip>("constant", rate, 1,
                                             std::vector<float>(static_cast<std::size_t>(frames), value));
}

/// Sample i is i / frames: reading the output tells where playback was.
std::shared_ptr<const AudioClip> Ramp(int frames, int rate = Rate) {
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        // The last sample stays below 1: Ramp(100) ends at 0.99.
        samples.push_back(static_cast<float>(i) / static_cast<float>(frames));
    }
    return std::make_shared<const AudioClip>("ramp", rate, 1, std::move(samples));
}

/// A headless world whose mixer advances only when the test mixes.
class MixerTest : public ::testing::Test {
protected:
    MixerTest() : mixer(world.SetService<AudioMixer>(std::make_unique<AudioMixer>(world, false, false))) {
        world.CreateObject("Listener").AddComponent<AudioListener>();
    }
    // Gives back a source that is not playing yet, so a test can set it up before calling Play.
    // The world owns the object.
    AudioSource& Source(std::shared_ptr<const AudioClip> clip, Vec3 position = Vec3{0.0f}) {
        Object& o = world.CreateObject("Source");
        o.GetTransform().SetPosition(position);
        AudioSource& s = o.AddComponent<AudioSource>();
        s.SetClip(std::move(clip));
        return s;
    }
    std::vector<float> Mix(int frames) {
        // Publishing first makes the changes since the last mix take effect in this one.
        mixer.Publish();
        // Two samples per frame: frame k has its left channel at 2k and its right at 2k + 1. The
        // fill of 99 would show up in the results if Mix left a sample unwritten or added to the
        // old contents.
        std::vector<float> out(static_cast<std::size_t>(frames) * 2, 99.0f);
        mixer.Mix(out.data(), frames);
        return out;
    }
    World world;
    AudioMixer& mixer;
};

TEST_F(MixerTest, VolumeScalesTheMixAndSourcesAdd) {
    AudioSource& a = Source(Constant(0.25f, Rate));
    a.Play();
    std::vector<float> out = Mix(64);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.25f) << "mono plays on both channels";
    a.SetVolume(0.5f);
    out = Mix(64);
    EXPECT_FLOAT_EQ(out[10], 0.125f);
    AudioSource& b = Source(Constant(0.1f, Rate));
    b.Play();
    out = Mix(64);
    // Source a gives 0.25 * 0.5 = 0.125 and b adds 0.1. Muting b below takes its part out again
    // without touching a.
    EXPECT_FLOAT_EQ(out[20], 0.225f);
    b.SetMute(true);
    out = Mix(64);
    EXPECT_FLOAT_EQ(out[20], 0.125f);
    a.Stop();
    b.Stop();
    out = Mix(64);
    EXPECT_EQ(out, std::vector<float>(128, 0.0f)) << "stopped sources are silent and the buffer is cleared";
}

TEST_F(MixerTest, SpatialSourcesRollOffLinearlyAndPan) {
    struct Case {
        const char* name;
        Vec3 position;
        float left, right;
    } cases[] = {
        {"inside the minimum distance", {0, 0, 1.5f}, 1.0f, 1.0f},
        {"halfway between min and max, straight ahead", {0, 0, 6.0f}, 0.5f, 0.5f},
        {"at the maximum distance", {0, 0, 10.0f}, 0.0f, 0.0f},
        {"beyond the maximum distance", {0, 0, 50.0f}, 0.0f, 0.0f},
        {"hard right", {2.0f, 0, 0}, 0.0f, 1.0f},
        {"hard left", {-2.0f, 0, 0}, 1.0f, 0.0f},
    };
    // Gain falls from 1 at distance 2 to 0 at distance 10, so 6 gives (10 - 6) / (10 - 2) = 0.5.
    // The hard left and right cases sit exactly at the minimum distance, which leaves panning as
    // the only effect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSource& s = Source(Constant(1.0f, Rate), c.position);
        s.SetSpatial(true);
        s.SetMinDistance(2.0f);
        s.SetMaxDistance(10.0f);
        s.Play();
        const std::vector<float> out = Mix(16);
        EXPECT_NEAR(out[8], c.left, 1e-5f);
        EXPECT_NEAR(out[9], c.right, 1e-5f);
        // Removes the source at once, so that the next case is heard alone.
        world.DestroyImmediate(s.GetObject());
    }
}

TEST_F(MixerTest, FirstLiveListenerHearsAndInactiveSourcesAreSilent) {
    // The fixture's listener sits at the origin; a second one far to the left takes over when it leaves.
    Object& second = world.CreateObject("SecondListener");
    // The source at x = 2 is 52 away from here, well past its maximum distance of 10, so silence
    // tells that this listener is in use.
    second.GetTransform().SetPosition(Vec3{-50, 0, 0});
    second.AddComponent<AudioListener>();
    AudioSource& s = Source(Constant(1.0f, Rate), Vec3{2, 0, 0});
    s.SetSpatial(true);
    s.SetMinDistance(5.0f);
    s.SetMaxDistance(10.0f);
    s.Play();
    // Index 5 is the right channel of frame 2. The distance of 2 is within the minimum of 5, so
    // nothing is lost to roll-off.
    EXPECT_NEAR(Mix(8)[5], 1.0f, 1e-5f) << "heard on the right from the first listener";
    AudioListener* first = world.Find("Listener")->GetComponent<AudioListener>();
    first->SetEnabled(false);
    EXPECT_NEAR(Mix(8)[5], 0.0f, 1e-5f) << "beyond the second listener's reach";
    // The first listener takes over again although the second was in use, so the choice follows
    // creation order and not the latest change.
    first->SetEnabled(true);
    EXPECT_NEAR(Mix(8)[5], 1.0f, 1e-5f);

    Object& holder = world.CreateObject("Holder");
    s.GetTransform().SetParent(&holder.GetTransform());
    holder.SetActive(false);
    EXPECT_FALSE(s.IsPlaying());
    EXPECT_EQ(Mix(8), std::vector<float>(16, 0.0f));
    holder.SetActive(true);
    // Deactivating the parent stopped the source, and the test starts it again explicitly after
    // reactivation.
    s.Play();
    EXPECT_NEAR(Mix(8)[5], 1.0f, 1e-5f);
    // Destroy removes the object only at the end of the frame; no step is made here, so the mixer
    // has to leave out a source that is still waiting to be removed.
    world.Destroy(s.GetObject());
    EXPECT_EQ(Mix(8), std::vector<float>(16, 0.0f)) << "destruction asked for silences it at once";
}

TEST_F(MixerTest, SpatialBlendZeroIgnoresDistance) {
    AudioSource& s = Source(Constant(1.0f, Rate), {0, 0, 100});
    s.SetMaxDistance(10.0f);
    s.Play();
    EXPECT_FLOAT_EQ(Mix(8)[4], 1.0f);
    s.SetSpatialBlend(0.5f);
    // Half of the plain signal at 1 plus half of the rolled-off signal at 0 gives 0.5.
    EXPECT_FLOAT_EQ(Mix(8)[4], 0.5f);
}

TEST_F(MixerTest, PitchChangesPlaybackSpeedAndClipRateIsConverted) {
    struct Case {
        const char* name;
        float pitch;
        int clipRate;
        // Equals pitch * clipRate / Rate: a half-rate clip at double pitch gives 2 * 0.5 = 1.
        double framesPerOutputFrame;
    } cases[] = {
        {"normal", 1.0f, Rate, 1.0},
        {"double pitch", 2.0f, Rate, 2.0},
        {"half pitch", 0.5f, Rate, 0.5},
        {"half-rate clip plays at its own speed", 1.0f, Rate / 2, 0.5},
        {"half-rate clip at double pitch", 2.0f, Rate / 2, 1.0},
    };
    // Long enough that no case reaches the end: double pitch uses about 2000 clip frames for 1000
    // output frames.
    constexpr int Frames = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSource& s = Source(Ramp(Frames, c.clipRate));
        s.SetPitch(c.pitch);
        s.Play();
        const std::vector<float> out = Mix(1000);
        for (const int k : {0, 100, 999}) {
            // At double pitch, frame 999 reads clip frame 1998, so 0.1998 is expected. The
            // tolerance of 1e-4 is one step of the ramp.
            EXPECT_NEAR(out[2 * k], static_cast<float>(k * c.framesPerOutputFrame / Frames), 1e-4f)
                << "frame " << k;
        }
        world.DestroyImmediate(s.GetObject());
    }
}

TEST_F(MixerTest, StartTimeAndPlaybackPositionAreReported) {
    AudioSource& s = Source(Ramp(Rate));  // one second
    s.SetTime(0.5f);
    s.Play();
    std::vector<float> out = Mix(480);
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
    // Mix alone does not update the source; this publish brings the position back. The 480 frames
    // mixed are 0.01 s, which moves the time from 0.5 to 0.51.
    mixer.Publish();
    EXPECT_NEAR(s.Time(), 0.51f, 1e-4f);
    s.Play();  // a restart begins at the start time again
    out = Mix(10);
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
}

TEST_F(MixerTest, PausedOutputIsSilentAndResumesWhereItStopped) {
    AudioSource& s = Source(Ramp(Rate));
    s.Play();
    Mix(100);
    mixer.SetPaused(true);
    const std::vector<float> paused = Mix(500);
    EXPECT_EQ(paused, std::vector<float>(1000, 0.0f));
    EXPECT_TRUE(s.IsPlaying());
    mixer.SetPaused(false);
    const std::vector<float> resumed = Mix(10);
    // Only the 100 frames mixed before the pause count; the 500 paused ones would have given 600 /
    // Rate.
    EXPECT_NEAR(resumed[0], 100.0f / Rate, 1e-6f) << "paused time does not advance playback";
}

TEST_F(MixerTest, OneShotClipEndsAndLoopingClipWraps) {
    AudioSource& once = Source(Ramp(100));
    once.Play();
    std::vector<float> out = Mix(150);
    EXPECT_NEAR(out[2 * 99], 0.99f, 1e-5f);
    EXPECT_EQ(out[2 * 100], 0.0f) << "silent after the end";
    EXPECT_EQ(out[2 * 149], 0.0f);
    // The publish inside Mix ran before the clip ended, so the source cannot know yet.
    EXPECT_TRUE(once.IsPlaying()) << "the end is learned at the next publish";
    mixer.Publish();
    EXPECT_FALSE(once.IsPlaying());

    AudioSource& looped = Source(Ramp(100));
    looped.SetLoop(true);
    looped.Play();
    out = Mix(250);
    // Frame 130 is 30 frames into the second pass, and frame 249 is 49 into the third. The
    // finished first source adds nothing.
    EXPECT_NEAR(out[2 * 130], 0.30f, 1e-5f) << "wrapped to the start";
    EXPECT_NEAR(out[2 * 249], 0.49f, 1e-5f);
    mixer.Publish();
    EXPECT_TRUE(looped.IsPlaying());
}

TEST_F(MixerTest, PlayOneShotLayersOverTheMainClip) {
    AudioSource& s = Source(Constant(0.2f, Rate));
    s.SetLoop(true);
    s.Play();
    s.PlayOneShot(Constant(0.5f, 10), 0.5f);
    std::vector<float> out = Mix(20);
    // 0.2 from the main clip plus 0.5 * 0.5 from the one-shot, which lasts 10 frames and is over
    // by frame 15.
    EXPECT_FLOAT_EQ(out[2 * 5], 0.45f);
    EXPECT_FLOAT_EQ(out[2 * 15], 0.2f);
    out = Mix(20);
    EXPECT_FLOAT_EQ(out[0], 0.2f) << "the one-shot does not come back";
}

TEST_F(MixerTest, DisabledSourceStops) {
    AudioSource& s = Source(Constant(0.3f, Rate));
    s.Play();
    s.SetEnabled(false);
    EXPECT_FALSE(s.IsPlaying());
    EXPECT_EQ(Mix(4), std::vector<float>(8, 0.0f));
}

TEST(AudioMixerWorldTest, HeadlessMixerAdvancesWithFrames) {
    World world;
    AudioMixer::Install(world, false);
    Object& o = world.CreateObject("Source");
    AudioSource& s = o.AddComponent<AudioSource>();
    s.SetClip(Constant(0.5f, Rate / 10));  // 0.1 s
    s.Play();
    // Three frames are 0.05 s, half of the clip. The nine frames in all run past its 0.1 s, which
    // leaves room for the end to be reported back.
    world.StepFrames(3);
    EXPECT_TRUE(s.IsPlaying());
    world.StepFrames(6);  // 0.15 s in all
    EXPECT_FALSE(s.IsPlaying());
}

TEST(AudioClipTest, LoadsTheGameSoundsAndRejectsMissingFiles) {
    struct Case {
        const char* file;
        float minSeconds, maxSeconds;
    } cases[] = {{"engine_loop.wav", 0.9f, 1.1f}, {"shot.wav", 0.2f, 0.3f}, {"ui_click.wav", 0.02f, 0.06f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        const auto clip =
            AudioClip::LoadWav(std::string(KESTRUNE_SOURCE_DIR) + "/content/sounds/" + c.file, &error);
        // Has to stop the test on failure, because the lines below dereference the clip.
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->Channels(), 1);
        EXPECT_GT(clip->SampleRate(), 0);
        EXPECT_GE(clip->Length(), c.minSeconds);
        EXPECT_LE(clip->Length(), c.maxSeconds);
        float peak = 0.0f;
        for (const float v : clip->Samples()) {
            ASSERT_LE(std::abs(v), 1.0f);
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_GT(peak, 0.05f) << "not silent";
    }
    std::string error;
    EXPECT_EQ(AudioClip::LoadWav("/nonexistent/sound.wav", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(AudioSourceTest, RolloffIsLinearBetweenMinAndMax) {
    EXPECT_FLOAT_EQ(AudioSource::Rolloff(0.5f, 1.0f, 5.0f), 1.0f);
    EXPECT_FLOAT_EQ(AudioSource::Rolloff(2.0f, 1.0f, 5.0f), 0.75f);
    EXPECT_FLOAT_EQ(AudioSource::Rolloff(5.0f, 1.0f, 5.0f), 0.0f);
    // With equal minimum and maximum the formula would divide by zero, so the result is a plain
    // step: 1 inside the distance and 0 beyond it.
    EXPECT_FLOAT_EQ(AudioSource::Rolloff(3.0f, 5.0f, 5.0f), 1.0f);
    EXPECT_FLOAT_EQ(AudioSource::Rolloff(6.0f, 5.0f, 5.0f), 0.0f);
}

}  // namespace
}  // namespace engine
