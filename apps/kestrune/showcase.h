// showcase.h -- the demo scene: lit terrain, props, walking blocky characters and a panel of every widget
// kind.
#pragma once

namespace engine {
class World;
}

namespace kestrune {

/// Build index of the showcase scene.
constexpr int ShowcaseSceneIndex = 90;
constexpr const char* ShowcaseSceneName = "Showcase";

/// Registers the scene; load it with world.Scenes().LoadScene(ShowcaseSceneIndex).
void RegisterShowcase(engine::World& world);

}  // namespace kestrune
