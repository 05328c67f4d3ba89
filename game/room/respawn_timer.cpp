// respawn_timer.cpp -- the two-second countdown shown when the label is shown.
#include "game/room/respawn_timer.h"

#include "engine/core/world.h"
#include "game/room/game_engine.h"

namespace game {

// Starts a fresh two-second countdown when the label is enabled and hides the label when Count
// reaches zero; if the player exists but is not alive, it hides at once and no countdown starts.
void RespawnTimer::OnEnable() {
    const GameEngine* engine = gameEngine.Get();
    if (engine != nullptr && engine->Player() != nullptr && !engine->PlayerAlive()) {
        GetObject().SetActive(false);
        return;
    }
    time = 2;
    StartRoutine(Count());
}

engine::Routine RespawnTimer::Count() {
    while (time > 0) {
        if (engine::ui::Text* text = timerText.Get()) {
            text->SetText("00:0" + std::to_string(time));
        }
        co_await engine::WaitSeconds(1.0);
        --time;
    }
    GetObject().SetActive(false);
}

}  // namespace game
