// hostile_names_test.cpp -- names built to break a label (markup, control characters, direction overrides,
// broken UTF-8, 10,000 characters) through the nickname window, the stored nickname, room creation and the
// lobby's list: cleaned or refused, never shown as they came.
#include <gtest/gtest.h>

#include "game/core/safe_name.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"
#include "game/lobby/lobby_windows.h"
#include "lobby_test_world.h"
#include "net/transport/memory_transport.h"

namespace game::test {
namespace {

// Tests append a window's name to this path to reach the windows under the panel.
constexpr const char* Panel = "MenuCanvas/LobbyPanel";
const std::string Rlo = "\xE2\x80\xAE";        // U+202E right-to-left override
const std::string Rlm = "\xE2\x80\x8F";        // U+200F right-to-left mark
const std::string Isolate = "\xE2\x81\xA6";    // U+2066 left-to-right isolate
const std::string ZeroWidth = "\xE2\x80\x8B";  // U+200B
const std::string Bom = "\xEF\xBB\xBF";

// The bound counts characters, not bytes: "Дмитрий ёж" is 10 characters in 19 bytes and comes
// through whole at a bound of 10.
TEST(SafeName, RemovesWhatHidesReordersOrStylesTextAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t max;
        std::string out;
    };
    // Tags go before the cut, so "Admin" survives although its markup alone is longer than 10. An
    // unclosed tag loses just its bracket: "Bob<b" gives "Bobb". In "abcdefghi j" the first 10
    // characters end in a space, which is trimmed to leave 9. Some literals are split in two
    // because a hex escape takes in every hex digit that follows, and the b after \x85 would
    // become part of it.
    const Case cases[] = {
        {"plain", "Bob", 10, "Bob"},
        {"markup", "<color=#FF3643>Admin</color>", 10, "Admin"},
        {"an unclosed tag", "Bob<b", 10, "Bobb"},
        {"a lone closer", "a>b", 10, "ab"},
        {"control characters", "B\no\tb\x01\x7f", 10, "Bob"},
        {"C1 controls",
         "Bo\xC2\x85"
         "b",
         10, "Bob"},
        {"direction overrides and marks", Rlo + "boB" + Rlm + Isolate, 10, "boB"},
        {"zero-width and byte order marks", "B" + ZeroWidth + "o" + Bom + "b", 10, "Bob"},
        {"broken UTF-8",
         "\xff\xfe"
         "Bob\xC3",
         10, "Bob"},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         10, "ab"},
        {"a surrogate half",
         "a\xED\xA0\x80"
         "b",
         10, "ab"},
        {"spaces folded and trimmed", "  Bob \xC2\xA0  Ray  ", 10, "Bob Ray"},
        {"letters of other scripts", "Дмитрий ёж", 10, "Дмитрий ёж"},
        {"four-byte characters", "\xF0\x9F\x98\x80x", 10, "\xF0\x9F\x98\x80x"},
        {"cut by characters", std::string(10000, 'a'), 10, std::string(10, 'a')},
        {"cut before a trailing space", "abcdefghi j", 10, "abcdefghi"},
        {"nothing left", "<b></b>" + Rlo + " \n ", 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeName(c.in, c.max), c.out);
    }
    // Kept markup for labels that show it as written; the invisible characters still go.
    EXPECT_EQ(SafeName("<b>Fun</b>" + Rlo, 64, NameMarkup::Keep), "<b>Fun</b>");
}

