// moderation_test.cpp -- the real room server, a master A and players B and C on a map scene: the player
// list, rights changed by the master and what newcomers learn of them, forged reports and moderation RPCs
// from others, kicks the server enforces, removal of a player's objects, private mode and local mutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"
#include "game/building/item_database.h"
#include "game/core/room_property.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/player_window.h"
#include "game/room/players_list.h"
#include "game/room/players_rules.h"
#include "game/startup/client.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using net::testing::TestClient;

// Puts up to three clients in one room and checks that the master's moderation holds on all of
// them, even when a client forges messages or ignores a kick. Two and Three fill the client
// pointers and bring the players in by order of arrival, so alice is actor 1, bob 2 and carol 3;
// the tests use these numbers directly. The same right is compared in several places: a client's
// list of rules, a player's own access flags, the widgets and the chat lines. An expected change
// is awaited with StepUntil, while Settle comes before checks that something did not happen.
class Moderation : public net::testing::GameWorlds {
protected:
    // Leaves the client in the lobby, not in the room. The connector is set up and scene syncing
    // switched on before a room is entered, so that a joiner follows the master's map.
    TestClient& Enter(const std::string& name) {
        TestClient& c = AddInLobby(name);
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);
        return c;
    }
    // Whoever m_a points to creates the room, with ten slots; anyone else joins it. The pointers
    // must therefore be set before the first call. It also serves to bring back a player who has
    // left.
    void Arrive(TestClient& c) {
        if (&c == m_a) {
            CreateRoom(c, "Court", 10);
        } else {
            JoinRoom(c, "Court");
        }
        // The helpers below dereference the engine and the list, and remote calls are handled only
        // while the message queue runs, so a test may go on once all three are there.
        ASSERT_TRUE(StepUntil([&] {
            return FindGameEngine(*c.world) != nullptr && c.Net().IsMessageQueueRunning() &&
                   List(c) != nullptr;
        }));
    }
    /// A and B in the room; C in the lobby, arriving when the test says.
    void Two() {
        // All three pointers are set before anybody arrives, because Arrive compares against m_a.
        m_a = &Enter("alice");
        m_b = &Enter("bob");
        m_c = &Enter("carol");
        Arrive(*m_a);
        Arrive(*m_b);
        // Being in the room is not enough: the rights travel in messages of their own, so each
        // side must hold the other's entry before a test changes it.
        ASSERT_TRUE(StepUntil([&] { return Rights(*m_a).FindRules(2) && Rights(*m_b).FindRules(1); }));
    }
    void Three() {
        Two();
        Arrive(*m_c);
        // Two has already covered alice and bob. This adds the pairs with carol: she knows both of
        // them, and both know her.
        ASSERT_TRUE(StepUntil([&] {
            return Rights(*m_c).FindRules(1) && Rights(*m_c).FindRules(2) && Rights(*m_a).FindRules(3) &&
                   Rights(*m_b).FindRules(3);
        }));
        Settle();
    }

    // Needs the map scene to be loaded, so it is for use after Arrive. The same holds for Rights,
    // which goes through it.
    static GameEngine& Engine(TestClient& c) { return *FindGameEngine(*c.world); }
    static PlayersRules& Rights(TestClient& c) { return *Engine(c).playersRules; }
    static PlayersList* List(TestClient& c) { return c.world->FindObjectOfType<PlayersList>(true); }
    // Finds the window while it is closed too; tests read it after it has been deactivated.
    static PlayerWindow& Window(TestClient& c) { return *c.world->FindObjectOfType<PlayerWindow>(true); }
    // The actor must be in the room as this client sees it. The failure text names both the number
    // and the client.
    static const net::RoomPlayer& Player(TestClient& c, std::int32_t actor) {
        const net::RoomPlayer* p = c.Net().FindPlayer(actor);
        EXPECT_NE(p, nullptr) << "actor " << actor << " on " << c.name;
        return *p;
    }
    // A search for part of a line. Short fragments match widely: "muted" is also found in
    // "unmuted".
    static bool Shows(TestClient& c, const std::string& text) {
        const auto lines = Engine(c).logManager->Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    /// The master's window opened on actor, as the row's rules button does.
    static void OpenWindow(TestClient& master, std::int32_t actor) {
        // The call picks the player; the frame after it lets the window fill itself before a test
        // reads its toggles.
        List(master)->PlayerWindow(Player(master, actor));
        master.world->StepFrames(1);
    }
    /// A client that skips its own chat check: the line goes out whatever its rights say.
    static void ForceChat(TestClient& c, const std::string& text) {
        Engine(c).logManager->DisplayMessage(text, "", "", "", false, false);
    }
    /// The live rows of c's list.
    static std::vector<PlayerListEntry*> Rows(TestClient& c) {
        // Skips entries that are destroyed but still hang under the parent, which would otherwise
        // make the count too high just after a player has left. What remains is expected to be
        // player entries.
        std::vector<PlayerListEntry*> rows;
        for (engine::Transform* t : List(c)->playersListParent->GetTransform().Children()) {
            if (!t->GetObject().IsDestroyed()) {
                rows.push_back(t->GetObject().GetComponent<PlayerListEntry>());
            }
        }
        return rows;
    }
    // Null when the actor has no row. Rows are found by actor number, which changes when a player
    // rejoins.
    static PlayerListEntry* RowOf(TestClient& c, std::int32_t actor) {
        for (PlayerListEntry* r : Rows(c)) {
            if (r->player == actor) {
                return r;
            }
        }
        return nullptr;
    }

    // Not owned here: the clients belong to the base fixture, and the pointers are null until Two
    // has run.
    TestClient* m_a = nullptr;
    TestClient* m_b = nullptr;
    TestClient* m_c = nullptr;
};

