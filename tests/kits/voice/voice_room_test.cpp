// voice_room_test.cpp -- two (or three) client worlds and the real room server: a tone spoken into one
// client's file microphone is heard at the other's mixer output, with the speaking state; local mute,
// push-to-talk release, replicas' triggers and hostile frames.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "kits/voice/broadcast_trigger.h"
#include "kits/voice/player_voice.h"
#include "kits/voice/voice_manager.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "net/server/room_server.h"
#include "net/transport/enet_transport.h"
#include "net/transport/memory_transport.h"
#include "test_signals.h"
#include "test_world.h"

namespace kit::voice {
namespace {

using testing::Energy;
using testing::MedianWindowSnrDb;
using testing::Sine;
using testing::ToneSnrDb;
using testing::ToneWindowShare;
using testing::WriteWav;

constexpr float FrameTime = 1.0f / 60.0f;
constexpr int MixPerFrame = 800;
constexpr double ToneHz = 440.0;

enum class Link { Memory, LossyMemory, Enet };

std::string LinkName(const ::testing::TestParamInfo<Link>& info) {
    switch (info.param) {
        case Link::Memory:
            return "Memory";
        case Link::LossyMemory:
            return "LossyMemory";
        case Link::Enet:
            return "Enet";
    }
    return "?";
}

std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

/// One player's game: a world with a silent mixer the test renders itself, a voice manager, and a
/// listener one metre in front of the origin where the test characters stand.
struct Client {
    std::string name;
    std::unique_ptr<engine::World> world;
    engine::AudioMixer* mixer = nullptr;
    VoiceManager* manager = nullptr;
    engine::Object* character = nullptr;
    std::shared_ptr<engine::LogCapture> log;
    /// The left channel of everything the mixer rendered, 800 samples a frame, and the right one.
    std::vector<float> heard;
    std::vector<float> heardRight;

    net::NetworkClient& Net() const { return net::GetNetwork(*world); }
    /// This client's copy of the character owned by actor, or null.
    engine::Object* CharacterOf(std::int32_t actor) const {
        for (net::NetworkView* v : Net().Views()) {
            if (v->ResourceName() == "Character" && v->OwnerActorNr() == actor &&
                !v->GetObject().IsDestroyed()) {
                return &v->GetObject();
            }
        }
        return nullptr;
    }
    BroadcastTrigger& TriggerOf(engine::Object& o) const { return *o.GetComponent<BroadcastTrigger>(); }
    /// The heard samples since mark.
    std::span<const float> Since(std::size_t mark) const { return std::span(heard).subspan(mark); }
};

class VoiceRoom : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        spdlog::set_level(spdlog::level::warn);
        m_realStart = SteadyMs();
        net::server::ServerSettings settings;
        settings.auth.mode = net::server::AuthMode::Open;
        settings.auth.allowOpenMode = true;
        if (GetParam() == Link::Enet) {
            m_serverTransport = std::make_unique<net::EnetTransport>();
        } else {
            m_network = std::make_unique<net::MemoryNetwork>(7);
            net::LinkConditions link{.latencyMs = 3};
            if (GetParam() == Link::LossyMemory) {
                link = {.latencyMs = 40, .jitterMs = 15, .loss = 0.05, .duplicate = 0.02};
            }
            m_network->SetConditions(link);
            m_serverTransport = std::make_unique<net::MemoryTransport>(*m_network);
        }
        ASSERT_TRUE(m_serverTransport->Listen("127.0.0.1", 0, 16));
        m_server = std::make_unique<net::server::RoomServer>(*m_serverTransport, settings);
        m_directory = testing::TestDirectory();
        m_wav = m_directory / "tone.wav";
        // The spoken sample: 2 s of a 440 Hz tone at 16 kHz, as a headless client would be given.
        WriteWav(m_wav, Sine(ToneHz, 2.0, 0.5f, 16000), 16000, 1);
    }

