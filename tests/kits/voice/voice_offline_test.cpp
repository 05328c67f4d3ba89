// voice_offline_test.cpp -- a single-player room has nobody to talk to: push-to-talk opens no channel and
// leaves the microphone off.
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "kits/voice/broadcast_trigger.h"
#include "kits/voice/player_voice.h"
#include "kits/voice/voice_manager.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "test_signals.h"
#include "test_world.h"

namespace kit::voice {
namespace {

// Runs the whole voice path in one offline world and checks that it stops before the microphone. A
// file-fed microphone goes to the manager, an offline room is created and the local character
// spawned, and only then is the trigger enabled. The trigger does report that it transmits, so the
// zeros that follow show that the manager opened no channel for it.
TEST(VoiceOffline, PushToTalkInASinglePlayerRoomSendsNothing) {
    engine::World world(testing::QuietWorld(testing::TestDirectory()));
    testing::RegisterCharacter(world);
    VoiceManager& manager = world.CreateObject("Voice").AddComponent<VoiceManager>();
    auto microphone = std::make_unique<FileMicrophone>(testing::Sine(440.0, 1.0, 0.5f), true);
    // Taken before the move: ownership passes to the manager, but the object stays where it is, so
    // the test can still inspect it.
    const FileMicrophone& mic = *microphone;
    manager.SetMicrophone(std::move(microphone));

    net::NetworkClient& network = net::GetNetwork(world);
    network.SetOfflineMode(true);
    ASSERT_TRUE(network.CreateRoom("Solo"));
    world.StepFrames(3);
    ASSERT_TRUE(network.InRoom());
    engine::Object* character = network.Instantiate("Character", {0, 0, 0}, engine::math::Identity);
    ASSERT_NE(character, nullptr);
    ASSERT_TRUE(character->GetComponent<PlayerVoice>()->IsLocal());
    character->GetComponent<BroadcastTrigger>()->SetEnabled(true);
    world.StepFrames(30);
    EXPECT_TRUE(character->GetComponent<BroadcastTrigger>()->Transmits());
    EXPECT_EQ(manager.OpenOutgoingChannels(), 0);
    EXPECT_FALSE(mic.IsRecording());
    // Still at the first sample, so the microphone was not even read and discarded.
    EXPECT_EQ(mic.Position(), 0u);
    EXPECT_EQ(manager.FramesSent(), 0u);
    EXPECT_FALSE(manager.FindPlayer(character->GetComponent<PlayerVoice>()->PlayerId()).IsSpeaking());
}

}  // namespace
}  // namespace kit::voice
