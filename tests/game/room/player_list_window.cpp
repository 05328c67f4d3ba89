// player_list_window.cpp -- the player list with the host label, and the master's window on a player with
// his skin on the turntable, drawn in a real window: a master in a window and two headless players on the
// test room server. KESTRUNE_SHOT_DIR keeps the screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/platform/application.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/room/player_window.h"
#include "game/room/players_list.h"
#include "game/startup/client.h"
#include "game/startup/protected_store.h"
#include "tests/support/client_world.h"
#include "tests/support/game_world.h"
#include "tests/support/step_until.h"
#include "tests/support/test_server.h"
#include "tests/support/ui_press.h"
#include "tests/support/window_world.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using net::testing::TestServer;

// Puts one world through the steps needed before it can enter a room: game setup first, then the
// connector, then the network client's settings, with the connect call last so that nickname,
// scene syncing and server are already in place. The same name serves as the nickname and as the
// name handed to UseServer. A failed ASSERT returns only from this helper, so the calling test
// records the failure and carries on.
void Prepare(engine::World& world, const std::string& name, TestServer& server) {
    kestrune::SetupGame(world, kestrune::testing::TestGameOptions());
    MultiplayerConnector::Instance(world);
    net::NetworkClient& net = net::GetNetwork(world);
    net.SetAutomaticallySyncScene(true);
    net.SetNickname(name);
    net::testing::UseServer(net, server, name);
    ASSERT_TRUE(net.ConnectUsingSettings());
}