// The complete line with its colour tags, so that the unmute line, which uses another colour,
// cannot match it.
constexpr const char* MutedBob =
    "[Server]: <color=cyan>Nick-bob</color> has been <color=#FF4040>muted</color>";

// Follows one mute through a newcomer, forged messages and a change of owner. Bob must stay muted
// on all clients until the current master, by then carol, lifts it.
TEST_P(Moderation, MutedPlayerStaysMutedForNewcomersAndTheNextOwnerWhateverHeClaims) {
    Two();
    // Opening the window shows the rights and sends nothing.
    OpenWindow(*m_a, 2);
    PlayerWindow& window = Window(*m_a);
    ASSERT_TRUE(window.init);
    EXPECT_TRUE(window.chatToggle->IsOn());
    Settle();
    // This fragment would catch a mute line as well as an unmute line, so merely opening the
    // window has announced neither.
    EXPECT_FALSE(Shows(*m_b, "muted"));

    ASSERT_TRUE(window.chatToggle->Click());
    // The icon changes within the click, before any message has made the round trip.
    EXPECT_EQ(window.chatIcon->GetColor(), window.unactiveColor);
    for (TestClient* t : {m_a, m_b}) {
        SCOPED_TRACE(t->name);
        ASSERT_TRUE(StepUntil([&] { return Shows(*t, MutedBob); }));
    }
    // The mute must arrive in three forms: the master's entry for bob, bob's own flag, and his
    // disabled chat input.
    EXPECT_FALSE(Rights(*m_a).FindRules(2)->Chat);
    EXPECT_FALSE(Rights(*m_b).ChatAccess);
    EXPECT_FALSE(Engine(*m_b).chatInput->Interactable());

    // B's client is modified and tells newcomers he may chat. C arrives and hears that report first or
    // the master's word first: either way B is muted for him, and B's lines reach nobody.
    Rights(*m_b).ChatAccess = true;
    Arrive(*m_c);
    ASSERT_TRUE(StepUntil([&] { return Rights(*m_c).FindRules(2) && Rights(*m_c).FindRules(1); }));
    Settle();
    EXPECT_FALSE(Rights(*m_c).FindRules(2)->Chat);
    ForceChat(*m_b, "<color=#57D957>Nick-bob:</color> can you hear me");
    Settle();
    EXPECT_FALSE(Shows(*m_a, "can you hear me"));
    EXPECT_FALSE(Shows(*m_c, "can you hear me"));

    // A forged report, about himself or about C, changes nothing anywhere.
    net::NetworkView& bView = *Engine(*m_b).View();
    // The last argument is the actor the report speaks about: 2 is bob himself, 3 is carol. The
    // result says only that the call was sent; whether it is believed is checked after Settle.
    ASSERT_TRUE(bView.RPC("AddPlayerRPC", net::RpcTargets::Others, true, true, true, 2));
    ASSERT_TRUE(bView.RPC("AddPlayerRPC", Player(*m_b, 3), true, true, true, 2));
    ASSERT_TRUE(bView.RPC("AddPlayerRPC", Player(*m_b, 1), false, false, false, 3));
    // Moderation RPCs from B: the server drops them, and a client that got one anyway would too.
    ASSERT_TRUE(bView.RPC("ChatAccessRPC", net::RpcTargets::Others, true, 2));
    ASSERT_TRUE(bView.RPC("InventoryAccessRPC", Player(*m_b, 3), false, 1));
    ASSERT_TRUE(bView.RPC("KickRPC", Player(*m_b, 3)));
    // Calls the handlers directly with bob as sender, as if the server had let the messages
    // through. This tests the client's own check of the sender apart from the server's filter.
    Rights(*m_c).ChatAccessRPC(true, 2, net::MessageInfo{.senderActor = 2});
    Rights(*m_c).DestroyAccessRPC(false, 3, net::MessageInfo{.senderActor = 2});
    List(*m_c)->KickRPC(net::MessageInfo{.senderActor = 2});
    Settle();
    for (TestClient* t : {m_a, m_c}) {
        SCOPED_TRACE(t->name);
        const Rules* b = Rights(*t).FindRules(2);
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->Chat);
        EXPECT_TRUE(b->Inventory);
        EXPECT_TRUE(b->Destroy);
        // A believed report could also have been added as a second entry for bob, which FindRules
        // alone might not reveal, so the entries are counted.
        EXPECT_EQ(std::count_if(Rights(*t).rules.begin(), Rights(*t).rules.end(),
                                [](const Rules& r) { return r.ID == 2; }),
                  1);
    }
    // Each of these answers one of the forgeries above: the report about carol sent to alice, the
    // destroy right taken from carol, the inventory right taken from alice, and the two kicks.
    EXPECT_TRUE(Rights(*m_a).FindRules(3)->Inventory);
    EXPECT_TRUE(Rights(*m_c).DestroyAccess);
    EXPECT_TRUE(Rights(*m_c).FindRules(1)->Inventory);
    EXPECT_TRUE(m_c->Net().InRoom());
    EXPECT_EQ(Client::kicked(*m_c->world), 0);

    // A hands the room to C; C's window shows B muted.
    OpenWindow(*m_a, 3);
    // Acts on the player the window is open on, hence the call to open it on carol first.
    Window(*m_a).MakeOwner();
    // All three clients must agree on the new master, since each judges the sender of a moderation
    // message by its own view of who that is.
    ASSERT_TRUE(StepUntil([&] {
        return m_c->Net().IsMasterClient() && m_a->Net().MasterActorNumber() == 3 &&
               m_b->Net().MasterActorNumber() == 3;
    }));
    ASSERT_TRUE(StepUntil([&] { return Shows(*m_c, "<color=yellow>Nick-carol</color> is a new Owner"); }));
    EXPECT_FALSE(Window(*m_a).GetObject().ActiveSelf()) << "the old master's window closes";
    OpenWindow(*m_c, 2);
    PlayerWindow& cWindow = Window(*m_c);
    ASSERT_TRUE(cWindow.init);
    // Carol never muted bob herself; her window shows what she learned as an ordinary player. The
    // inventory icon stays active, so the mute has not spread to the other rights.
    EXPECT_FALSE(cWindow.chatToggle->IsOn());
    EXPECT_EQ(cWindow.chatIcon->GetColor(), cWindow.unactiveColor);
    EXPECT_EQ(cWindow.inventoryIcon->GetColor(), cWindow.activeColor);

    // The old master's word counts no more; the new one's does, and unmutes B for everyone.
    Rights(*m_a).SetChatAccess(Player(*m_a, 2), true);
    Rights(*m_b).ChatAccessRPC(true, 2, net::MessageInfo{.senderActor = 1});
    Settle();
    EXPECT_FALSE(Rights(*m_a).FindRules(2)->Chat);
    EXPECT_FALSE(Rights(*m_c).FindRules(2)->Chat);
    EXPECT_FALSE(Engine(*m_b).chatInput->Interactable());
    // The toggle is off here, so one click turns chat back on, this time on the word of the
    // current master.
    ASSERT_TRUE(cWindow.chatToggle->Click());
    ASSERT_TRUE(StepUntil([&] {
        return Engine(*m_b).chatInput->Interactable() && Rights(*m_a).FindRules(2)->Chat &&
               Rights(*m_c).FindRules(2)->Chat;
    }));
    ASSERT_TRUE(StepUntil([&] {
        return Shows(*m_b, "[Server]: <color=cyan>Nick-bob</color> has been <color=#57D957>unmuted</color>");
    }));
}

