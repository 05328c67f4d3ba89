// hostile_nickname_test.cpp -- a nickname built to break the room log (markup, line breaks, direction
// overrides) reaches the log's lines cleaned: one line, in order, styled only by the room.
#include <gtest/gtest.h>

#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "net/client/network_client.h"
#include "tests/game/room/room_world.h"

namespace game::test {
namespace {

TEST(HostileNickname, ChatAndRoomNoticesShowItCleaned) {
    const std::string rlo = "\xE2\x80\xAE";  // U+202E right-to-left override
    const struct {
        const char* name;
        std::string nickname;
        const char* shown;
    } cases[] = {
        {"markup", "<color=red>Ta</color>lker", "Talker"},
        {"line breaks", "Ta\nlk\r\ner", "Talker"},
        {"a direction override", rlo + "Talker", "Talker"},
        {"a closing tag to end the room's colour", "</color><size=90>Talker", "Talker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = MakeRoomWorld("hostile");
        net::GetNetwork(*world).SetNickname(c.nickname);
        world->StepFrames(3, Frame);
        GameEngine& engine = EngineOf(*world);
        engine.chatButton->SetActive(true);
        engine::ui::InputField& field = *engine.chatInput.Get();
        field.ActivateInputField();
        field.SetText("hello");
        field.EndEdit(engine::ui::EndEditReason::Done);
        world->StepFrames(3, Frame);
        ASSERT_FALSE(LogOf(*world).Lines().empty());
        EXPECT_EQ(LogOf(*world).Lines().back(), std::string("<color=#57D957>") + c.shown + ":</color> hello");
        engine.Respawn();
        world->StepFrames(3, Frame);
        EXPECT_EQ(LogOf(*world).Lines().back(),
                  std::string("[Server]: <color=cyan>") + c.shown + "</color> is respawned");
    }
}

}  // namespace
}  // namespace game::test