    void TearDown() override {
        m_clients.clear();
        m_server.reset();
        m_serverTransport.reset();
        m_network.reset();
    }

    std::uint64_t Now() const { return m_network ? m_memoryNow : SteadyMs() - m_realStart; }

    /// A client in the room "Voice" (created by the first one) with its own character at the origin.
    Client& Join(const std::string& name, bool withCharacter = true) {
        auto c = std::make_unique<Client>();
        c->name = name;
        c->world = std::make_unique<engine::World>(testing::QuietWorld(m_directory / name, name));
        engine::World& world = *c->world;
        c->log = world.GetLog().Capture();
        c->mixer =
            &world.SetService<engine::AudioMixer>(std::make_unique<engine::AudioMixer>(world, false, false));
        world.CreateObject("Ears").AddComponent<engine::AudioListener>().GetTransform().SetPosition(
            {0, 0, -1});
        c->manager = &world.CreateObject("Voice").AddComponent<VoiceManager>();
        testing::RegisterCharacter(world);

        net::NetworkClient& network = c->Net();
        net::NetworkSettings settings;
        settings.port = m_serverTransport->LocalPort();
        if (m_network) {
            settings.transportFactory = [this] { return std::make_unique<net::MemoryTransport>(*m_network); };
        }
        network.SetSettings(settings);
        net::AuthenticationValues auth;
        auth.AddParameter("username", name);
        network.SetAuthValues(auth);
        network.SetNickname(name);
        m_clients.push_back(std::move(c));
        Client& client = *m_clients.back();

        EXPECT_TRUE(network.ConnectUsingSettings());
        EXPECT_TRUE(StepUntil([&] { return network.IsConnectedAndReady(); })) << name << " did not connect";
        const bool first = m_clients.size() == 1;
        EXPECT_TRUE(first ? network.CreateRoom("Voice") : network.JoinRoom("Voice"));
        EXPECT_TRUE(StepUntil([&] { return network.InRoom() && network.IsConnectedAndReady(); }))
            << name << " did not get into the room";
        if (withCharacter) {
            client.character = network.Instantiate("Character", {0, 0, 0}, engine::math::Identity);
            EXPECT_NE(client.character, nullptr);
        }
        return client;
    }

    /// One frame everywhere: server, worlds, and each world's mixer rendering the frame's share.
    void Step() {
        if (m_network) {
            m_memoryNow += 16;
            m_network->SetTime(m_memoryNow);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        m_server->Service(Now());
        for (auto& c : m_clients) {
            c->world->Step(FrameTime);
            std::vector<float> stereo(2 * MixPerFrame);
            c->mixer->Mix(stereo.data(), MixPerFrame);
            for (int i = 0; i < MixPerFrame; ++i) {
                c->heard.push_back(stereo[2 * static_cast<std::size_t>(i)]);
                c->heardRight.push_back(stereo[2 * static_cast<std::size_t>(i) + 1]);
            }
        }
        m_server->Service(Now());
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            Step();
        }
    }
    template <class Pred>
    bool StepUntil(Pred pred, int maxSteps = 600) {
        for (int i = 0; i < maxSteps && !pred(); ++i) {
            Step();
        }
        return pred();
    }

    /// Both see each other's character and voice player.
    void Meet(Client& a, Client& b) {
        ASSERT_TRUE(StepUntil([&] {
            return a.manager->FindPlayer(b.name).Valid() && b.manager->FindPlayer(a.name).Valid() &&
                   a.CharacterOf(b.Net().LocalActorNumber()) && b.CharacterOf(a.Net().LocalActorNumber());
        })) << a.name
            << " and " << b.name << " did not meet";
    }

    /// Alice and bob in the room, each with a character, alice holding push-to-talk.
    std::pair<Client&, Client&> AliceTalksToBob() {
        Client& alice = Join("alice");
        Client& bob = Join("bob");
        Meet(alice, bob);
        GiveMicrophone(alice);
        alice.TriggerOf(*alice.character).SetEnabled(true);
        return {alice, bob};
    }

