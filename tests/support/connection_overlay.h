// connection_overlay.h -- what the room's connection overlay tells the player, for tests that drop him.
#pragma once

#include <string>

#include "engine/core/world.h"
#include "engine/ui/graphics.h"
#include "game/room/game_engine.h"

namespace game::test {

/// The overlay's text while it shows; empty when hidden (or when the world has no room engine).
inline std::string ConnectionOverlayText(engine::World& world) {
    GameEngine* engine = FindGameEngine(world);
    engine::Object* overlay = engine != nullptr ? engine->connectionOverlay.Get() : nullptr;
    if (overlay == nullptr || !overlay->ActiveSelf()) {
        return {};
    }
    return overlay->GetTransform().Find("Box/Text")->GetObject().GetComponent<engine::ui::Text>()->GetText();
}

}  // namespace game::test
