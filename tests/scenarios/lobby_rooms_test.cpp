// lobby_rooms_test.cpp -- the room server on loopback and two or three client worlds: password rooms judged
// by the server, joining into the master's map, leaving back to the lobby, refused creations.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "game/core/md5.h"
#include "game/core/message.h"
#include "game/core/room_property.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"
#include "game/lobby/multiplayer_connector.h"
#include "net/protocol/auth_token.h"
#include "net/server/room_server_host.h"
#include "tests/game/lobby/lobby_test_world.h"
#include "tests/support/step_until.h"

namespace game::test {
namespace {

// Starts a real room server on loopback and steps several client worlds against it, following
// lobby rooms from creation through listing, joining, leaving and refusal, and finally a switch to
// offline play and back. A test adds its clients through the fixture, opens their lobby panels,
// and then acts mainly through the UI paths a player would use. Waiting goes through StepUntil,
// which steps all client worlds in turn and sleeps briefly, so that the server gets real time to
// answer. The clients share one server and must be destroyed before it stops. Results are read
// from three places: network state, widgets and captured log lines.
constexpr const char* TokenKey = "lobby-scenario-key";
constexpr const char* LobbyPanel = "MenuCanvas/LobbyPanel";
constexpr const char* CreateWindow = "MenuCanvas/LobbyPanel/CreateRoomWindow";
constexpr const char* PasswordWindow = "MenuCanvas/LobbyPanel/PasswordWindow";

// Whole seconds since the epoch. The server's token check and the expiry signed into each client's
// token both use this function, so the two sides agree on the time.
std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Counts matching lines, not matches: a line that holds the text twice counts once. The tests use
// it to tell a reused connection (one connect line) from a new one (two).
std::size_t CountLines(const engine::LogCapture& capture, std::string_view text) {
    const auto lines = capture.Lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const engine::LogLine& l) {
        return l.text.find(text) != std::string::npos;
    }));
}

// Owns one player's world together with its log capture. The accessors look things up in the world
// on each call and keep no pointers, because a scene change replaces the lobby panel's objects.
// Lobby() can be null on a map scene, where the menu is not loaded.
struct Client {
    std::unique_ptr<engine::World> world;
    std::shared_ptr<engine::LogCapture> log;

    net::NetworkClient& Network() const { return net::GetNetwork(*world); }
    LobbyManager* Lobby() const { return FindComponent<LobbyManager>(*world, LobbyPanel); }
    int Scene() const { return world->Scenes().ActiveSceneIndex(); }
    bool Click(std::string_view path) const { return engine::ui::ClickPath(*world, path); }
    bool Type(std::string_view path, std::string_view text) const {
        return engine::ui::TypePath(*world, path, text);
    }
    // Looks the room up by exact name in what the lobby manager knows, whatever tab is showing.
    // Null means either no lobby panel or no such room, so it can be polled from any scene. The
    // pointer leads into cachedRoomList and must not be kept across a frame, which may change that
    // list.
    const RoomDescription* Cached(const std::string& room) const {
        const LobbyManager* lobby = Lobby();
        if (lobby == nullptr) {
            return nullptr;
        }
        for (const auto& r : lobby->cachedRoomList) {
            if (r.name == room) {
                return &r;
            }
        }
        return nullptr;
    }
    // Collects what the list displays, in child order, skipping children that are not room
    // entries. Unlike Cached it depends on the selected tab, and it needs the lobby panel to
    // exist, so call it while the client is in the menu.
    std::vector<LobbyRoomEntry*> Rows() const {
        std::vector<LobbyRoomEntry*> rows;
        for (engine::Transform* t : Lobby()->serverListRect->GetTransform().Children()) {
            if (auto* row = t->GetObject().GetComponent<LobbyRoomEntry>()) {
                rows.push_back(row);
            }
        }
        return rows;
    }
};