    void GiveMicrophone(Client& c) {
        std::string error;
        auto mic = FileMicrophone::Open(m_wav.string(), true, &error);
        ASSERT_NE(mic, nullptr) << error;
        c.manager->SetMicrophone(std::move(mic));
    }

    std::unique_ptr<net::MemoryNetwork> m_network;
    std::unique_ptr<net::Transport> m_serverTransport;
    std::unique_ptr<net::server::RoomServer> m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::uint64_t m_memoryNow = 0;
    std::uint64_t m_realStart = 0;
    std::filesystem::path m_directory;
    std::filesystem::path m_wav;
};

TEST_P(VoiceRoom, ToneArrivesAtTheListenerWhileHeldAndLocalMuteSilencesIt) {
    Client& alice = Join("alice");
    Client& bob = Join("bob");
    Meet(alice, bob);
    GiveMicrophone(alice);
    VoicePlayer aliceAtBob = bob.manager->FindPlayer("alice");
    VoicePlayer aliceAtHome = alice.manager->FindPlayer("alice");
    ASSERT_TRUE(aliceAtHome.IsLocal());
    EXPECT_FALSE(aliceAtBob.IsLocal());
    EXPECT_TRUE(bob.CharacterOf(alice.Net().LocalActorNumber())->GetComponent<PlayerVoice>()->IsTracking());

    // Nothing goes out before push-to-talk.
    Steps(20);
    EXPECT_EQ(alice.manager->OpenOutgoingChannels(), 0);
    EXPECT_EQ(alice.manager->FramesSent(), 0u);
    EXPECT_EQ(Energy(bob.heard), 0.0);

    alice.TriggerOf(*alice.character).SetEnabled(true);
    Step();
    EXPECT_EQ(alice.manager->OpenOutgoingChannels(), 1);
    EXPECT_TRUE(aliceAtHome.IsSpeaking());
    const std::size_t talkStart = bob.heard.size();
    // The amplitude is that of the last decoded frame; over a real socket on a loaded machine or a lossy link
    // that may be a guessed frame, so take the median of the last half second.
    std::vector<float> amplitudes;
    for (int i = 0; i < 90; ++i) {
        Step();
        if (i >= 60) {
            amplitudes.push_back(aliceAtBob.Amplitude());
        }
    }
    std::nth_element(amplitudes.begin(), amplitudes.begin() + amplitudes.size() / 2, amplitudes.end());
    const float typical = amplitudes[amplitudes.size() / 2];
    EXPECT_TRUE(aliceAtBob.IsSpeaking());
    EXPECT_GT(typical, 0.15f);  // the tone's RMS is 0.35
    EXPECT_LT(typical, 0.6f);
    // The last second at bob's output is the tone in nearly every 20 ms of it. On the lossy link the
    // guessed frames are out of tune; over ENet on a loaded machine (CI) frames come in bursts, and each
    // frame of delay the jitter buffer adds costs a window or two.
    const bool lossy = GetParam() == Link::LossyMemory;
    const bool exact = GetParam() == Link::Memory;
    const double minShare = exact ? 0.95 : 0.6;
    const std::span<const float> heard = bob.Since(bob.heard.size() - 48000);
    const double snr = MedianWindowSnrDb(heard, ToneHz);
    const double share = ToneWindowShare(heard, ToneHz);
    EXPECT_GT(snr, exact ? 25.0 : 12.0);
    EXPECT_GT(share, minShare);
    EXPECT_GT(Energy(heard), 48000 * 0.05);
    // Voice reaches bob's ears within a fifth of a second of the button (0.3 s over the slow link).
    std::size_t first = talkStart;
    while (first < bob.heard.size() && std::abs(bob.heard[first]) < 0.05f) {
        ++first;
    }
    const double latency = static_cast<double>(first - talkStart) / SampleRate;
    EXPECT_LT(latency, lossy ? 0.3 : 0.2);
    const double seconds = 91.0 * FrameTime;
    const double bytesPerSecond = static_cast<double>(alice.manager->BytesSent()) / seconds;
    EXPECT_LT(bytesPerSecond, 3500.0);
    RecordProperty("median_window_snr_db", std::to_string(snr));
    RecordProperty("tone_window_share", std::to_string(share));
    RecordProperty("latency_ms", std::to_string(latency * 1000.0));
    RecordProperty("voice_bytes_per_second", std::to_string(bytesPerSecond));
    std::cout << "[voice] median snr " << snr << " dB per 20 ms, tone in " << share * 100.0
              << " % of 20 ms windows, first sound after " << latency * 1000.0 << " ms, " << bytesPerSecond
              << " B/s sent\n";

    // Local mute: nothing more reaches bob's output, though alice still talks.
    aliceAtBob.SetLocalMute(true);
    EXPECT_TRUE(aliceAtBob.LocalMute());
    const std::size_t muted = bob.heard.size();
    Steps(30);
    EXPECT_EQ(Energy(bob.Since(muted)), 0.0);
    EXPECT_TRUE(aliceAtBob.IsSpeaking());
    // Alice cannot mute herself; unmuting brings the voice back.
    aliceAtHome.SetLocalMute(true);
    EXPECT_FALSE(aliceAtHome.LocalMute());
    aliceAtBob.SetLocalMute(false);
    Steps(20);
    EXPECT_GT(ToneWindowShare(bob.Since(bob.heard.size() - 9600), ToneHz), minShare - 0.1);

    // Releasing push-to-talk stops frames in the same frame; bob's player stops speaking and falls silent.
    alice.TriggerOf(*alice.character).SetEnabled(false);
    const std::uint64_t sent = alice.manager->FramesSent();
    Step();
    EXPECT_EQ(alice.manager->FramesSent(), sent);
    EXPECT_EQ(alice.manager->OpenOutgoingChannels(), 0);
    EXPECT_FALSE(aliceAtHome.IsSpeaking());
    Steps(45);
    EXPECT_EQ(alice.manager->FramesSent(), sent);
    EXPECT_FALSE(aliceAtBob.IsSpeaking());
    EXPECT_EQ(aliceAtBob.Amplitude(), 0.0f);
    EXPECT_EQ(Energy(bob.Since(bob.heard.size() - 9600)), 0.0);
}

