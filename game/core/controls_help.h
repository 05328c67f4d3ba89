// controls_help.h -- the Controls window: what each key, mouse button and touch control does, opened from
// the menu and from the room.
#pragma once

#include "game/core/ui_kit.h"

namespace game {

/// A hidden window "ControlsHelp" over parent ("Box" holds a row "Rows/<action>" a binding, each with the
/// action, the keyboard and mouse, and the touch controls), and a button name at anchor and position that
/// shows it. Every label carries its translation key. Returns the window.
engine::Object& BuildControlsHelp(engine::Object& parent, const char* buttonName, engine::Vec2 anchor,
                                  engine::Vec2 position, engine::Vec2 buttonSize, float fontSize);

}  // namespace game