// Checks the rows as master and as guest, then what happens to list, window and rights when a
// player leaves.
TEST_P(Moderation, ListShowsCountHostAndTheButtonsEachClientMayUse) {
    Three();
    for (TestClient* t : {m_a, m_b, m_c}) {
        SCOPED_TRACE(t->name);
        ASSERT_EQ(Rows(*t).size(), 3u);
        EXPECT_EQ(List(*t)->playersCount->GetText(), "3/10");
        // The height follows the number of rows at 37 units each: 3 x 37 = 111 here, and 2 x 37 =
        // 74 after carol has left.
        EXPECT_FLOAT_EQ(List(*t)->playersListParent->SizeDelta().y, 111.0f);
        EXPECT_EQ(List(*t)->serverTitle->GetText(), "Court");
        EXPECT_TRUE(RowOf(*t, 1)->hostLabel->ActiveSelf());
        EXPECT_EQ(RowOf(*t, 2)->nickname->GetText(), "Nick-bob");
    }
    // The flags group the widgets: host is the label, moderation covers the rules and kick
    // buttons, and toggles covers the local chat and voice mutes.
    struct Case {
        const char* name;
        TestClient* viewer;
        std::int32_t row;
        bool host, moderation, toggles;
    };
    // The cases give the rule: moderation buttons appear for the master on other players' rows.
    // Mute toggles appear on other players' rows too, but not on the master's row and not on one's
    // own.
    const Case cases[] = {
        {"master's own row", m_a, 1, true, false, false},    {"master sees bob", m_a, 2, false, true, true},
        {"bob sees the master", m_b, 1, true, false, false}, {"bob's own row", m_b, 2, false, false, false},
        {"bob sees carol", m_b, 3, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerListEntry& row = *RowOf(*k.viewer, k.row);
        EXPECT_EQ(row.hostLabel->ActiveSelf(), k.host);
        EXPECT_EQ(row.rulesButton->ActiveSelf(), k.moderation);
        EXPECT_EQ(row.kickButton->ActiveSelf(), k.moderation);
        EXPECT_EQ(row.chatToggle->GetObject().ActiveSelf(), k.toggles);
        EXPECT_EQ(row.voiceToggle->GetObject().ActiveSelf(), k.toggles);
    }
    // A non-master's window stays empty.
    List(*m_b)->PlayerWindow(Player(*m_b, 3));
    // The window is forced open to show that the request itself was ignored: it still has no
    // player, which is the number 0.
    Window(*m_b).GetObject().SetActive(true);
    m_b->world->StepFrames(1);
    EXPECT_EQ(Window(*m_b).player, 0);
    EXPECT_FALSE(Window(*m_b).init);

    // The button in the room opens the list; a player leaving shortens it everywhere.
    ASSERT_TRUE(engine::ui::ClickPath(*m_b->world, "RoomCanvas/PlayerListButton"));
    EXPECT_TRUE(m_b->world->FindByPath("RoomCanvas/PlayersPanel")->ActiveSelf());
    OpenWindow(*m_a, 3);
    ASSERT_TRUE(Window(*m_a).GetObject().ActiveSelf());
    ASSERT_TRUE(m_c->Net().LeaveRoom());
    // Each client rebuilds its own list, so both are awaited before the texts are read.
    ASSERT_TRUE(StepUntil([&] { return Rows(*m_a).size() == 2 && Rows(*m_b).size() == 2; }));
    EXPECT_FALSE(Window(*m_a).GetObject().ActiveSelf()) << "the master's window on a leaver closes";
    EXPECT_EQ(List(*m_b)->playersCount->GetText(), "2/10");
    EXPECT_FLOAT_EQ(List(*m_b)->playersListParent->SizeDelta().y, 74.0f);
    // The leaver's rights go with him; a stale entry would otherwise stay behind under an actor
    // number no longer in the room.
    EXPECT_EQ(Rights(*m_a).FindRules(3), nullptr);
}

// Room objects are created by the master on behalf of a player, so the creator cannot identify the
// owner. The owner is read from the data stored with the object, and malformed data must belong to
// nobody.
TEST_P(Moderation, RemovalTakesExactlyTheObjectsCreatedForThePlayer) {
    Three();
    const auto db = ItemDatabase::Of(*m_a->world);
    // The pair passed to FindPlaceable returns as the first two data values below; the third value
    // names the actor.
    const std::string crate = db->FindPlaceable(5, 0)->ResourceName();
    const std::string car = db->FindPlaceable(2, 0)->ResourceName();
    net::NetworkClient& a = m_a->Net();
    const auto place = [&](const std::string& resource, net::ValueArray data) {
        ASSERT_NE(a.InstantiateRoomObject(resource, {3.0f, 1.0f, 3.0f}, engine::math::Identity, 0, data),
                  nullptr);
    };
    // Bob's: two crates and a car. Carol's and the master's own, and crates whose data do not name anybody.
    place(crate, {5, 0, 2});
    place(crate, {5, 0, 2});
    place(car, {2, 0, 2});
    place(crate, {5, 0, 3});
    place(crate, {5, 0, 0});
    place(crate, {5, 2});
    place(crate, {5, 0, std::string("2")});
    place(crate, {5.0f, 0, 2});
    place(crate, {});
    // A single match for actor 0 shows that malformed data is not read as 0 either; that match is
    // the crate placed with an explicit 0.
    ASSERT_TRUE(StepUntil([&] { return ObjectsCreatedFor(m_c->Net(), "Props", 0).size() == 1; }));
    Settle();
    const auto count = [](TestClient& t, const char* tag, std::int32_t actor) {
        return ObjectsCreatedFor(t.Net(), tag, actor).size();
    };
    ASSERT_EQ(count(*m_c, "Props", 2), 2u);
    const std::size_t allProps = m_c->world->FindAllWithTag("Props").size();
    ASSERT_EQ(allProps, 8u);

    OpenWindow(*m_a, 2);
    PlayerWindow& window = Window(*m_a);
    EXPECT_EQ(window.propsCountText->GetText(), "2");
    EXPECT_EQ(window.vehiclesCountText->GetText(), "1");
    ASSERT_TRUE(engine::ui::ClickPath(*m_a->world, "RoomCanvas/PlayerWindow/Box/Objects/RemoveProps"));
    // The window's count drops within the click; the other clients are awaited below.
    EXPECT_EQ(window.propsCountText->GetText(), "0");
    EXPECT_EQ(window.vehiclesCountText->GetText(), "1");
    for (TestClient* t : {m_a, m_b, m_c}) {
        SCOPED_TRACE(t->name);
        // Of eight props six must remain, carol's and the unowned ones among them. The car stays
        // as well, since this button is for props.
        ASSERT_TRUE(StepUntil([&] { return t->world->FindAllWithTag("Props").size() == allProps - 2; }));
        EXPECT_EQ(count(*t, "Props", 2), 0u);
        EXPECT_EQ(count(*t, "Props", 3), 1u);
        EXPECT_EQ(count(*t, "Vehicle", 2), 1u);
    }
    ASSERT_TRUE(engine::ui::ClickPath(*m_a->world, "RoomCanvas/PlayerWindow/Box/Objects/RemoveVehicles"));
    EXPECT_EQ(window.vehiclesCountText->GetText(), "0");
    // Bob's car was the only vehicle, so the tag must become empty.
    ASSERT_TRUE(StepUntil([&] { return m_c->world->FindAllWithTag("Vehicle").empty(); }));
    Settle();
    EXPECT_EQ(m_c->world->FindAllWithTag("Props").size(), allProps - 2);
}

// Kicks bob through the window and carol through the list. Her client has the kick handler
// removed, so that her removal cannot depend on her cooperation.
TEST_P(Moderation, KickedPlayerIsOutWithTheOwnersNoticeEvenWhenHeIgnoresTheKick) {
    Two();
    Arrive(*m_c);
    ASSERT_TRUE(StepUntil([&] { return Rows(*m_a).size() == 3; }));
    Settle();

    // B kicked from the window: the line for everyone, B back in the menu with the owner's notice.
    OpenWindow(*m_a, 2);
    ASSERT_TRUE(engine::ui::ClickPath(*m_a->world, "RoomCanvas/PlayerWindow/Box/KickButton"));
    const std::string kickedBob = "[Server]: <color=#FF4040>Nick-bob</color> was kicked";
    ASSERT_TRUE(StepUntil([&] { return Shows(*m_a, kickedBob) && Shows(*m_c, kickedBob); }));
    // Leaving the room and loading the menu are separate steps; the menu objects used below exist
    // only after the second.
    ASSERT_TRUE(
        StepUntil([&] { return !m_b->Net().InRoom() && m_b->world->FindByPath("MenuCanvas") != nullptr; }));
    EXPECT_EQ(Client::kicked(*m_b->world), 1);
    // The notice is read after the main menu has been active for two frames, which gives it time
    // to fill the message box.
    m_b->world->FindByPath("MenuCanvas/MainMenu")->SetActive(true);
    m_b->world->StepFrames(2);
    EXPECT_EQ(engine::ui::DescribeWidget(m_b->world->FindByPath("MenuCanvas/MessageBox/Description")).text,
              "You were kicked from the server by owner");
    // Bob must be gone from both remaining clients first, so that the next wait for a single
    // player measures carol's removal.
    ASSERT_TRUE(
        StepUntil([&] { return m_a->Net().Players().size() == 2 && m_c->Net().Players().size() == 2; }));

    // C's client ignores KickRPC: the server takes him out all the same.
    Engine(*m_c).View()->UnregisterRpc("KickRPC");
    List(*m_a)->KickPlayer(Player(*m_a, 3));
    ASSERT_TRUE(StepUntil([&] { return !m_c->Net().InRoom() && m_a->Net().Players().size() == 1; }));
    // A kick takes the player out of the room but leaves the connection to the server up.
    EXPECT_TRUE(m_c->Net().IsConnected());
    // The flag is set although the KickRPC handler could not run, so the notice does not depend on
    // that message.
    EXPECT_EQ(Client::kicked(*m_c->world), 1);
    EXPECT_TRUE(Shows(*m_a, "[Server]: <color=#FF4040>Nick-carol</color> was kicked"));
}

// In private mode the master keeps control of chat, but changes to the inventory and destroy
// rights must have no effect on the player or in the master's own entry.
TEST_P(Moderation, PrivateModeKeepsTheBuildingRightsOutOfTheMastersHands) {
    Two();
    net::TextTable priv;
    priv.Set(RoomProperty::Priv, net::ToValue(true));
    ASSERT_TRUE(m_a->Net().SetCustomProperties(priv));
    ASSERT_TRUE(
        StepUntil([&] { return PrivateBuildingRoom(m_a->Net()) && PrivateBuildingRoom(m_b->Net()); }));
    OpenWindow(*m_a, 2);
    PlayerWindow& window = Window(*m_a);
    EXPECT_TRUE(window.PrivateMode());
    EXPECT_TRUE(window.privModeProtect->ActiveSelf());
    for (const engine::ObjectRef& o : window.rulesToHide) {
        EXPECT_FALSE(o->ActiveSelf());
    }
    // The toggles are set from code because the window hides the building rights in this mode.
    // Chat is changed last and acts as a marker: when it has reached bob, the two earlier changes
    // have had their chance to arrive.
    window.inventoryToggle->SetIsOn(false);
    window.destroyToggle->SetIsOn(false);
    window.chatToggle->SetIsOn(false);
    ASSERT_TRUE(StepUntil([&] { return !Rights(*m_b).ChatAccess; }));
    Settle();
    EXPECT_TRUE(Rights(*m_b).InventoryAccess);
    EXPECT_TRUE(Rights(*m_b).DestroyAccess);
    EXPECT_TRUE(Rights(*m_a).FindRules(2)->Inventory);

    // "PV" of another type is no private mode.
    priv.Set(RoomProperty::Priv, net::ToValue(std::int32_t{1}));
    ASSERT_TRUE(m_a->Net().SetCustomProperties(priv));
    // Waits for the stored value to stop being a bool, which shows that the new property has
    // arrived. Without that, the check below could run against the old value.
    ASSERT_TRUE(StepUntil(
        [&] { return m_b->Net().Room()->customProperties.Find(RoomProperty::Priv)->As<bool>() == nullptr; }));
    EXPECT_FALSE(PrivateBuildingRoom(m_b->Net()));
}

// The mute is kept by user id on carol's client alone. Bob's return under a new actor number must
// not lift it, and alice hears him throughout.
TEST_P(Moderation, LocalMutesByUserIdSilenceChatAndVoiceHereOnlyAndOutlastARejoin) {
    Three();
    const std::string bob = Player(*m_c, 2).userId;
    ASSERT_TRUE(engine::ui::ClickPath(*m_c->world, "RoomCanvas/PlayerListButton"));
    PlayerListEntry& row = *RowOf(*m_c, 2);
    // On means muted here, the opposite of the toggles in the master's window, where on means the
    // right is granted.
    ASSERT_TRUE(row.chatToggle->Click());
    ASSERT_TRUE(row.voiceToggle->Click());
    EXPECT_TRUE(List(*m_c)->IsChatMuted(bob));
    EXPECT_TRUE(List(*m_c)->IsVoiceMuted(bob));
    const kit::voice::VoiceManager& voice = *Engine(*m_c).voiceManager;
    ASSERT_TRUE(StepUntil([&] { return voice.FindPlayer(bob).LocalMute(); }));
    // Alice's voice manager is untouched, so the mute was not passed on to others.
    EXPECT_FALSE(Engine(*m_a).voiceManager->FindPlayer(bob).LocalMute());

    ForceChat(*m_b, "<color=#57D957>Nick-bob:</color> first");
    // The line reaching alice proves that it was sent and relayed; only then does its absence on
    // carol's side mean something.
    ASSERT_TRUE(StepUntil([&] { return Shows(*m_a, "first"); }));
    Settle();
    EXPECT_FALSE(Shows(*m_c, "first"));

    // B leaves and comes back with a new actor number: still muted here.
    ASSERT_TRUE(m_b->Net().LeaveRoom());
    // The voice player must disappear too. Otherwise the mute checked after the return could be
    // read from the entry of the first visit.
    ASSERT_TRUE(StepUntil([&] { return m_c->Net().Players().size() == 2 && !voice.FindPlayer(bob); }));
    // Bob has to be back in a state from which a room can be joined before Arrive sends him in
    // again.
    ASSERT_TRUE(StepUntil([&] { return m_b->Net().IsConnectedAndReady() && !m_b->Net().InRoom(); }));
    Arrive(*m_b);
    ASSERT_TRUE(
        StepUntil([&] { return m_c->Net().Players().size() == 3 && voice.FindPlayer(bob).LocalMute(); }));
    // From here on his row must be looked up by the new number; 2 no longer names anybody.
    const std::int32_t again = m_b->Net().LocalActorNumber();
    EXPECT_NE(again, 2);
    EXPECT_TRUE(RowOf(*m_c, again)->chatToggle->IsOn());
    EXPECT_TRUE(RowOf(*m_c, again)->voiceToggle->IsOn());
    ForceChat(*m_b, "<color=#57D957>Nick-bob:</color> second");
    ASSERT_TRUE(StepUntil([&] { return Shows(*m_a, "second"); }));
    Settle();
    EXPECT_FALSE(Shows(*m_c, "second"));

    // Unmuted: heard again.
    ASSERT_TRUE(RowOf(*m_c, again)->chatToggle->Click());
    ASSERT_TRUE(RowOf(*m_c, again)->voiceToggle->Click());
    // Unmuting takes effect within the click, without a frame or a message.
    EXPECT_FALSE(voice.FindPlayer(bob).LocalMute());
    ForceChat(*m_b, "<color=#57D957>Nick-bob:</color> third");
    ASSERT_TRUE(StepUntil([&] { return Shows(*m_c, "third"); }));
}

// Offline play has no player list: the room suites' offline kind is left out.
INSTANTIATE_TEST_SUITE_P(Transports, Moderation,
                         ::testing::Values(net::testing::TransportKind::Memory,
                                           net::testing::TransportKind::Enet),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