TEST_P(VoiceRoom, TheShippedVoiceSampleArrivesRecognisably) {
    const std::string sample = std::string(KESTRUNE_SOURCE_DIR) + "/content/sounds/voice_sample.wav";
    Client& alice = Join("alice");
    Client& bob = Join("bob");
    Meet(alice, bob);
    std::string error;
    auto mic = MakeMicrophone(sample, &error);
    ASSERT_NE(mic, nullptr) << error;
    alice.manager->SetMicrophone(std::move(mic));
    // What alice's microphone delivers from the press on: the same file, looped, read the same way.
    auto reference = FileMicrophone::Open(sample, true);
    ASSERT_NE(reference, nullptr);
    reference->Start();
    std::vector<float> spoken;
    reference->Capture(2.0, spoken);

    alice.TriggerOf(*alice.character).SetEnabled(true);
    Step();
    const std::size_t talkStart = bob.heard.size() - MixPerFrame;
    Steps(90);
    EXPECT_TRUE(bob.manager->FindPlayer("alice").IsSpeaking());
    // Half a second of the sample, found in what bob heard within 0.3 s of delay (at 12 kHz).
    const std::vector<float> said = testing::Decimate(std::span(spoken).subspan(14400, 24000), 4);
    const std::vector<float> heard = testing::Decimate(bob.Since(talkStart + 14400), 4);
    int lag = 0;
    const double correlation = testing::BestCorrelation(said, heard, 3600, &lag);
    EXPECT_GT(correlation, GetParam() == Link::Memory ? 0.8 : 0.6);
    RecordProperty("sample_correlation", std::to_string(correlation));
    std::cout << "[voice] sample correlation " << correlation << " at " << lag * 4.0 / 48.0 << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Links, VoiceRoom, ::testing::Values(Link::Memory, Link::LossyMemory, Link::Enet),
                         LinkName);

