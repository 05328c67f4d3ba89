// room_interface.h -- what every map scene gets from the room: the game controller object and the room's
// on-screen interface (controls, chat line, log, respawn, frame rate, voice indicator, panels).
#pragma once

#include "engine/core/component.h"
#include "engine/render/frame_rate.h"
#include "engine/ui/widgets.h"

namespace engine {
class World;
}

namespace game {

class GameEngine;

/// Shows the frame rate on its label, refreshed twice a second.
class FpsLabel : public engine::Component {
public:
    engine::Ref<engine::ui::Text> text;

protected:
    void OnFrame() override;

private:
    engine::FrameRateCounter m_counter;
};

/// Builds the room canvas "RoomCanvas", the on-screen controls and the "GameEngine" object wired to them.
/// Call after the scene's main camera and spawn points exist.
GameEngine& BuildRoomInterface(engine::World& world);

}  // namespace game
