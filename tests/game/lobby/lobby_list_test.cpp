// lobby_list_test.cpp -- the room list: pages and range labels, statistics, tabs, the list kept current,
// search, rows and the password window's local check.
#include <gtest/gtest.h>

#include "game/core/red_flash.h"
#include "game/core/room_property.h"
#include "lobby_test_world.h"
#include "net/transport/memory_transport.h"

namespace game::test {
namespace {

// The tests feed room lists straight into the manager's OnRoomListUpdate and read the result back
// from the drawn rows, labels and buttons. The manager caches each list it is given, but after the
// first one has been drawn the screen changes only on a refresh, a tab, a page step or a search.
// The fixture therefore lets the failing connect finish before any list arrives, so that a test's
// first list is the one drawn. Rows lead on to the password window or directly to a join, whose
// visible sign is the loading screen.
constexpr const char* Panel = "MenuCanvas/LobbyPanel";

// Builds a room as the lobby sees it, with just the listed properties. The default null password
// leaves "PW" out, while an empty string still sets it; the two must stay distinct because the
// lock depends on the property being present. Counts are narrowed to a byte, so keep them within
// 0..255.
RoomDescription Room(std::string name, int players, int maxPlayers, net::Value pw = {}, bool pvp = false,
                     bool priv = false) {
    RoomDescription r;
    r.name = std::move(name);
    r.playerCount = static_cast<std::uint8_t>(players);
    r.maxPlayers = static_cast<std::uint8_t>(maxPlayers);
    r.listedProperties.Set(RoomProperty::Map, "Lake Hills");
    if (!pw.IsNull()) {
        r.listedProperties.Set(RoomProperty::Password, std::move(pw));
    }
    r.listedProperties.Set(RoomProperty::PVP, pvp);
    r.listedProperties.Set(RoomProperty::Priv, priv);
    return r;
}

// Names count from 1, so the room at index 20 is "Room 21", the first row of the second page.
// Player totals are count times playersEach: Rooms(30, 4) adds up to 120.
std::vector<RoomDescription> Rooms(int count, int playersEach = 1) {
    std::vector<RoomDescription> rooms;
    for (int i = 0; i < count; ++i) {
        rooms.push_back(Room("Room " + std::to_string(i + 1), playersEach, 8));
    }
    return rooms;
}

class LobbyListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No server on the memory network: the panel's connect fails at once instead of reaching out.
        world = MakeLobbyWorld("lobby", [this](net::NetworkSettings& s) {
            // The transport joins the fixture's own network, where nothing listens.
            s.transportFactory = [this] { return std::make_unique<net::MemoryTransport>(memory); };
        });
        ShowPanel(*world, Panel);
        // The connect attempt fails on the empty network and is reported before any list is fed.
        world->StepFrames(5, Frame);
        lobby = FindComponent<LobbyManager>(*world, Panel);
        ASSERT_NE(lobby, nullptr);
    }