using VoiceRoomRules = VoiceRoom;

TEST_P(VoiceRoomRules, OnlyTheOwnersCopyOfTheTriggerTransmits) {
    Client& alice = Join("alice");
    Client& bob = Join("bob");
    Meet(alice, bob);
    GiveMicrophone(bob);
    // Bob's game enables the trigger on his copy of alice's character: bob must not send for her.
    engine::Object* aliceAtBob = bob.CharacterOf(alice.Net().LocalActorNumber());
    bob.TriggerOf(*aliceAtBob).SetEnabled(true);
    EXPECT_FALSE(bob.TriggerOf(*aliceAtBob).Transmits());
    Steps(30);
    EXPECT_EQ(bob.manager->OpenOutgoingChannels(), 0);
    EXPECT_EQ(bob.manager->FramesSent(), 0u);
    EXPECT_EQ(alice.manager->FramesAccepted(), 0u);
    EXPECT_FALSE(alice.manager->FindPlayer("bob").IsSpeaking());

    // His own copy does.
    bob.TriggerOf(*bob.character).SetEnabled(true);
    EXPECT_TRUE(bob.TriggerOf(*bob.character).Transmits());
    Steps(30);
    EXPECT_EQ(bob.manager->OpenOutgoingChannels(), 1);
    EXPECT_GT(alice.manager->FramesAccepted(), 10u);
    EXPECT_TRUE(alice.manager->FindPlayer("bob").IsSpeaking());

    // The character going away (a respawn, a vehicle) closes the channel; bob's voice state at alice
    // stays while bob is in the room, with its mute.
    VoicePlayer bobAtAlice = alice.manager->FindPlayer("bob");
    bobAtAlice.SetLocalMute(true);
    ASSERT_TRUE(bob.Net().Destroy(*bob.character));
    bob.character = nullptr;
    Steps(30);
    EXPECT_EQ(bob.manager->OpenOutgoingChannels(), 0);
    EXPECT_TRUE(bobAtAlice.Valid());
    EXPECT_TRUE(bobAtAlice.LocalMute());
    EXPECT_FALSE(bobAtAlice.IsSpeaking());

    // Bob leaving the room: his handle reads as none.
    ASSERT_TRUE(bob.Net().LeaveRoom());
    ASSERT_TRUE(StepUntil([&] { return !bobAtAlice.Valid(); }));
    EXPECT_FALSE(bobAtAlice.IsSpeaking());
    EXPECT_EQ(bobAtAlice.PlayerId(), "");
}