class LobbyRooms : public ::testing::Test {
protected:
    void SetUp() override {
        spdlog::set_level(spdlog::level::warn);
        net::server::ServerSettings settings;
        settings.auth.mode = net::server::AuthMode::Token;
        settings.auth.tokenKey = TokenKey;
        settings.auth.unixClock = UnixNow;
        // A short interval between room list updates keeps the waits for list changes well inside
        // the frame limit.
        settings.limits.roomListIntervalMs = 20;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        // NewClient asks the host for the real number.
        const std::string error = m_host.Start("127.0.0.1", 0, settings);
        ASSERT_TRUE(error.empty()) << error;
    }
    // The worlds go first, while the server they are connected to is still running.
    void TearDown() override {
        m_clients.clear();
        m_host.Stop();
    }

    // Builds a menu world aimed at this fixture's server and gives it credentials before any lobby
    // panel opens, since opening the panel starts the connection. The returned reference stays
    // valid when more clients are added: the vector holds pointers, so growing it does not move a
    // Client.
    Client& NewClient(const std::string& name) {
        const std::uint16_t port = m_host.Port();
        Client c;
        c.world = MakeLobbyWorld(name, [port](net::NetworkSettings& s) {
            s.host = "127.0.0.1";
            s.port = port;
        });
        net::AuthenticationValues auth;
        auth.AddParameter("username", name);
        // The token runs out an hour after now, far beyond the length of a test, and is signed
        // with the same key the server was started with.
        auth.AddParameter("token", net::SignToken({name, UnixNow() + 3600}, TokenKey));
        c.Network().SetAuthValues(auth);
        // Capturing starts before the panel is opened, so the first connect line is included in
        // later counts.
        c.log = c.world->GetLog().Capture();
        m_clients.push_back(std::make_unique<Client>(std::move(c)));
        return *m_clients.back();
    }

    /// One frame on every client; real time passes for the server thread and the loopback.
    void Step() {
        // Clients a test is not looking at are stepped too; a master that stood still would not
        // handle the messages a joiner depends on.
        for (auto& c : m_clients) {
            c->world->Step(Frame);
        }
        // Without this sleep the frames could run out before the server thread has answered. At
        // the default limit of 3000 frames the sleeps alone give it at least 1.5 seconds.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Returns whether the predicate came true within maxFrames. Predicates are evaluated between
    // frames, so they may look up widgets and scenes afresh each time.
    template <class Pred>
    bool StepUntil(Pred pred, int maxFrames = 3000) {
        return net::testing::StepUntil([this] { Step(); }, pred, maxFrames);
    }
    // For cases with no condition to wait on, such as checking that nothing more happens. Sixty
    // frames also mean at least 30 ms of real time through the sleeps in Step.
    void StepFrames(int n) {
        for (int i = 0; i < n; ++i) {
            Step();
        }
    }

    /// Opens the lobby panel and waits until the lobby is joined and its buttons work.
    void EnterLobby(Client& c) {
        ShowPanel(*c.world, LobbyPanel);
        // Both conditions matter: the network being in the lobby does not by itself mean that the
        // panel has enabled its button, and the next action is often a click on it. A failed
        // ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(StepUntil([&] {
            return c.Network().InLobby() && c.Lobby()->roomCreateButton->Interactable();
        })) << net::ToString(c.Network().State());
    }

    /// A new client whose lobby panel is open and joined.
    Client& InLobby(const std::string& name) {
        Client& c = NewClient(name);
        EnterLobby(c);
        return c;
    }

    /// Fills and confirms the creation window the way a player does.
    void CreateThroughWindow(Client& c, const std::string& name, const std::string& password, int map,
                             bool pvp) {
        // The map number counts from one and is also the scene index the tests expect afterwards.
        // An empty password makes an open room.
        ASSERT_TRUE(c.Click(std::string(LobbyPanel) + "/CreateButton"));
        Step();  // the map grid builds on its first frame
        const std::string box = std::string(CreateWindow) + "/Box";
        ASSERT_TRUE(c.Type(box + "/NameField", name));
        ASSERT_TRUE(c.Type(box + "/PasswordField", password));
        // Sets the toggle to a given state instead of clicking it, so the result does not depend
        // on its initial value.
        ASSERT_TRUE(engine::ui::SetTogglePath(*c.world, box + "/PvpToggle", pvp));
        auto* grid = FindComponent<LobbyMapSelection>(*c.world, box + "/Maps");
        ASSERT_NE(grid, nullptr);
        // Map 3 needs at least three buttons and presses index 2.
        ASSERT_GE(grid->mapButtons.size(), static_cast<std::size_t>(map));
        ASSERT_TRUE(grid->mapButtons[static_cast<std::size_t>(map - 1)]->Click());
        ASSERT_TRUE(c.Click(box + "/CreateButton"));
        // Checked without a frame in between: the overlay has to appear within the click itself.
        EXPECT_TRUE(Shown(*c.world, std::string(LobbyPanel) + "/LoadingUI"));
    }

    // Declared before the clients so that it is also destroyed after them, the same order TearDown
    // keeps.
    net::server::RoomServerHost m_host;
    std::vector<std::unique_ptr<Client>> m_clients;
};

