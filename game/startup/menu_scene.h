// menu_scene.h -- the menu scene (build index 0): start-up screen, main menu, settings and message boxes.
#pragma once

namespace engine {
class World;
class Object;
}  // namespace engine

namespace game {

constexpr int MenuSceneIndex = 0;
constexpr const char* MenuSceneName = "Menu";

/// Registers the menu scene's builder as build index 0, "Menu".
void RegisterMenuScene(engine::World& world);

/// Builds the scene: the persistent objects when missing (Client, LocalizationManager, EngineUI with its
/// update window) and the root canvas "MenuCanvas" with its panels, then the panels other subsystems add.
void BuildMenuScene(engine::World& world);

}  // namespace game
