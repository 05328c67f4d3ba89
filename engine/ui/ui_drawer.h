// ui_drawer.h -- draws the UI with Dear ImGui inside the frame the window layer has opened.
#pragma once

namespace engine {
class World;
}

namespace engine::ui {

/// Collects this frame's draw items and bakes the font sizes they need; call after the world step and
/// before ImGui::NewFrame (the atlas cannot change inside an ImGui frame). True when the font atlas was
/// rebuilt: the window layer uploads its texture again.
bool PrepareUi(World& world);

/// Draws this frame's GUI commands and every active canvas with ImGui's draw lists; call between
/// ImGui::NewFrame and ImGui::Render. Uses the items PrepareUi collected this frame, else collects them now.
/// Pointers reach the widgets through the input layer, not ImGui. Without the world's fonts (InstallFonts)
/// it draws with the ImGui context's own font and makes the UI measure text with it from now on.
void DrawUi(World& world);

}  // namespace engine::ui
