// connector_test.cpp -- the connection singleton: instance take-over, connect/disconnect no-ops, and the
// joined-room check of the map id, in offline rooms where this client is always master.
#include <gtest/gtest.h>

#include "game/core/room_property.h"
#include "game/lobby/multiplayer_connector.h"
#include "lobby_test_world.h"

namespace game::test {
namespace {

// Each test builds its own headless client world, takes the connector from it through Instance
// and, apart from the no-op checks, drives it with offline rooms or scene loads. Joins and loads
// take effect over the following frames, so a test steps the world before it looks at scene, room
// or log. Scene 0 is the menu and higher indices are maps, which makes the active scene index the
// sign of where the connector sent the client. Log capture starts before the action whose lines
// are checked.
TEST(MultiplayerConnector, InstanceTakesOverAnExistingObjectAndSurvivesSceneLoads) {
    auto world = MakeLobbyWorld("connector");
    engine::Object& existing = world->CreateObject("MultiplayerConnector");
    auto& placed = existing.AddComponent<MultiplayerConnector>();
    // Addresses are compared, so a second connector made beside the placed one fails here even if
    // it behaves the same. The repeated call shows that the answer is stable.
    EXPECT_EQ(&MultiplayerConnector::Instance(*world), &placed);
    EXPECT_EQ(&MultiplayerConnector::Instance(*world), &placed);
    net::GetNetwork(*world).SetOfflineMode(true);  // a map scene is only used while connected
    world->Scenes().LoadScene(1);
    // The placed object belonged to the menu scene. After these frames scene 1 has replaced it,
    // and the same address must still come back.
    world->StepFrames(2, Frame);
    EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 1);
    EXPECT_EQ(&MultiplayerConnector::Instance(*world), &placed);
    EXPECT_EQ(MultiplayerConnector::Lobby(*world).name, "KestruneLobby");
}

TEST(MultiplayerConnector, ConnectWhileConnectedAndDisconnectWhileNotDoNothing) {
    auto world = MakeLobbyWorld("noop");
    auto capture = world->GetLog().Capture();
    net::NetworkClient& network = net::GetNetwork(*world);
    MultiplayerConnector& connector = MultiplayerConnector::Instance(*world);
    connector.Disconnect();
    EXPECT_EQ(network.State(), net::ClientState::Disconnected);
    network.SetOfflineMode(true);  // counts as connected
    // Connecting for real would log ConnectUsingSettings and could end offline mode, so both are
    // checked to show that the call returned early.
    connector.Connect();
    EXPECT_FALSE(capture->Contains("ConnectUsingSettings"));
    EXPECT_TRUE(network.OfflineMode());
}

TEST(MultiplayerConnector, CreatorOfARoomWithoutAValidMapReturnsToTheMenu) {
    struct Case {
        const char* name;
        // Empty means the property is not set at all, which is a different case from one that
        // holds a value of the wrong type.
        std::optional<net::Value> mi;
        // Null means that no error text is checked for the case, not that the log must be free of
        // errors.
        const char* error;
    } const cases[] = {
        {"zero", net::Value(std::int32_t{0}), nullptr},
        {"negative", net::Value(std::int32_t{-4}), nullptr},
        {"missing", std::nullopt, "Couldn't find map index in room properties."},
        {"text", net::Value("2"), "Couldn't find map index in room properties."},
        {"no scene", net::Value(std::int32_t{42}), "has no scene"},
    };
    // Zero and negative are readable numbers but not map scenes, since maps start at 1. The text
    // "2" is not converted to a number and so fails with the same error as a missing property. 42
    // is read correctly, then fails because no scene has that index.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = MakeLobbyWorld(std::string("mi-") + c.name);
        auto capture = world->GetLog().Capture();
        net::NetworkClient& network = net::GetNetwork(*world);
        // Called for its side effect: the connector has to exist before the join in order to react
        // to it.
        MultiplayerConnector::Instance(*world);
        network.SetOfflineMode(true);
        world->Step(Frame);
        net::RoomOptions options;
        options.maxPlayers = 1;
        options.properties.Set("PVP", false);  // keeps the table non-empty when "MI" is missing
        if (c.mi) {
            options.properties.Set(RoomProperty::MapIndex, *c.mi);
        }
        // Fatal on failure, because a client that never joined would also be outside a room and in
        // scene 0, and those checks below would pass for the wrong reason.
        ASSERT_TRUE(network.JoinOrCreateRoom("", options, MultiplayerConnector::Lobby(*world)));
        world->StepFrames(5, Frame);
        EXPECT_FALSE(network.InRoom());
        EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 0);
        // Proves that the room was entered and then left. The missing "Loading map" line below
        // shows that the client left before starting a load, rather than loading a map and coming
        // back.
        EXPECT_TRUE(capture->Contains("OnLeftRoom"));
        EXPECT_FALSE(capture->Contains("Loading map"));
        if (c.error != nullptr) {
            EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, c.error));
        }
    }
}

TEST(MultiplayerConnector, RoomWithoutPropertiesIsLeftWithItsOwnError) {
    auto world = MakeLobbyWorld("noprops");
    auto capture = world->GetLog().Capture();
    net::NetworkClient& network = net::GetNetwork(*world);
    MultiplayerConnector::Instance(*world);
    network.SetOfflineMode(true);
    world->Step(Frame);
    // The empty options carry no properties, not even the "PVP" filler used above, so this reaches
    // the error for a room without a table instead of the one for a missing map index.
    ASSERT_TRUE(network.JoinOrCreateRoom("", {}, MultiplayerConnector::Lobby(*world)));
    world->StepFrames(5, Frame);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error,
                                  "Current room doesn't have custom properties. Can't find current map."));
    EXPECT_FALSE(network.InRoom());
}

TEST(MultiplayerConnector, ValidMapLoadsAndResumesMessages) {
    auto world = MakeLobbyWorld("valid");
    auto capture = world->GetLog().Capture();
    net::NetworkClient& network = net::GetNetwork(*world);
    MultiplayerConnector& connector = MultiplayerConnector::Instance(*world);
    // Asked before any join, the map is reported as -1 along with an error, so callers must not
    // use the result as a scene index unchecked.
    EXPECT_EQ(connector.GetCurrentMap(), -1);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error,
                                  "Can't get current map if player hasn't joined a room yet."));
    network.SetOfflineMode(true);
    // A slowed clock is set up beforehand so that the later check for 1.0 proves the map load
    // resets the time scale.
    world->GetTime().SetTimeScale(0.25f);
    world->Step(Frame);
    net::RoomOptions options;
    options.properties.Set(RoomProperty::MapIndex, std::int32_t{3});
    ASSERT_TRUE(network.JoinOrCreateRoom("", options, MultiplayerConnector::Lobby(*world)));
    world->StepFrames(4, Frame);
    EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 3);
    EXPECT_EQ(connector.GetCurrentMap(), 3);
    // A queue left paused after the load would hold back network messages for the rest of the
    // match.
    EXPECT_TRUE(network.IsMessageQueueRunning());
    EXPECT_FLOAT_EQ(world->GetTime().TimeScale(), 1.0f);
    EXPECT_TRUE(capture->Contains("OnLevelWasLoaded: CityBlock"));

    // Leaving from inside a map must also bring the client back to the menu scene.
    network.LeaveRoom();
    world->StepFrames(3, Frame);
    EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 0);
}

}  // namespace
}  // namespace game::test
