// room_runtime_test.cpp -- the room server and three client worlds on a real map scene: room event lines,
// chat through the server's rate limit, the receivers' cap on other players' lines, and the anti-cheat
// report that ends in the reporter's menu.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/input/input.h"
#include "game/core/message.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/nick_label.h"
#include "game/startup/client.h"
#include "kits/voice/microphone.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace game {
namespace {

using net::testing::TestClient;
using net::testing::TransportKind;

class RoomRuntime : public net::testing::GameWorlds {
protected:
    /// In the lobby with the game's map scenes, character and room policies.
    TestClient& Enter(const std::string& name, const std::string& nickname = {}) {
        TestClient& c = AddInLobby(name);
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);  // what the connector's own connect sets
        if (!nickname.empty()) {
            c.Net().SetNickname(nickname);
        }
        return c;
    }
    /// Into the room "Yard" (created by the first) and onto its map.
    void Arrive(TestClient& c, bool create) {
        if (create) {
            CreateRoom(c, "Yard");
        } else {
            JoinRoom(c, "Yard");
        }
        // As in the game: the master's connector loads the room's map, scene synchronisation brings the
        // others, and dispatch resumes once the scene is there.
        ASSERT_TRUE(StepUntil(
            [&] { return FindGameEngine(*c.world) != nullptr && c.Net().IsMessageQueueRunning(); }));
    }
    static GameEngine& Engine(TestClient& c) { return *FindGameEngine(*c.world); }
    static LogTextManager& Log(TestClient& c) { return *Engine(c).logManager.Get(); }
    static bool Shows(TestClient& c, const std::string& line) {
        GameEngine* engine = FindGameEngine(*c.world);
        if (engine == nullptr || !engine->logManager) {
            return false;
        }
        const auto lines = engine->logManager->Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static std::size_t CountShown(TestClient& c, const std::string& prefix) {
        const auto lines = Log(c).Lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    static void Say(TestClient& c, const std::string& text) {
        engine::ui::InputField& field = *Engine(c).chatInput.Get();
        field.ActivateInputField();
        field.SetText(text);
        field.EndEdit(engine::ui::EndEditReason::Done);
    }
    void Three() {
        m_a = &Enter("alice");
        m_b = &Enter("bob");
        m_c = &Enter("carol", "<b>carol</b>");
        Arrive(*m_a, true);
        Arrive(*m_b, false);
        Arrive(*m_c, false);
        Settle();
    }
    TestClient* m_a = nullptr;
    TestClient* m_b = nullptr;
    TestClient* m_c = nullptr;
};

TEST_P(RoomRuntime, ArrivalsDeparturesAndTheNewOwnerShowOnEveryClient) {
    TestClient* a = &Enter("alice");
    TestClient* b = &Enter("bob");
    TestClient* c = &Enter("carol", "<b>carol</b>");
    Arrive(*a, true);
    Arrive(*b, false);
    EXPECT_TRUE(StepUntil([&] { return Shows(*a, "[Server]: <color=cyan>Nick-bob</color> is connected"); }));
    Arrive(*c, false);
    // The markup in carol's nickname is shown as her name, never applied.
    for (TestClient* x : {a, b}) {
        SCOPED_TRACE(x->name);
        EXPECT_TRUE(StepUntil([&] { return Shows(*x, "[Server]: <color=cyan>carol</color> is connected"); }));
    }
    EXPECT_EQ(CountShown(*c, "[Server]: <color=cyan>"), 0u);

    ASSERT_TRUE(a->Net().LeaveRoom());
    for (TestClient* x : {b, c}) {
        SCOPED_TRACE(x->name);
        EXPECT_TRUE(
            StepUntil([&] { return Shows(*x, "[Server]: <color=#C0C0C0>Nick-alice</color> disconnected"); }));
        const net::RoomPlayer* master = x->Net().MasterClient();
        ASSERT_NE(master, nullptr);
        const std::string owner =
            master->actorNumber == x->Net().LocalActorNumber() ? x->Net().Nickname() : master->nickname;
        EXPECT_TRUE(StepUntil([&] {
            return Shows(*x, "[Server]: <color=yellow>" +
                                 std::string(owner == "<b>carol</b>" ? "carol" : owner) +
                                 "</color> is a new Owner");
        }));
    }
    // Every line goes after its three seconds.
    EXPECT_TRUE(StepUntil([&] { return Log(*b).Lines().empty() && Log(*c).Lines().empty(); }, 250));
}

TEST_P(RoomRuntime, ChatIsStrippedPrefixedAndHeldToTwoLinesASecond) {
    Three();
    TestClient* a = m_a;
    TestClient* b = m_b;
    TestClient* c = m_c;
    Say(*c, "<color=red>hi</color> all");
    for (TestClient* x : {a, b, c}) {
        SCOPED_TRACE(x->name);
        EXPECT_TRUE(StepUntil([&] { return Shows(*x, "<color=#57D957>carol:</color> hi all"); }));
    }
    Settle(70);  // a second later the rate allows a full burst again

    // Five lines in one frame: the server lets two through.
    for (int i = 1; i <= 5; ++i) {
        Say(*b, "flood " + std::to_string(i));
    }
    Settle();
    for (TestClient* x : {a, c}) {
        SCOPED_TRACE(x->name);
        EXPECT_EQ(CountShown(*x, "<color=#57D957>Nick-bob:</color> flood"), 2u);
        EXPECT_TRUE(Shows(*x, "<color=#57D957>Nick-bob:</color> flood 1"));
        EXPECT_FALSE(Shows(*x, "<color=#57D957>Nick-bob:</color> flood 5"));
    }
}

TEST_P(RoomRuntime, ReceiversCapOtherPlayersLinesWhateverTheirSystemFlag) {
    Three();
    TestClient* a = m_a;
    TestClient* b = m_b;
    TestClient* c = m_c;
    const std::string longLine(400, 'x');
    // bob is not the master; his client claims the system flag, which skips the sender's own cut.
    Log(*b).DisplayMessage(longLine, "", "", "", false, true);
    Log(*a).DisplayMessage(longLine, "[Server]: ", "", "", false, true);
    const std::string capped = std::string(LogTextManager::ReceivedLineLimit, 'x') + "...";
    for (TestClient* x : {a, b, c}) {
        SCOPED_TRACE(x->name);
        EXPECT_TRUE(StepUntil([&] { return Shows(*x, capped); }));
        EXPECT_TRUE(StepUntil([&] { return Shows(*x, "[Server]: " + longLine); }));
    }

    // A line made to pass for another (a new line, a right-to-left override) shows what it really says.
    const std::string rlo = "\xE2\x80\xAE";
    Log(*b).DisplayMessage("bob: hi\n[Server]: " + rlo + "retsam won si bob", "", "", "", false, true);
    for (TestClient* x : {a, b, c}) {
        SCOPED_TRACE(x->name);
        EXPECT_TRUE(StepUntil([&] { return Shows(*x, "bob: hi[Server]: retsam won si bob"); }));
    }
}

TEST_P(RoomRuntime, TheSpeedHackReportTellsTheRoomAndTheReporterHearsWhyInTheMenu) {
    Three();
    TestClient* a = m_a;
    TestClient* b = m_b;
    TestClient* c = m_c;
    Engine(*b).OnSpeedHackDetected();
    const std::string line = "[Anticheat]: <color=#FF4040>Nick-bob</color> was kicked for using speedhack";
    for (TestClient* x : {a, c}) {
        SCOPED_TRACE(x->name);
        EXPECT_TRUE(StepUntil([&] { return Shows(*x, line); }));
    }
    ASSERT_TRUE(StepUntil([&] { return b->world->Scenes().ActiveSceneIndex() == 0; }));
    // The game's menu: its main menu shows once the sign-in (no backend here) would have finished.
    b->world->StepFrames(2);
    ASSERT_NE(b->world->FindByPath("MenuCanvas/MainMenu"), nullptr);
    b->world->FindByPath("MenuCanvas/MainMenu")->SetActive(true);
    b->world->StepFrames(2);
    const Message* box = b->world->FindObjectOfType<Message>(true);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->message->ActiveSelf());
    EXPECT_EQ(box->description->GetText(), "You were kicked from the server by anti-cheat");
    EXPECT_EQ(Client::kicked(*b->world), 0);  // shown once, then cleared
    EXPECT_FALSE(b->Net().InRoom());

    // A report with any other reason, or sent to someone who is not the master, is dropped.
    net::NetworkView* view = Engine(*c).View();
    view->RPC("KickMeRPC", net::RpcTargets::All, std::string("speedhack"));
    view->RPC("KickMeRPC", net::RpcTargets::MasterClient, std::string("<b>flying</b>"));
    Settle();
    EXPECT_EQ(CountShown(*a, "[Anticheat]: "), 1u);
    EXPECT_TRUE(c->Net().InRoom());
}

TEST_P(RoomRuntime, PushToTalkLightsTheIndicatorAndTheSpeakingIconOverTheTalker) {
    Three();
    TestClient* a = m_a;
    TestClient* b = m_b;
    std::string error;
    auto microphone = kit::voice::FileMicrophone::Open(
        std::string(KESTRUNE_SOURCE_DIR) + "/content/sounds/voice_sample.wav", true, &error);
    ASSERT_NE(microphone, nullptr) << error;
    Engine(*a).voiceManager->SetMicrophone(std::move(microphone));
    engine::Object& indicator = *Engine(*a).voiceIndicator.Get();
    // b's name tag over a's character.
    auto tagOverA = [&]() -> NickLabel* {
        for (NickLabel* tag : b->world->FindObjectsOfType<NickLabel>()) {
            const auto* view = tag->GetComponent<net::NetworkView>();
            if (view != nullptr && view->OwnerActorNr() == a->Net().LocalActorNumber()) {
                return tag;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(StepUntil([&] { return tagOverA() != nullptr; }));
    EXPECT_FALSE(indicator.ActiveSelf());
    EXPECT_FALSE(Engine(*a).IsSpeaking());

    engine::GetInput(*a->world).PressButton("Voice");
    EXPECT_TRUE(StepUntil([&] { return indicator.ActiveSelf(); }));
    EXPECT_TRUE(Engine(*a).IsSpeaking());
    EXPECT_TRUE(StepUntil([&] { return tagOverA()->IsSpeaking() && tagOverA()->_intensity >= 0.5f; }));

    engine::GetInput(*a->world).ReleaseButton("Voice");
    EXPECT_TRUE(StepUntil([&] { return !indicator.ActiveSelf(); }));
    EXPECT_TRUE(StepUntil([&] { return !tagOverA()->IsSpeaking(); }));
    Step();  // the tag's next frame sees the silence
    EXPECT_FLOAT_EQ(tagOverA()->_intensity, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomRuntime,
                         ::testing::Values(TransportKind::Memory, TransportKind::Enet),
                         net::testing::TransportName);

}  // namespace
}  // namespace game