    // Returns the drawn rows in display order, skipping children that are not room entries. A
    // redraw replaces the rows, so call it again afterwards instead of keeping the pointers.
    std::vector<LobbyRoomEntry*> Rows() const {
        std::vector<LobbyRoomEntry*> rows;
        for (engine::Transform* child : lobby->serverListRect->GetTransform().Children()) {
            if (auto* row = child->GetObject().GetComponent<LobbyRoomEntry>()) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    std::string Range() const { return lobby->displayerServersCount->GetText(); }
    bool PrevShown() const { return lobby->prevPageButton->ActiveSelf(); }
    bool NextShown() const { return lobby->nextPageButton->ActiveSelf(); }

    // Declared before the world so that it outlives the transports the world builds on it.
    net::MemoryNetwork memory;
    std::unique_ptr<engine::World> world;
    LobbyManager* lobby = nullptr;
};

TEST_F(LobbyListTest, PagesOfFortyFiveRooms) {
    lobby->OnRoomListUpdate(Rooms(45));
    struct Page {
        const char* range;
        std::size_t rows;
        bool prev, next;
        const char* firstRow;
    };
    // With 20 rooms a page, 45 rooms need three pages. Page i starts at room 20 * i + 1, so the
    // last one runs from 41 to 45 and has five rows.
    const Page pages[] = {{"1-20", 20, false, true, "Room 1"},
                          {"21-40", 20, true, true, "Room 21"},
                          {"41-45", 5, true, false, "Room 41"}};
    EXPECT_EQ(lobby->pagesCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(pages[i].range);
        EXPECT_EQ(lobby->currentPage, i);
        EXPECT_EQ(Range(), pages[i].range);
        ASSERT_EQ(Rows().size(), pages[i].rows);
        EXPECT_EQ(Rows().front()->serverName->GetText(), pages[i].firstRow);
        EXPECT_EQ(PrevShown(), pages[i].prev);
        EXPECT_EQ(NextShown(), pages[i].next);
        // The content's height follows the rows drawn, not the page size: 20 rows give 760 units
        // and the last five give 190.
        EXPECT_FLOAT_EQ(lobby->serverListRect->Size().y, 38.0f * static_cast<float>(pages[i].rows));
        // Also called at the end of the third pass, when the last page is already showing. That
        // call must change nothing, which the check after the loop confirms.
        lobby->NextPage();
    }
    // Past the last page nothing moves; back from the last goes one page.
    EXPECT_EQ(lobby->currentPage, 2);
    lobby->PrevPage();
    EXPECT_EQ(Range(), "21-40");
}

TEST_F(LobbyListTest, ExactlyOnePageAndEmptyTab) {
    lobby->OnRoomListUpdate(Rooms(20));
    // A full page must not bring an empty second one with it: 20 rooms are one page and neither
    // arrow is shown.
    EXPECT_EQ(lobby->pagesCount, 1);
    EXPECT_EQ(Range(), "1-20");
    EXPECT_FALSE(NextShown());
    EXPECT_FALSE(PrevShown());
    EXPECT_FALSE(lobby->noServerFound->ActiveSelf());

    // No room has a password: that tab is empty.
    lobby->SetDisplayServersType(2);
    // An empty tab reads "0" instead of a range such as "1-0".
    EXPECT_EQ(Range(), "0");
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(lobby->noServerFound->ActiveSelf());
    EXPECT_FALSE(NextShown());
}

TEST_F(LobbyListTest, StatisticsOfOneRoomReadInTheSingular) {
    lobby->OnRoomListUpdate({Room("Solo", 1, 8)});
    EXPECT_EQ(lobby->allServersStats->GetText(), "1 server");
    EXPECT_EQ(lobby->allPlayersStats->GetText(), "1 player");
    EXPECT_EQ(lobby->privServersStats->GetText(), "0 servers");
    EXPECT_EQ(lobby->privPlayersStats->GetText(), "0 players");
}

TEST_F(LobbyListTest, StatisticsAndTabsSplitOnPasswordPropertyEvenWhenEmpty) {
    // Four rooms with 3 + 2 + 1 + 5 = 11 players. "Open" and "Open 2" have no password property
    // and make up the free 8; "Locked" and "Blank" make up the private 3, although the password
    // text of "Blank" is empty.
    lobby->OnRoomListUpdate({Room("Open", 3, 8),
                             Room("Locked", 2, 4, std::string(RoomProperty::PasswordMarker)),
                             Room("Blank", 1, 6, std::string()), Room("Open 2", 5, 16)});
    EXPECT_EQ(lobby->allServersStats->GetText(), "4 servers");
    EXPECT_EQ(lobby->allPlayersStats->GetText(), "11 players");
    EXPECT_EQ(lobby->freeServersStats->GetText(), "2 servers");
    EXPECT_EQ(lobby->freePlayersStats->GetText(), "8 players");
    EXPECT_EQ(lobby->privServersStats->GetText(), "2 servers");
    EXPECT_EQ(lobby->privPlayersStats->GetText(), "3 players");

    // Type 2 shows the rooms with a password property and type 1 those without. Both keep the
    // order in which the rooms arrived.
    lobby->SetDisplayServersType(2);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->serverName->GetText(), "Blank");
    EXPECT_TRUE(rows[1]->isPrivate);
    EXPECT_TRUE(rows[1]->protect->ActiveSelf());

    lobby->SetDisplayServersType(1);
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_FALSE(Rows()[0]->protect->ActiveSelf());
}

TEST_F(LobbyListTest, RowShowsSlotsMapAndMarkers) {
    // The two rooms have opposite settings for lock, PVP and private, so a marker wired to the
    // wrong property shows up in at least one row.
    lobby->OnRoomListUpdate({Room("Arena", 3, 8, std::string("locked"), true, false),
                             Room("<color=red>Builders</color>", 1, 2, {}, false, true)});
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->slotInfo->GetText(), "3/8");
    EXPECT_EQ(rows[0]->mapName->GetText(), "Lake Hills");
    EXPECT_TRUE(rows[0]->protect->ActiveSelf());
    EXPECT_TRUE(rows[0]->pvp->ActiveSelf());
    EXPECT_FALSE(rows[0]->priv->ActiveSelf());
    EXPECT_FALSE(rows[1]->protect->ActiveSelf());
    EXPECT_FALSE(rows[1]->pvp->ActiveSelf());
    EXPECT_TRUE(rows[1]->priv->ActiveSelf());
    // Another player's room name is shown as typed, its markup not obeyed.
    EXPECT_EQ(rows[1]->serverName->ShownText(), "<color=red>Builders</color>");
}

