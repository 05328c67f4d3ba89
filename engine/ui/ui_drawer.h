// ui_drawer.h -- draws the UI with Dear ImGui inside the frame the window layer has opened.
#pragma once

namespace engine {
class World;
}

namespace engine::ui {

/// Draws this frame's GUI commands and every active canvas with ImGui's draw lists; call between
/// ImGui::NewFrame and ImGui::Render. Pointers reach the widgets through the input layer, not ImGui. Also
/// makes the UI measure text with ImGui's font from now on.
void DrawUi(World& world);

}  // namespace engine::ui
