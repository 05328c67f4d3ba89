// respawn_timer.h -- the countdown label of the room interface: "00:02", "00:01", then hidden.
#pragma once

#include "engine/core/handle.h"
#include "engine/ui/widgets.h"

namespace game {

class GameEngine;

class RespawnTimer : public engine::Component {
public:
    engine::Ref<GameEngine> gameEngine;
    engine::Ref<engine::ui::Text> timerText;
    /// Seconds left.
    int time = 0;

protected:
    void OnEnable() override;

private:
    engine::Routine Count();
};

}  // namespace game