TEST_F(LobbyListTest, ListFollowsTheServerOnTheTabPageSearchAndScrollShown) {
    // Offline counts as connected, so a refresh redraws from the cache as it does online; the offline
    // lobby's own (empty) list is the first one drawn.
    net::GetNetwork(*world).SetOfflineMode(true);
    world->StepFrames(5, Frame);
    ASSERT_TRUE(lobby->roomListReceived);

    // Rooms appear and fill without a refresh.
    lobby->OnRoomListUpdate(Rooms(3, 2));
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(lobby->allServersStats->GetText(), "3 servers");
    EXPECT_EQ(lobby->allPlayersStats->GetText(), "6 players");
    EXPECT_FALSE(lobby->noServerFound->ActiveSelf());

    // The page and scroll position the player is at stay; the rows are the new ones.
    lobby->OnRoomListUpdate(Rooms(45, 4));
    lobby->NextPage();
    lobby->serversScrollRect->SetVerticalNormalizedPosition(0.25f);
    std::vector<RoomDescription> next = Rooms(45, 4);
    next[20].playerCount = 7;
    lobby->OnRoomListUpdate(next);
    EXPECT_EQ(Range(), "21-40");
    ASSERT_EQ(Rows().size(), 20u);
    EXPECT_EQ(Rows()[0]->slotInfo->GetText(), "7/8");
    EXPECT_FLOAT_EQ(lobby->serversScrollRect->VerticalNormalizedPosition(), 0.25f);
    EXPECT_EQ(lobby->allPlayersStats->GetText(), "183 players");

    // A page that no longer exists falls back to the last one.
    lobby->NextPage();
    EXPECT_EQ(Range(), "41-45");
    lobby->OnRoomListUpdate(Rooms(30, 1));
    EXPECT_EQ(Range(), "21-30");

    // The tab shown stays.
    lobby->SetDisplayServersType(2);
    std::vector<RoomDescription> mixed = Rooms(4);
    mixed.push_back(Room("Locked", 1, 8, net::Value(std::string("x"))));
    lobby->OnRoomListUpdate(mixed);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0]->serverName->GetText(), "Locked");

    // A search shown stays a search; rooms that go leave it.
    lobby->SetDisplayServersType(0);
    lobby->SearchServer("room");
    EXPECT_EQ(Range(), "Found: 4");
    lobby->OnRoomListUpdate(Rooms(2));
    EXPECT_EQ(Range(), "Found: 2");
    EXPECT_EQ(Rows().size(), 2u);

    // The last room goes: the list says none is left.
    lobby->OnRoomListUpdate({});
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(lobby->noServerFound->ActiveSelf());
    EXPECT_EQ(lobby->allServersStats->GetText(), "0 servers");
}

TEST_F(LobbyListTest, SearchIgnoresCaseAndIsNotPaged) {
    std::vector<RoomDescription> rooms = Rooms(25);
    rooms.push_back(Room("the castle of doom", 1, 8));
    rooms.push_back(Room("Castles", 1, 8));
    rooms.push_back(Room("Замок Дракона", 1, 8));
    lobby->OnRoomListUpdate(rooms);

    // Lower-case Cyrillic has to match the capital letter in the stored name, which folding ASCII
    // letters alone would not achieve.
    lobby->SearchServer("замок");
    EXPECT_EQ(Range(), "Found: 1") << "letter case of any script";

    lobby->SearchServer("CASTLE");
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Rows()[0]->serverName->GetText(), "the castle of doom");
    EXPECT_EQ(Range(), "Found: 2");
    EXPECT_FALSE(lobby->noServerFound->ActiveSelf());

    // Matches in the middle of "of doom", across the space, so the search looks for a substring
    // and not for whole words or beginnings.
    lobby->SearchServer("f DOO");
    EXPECT_EQ(Range(), "Found: 1");

    lobby->SearchServer("Room");  // every generated room: all 25 drawn at once
    // 25 rows are more than the 20 of a page, which shows that results are not split. "the castle
    // of doom" does not contain "room" and stays out.
    EXPECT_EQ(Rows().size(), 25u);

    lobby->SearchServer("nothing like it");
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Range(), "Found: 0");
    EXPECT_TRUE(lobby->noServerFound->ActiveSelf());
}

