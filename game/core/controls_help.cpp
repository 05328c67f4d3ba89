// controls_help.cpp -- the table of bindings shown in the Controls window.
#include "game/core/controls_help.h"

#include <iterator>

namespace game {

using namespace ui_kit;
namespace eui = engine::ui;

namespace {

// Builds the window that lists the game's bindings, together with the button that opens it. A
// fixed table holds one entry per binding, and one helper lays out both the header and the
// entries, so they share the same columns. The window is sized from the table before the rows are
// added, and it starts hidden. The opening button is made first and gets its click action last,
// once there is a window to show.
struct Binding {
    const char* name;
    Caption action;
    Caption desk;
    Caption touch;
};

// Kept in step with what the input layer, the on-screen controls and the vehicle and building controls bind.
const Binding Bindings[] = {
    {"Move",
     {"controls.move", "Move"},
     {"controls.move.desk", "W A S D or the arrow keys"},
     {"controls.move.touch", "the joystick, lower left"}},
    {"Walk",
     {"controls.walk", "Walk"},
     {"controls.walk.desk", "hold Left Shift"},
     {"controls.walk.touch", "hold Walk"}},
    {"Jump", {"controls.jump", "Jump"}, {"controls.jump.desk", "Space"}, {"controls.jump.touch", "Jump"}},
    {"Look",
     {"controls.look", "Turn the camera"},
     {"controls.look.desk", "drag with either mouse button"},
     {"controls.look.touch", "drag anywhere outside the controls"}},
    {"Talk",
     {"controls.talk", "Push to talk"},
     {"controls.talk.desk", "hold V"},
     {"controls.talk.touch", "hold Voice"}},
    {"Aim",
     {"controls.aim", "Aim (weapon drawn)"},
     {"controls.aim.desk", "right mouse button"},
     {"controls.aim.touch", "Aim"}},
    {"Fire",
     {"controls.fire", "Fire (weapon drawn)"},
     {"controls.fire.desk", "left mouse button or F"},
     {"controls.fire.touch", "Fire, while aiming"}},
    {"Drive",
     {"controls.drive", "Drive and fly"},
     {"controls.drive.desk", "W/S throttle, A/D steer, Q/E yaw, Space/Shift up/down"},
     {"controls.drive.touch", "the vehicle's panel"}},
    {"Build",
     {"controls.build", "Place a piece"},
     {"controls.build.desk", "R/T rotate, Enter or click places"},
     {"controls.build.touch", "Place"}},
    {"Chat",
     {"controls.chat", "Chat"},
     {"controls.chat.desk", "click the chat line, type, Enter sends"},
     {"controls.chat.touch", "tap the chat line"}},
    {"Back",
     {"controls.back", "Back"},
     {"controls.back.desk", "Escape"},
     {"controls.back.touch", "the back key"}},
};

// The window's size and the column offsets derive from these four. The columns add up to 960, and
// 40 more for the side margins makes the window 1000 wide.
constexpr float RowHeight = 36.0f;
constexpr float ActionWidth = 230.0f;
constexpr float DeskWidth = 430.0f;
constexpr float TouchWidth = 300.0f;

// Cells sit side by side, each starting where the widths before it end: 0, 230 and 660. The
// captions come by value because the table is const, so a call gets its own copies and can move
// them into the labels.
void Row(Object& parent, const char* name, Caption action, Caption desk, Caption touch, float y, float size) {
    Object& row = Node(parent, name, TopLeft, {0.0f, y}, {ActionWidth + DeskWidth + TouchWidth, RowHeight});
    Label(row, "Action", std::move(action), Left, {0.0f, 0.0f}, {ActionWidth, RowHeight}, size);
    Label(row, "Desk", std::move(desk), Left, {ActionWidth, 0.0f}, {DeskWidth, RowHeight}, size);
    Label(row, "Touch", std::move(touch), Left, {ActionWidth + DeskWidth, 0.0f}, {TouchWidth, RowHeight},
          size);
}

}  // namespace

Object& BuildControlsHelp(Object& parent, const char* buttonName, Vec2 anchor, Vec2 position, Vec2 buttonSize,
                          float fontSize) {
    // The button first, so the open window lies over it.
    eui::Button& button = Button(parent, buttonName, {"controls.button", "Controls"}, anchor, position,
                                 buttonSize, {}, fontSize);
    constexpr float Width = ActionWidth + DeskWidth + TouchWidth + 40.0f;
    // The extra 1 is the header row. With 11 bindings this is 120 + 36 * 12 = 552: the rows start
    // 60 below the top, take 432 and leave 60 under them.
    const float height = 120.0f + RowHeight * static_cast<float>(std::size(Bindings) + 1);
    Object& window = Window(parent, "ControlsHelp", {Width, height}, {"controls.title", "Controls"});
    Object& rows = Node(WindowBox(window), "Rows", TopLeft, {20.0f, -60.0f}, {Width - 40.0f, height - 80.0f});
    Row(rows, "Header", "", {"controls.desk", "Keyboard and mouse"}, {"controls.touch", "Touch screen"}, 0.0f,
        17.0f);
    // Lower rows have more negative y: the header holds 0, so the first binding starts at -36.
    float y = -RowHeight;
    for (const Binding& b : Bindings) {
        Row(rows, b.name, b.action, b.desk, b.touch, y, 16.0f);
        y -= RowHeight;
    }
    // The button was built with an empty action because the window did not exist yet.
    button.OnClick().Subscribe(SetShown(window, true));
    return window;
}

}  // namespace game