// The master plays in a real window while Bram and Cleo run as plain worlds, and one step function
// moves the server and all three on together. Every wait goes through that function, because the
// clients make progress only when it is called. Bram is actor 2 throughout, which rests on the
// order of joining below.
TEST(PlayerListWindow, ListWithTheHostAndTheWindowOnAPlayer) {
    TestServer server;
    server.Start(net::testing::TransportKind::Memory);
    engine::test::WindowWorld window("players");
    engine::World& a = *window.world;
    std::string error;
    // Checked before the other clients are built, so a machine that can't open a window reports a
    // skip with the reason, not a failure.
    if (!window.app->Open(&error)) {
        GTEST_SKIP() << "No GL window here: " << error;
    }
    std::vector<std::unique_ptr<engine::World>> others;
    others.push_back(net::testing::MakeClientWorld("Bram"));
    others.push_back(net::testing::MakeClientWorld("Cleo"));
    // Written to Bram's own preferences before he connects. The wait further down looks for the
    // resulting "skin" property among his player properties as the master sees them.
    GetProtectedPrefs(*others[0]).SetInt("sel-skin", 2);  // the tall, pale one
    Client& account = EnsureClient(a);
    account.SetAuthData("6F1C2A9E0B7D4431", "ticket", std::nullopt);
    account.SetName("Ada");
    Prepare(a, "Ada", server);
    for (std::size_t i = 0; i < others.size(); ++i) {
        Prepare(*others[i], i == 0 ? "Bram" : "Cleo", server);
    }
    // One round for everybody. The server is serviced before the clients run and once more after
    // them, so what they send in this round can be handled without waiting for the next. Its clock
    // is moved by hand, 16 ms a round, close to the 1/60 s the headless worlds step.
    const auto step = [&] {
        server.Advance(16);
        server.Service();
        EXPECT_TRUE(window.app->RunFrame());
        for (auto& w : others) {
            w->Step(1.0f / 60.0f);
        }
        server.Service();
    };
    const auto until = [&](auto pred) { return net::testing::StepUntil(step, pred, 3000); };
    net::NetworkClient& master = net::GetNetwork(a);
    ASSERT_TRUE(until([&] { return master.IsConnectedAndReady(); }));
    ASSERT_TRUE(master.CreateRoom("Sunday builders", net::testing::GameRoomOptions(10)));
    ASSERT_TRUE(until([&] { return FindGameEngine(a) != nullptr; }));
    // The clients join in vector order, Bram's request going out before Cleo's is made. As the
    // master created the room as actor 1, Bram is looked up as 2 from here on; swapping the order
    // would aim those lookups at Cleo.
    for (auto& w : others) {
        ASSERT_TRUE(until([&] { return net::GetNetwork(*w).IsConnectedAndReady(); }));
        ASSERT_TRUE(net::GetNetwork(*w).JoinRoom("Sunday builders"));
    }
    // The player count alone isn't enough: Bram can be in the list before his skin property has
    // arrived, so both are awaited.
    ASSERT_TRUE(until([&] {
        const net::RoomPlayer* bram = master.FindPlayer(2);
        return master.Players().size() == 3 && bram != nullptr &&
               bram->customProperties.Find("skin") != nullptr;
    }));
    for (int i = 0; i < 30; ++i) {
        step();
    }

    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    // Without the environment variable the screenshots go into the world's own profile directory,
    // so the test can save them either way.
    const fs::path dir = keep != nullptr ? fs::path(keep) : a.ProfileDirectory();
    fs::create_directories(dir);
    engine::test::ExpectEveryButtonTakesAPress(a, *a.FindByPath("RoomCanvas"));
    // On a desk (as the window reports) the touch controls hide; on a touch screen they take presses.
    engine::GetInput(a).NoteDevice(engine::InputDevice::Touch);
    // The change of device is only noted above; this round lets the controls react to it before
    // they are pressed.
    step();
    engine::test::ExpectEveryButtonTakesAPress(a, *a.FindByPath("Controls"));
    // The stick takes presses on itself, and the open right half of the screen turns the camera.
    {
        const auto* stick = a.FindByPath("Controls/Joystick")->GetComponent<engine::ui::RectTransform>();
        const engine::ui::HitResult onStick = engine::ui::GetUi(a).Raycast(stick->ScreenRect().Center());
        EXPECT_TRUE(onStick.object != nullptr && onStick.object->Name() == "Joystick");
        const auto* look = a.FindByPath("Controls/Look")->GetComponent<engine::ui::RectTransform>();
        const engine::ui::Rect half = look->ScreenRect();
        // A point 0.4 of the width and 0.45 of the height into the Look area. If that area were
        // 960 by 1080, the point would lie 384 and 486 from its corner.
        const engine::ui::HitResult open =
            engine::ui::GetUi(a).Raycast({half.x + half.width * 0.4f, half.y + half.height * 0.45f});
        EXPECT_TRUE(open.object != nullptr && open.object->Name() == "Look")
            << (open.object != nullptr ? open.object->Name() : std::string("nothing"));
    }
    ASSERT_TRUE(engine::ui::ClickPath(a, "RoomCanvas/PlayerListButton"));
    step();
    engine::test::ExpectEveryButtonTakesAPress(a, *a.FindByPath("RoomCanvas/PlayersPanel"));
    PlayersList& list = *a.FindObjectOfType<PlayersList>(true);
    // Three clients are in the room, and 10 is the limit passed to GameRoomOptions when it was
    // created.
    EXPECT_EQ(list.playersCount->GetText(), "3/10");
    ASSERT_TRUE(window.app->SaveScreenshot((dir / "mod-player-list.png").string()));

    // Bram's rules button opens the window; his chat is switched off; the turntable follows Touch X.
    PlayerListEntry* bramRow = nullptr;
    // Rows are matched by actor number, not by their place in the list. Destroyed rows are passed
    // over, since one may still hang under the parent after it has been replaced and a click on it
    // would prove nothing.
    for (engine::Transform* t : list.playersListParent->GetTransform().Children()) {
        auto* row = t->GetObject().GetComponent<PlayerListEntry>();
        if (row != nullptr && !t->GetObject().IsDestroyed() && row->player == 2) {
            bramRow = row;
        }
    }
    ASSERT_NE(bramRow, nullptr);
    ASSERT_TRUE(bramRow->rulesButton->GetComponent<engine::ui::Button>()->Click());
    step();
    PlayerWindow& playerWindow = *a.FindObjectOfType<PlayerWindow>(true);
    ASSERT_TRUE(playerWindow.GetObject().ActiveSelf());
    ASSERT_EQ(playerWindow.player, 2);
    ASSERT_NE(playerWindow.skin.Get(), nullptr);
    ASSERT_TRUE(playerWindow.chatToggle->Click());
    const float before = playerWindow.skin->GetTransform().LocalEulerAngles().y;
    for (int i = 0; i < 20; ++i) {
        // The override is set before each of the 20 rounds and cleared after the loop, so the
        // later steps don't go on turning the skin.
        engine::GetInput(a).SetAxisOverride("Touch X", -1.5f);
        step();
    }
    engine::GetInput(a).ClearAxisOverride("Touch X");
    const float after = playerWindow.skin->GetTransform().LocalEulerAngles().y;
    // DeltaAngle measures across the wrap at 360: from 350 to 20 degrees is a turn of 30, not 330.
    // The absolute value leaves the direction of the turn open.
    EXPECT_GT(std::abs(engine::math::DeltaAngle(before, after)), 20.0f);
    ASSERT_TRUE(window.app->SaveScreenshot((dir / "mod-player-window.png").string()));
    engine::test::ExpectEveryButtonTakesAPress(a, playerWindow.GetObject());

    // Closed: the skin goes with it.
    ASSERT_TRUE(engine::ui::ClickPath(a, "RoomCanvas/PlayerWindow/Box/CloseButton"));
    step();
    // The window object is still read here after closing, so closing must remove the skin but keep
    // the window itself.
    EXPECT_EQ(playerWindow.skin.Get(), nullptr);
    for (auto& w : others) {
        net::GetNetwork(*w).Disconnect();
    }
    master.Disconnect();
    // The disconnects get ten more rounds to run through while the server and all the worlds still
    // exist.
    for (int i = 0; i < 10; ++i) {
        step();
    }
}

}  // namespace
}  // namespace game