TEST_P(VoiceRoomRules, HostileFramesAreDroppedAndTheRoomStillHearsTheSpeaker) {
    Client& alice = Join("alice");
    Client& bob = Join("bob");
    Client& mallory = Join("mallory", false);
    Meet(alice, bob);
    // Mallory has no character yet: even a well-formed frame of hers has no voice player to go to.
    VoiceEncoder encoder;
    const std::vector<float> tone = Sine(ToneHz, 0.02, 0.5f);
    std::vector<std::uint8_t> valid;
    WritePacket(0, encoder.Encode(tone), valid);
    ASSERT_TRUE(mallory.Net().SendVoice(valid));
    Steps(10);
    EXPECT_TRUE(bob.log->Contains("no voice player for the sender"));

    mallory.character = mallory.Net().Instantiate("Character", {0, 0, 0}, engine::math::Identity);
    ASSERT_TRUE(StepUntil([&] { return bob.CharacterOf(mallory.Net().LocalActorNumber()) != nullptr; }));
    const std::vector<std::vector<std::uint8_t>> hostile = {
        {7},                                   // shorter than the header
        std::vector<std::uint8_t>(900, 0x0b),  // longer than any voice frame
        {1, 0, 3 << 3, 0x55, 0x55},            // 60 ms of audio in one frame
        {2, 0, (1 << 3) | 3, 63, 0x55},        // 63 frames in one packet
        {3, 0, (0 << 3) | 1, 1, 2, 3},         // two 10 ms frames of unequal (odd) length
        {4, 0, (0 << 3) | 1, 9, 9, 9},
        {5, 0, (0 << 3) | 1, 4, 4, 4},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& frame : hostile) {
            ASSERT_TRUE(mallory.Net().SendVoice(frame));
        }
        Step();
    }
    Steps(20);
    for (const char* line : {"size outside the limits", "not a valid voice frame", "decoder error"}) {
        EXPECT_TRUE(bob.log->Contains(line)) << line;
    }
    std::size_t lines = 0;
    for (const engine::LogLine& l : bob.log->Lines()) {
        lines += l.text.find("Voice") != std::string::npos;
    }
    EXPECT_LE(lines, 5u) << "each kind of fault is logged once per sender";
    EXPECT_EQ(Energy(bob.heard), 0.0) << "nothing audible came of it";

    // A flood of well-formed frames in one burst plays at most the jitter buffer's worth.
    for (std::uint16_t seq = 100; seq < 160; ++seq) {
        std::vector<std::uint8_t> frame;
        WritePacket(seq, encoder.Encode(tone), frame);
        mallory.Net().SendVoice(frame);
    }
    const std::size_t flood = bob.heard.size();
    Steps(60);
    std::size_t loud = 0;
    for (float s : bob.Since(flood)) {
        loud += std::abs(s) > 0.02f;
    }
    EXPECT_LT(loud, static_cast<std::size_t>(20 * FrameSamples)) << "more than the queue's 16 frames played";

    // Alice is still heard.
    GiveMicrophone(alice);
    alice.TriggerOf(*alice.character).SetEnabled(true);
    Steps(60);
    EXPECT_GT(ToneWindowShare(bob.Since(bob.heard.size() - 24000), ToneHz), 0.9);
    EXPECT_TRUE(bob.manager->FindPlayer("alice").IsSpeaking());
}

TEST_P(VoiceRoomRules, VoiceComesFromTheSpeakersCharacterAndFadesWithDistance) {
    Client& bob = AliceTalksToBob().second;
    engine::Transform& ears = bob.world->Find("Ears")->GetTransform();
    // The level over the last 100 ms at bob's ears (left, right) after standing at where for a while.
    const auto levelAt = [&](engine::Vec3 where) {
        ears.SetPosition(where);
        Steps(15);
        const std::size_t from = bob.heard.size() - 4800;
        return std::pair{Rms(bob.Since(from)), Rms(std::span(bob.heardRight).subspan(from))};
    };
    Steps(45);
    const auto [nearLeft, nearRight] = levelAt({0, 0, -1});
    ASSERT_GT(nearLeft, 0.2f);
    EXPECT_NEAR(nearRight, nearLeft, 0.02f);
    // Linear roll-off from 2 m (full) to 40 m (none): half at 21 m.
    const auto [midLeft, midRight] = levelAt({0, 0, -21});
    EXPECT_NEAR(midLeft / nearLeft, 0.5f, 0.08f);
    EXPECT_NEAR(midRight / nearRight, 0.5f, 0.08f);
    const auto [farLeft, farRight] = levelAt({0, 0, -45});
    EXPECT_EQ(farLeft, 0.0f);
    EXPECT_EQ(farRight, 0.0f);
    // Alice stands 10 m to bob's right: all of it in the right ear, at the roll-off for 10 m.
    const auto [sideLeft, sideRight] = levelAt({-10, 0, 0});
    EXPECT_EQ(sideLeft, 0.0f);
    EXPECT_NEAR(sideRight / nearRight, 1.0f - 8.0f / 38.0f, 0.08f);
}