// Both players are in the lobby before the room exists, so B has to learn of it through a list
// update. B then tries a wrong password, the right one, and a return to the lobby, all on one
// connection.
TEST_F(LobbyRooms, PasswordRoomIsJudgedByTheServerAndLeavingKeepsTheConnection) {
    Client& a = NewClient("alice");
    Client& b = NewClient("bob");
    EnterLobby(a);
    EnterLobby(b);

    CreateThroughWindow(a, "Duel", "open sesame", 2, true);
    ASSERT_TRUE(StepUntil([&] { return a.Scene() == 2; })) << "A never reached map 2";
    EXPECT_TRUE(a.Network().IsMasterClient());
    EXPECT_TRUE(a.log->Contains("OnJoinedRoom. Loading map: Duel"));

    // B's list shows the room as it opens, without a refresh; it is on the password tab.
    ASSERT_TRUE(StepUntil([&] { return b.Cached("Duel") != nullptr; }));
    EXPECT_EQ(b.Rows().size(), 1u);
    // A reference into B's cached list; no frame may run while it is in use.
    const RoomDescription& listed = *b.Cached("Duel");
    EXPECT_TRUE(listed.hasPassword);
    // The Password key is still listed and holds a string, but its value must differ from the
    // digest of the real password.
    const net::Value* pw = listed.listedProperties.Find(RoomProperty::Password);
    ASSERT_NE(pw, nullptr);
    EXPECT_NE(*pw->As<std::string>(), Md5Hex("open sesame")) << "the list must not carry the digest";
    // The index is left out of the listing, yet the row checked below still shows the map by name.
    EXPECT_EQ(listed.listedProperties.Find(RoomProperty::MapIndex), nullptr);

    ASSERT_TRUE(b.Click(std::string(LobbyPanel) + "/RefreshButton"));
    ASSERT_TRUE(b.Click(std::string(LobbyPanel) + "/PrivTab"));
    // Fetched again after the refresh and the tab change, since either may rebuild the rows.
    auto rows = b.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->serverName->GetText(), "Duel");
    EXPECT_EQ(rows[0]->mapName->GetText(), "Lake Hills");
    // One player of eight. The creation helper sets no slot count, so the eight is the creation
    // window's default.
    EXPECT_EQ(rows[0]->slotInfo->GetText(), "1/8");
    EXPECT_TRUE(rows[0]->protect->ActiveSelf());
    EXPECT_TRUE(rows[0]->pvp->ActiveSelf());
    // A password lights the protect mark but not the priv mark, even though the room is listed
    // under PrivTab.
    EXPECT_FALSE(rows[0]->priv->ActiveSelf());
    EXPECT_EQ(b.Lobby()->privServersStats->GetText(), "1 server");
    ASSERT_TRUE(b.Click(std::string(LobbyPanel) + "/FreeTab"));
    EXPECT_TRUE(b.Rows().empty());
    ASSERT_TRUE(b.Click(std::string(LobbyPanel) + "/PrivTab"));

    // A wrong password reaches the server, which refuses it: red flash, the window stays, B stays in the
    // lobby.
    ASSERT_TRUE(b.Rows()[0]->GetObject().GetComponent<engine::ui::Button>()->Click());
    ASSERT_TRUE(Shown(*b.world, PasswordWindow));
    // Stays usable through the refusal because B does not leave the menu scene; it must not be
    // used once the join has loaded the map.
    auto* window = FindComponent<LobbyPasswordWindow>(*b.world, PasswordWindow);
    ASSERT_TRUE(b.Type(std::string(PasswordWindow) + "/Box/PasswordField", "open says me"));
    ASSERT_TRUE(b.Click(std::string(PasswordWindow) + "/Box/EnterButton"));
    EXPECT_TRUE(Shown(*b.world, std::string(LobbyPanel) + "/LoadingUI"));
    ASSERT_TRUE(StepUntil([&] { return window->inputAnimated; })) << "no refusal came back";
    EXPECT_TRUE(b.log->Contains(engine::LogLevel::Warning, net::ErrorMessage(net::ErrorCode::WrongPassword)));
    // The flash is recognised by its low green component in the field's normal colour.
    EXPECT_LT(window->passwordField->NormalColor().g, 0.5f);
    EXPECT_FALSE(Shown(*b.world, std::string(LobbyPanel) + "/LoadingUI"));
    EXPECT_TRUE(Shown(*b.world, PasswordWindow));
    EXPECT_FALSE(Shown(*b.world, "MenuCanvas/MessageBox")) << "a wrong password is not a connection failure";
    EXPECT_EQ(b.Scene(), 0);
    EXPECT_FALSE(b.Network().InRoom());
    StepUntil([&] { return !window->inputAnimated; });

    // The right one joins, and B, not master, follows A's map.
    ASSERT_TRUE(b.Type(std::string(PasswordWindow) + "/Box/PasswordField", "open sesame"));
    ASSERT_TRUE(b.Click(std::string(PasswordWindow) + "/Box/EnterButton"));
    ASSERT_TRUE(StepUntil([&] { return b.Scene() == 2; })) << "B never reached map 2";
    EXPECT_FALSE(b.Network().IsMasterClient());
    EXPECT_EQ(a.Scene(), 2);
    // The log tells the two roles apart: the creator logs that it loads the map, while a joiner
    // logs the level it is still in and is then taken to the master's scene.
    EXPECT_TRUE(b.log->Contains("OnJoinedRoom. LoadedLevel: Menu"));
    EXPECT_FALSE(b.log->Contains("OnJoinedRoom. Loading map"));
    // B reaching the map does not prove that A has heard of the join, so A's player list gets its
    // own wait.
    ASSERT_TRUE(StepUntil([&] { return a.Network().Players().size() == 2; }));

    // Leaving brings B back to the menu, still connected; the lobby is joined again without a new connect.
    ASSERT_TRUE(b.Network().LeaveRoom(true));
    ASSERT_TRUE(StepUntil([&] { return b.Scene() == 0; }));
    EXPECT_TRUE(b.log->Contains("OnLeftRoom"));
    EXPECT_TRUE(b.Network().IsConnected());
    EnterLobby(b);
    // The capture covers B's whole life, so a reconnect on the way back would make this two.
    EXPECT_EQ(CountLines(*b.log, "ConnectUsingSettings"), 1u);
    EXPECT_EQ(a.Scene(), 2) << "A stays in its room";
}

