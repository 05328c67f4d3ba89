// offline_test.cpp -- offline mode: the room server in this process, answering within the frame, and no
// transport the settings would make.
#include <gtest/gtest.h>

#include "tests/support/client_world.h"
#include "tests/support/test_worlds.h"

namespace net::testing {
namespace {

// Drives an offline client through its room life, from joining, spawning and RPCs to ownership,
// leaving and level loading. Requests made through Net() return at once, and their results are
// checked after the next Frame(), so a world step has to sit between a request and the expectation
// that depends on it. The recorder collects callbacks as text, while the world's ProbeLog collects
// the RPCs that were delivered.
class Offline : public ::testing::Test {
protected:
    void SetUp() override {
        world = MakeClientWorld("solo");
        RegisterContent(*world);
        engine::Object& holder = world->CreateObject("Net");
        holder.MarkPersistent();
        recorder = &holder.AddComponent<Recorder>();
        // No transport may ever be made: the test fails if anything tries to reach a server.
        NetworkSettings settings;
        // ADD_FAILURE records the failure without stopping the test, so the lambda still has to
        // return a usable transport.
        settings.transportFactory = [this]() -> std::unique_ptr<Transport> {
            ADD_FAILURE() << "offline mode made a transport";
            transportsMade++;
            return std::make_unique<MemoryTransport>(unusedNetwork);
        };
        Net().SetSettings(settings);
        Net().SetNickname("Solo");
    }
    NetworkClient& Net() { return GetNetwork(*world); }
    void Frame() { world->Step(1.0f / 60.0f); }