// Unlike SafeName, VisibleText takes no bound, keeps markup and leaves double and trailing spaces
// alone. Dropping the newline joins "[Server]: ..." to the sender's own line, so a chat message
// cannot fake a second one.
TEST(VisibleText, DropsOnlyTheInvisibleAndTheBroken) {
    const std::pair<std::string, std::string> cases[] = {
        {"<color=red>Bob:</color>  hi  there ", "<color=red>Bob:</color>  hi  there "},
        {"Bob: hi\n[Server]: Bob is now master", "Bob: hi[Server]: Bob is now master"},
        {"Bob: " + Rlo + "olleh" + Rlm, "Bob: olleh"},
        {"a" + ZeroWidth + Bom + "b\x01\x7f\xC2\x85", "ab"},
        {"\xff\xfe\xED\xA0\x80ok\xC3", "ok"},
        {"Дмитрий \xF0\x9F\x98\x80", "Дмитрий \xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(VisibleText(in), out);
    }
}

class HostileNames : public ::testing::Test {
protected:
    // Each call builds a new world and replaces the lobby pointer, so a test may call it again
    // with another stored name. It returns void because ASSERT_NE needs a function without a
    // return value.
    void Open(const std::string& storedNickname = {}) {
        world = MakeLobbyWorld("hostile", [this](net::NetworkSettings& s) {
            s.transportFactory = [this] { return std::make_unique<net::MemoryTransport>(memory); };
        });
        if (!storedNickname.empty()) {
            // The name has to be stored before ShowPanel, since the panel takes up the stored
            // nickname when it starts.
            world->GetPrefs().SetString("nickname", storedNickname);
        }
        ShowPanel(*world, Panel);
        world->StepFrames(3, Frame);
        lobby = FindComponent<LobbyManager>(*world, Panel);
        ASSERT_NE(lobby, nullptr);
    }

    // Declared before the world so that it is destroyed after it: members go in reverse order, and
    // the world's transports are built on this network.
    net::MemoryNetwork memory;
    std::unique_ptr<engine::World> world;
    // Not owned: it points into the current world and is valid only as long as that world lives.
    LobbyManager* lobby = nullptr;
};

TEST_F(HostileNames, TheNicknameWindowCleansOrRefuses) {
    Open();
    struct Case {
        const char* name;
        std::string typed;
        const char* kept;  // null: refused with the field's flash
    };
    // The cases share one world and run in order, so a refusal must leave the name kept by an
    // earlier case: "only markup" still expects "Bob". Names that are too long are refused here,
    // not shortened as SafeName would do.
    const Case cases[] = {
        {"markup around a name", "<b>Bob</b>", "Bob"},
        {"only markup", "<color=red></color>", nullptr},
        {"a direction override", Rlo + "Eve", "Eve"},
        {"control characters", "Z\ne\rd\x07", "Zed"},
        {"only invisible characters", ZeroWidth + Rlm + Bom, nullptr},
        {"10,000 characters", std::string(10000, 'm'), nullptr},
        {"markup past the bound", "<color=#00FF00>Verylongname</color>", nullptr},
    };
    auto* window = FindComponent<LobbyNicknameWindow>(*world, std::string(Panel) + "/NicknameWindow");
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before typing, because a refused entry is expected to leave exactly this name in
        // place.
        const std::string before = world->GetPrefs().GetString("nickname");
        window->GetObject().SetActive(true);
        window->nicknameField->SetText(c.typed);
        window->EnterNickname();
        const std::string expected = c.kept ? c.kept : before;
        EXPECT_EQ(window->inputAnimated, c.kept == nullptr);
        // The saved preference, the network's nickname and the label must agree after every entry,
        // whether it was accepted or refused.
        EXPECT_EQ(world->GetPrefs().GetString("nickname"), expected);
        EXPECT_EQ(net::GetNetwork(*world).Nickname(), expected);
        EXPECT_EQ(lobby->nicknameText->GetText(), expected);
        // Gives a refusal's flash time to play out before the window is hidden and the next case
        // begins.
        world->StepFrames(40, Frame);
        window->GetObject().SetActive(false);
    }
}

TEST_F(HostileNames, AStoredNicknameIsCleanedBeforeAnyoneSeesIt) {
    Open("<i>Zed</i>" + Rlo);
    EXPECT_EQ(net::GetNetwork(*world).Nickname(), "Zed");
    EXPECT_EQ(lobby->nicknameText->GetText(), "Zed");

    // Nothing usable left: a fresh name is made, as on a first run.
    Open("<b></b>" + ZeroWidth + std::string(3, '\n'));
    const std::string made = net::GetNetwork(*world).Nickname();
    // With position 0, rfind matches only at the very start, so this tests for the prefix
    // "Player"; the rest of the name is generated.
    EXPECT_EQ(made.rfind("Player", 0), 0u) << made;
    // The generated name must also replace the unusable one in the preferences, or the next run
    // would meet the bad name again.
    EXPECT_EQ(world->GetPrefs().GetString("nickname"), made);
}

