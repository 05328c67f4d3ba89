// sdl_input.h -- feeds SDL2 events (keyboard, mouse, touch, text) into a world's Input.
#pragma once

union SDL_Event;

namespace engine {

class World;

/// Call for every polled event, before world.Step. Keyboard: WASD/arrows -> "Horizontal"/"Vertical" (through
/// the key bindings of Input), Space -> "Jump", V -> "Voice", Left Shift -> "Fire3", Escape -> Key::Escape;
/// mouse position/buttons/wheel; touch fingers -> touches (positions in pixels of the window); text input.
/// The first call also attaches the SDL text input (see AttachSdlInput).
void HandleSdlEvent(World& world, const SDL_Event& event);

/// Lets focused input fields start and stop SDL text input (the on-screen keyboard on touch devices), and
/// reports the device in use: touch where SDL knows a touch device, else mouse and keyboard.
void AttachSdlInput(World& world);

/// The mouse stands in for a finger: the fingers SDL makes of the left button (its mouse-to-touch hint, set
/// by the application before the video system starts) are fed as touches, and the mouse's own events are
/// ignored.
void SetSdlMouseAsTouch(World& world, bool on);

}  // namespace engine