    // Declared before world so that it is destroyed after it: a transport made by the factory
    // would be built on this network.
    MemoryNetwork unusedNetwork;
    std::unique_ptr<engine::World> world;
    // Not owned: the component belongs to the "Net" object, so the pointer is good only while
    // world lives.
    Recorder* recorder = nullptr;
    int transportsMade = 0;
};

TEST_F(Offline, LocalRoomIsJoinedWithinAFrameAsMasterWithInstantiationAndRpcsToSelf) {
    EXPECT_FALSE(Net().IsConnected());
    Net().SetOfflineMode(true);
    EXPECT_TRUE(Net().OfflineMode());
    EXPECT_TRUE(Net().IsConnected());
    EXPECT_FALSE(Net().ConnectUsingSettings());
    Frame();
    EXPECT_TRUE(recorder->Has("ConnectedToMaster"));

    RoomOptions options;
    options.maxPlayers = 1;
    options.properties.Set("MI", std::int32_t{1});
    ASSERT_TRUE(Net().JoinOrCreateRoom("", options, TypedLobby{"KestruneLobby"}));
    EXPECT_FALSE(Net().InRoom());  // the answer comes with the next frame's dispatch, as online
    Frame();
    EXPECT_TRUE(recorder->Has("CreatedRoom"));
    EXPECT_TRUE(recorder->Has("JoinedRoom"));
    EXPECT_TRUE(Net().InRoom());
    EXPECT_EQ(Net().State(), ClientState::Joined);
    EXPECT_TRUE(Net().IsMasterClient());
    EXPECT_EQ(Net().LocalActorNumber(), 1);
    ASSERT_EQ(Net().Players().size(), 1u);
    EXPECT_EQ(Net().LocalPlayer()->nickname, "Solo");
    EXPECT_EQ(GetProperty<std::int32_t>(Net().Room()->customProperties, "MI"), 1);
    EXPECT_EQ(Net().Room()->maxPlayers, 1);

    engine::Object* hero =
        Net().Instantiate("Character", {1, 0, 0}, engine::math::Identity, 0, {std::int32_t{4}});
    engine::Object* prop = Net().InstantiateRoomObject("Prop", {}, engine::math::Identity);
    ASSERT_TRUE(hero && prop);
    // The same view is used before and after the frame: the object is usable at once under a
    // provisional id, and the numbering changes that id, not the object.
    NetworkView& view = *hero->GetComponent<NetworkView>();
    EXPECT_TRUE(view.IsMine());
    Frame();  // the local server numbers it
    EXPECT_FALSE(view.IsProvisional());
    EXPECT_GE(view.ViewId(), FirstInstantiatedViewId);
    EXPECT_TRUE(view.IsMine());
    // Room objects start with owner 0, as the car's 0->1 transfer further down shows, yet they
    // count as the master client's own.
    EXPECT_TRUE(prop->GetComponent<NetworkView>()->IsMine());
    EXPECT_EQ(view.InstantiationData(), ValueArray{std::int32_t{4}});

    ProbeLog& log = world->ClassState<ProbeLog>();
    ASSERT_TRUE(view.RPC("PingRPC", RpcTargets::All, true));
    ASSERT_TRUE(view.RPC("PingRPC", RpcTargets::Others, false));  // nobody else: goes nowhere
    ASSERT_TRUE(view.RPC("PingRPC", RpcTargets::MasterClient, false));
    ASSERT_TRUE(view.RPC("PingRPC", *Net().LocalPlayer(), true));
    EXPECT_EQ(log.Count("PingRPC"), 0u);  // dispatched on the main loop, not inside the call
    Frame();
    // All, MasterClient and the direct send each reach actor 1 once and Others adds nothing, so
    // four sends leave 3 entries. They keep send order: calls[0] is the true sent to All, calls[1]
    // the false sent to MasterClient.
    ASSERT_EQ(log.Count("PingRPC"), 3u);
    EXPECT_EQ(log.calls[0].args, "true");
    EXPECT_EQ(log.calls[1].args, "false");
    EXPECT_EQ(log.calls[0].sender, 1);
    EXPECT_TRUE(log.calls[0].senderKnown);

    TextTable room;
    room.Set("round", std::int32_t{2});
    ASSERT_TRUE(Net().SetCustomProperties(room));
    ASSERT_TRUE(Net().SetScore(100));
    Frame();
    EXPECT_TRUE(recorder->Has("RoomProps:round"));
    EXPECT_EQ(Net().ScoreOf(1), 100);

    // Ownership goes through the server's rules offline too, and raises the same callback.
    engine::Object* car = Net().InstantiateRoomObject("Vehicle", {}, engine::math::Identity);
    ASSERT_NE(car, nullptr);
    Frame();
    ASSERT_TRUE(Net().RequestOwnership(*car->GetComponent<NetworkView>()));
    // Still absent here, because the request is only answered during the next frame.
    EXPECT_FALSE(recorder->Has("Ownership:Vehicle:0->1"));
    Frame();
    EXPECT_TRUE(recorder->Has("Ownership:Vehicle:0->1"));
    EXPECT_EQ(car->GetComponent<NetworkView>()->OwnerActorNr(), 1);
    ASSERT_TRUE(Net().Destroy(*car));

    // The id is read before Destroy, since the view must not be touched once the frame has removed
    // it.
    const std::uint32_t propId = prop->GetComponent<NetworkView>()->ViewId();
    ASSERT_TRUE(Net().Destroy(*prop));
    Frame();
    EXPECT_EQ(Net().FindView(propId), nullptr);
    // Of hero, prop and car only the hero is left; this one frame settled both Destroy calls.
    EXPECT_EQ(Net().Views().size(), 1u);

    ASSERT_TRUE(Net().LeaveRoom());
    Frame();
    EXPECT_TRUE(recorder->Has("LeftRoom"));
    EXPECT_FALSE(Net().InRoom());
    EXPECT_TRUE(Net().IsConnected());
    EXPECT_TRUE(Net().Views().empty());  // the room's objects went with it
    EXPECT_EQ(world->Find("Character"), nullptr);

    Net().SetOfflineMode(false);
    EXPECT_FALSE(Net().IsConnected());
    EXPECT_EQ(transportsMade, 0);
}

TEST_F(Offline, LevelLoadPausesTheQueueUntilTheSceneLoadedHandlerResumesIt) {
    NetworkClient& net = Net();
    // Subscribed before the load because LoadLevel stops the queue, and nothing else in this test
    // starts it again.
    world->Scenes().SceneLoaded().Subscribe(
        [&net](int, const std::string&) { net.SetMessageQueueRunning(true); });
    net.SetOfflineMode(true);
    ASSERT_TRUE(net.CreateRoom("Single"));
    Frame();
    ASSERT_TRUE(net.LoadLevel(1));
    EXPECT_FALSE(net.IsMessageQueueRunning());
    // Asked while level 1 is still pending: the refusal must leave that load alone, so scene 1
    // becomes active after the frame.
    EXPECT_FALSE(net.LoadLevel(7));  // no such scene
    Frame();
    EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 1);
    EXPECT_TRUE(net.IsMessageQueueRunning());
    // Nothing was instantiated in this test, so view 1 comes from the loaded scene.
    NetworkView* engineView = net.FindView(1);
    ASSERT_NE(engineView, nullptr);
    EXPECT_TRUE(engineView->IsSceneView());
    EXPECT_TRUE(engineView->IsMine());
    ASSERT_TRUE(engineView->RPC("PingRPC", RpcTargets::MasterClient, true));
    Frame();
    EXPECT_EQ(world->ClassState<ProbeLog>().Count("PingRPC"), 1u);
}

}  // namespace
}  // namespace net::testing
