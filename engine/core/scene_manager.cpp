// scene_manager.cpp -- scene registration and load requests; the world carries out the load.
#include "engine/core/scene_manager.h"

namespace engine {

// Keeps scene builders in a map by build index and notes a requested load as a pending index,
// which the world picks up later; registering an index again replaces its scene.
void SceneManager::Register(int buildIndex, std::string name, Builder builder) {
    m_scenes[buildIndex] = Scene{std::move(name), std::move(builder)};
}

std::string SceneManager::NameOf(int buildIndex) const {
    const auto it = m_scenes.find(buildIndex);
    return it == m_scenes.end() ? std::string{} : it->second.name;
}

bool SceneManager::LoadScene(int buildIndex) {
    if (!HasScene(buildIndex)) {
        return false;
    }
    // A second request before the load replaces the first.
    m_pending = buildIndex;
    return true;
}

// Among equal names the lowest build index wins, because the map iterates in key order.
bool SceneManager::LoadScene(std::string_view name) {
    for (const auto& [index, scene] : m_scenes) {
        if (scene.name == name) {
            return LoadScene(index);
        }
    }
    return false;
}

}  // namespace engine