TEST_P(VoiceRoomRules, ADisabledCopyFallsSilentInsteadOfRepeatingAndResumesWhenEnabled) {
    auto [alice, bob] = AliceTalksToBob();
    Steps(45);
    PlayerVoice& copy = *bob.CharacterOf(alice.Net().LocalActorNumber())->GetComponent<PlayerVoice>();
    ASSERT_GT(Energy(bob.Since(bob.heard.size() - 4800)), 4800 * 0.05);
    copy.SetEnabled(false);
    const std::size_t off = bob.heard.size();
    Steps(90);  // longer than the ring
    EXPECT_EQ(Energy(bob.Since(off)), 0.0);
    copy.SetEnabled(true);
    Steps(30);
    EXPECT_GT(ToneWindowShare(bob.Since(bob.heard.size() - 9600), ToneHz), 0.9);
}

/// A microphone whose device will not open.
class RefusingMicrophone : public Microphone {
public:
    explicit RefusingMicrophone(int* starts) : m_starts(starts) {}
    bool Start() override {
        ++*m_starts;
        return false;
    }
    void Stop() override {}
    bool IsRecording() const override { return false; }
    void Capture(double, std::vector<float>&) override {}

private:
    int* m_starts;
};

TEST_P(VoiceRoomRules, AMicrophoneThatWillNotStartIsTriedOncePerPress) {
    Client& alice = Join("alice");
    Client& bob = Join("bob");
    Meet(alice, bob);
    int starts = 0;
    alice.manager->SetMicrophone(std::make_unique<RefusingMicrophone>(&starts));
    BroadcastTrigger& trigger = alice.TriggerOf(*alice.character);
    trigger.SetEnabled(true);
    Steps(30);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(alice.manager->OpenOutgoingChannels(), 0);
    EXPECT_FALSE(alice.manager->FindPlayer("alice").IsSpeaking());
    std::size_t warnings = 0;
    for (const engine::LogLine& line : alice.log->Lines()) {
        warnings += line.text.find("microphone does not start") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1u);
    trigger.SetEnabled(false);
    Step();
    trigger.SetEnabled(true);
    Steps(5);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(alice.manager->FramesSent(), 0u);
}

TEST_P(VoiceRoomRules, AMuteSetBeforeThePlayersCharacterExistsHolds) {
    Client& alice = Join("alice", false);
    Client& bob = Join("bob");
    // Alice is in the room but has no character yet: her voice state is there to be muted.
    ASSERT_TRUE(StepUntil([&] { return bob.manager->FindPlayer("alice").Valid(); }));
    EXPECT_FALSE(bob.manager->FindPlayer("alice").IsLocal());
    EXPECT_TRUE(alice.manager->FindPlayer("alice").IsLocal());
    bob.manager->FindPlayer("alice").SetLocalMute(true);

    alice.character = alice.Net().Instantiate("Character", {0, 0, 0}, engine::math::Identity);
    Meet(alice, bob);
    GiveMicrophone(alice);
    alice.TriggerOf(*alice.character).SetEnabled(true);
    Steps(45);
    EXPECT_TRUE(bob.manager->FindPlayer("alice").IsSpeaking());
    EXPECT_EQ(Energy(bob.heard), 0.0);
    bob.manager->FindPlayer("alice").SetLocalMute(false);
    Steps(20);
    EXPECT_GT(Energy(bob.Since(bob.heard.size() - 4800)), 4800 * 0.05);
}

INSTANTIATE_TEST_SUITE_P(Links, VoiceRoomRules, ::testing::Values(Link::Memory), LinkName);

}  // namespace
}  // namespace kit::voice
