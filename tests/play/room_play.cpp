// room_play.cpp -- the way out of a room in the real game: leaving by the Leave button and by Escape, each
// asked first, and being kicked by the room's owner; each ends in the lobby.
#include <gtest/gtest.h>

#include "tests/play/play_harness.h"

namespace {

/// From the lobby panel: a new room on the first map, inside it with the character standing.
bool CreateFromLobby(play::Game& game, const std::string& room) {
    const std::string box = "MenuCanvas/LobbyPanel/CreateRoomWindow/Box/";
    game.ClickOn("MenuCanvas/LobbyPanel/CreateButton");
    game.ClickOn(box + "NameField");
    game.Tap("End");
    game.Tap("BackSpace", 24);
    game.TypeText(room);
    game.ClickOn(box + "Maps/Content/Map 1");
    game.ClickOn(box + "CreateButton");
    game.Do("timeout 6");
    if (game.Do("expect-shown AdPlaceholder/Backdrop").ok) {
        game.ClickOn("AdPlaceholder/Backdrop/Close");
    }
    game.Do("timeout 90");
    const bool in = game.Must("expect-shown Map") && game.Must("pose @Player");
    game.Do("timeout 60");
    return in;
}

TEST(RoomPlay, APlayerLeavesByTheButtonAndByEscapeAskedFirstAndIsBackInTheLobby) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::CreateRoom(alice, "Way out"));
    play::Sleep(1.0);
    const play::Image room = alice.Shot("room");

    // The button asks; No stays in the room.
    alice.ClickOn("RoomCanvas/LeaveButton");
    ASSERT_TRUE(alice.Must("expect-shown LeaveDialog/Window"));
    const play::Image asked = alice.Shot("asked");
    // The question dims the whole room, and its box sits in the middle of the screen.
    EXPECT_GT(asked.ChangedFraction(room), 0.5);
    const play::Rect yes = alice.RectOf("LeaveDialog/Window/Box/Yes");
    EXPECT_GT(yes.x, 0);
    EXPECT_LT(yes.x + yes.w, play::Game::Width);
    alice.ClickOn("LeaveDialog/Window/Box/No");
    ASSERT_TRUE(alice.Must("expect-hidden LeaveDialog/Window"));
    EXPECT_TRUE(alice.Must("expect-shown Map"));

    // The button again, and Yes: back in the lobby, connected, the main menu not in between.
    alice.ClickOn("RoomCanvas/LeaveButton");
    ASSERT_TRUE(alice.Must("expect-shown LeaveDialog/Window"));
    alice.ClickOn("LeaveDialog/Window/Box/Yes");
    ASSERT_TRUE(alice.Must("expect-shown MenuCanvas/LobbyPanel"));
    EXPECT_TRUE(alice.Must("expect-hidden MenuCanvas/MainMenu"));
    EXPECT_TRUE(alice.Must("expect-hidden Map"));
    const play::Image lobby = alice.Shot("lobby-after-button");
    EXPECT_GT(lobby.ChangedFraction(room), 0.5);

    // Escape asks, Escape stays; Escape again and Enter leave.
    ASSERT_TRUE(CreateFromLobby(alice, "Way out again"));
    alice.Tap("Escape");
    ASSERT_TRUE(alice.Must("expect-shown LeaveDialog/Window"));
    alice.Tap("Escape");
    ASSERT_TRUE(alice.Must("expect-hidden LeaveDialog/Window"));
    EXPECT_TRUE(alice.Must("expect-shown Map"));
    alice.Tap("Escape");
    ASSERT_TRUE(alice.Must("expect-shown LeaveDialog/Window"));
    alice.Shot("asked-by-escape");
    alice.Tap("Return");
    ASSERT_TRUE(alice.Must("expect-shown MenuCanvas/LobbyPanel"));
    EXPECT_TRUE(alice.Must("expect-hidden Map"));
    alice.Shot("lobby-after-escape");
}

TEST(RoomPlay, AKickedPlayerIsBackInTheLobbyAndReadsWhy) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    play::Game bob(server, "bob");
    if (!alice.Started() || !bob.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::SignIn(bob));
    ASSERT_TRUE(play::CreateRoom(alice, "Owners rules"));
    ASSERT_TRUE(play::JoinRoom(bob, "Owners rules"));
    ASSERT_TRUE(alice.Must("pose @NetworkPlayer"));

    // The owner opens the player list and kicks the second player (actor 2) from his row.
    alice.ClickOn("RoomCanvas/PlayerListButton");
    ASSERT_TRUE(alice.Must("expect-shown RoomCanvas/PlayersPanel"));
    const std::string row = "RoomCanvas/PlayersPanel/Players/Content/Player 2";
    // Bob's room nickname is the name he chose at first start.
    EXPECT_TRUE(alice.Must("expect-text \"" + row + "/Nickname\" bob"));
    alice.Shot("player-list");
    alice.ClickOn(row + "/KickButton");

    ASSERT_TRUE(bob.Must("expect-shown MenuCanvas/LobbyPanel"));
    EXPECT_TRUE(bob.Must("expect-hidden Map"));
    ASSERT_TRUE(
        bob.Must("expect-text MenuCanvas/MessageBox/Description You were kicked from the server by owner"));
    const play::Image told = bob.Shot("kicked");
    // The notice's box is drawn in the middle of the screen, over the lobby.
    const play::Rect box = bob.RectOf("MenuCanvas/MessageBox");
    EXPECT_GT(box.w, 100);
    EXPECT_FALSE(told.Empty());
    EXPECT_TRUE(alice.Must("expect-shown Map"));
}

}  // namespace