TEST_F(LobbyListTest, PasswordWindowChecksOnlyWhatTheListCanTell) {
    lobby->OnRoomListUpdate(
        {Room("Blank", 1, 6, std::string()), Room("Locked", 1, 6, std::string("locked"))});
    auto* window = lobby->passwordWindow.Get();
    ASSERT_NE(window, nullptr);
    auto rows = Rows();

    // A protected room's row asks for the password; an empty answer flashes at once and joins nothing.
    rows[1]->ConnectToRoom();
    EXPECT_TRUE(window->GetObject().ActiveSelf());
    EXPECT_EQ(window->selectedRoom.name, "Locked");
    window->EnterToRoom();
    EXPECT_TRUE(window->inputAnimated);
    EXPECT_FALSE(lobby->loadingUI->ActiveSelf());
    // Green and blue are equal and below full strength, which is the tint of the red flash. It is
    // read without stepping a frame, so the flash has to colour the field within the call.
    EXPECT_EQ(window->passwordField->NormalColor().g, window->passwordField->NormalColor().b);
    EXPECT_LT(window->passwordField->NormalColor().g, 1.0f);

    // An empty-text "PW" shows the lock but lets any input through to the join.
    window->GetObject().SetActive(false);
    rows[0]->ConnectToRoom();
    window->passwordField->SetText("anything");
    // The list carries a marker instead of the password, so the window cannot tell a wrong one
    // here. Any text that is not empty goes on to the join, which the loading screen shows.
    window->EnterToRoom();
    EXPECT_TRUE(lobby->loadingUI->ActiveSelf());
}

TEST_F(LobbyListTest, HidingThePanelDuringAJoinLeavesItUsable) {
    lobby->OnRoomListUpdate({Room("Open", 1, 8)});
    Rows()[0]->ConnectToRoom();
    EXPECT_TRUE(lobby->loadingUI->ActiveSelf());
    // Hiding the panel stops the join routine half-way, so the routine cannot take down the
    // loading screen itself. It must be gone when the panel is shown again, or it would cover the
    // lobby for good.
    lobby->GetObject().SetActive(false);
    // 150 frames are 2.5 seconds.
    world->StepFrames(150, Frame);  // past the join's wait: the stopped routine sends nothing
    lobby->GetObject().SetActive(true);
    EXPECT_FALSE(lobby->loadingUI->ActiveSelf());
    EXPECT_FALSE(net::GetNetwork(*world).InRoom());
}

TEST_F(LobbyListTest, NicknameIsMadeOnceAndKeptForLaterRuns) {
    const std::string made = world->GetPrefs().GetString("nickname");
    ASSERT_EQ(made.rfind("Player", 0), 0u);
    // Skips the six letters of "Player"; the number after them lies in 1000..9998.
    const int number = std::stoi(made.substr(6));
    EXPECT_GE(number, 1000);
    EXPECT_LE(number, 9998);
    EXPECT_EQ(lobby->nicknameText->GetText(), made);
    EXPECT_EQ(net::GetNetwork(*world).Nickname(), made);

    // A later run on the same profile folder, with another random seed, reuses it.
    engine::WorldSettings later = world->Settings();
    later.seed = 99;
    // Declared before the second world, whose transports refer to it, so it is destroyed after
    // that world.
    net::MemoryNetwork otherNetwork;
    auto again = MakeLobbyWorld(
        "lobby",
        [&](net::NetworkSettings& s) {
            s.transportFactory = [&] { return std::make_unique<net::MemoryTransport>(otherNetwork); };
        },
        later);
    ShowPanel(*again, Panel);
    // The first world is still open at this point, so the name must have been stored when it was
    // made and not left for shutdown.
    EXPECT_EQ(again->GetPrefs().GetString("nickname"), made);
    EXPECT_EQ(net::GetNetwork(*again).Nickname(), made);
}

}  // namespace
}  // namespace game::test