// The joiners come one after the other, so the second enters a room that already has a guest, and
// must still end up on map 3 without becoming master.
TEST_F(LobbyRooms, JoinerOfARunningRoomLoadsTheMastersMap) {
    Client& a = InLobby("carol");
    Client& b = InLobby("dave");
    Client& c = InLobby("erin");

    CreateThroughWindow(a, "City fun", "", 3, false);
    ASSERT_TRUE(StepUntil([&] { return a.Scene() == 3; }));
    for (Client* joiner : {&b, &c}) {
        ASSERT_TRUE(StepUntil([&] { return joiner->Cached("City fun") != nullptr; }));
        ASSERT_TRUE(joiner->Click(std::string(LobbyPanel) + "/RefreshButton"));
        ASSERT_EQ(joiner->Rows().size(), 1u);
        EXPECT_FALSE(joiner->Rows()[0]->isPrivate);
        // An open room joins straight from its row.
        ASSERT_TRUE(joiner->Rows()[0]->GetObject().GetComponent<engine::ui::Button>()->Click());
        EXPECT_FALSE(Shown(*joiner->world, PasswordWindow));
        ASSERT_TRUE(StepUntil([&] { return joiner->Scene() == 3; }));
        EXPECT_FALSE(joiner->Network().IsMasterClient());
    }
    ASSERT_TRUE(StepUntil([&] { return a.Network().Players().size() == 3; }));
    // Read from the last joiner's side: an open room has no Password key at all, not an empty one.
    const net::CurrentRoom* room = c.Network().Room();
    ASSERT_NE(room, nullptr);
    EXPECT_FALSE(room->hasPassword);
    EXPECT_EQ(room->customProperties.Find(RoomProperty::Password), nullptr);
}

