// leave_room.h -- leaving the room: the Leave button, Escape or the back key, and the question asked first.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace engine {
class World;
class Object;
}  // namespace engine

namespace game {

class GameEngine;

/// Asks before the room is left: Escape (the back key) or the Leave button shows the question; Enter or
/// its Yes leaves, Escape or its No stays. Escape that ends the editing of a text field asks nothing.
class LeaveConfirm : public engine::Component {
public:
    engine::Ref<GameEngine> gameEngine;
    /// The question's window; hidden while nothing is asked.
    engine::ObjectRef dialog;

    void Ask();
    /// yes: the room is left (online and in single player alike); no: the question goes away.
    void Answer(bool yes);
    bool Asking() const;

protected:
    void OnFrame() override;

private:
    /// A text field had the keys when the previous frame ended: this frame's Escape or Enter was its own.
    bool m_fieldHadKeys = false;
};

/// The Leave button on canvas and the question's window on a canvas of its own above the room's windows
/// and on-screen controls ("LeaveDialog/Window", with "Box/Yes" and "Box/No").
LeaveConfirm& BuildLeaveControls(engine::World& world, engine::Object& canvas, GameEngine& engine);

}  // namespace game