TEST_F(HostileNames, ListedRoomsShowTheirNamesAsWrittenWithoutHiddenCharactersAndBounded) {
    Open();
    // The value set under "C0" is the map name that the row's mapName label shows below.
    auto room = [](std::string name, std::string map) {
        RoomDescription r;
        r.name = std::move(name);
        r.playerCount = 1;
        r.maxPlayers = 8;
        r.listedProperties.Set("C0", std::move(map));
        return r;
    };
    // The list goes straight into the manager's callback, so no server is needed to supply rooms
    // with such names.
    lobby->OnRoomListUpdate({room(Rlo + "nimdA" + Rlm, "Lake" + ZeroWidth + " Hills\n\n\n"),
                             room("<size=400><color=red>BIG</color></size>", "<b>Lake</b>"),
                             room(std::string(10000, 'w'), std::string(10000, 'x'))});
    std::vector<LobbyRoomEntry*> rows;
    // Only children carrying a LobbyRoomEntry are collected, and the checks below rely on rows
    // standing in the order the rooms were given.
    for (engine::Transform* child : lobby->serverListRect->GetTransform().Children()) {
        if (auto* row = child->GetObject().GetComponent<LobbyRoomEntry>()) {
            rows.push_back(row);
        }
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->serverName->ShownText(), "nimdA");
    // The zero-width space and the three newlines go, while the ordinary space between the words
    // stays.
    EXPECT_EQ(rows[0]->mapName->ShownText(), "Lake Hills");
    // A row shows markup as plain text, so the tags are kept here, whereas a nickname has them
    // stripped.
    EXPECT_EQ(rows[1]->serverName->ShownText(), "<size=400><color=red>BIG</color></size>");
    EXPECT_EQ(rows[1]->mapName->ShownText(), "<b>Lake</b>");
    // Both labels stop at 64 characters, however long the name the server sent.
    EXPECT_EQ(rows[2]->serverName->ShownText(), std::string(64, 'w'));
    EXPECT_EQ(rows[2]->mapName->ShownText(), std::string(64, 'x'));
    // Joining still names the room as the server knows it.
    EXPECT_EQ(rows[0]->roomInfo.name, Rlo + "nimdA" + Rlm);
}

TEST_F(HostileNames, RoomCreationCleansTheNameOrRefusesItWithAMessage) {
    Open();
    std::vector<std::string> messages;
    // Collects the text of each message and ignores the first argument. It captures a local vector
    // by reference, so it must not be called after this test ends.
    lobby->message = [&](const std::string&, const std::string& text) { messages.push_back(text); };
    net::NetworkClient& network = net::GetNetwork(*world);
    // Offline mode lets a room be created without a server, which the memory network here does not
    // have.
    network.SetOfflineMode(true);
    world->StepFrames(2, Frame);
    auto* create = FindComponent<LobbyCreateRoom>(*world, std::string(Panel) + "/CreateRoomWindow");
    ASSERT_NE(create, nullptr);
    create->GetObject().SetActive(true);
    create->OpenCreateWindow();
    world->StepFrames(2, Frame);

    // Only invisible characters: the field flashes, nothing is created.
    create->serverName->SetText(Rlo + ZeroWidth + "  ");
    create->StartServer();
    EXPECT_TRUE(create->inputAnimated);
    // A name with nothing visible is refused by the flash alone; the sentence is reserved for
    // names that are too long.
    EXPECT_TRUE(messages.empty());
    world->StepFrames(40, Frame);

    // Under the field's 32 characters but past the server's 64 bytes: refused with a sentence.
    std::string wide;
    // 32 houses of four bytes make 128 bytes, twice the server's limit, although the character
    // count alone would pass.
    for (int i = 0; i < 32; ++i) {
        wide += "\xF0\x9F\x8F\xA0";  // a house, four bytes
    }
    create->serverName->SetText(wide);
    create->StartServer();
    EXPECT_TRUE(create->inputAnimated);
    // Must be an ASSERT, since the next line reads the first element.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], LobbyCreateRoom::RoomNameTooLongText);
    world->StepFrames(40, Frame);
    // Checked after both refusals and the frames that followed, so a room created late by either
    // would show up here.
    EXPECT_EQ(network.Room(), nullptr);

    // Hidden characters go; what the creator typed otherwise is the room's name.
    create->serverName->SetText(Rlo + "Fun\nRoom");
    create->StartServer();
    EXPECT_FALSE(create->inputAnimated);
    // Creation does not finish inside StartServer; the room appears only after some frames, so the
    // test steps well past that before looking.
    world->StepFrames(3 * 60, Frame);
    ASSERT_NE(network.Room(), nullptr);
    // The newline is removed rather than turned into a space, so the two words join.
    EXPECT_EQ(network.Room()->name, "FunRoom");
}

}  // namespace
}  // namespace game::test