TEST_F(LobbyRooms, AnOpenListFollowsARoomThatOpensFillsAndClosesAndItsStaleRowSaysSo) {
    Client& a = InLobby("ivan");
    Client& b = InLobby("judy");
    Client& c = InLobby("karl");
    int adverts = 0;
    // Replaces the advert hook with a counter, which must still be zero after the failed join.
    b.Lobby()->requestInterstitial = [&adverts] { ++adverts; };
    // Gives a text for any number of rows: "1/8" for a single row, "0 rows" for none. That makes
    // it fit for polling as well as for the failure message.
    const auto slots = [&b]() -> std::string {
        const auto rows = b.Rows();
        return rows.size() == 1 ? rows[0]->slotInfo->GetText() : std::to_string(rows.size()) + " rows";
    };

    // B only looks at his list: the room appears, fills and goes without a press of Refresh.
    CreateThroughWindow(a, "Live", "", 1, false);
    ASSERT_TRUE(StepUntil([&] { return slots() == "1/8"; })) << slots();
    EXPECT_EQ(b.Rows()[0]->serverName->GetText(), "Live");
    EXPECT_EQ(b.Lobby()->allPlayersStats->GetText(), "1 player");
    ASSERT_TRUE(StepUntil([&] { return c.Cached("Live") != nullptr; }));
    ASSERT_TRUE(c.Click(std::string(LobbyPanel) + "/RefreshButton"));
    ASSERT_EQ(c.Rows().size(), 1u);
    ASSERT_TRUE(c.Rows()[0]->GetObject().GetComponent<engine::ui::Button>()->Click());
    ASSERT_TRUE(StepUntil([&] { return c.Scene() == 1; }));
    EXPECT_TRUE(StepUntil([&] { return slots() == "2/8"; })) << slots();
    EXPECT_EQ(b.Lobby()->allPlayersStats->GetText(), "2 players");
    // C's departure must lower the count on B's row without removing it, because A still holds the
    // room open.
    ASSERT_TRUE(c.Network().LeaveRoom(false));
    EXPECT_TRUE(StepUntil([&] { return slots() == "1/8"; })) << slots();

    // B picks the room; it closes while his join waits behind the overlay. He is told the room is gone,
    // without an advert, and his list has lost the row.
    ASSERT_TRUE(b.Rows()[0]->GetObject().GetComponent<engine::ui::Button>()->Click());
    EXPECT_TRUE(Shown(*b.world, std::string(LobbyPanel) + "/LoadingUI"));
    // No frame runs between B's click and this call, so his join is still pending. A is the last
    // player inside, and leaving closes the room.
    ASSERT_TRUE(a.Network().LeaveRoom(false));
    ASSERT_TRUE(StepUntil([&] { return b.Rows().empty(); })) << slots();
    EXPECT_TRUE(b.Lobby()->noServerFound->ActiveSelf());
    ASSERT_TRUE(StepUntil([&] { return Shown(*b.world, "MenuCanvas/MessageBox"); })) << "no report";
    auto* box = FindComponent<Message>(*b.world, "MenuCanvas/MessageBox");
    EXPECT_EQ(box->description->GetText(), "Error: This room is no longer open");
    EXPECT_FALSE(Shown(*b.world, std::string(LobbyPanel) + "/LoadingUI"));
    EXPECT_EQ(adverts, 0);
    EXPECT_EQ(b.Scene(), 0);
    EXPECT_TRUE(b.Network().InLobby());
}

