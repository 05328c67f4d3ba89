// network_helper_test.cpp -- the helper base's lookups over the network client, offline where this client
// owns everything.
#include <gtest/gtest.h>

#include "game/core/network_helper.h"
#include "net/client/network_client.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

TEST(NetworkHelper, LookupsFollowTheRoom) {
    engine::World world(engine::test::TestSettings("helper"));
    net::NetworkClient& network = net::GetNetwork(world);
    network.SetNickname("Tester");
    engine::Object& object = world.CreateObject("Controller");
    auto& helper = object.AddComponent<NetworkHelper>();

    EXPECT_FALSE(helper.isConnected());
    EXPECT_EQ(helper.LocalName(), "None");
    EXPECT_FALSE(helper.IsMaster());
    EXPECT_TRUE(helper.AllPlayerList().empty());
    EXPECT_EQ(helper.FindPlayerView(0), nullptr);
    EXPECT_EQ(helper.FindPlayerRoot(77), nullptr);
    EXPECT_FALSE(helper.isMine()) << "no network view";
    EXPECT_EQ(helper.LobbyManager(), nullptr);

    network.SetOfflineMode(true);
    EXPECT_TRUE(helper.isConnected());
    ASSERT_TRUE(network.JoinOrCreateRoom("", {}));
    world.StepFrames(2);
    ASSERT_TRUE(network.InRoom());
    EXPECT_EQ(helper.LocalName(), "Tester");
    EXPECT_TRUE(helper.IsMaster());
    ASSERT_EQ(helper.AllPlayerList().size(), 1u);

    // The character of a player carries his nickname.
    engine::Object& character = world.CreateObject("Tester");
    EXPECT_EQ(helper.FindNetworkPlayer(helper.AllPlayerList().front()), &character);

    // The tagged controller is found once and cached, even when a newer one appears.
    engine::Object& first = world.CreateObject("First");
    first.SetTag("GameController");
    EXPECT_EQ(helper.LobbyManager(), &first);
    engine::Object& second = world.CreateObject("Second");
    second.SetTag("GameController");
    EXPECT_EQ(helper.GameManager(), &first);
    world.Destroy(first);
    world.Step(1.0f / 60.0f);
    EXPECT_EQ(helper.LobbyManager(), &second) << "a destroyed cache is looked up again";
    EXPECT_EQ(&helper.Root(), &object.GetTransform());
    EXPECT_EQ(helper.Parent(), nullptr);
}

}  // namespace
}  // namespace game