// B does not wait for the taken name to show up in his list before creating. Unlike a wrong
// password, this refusal opens the message box and ends the attempt.
TEST_F(LobbyRooms, RefusedCreationIsReportedLikeARefusedJoin) {
    Client& a = NewClient("frank");
    Client& b = NewClient("grace");
    EnterLobby(a);
    EnterLobby(b);
    CreateThroughWindow(a, "Taken", "", 1, false);
    ASSERT_TRUE(StepUntil([&] { return a.Scene() == 1; }));

    CreateThroughWindow(b, "Taken", "", 1, false);
    ASSERT_TRUE(StepUntil([&] { return Shown(*b.world, "MenuCanvas/MessageBox"); })) << "no report";
    EXPECT_FALSE(Shown(*b.world, std::string(LobbyPanel) + "/LoadingUI"));
    auto* box = FindComponent<Message>(*b.world, "MenuCanvas/MessageBox");
    EXPECT_EQ(box->title->GetText(), "CONNECTION FAILED");
    EXPECT_EQ(box->description->GetText(),
              std::string("Error: ") + net::ErrorMessage(net::ErrorCode::GameNameTaken));
    EXPECT_EQ(b.Scene(), 0);
    EXPECT_FALSE(b.Network().InRoom());
}

// Calls CreateRoom directly because the window's map buttons start at map 1. Index 0 is the menu's
// own scene, so it cannot stand for a map.
TEST_F(LobbyRooms, CreatorOfARoomWithAnInvalidMapIdLandsBackInTheMenu) {
    Client& a = NewClient("heidi");
    EnterLobby(a);
    net::RoomOptions options;
    options.maxPlayers = 4;
    options.properties.Set(RoomProperty::MapIndex, std::int32_t{0});
    options.properties.Set(RoomProperty::Map, "Nowhere");
    ASSERT_TRUE(a.Network().CreateRoom("Broken", options, MultiplayerConnector::Lobby(*a.world)));
    // The log line proves that the room was entered and left again. Waiting for scene 0 would
    // prove nothing, as the client starts there.
    ASSERT_TRUE(StepUntil([&] { return a.log->Contains("OnLeftRoom"); }));
    // Extra frames give a late map load the chance to show itself before the scene is checked.
    StepFrames(3);
    EXPECT_EQ(a.Scene(), 0);
    EXPECT_FALSE(a.Network().InRoom());
    EXPECT_TRUE(a.Network().IsConnected());
    EXPECT_FALSE(a.log->Contains("Loading map"));
}

TEST_F(LobbyRooms, SinglePlayerPanelGoesOfflineAndTheLobbyReconnects) {
    Client& a = NewClient("ivan");
    EnterLobby(a);
    ShowPanel(*a.world, "MenuCanvas/SinglePlayerPanel");
    a.world->FindByPath(LobbyPanel)->SetActive(false);
    StepFrames(3);
    EXPECT_TRUE(a.Network().OfflineMode());
    // OfflineMode is the client's own view; the server's peer count shows that the connection is
    // really gone.
    ASSERT_TRUE(StepUntil([&] { return m_host.PeerCount() == 0; }))
        << "the server still holds the connection";
    // A player comes back after a moment; the transport needs its disconnect handshake done before it can
    // connect again.
    StepFrames(60);

    a.world->FindByPath("MenuCanvas/SinglePlayerPanel")->SetActive(false);
    EnterLobby(a);
    EXPECT_FALSE(a.Network().OfflineMode());
    EXPECT_EQ(m_host.PeerCount(), 1u);
    // One connect for the first visit and one for the return, in contrast to leaving a room, which
    // keeps the connection.
    EXPECT_EQ(CountLines(*a.log, "ConnectUsingSettings"), 2u);
}

}  // namespace
}  // namespace game::test
