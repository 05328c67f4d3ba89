// scene_manager.h -- scenes built by code, by build index and name, and the pending single-mode load.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/event.h"

namespace engine {

class World;

class SceneManager {
public:
    using Builder = std::function<void(World&)>;

    /// Scenes are built by code; build index 0 is the menu, 1..N the maps.
    void Register(int buildIndex, std::string name, Builder builder);
    int SceneCount() const { return static_cast<int>(m_scenes.size()); }
    bool HasScene(int buildIndex) const { return m_scenes.count(buildIndex) != 0; }
    std::string NameOf(int buildIndex) const;
    /// Single-mode load at the end of this frame (or at the start of the next Step when called between
    /// frames): every object not marked persistent is destroyed, the scene is built, SceneLoaded is raised.
    /// False for an unknown index.
    bool LoadScene(int buildIndex);
    bool LoadScene(std::string_view name);
    bool IsLoadPending() const { return m_pending.has_value(); }
    int ActiveSceneIndex() const { return m_activeIndex; }
    const std::string& ActiveSceneName() const { return m_activeName; }
    /// Raised after a scene has been built: build index and name.
    Event<int, const std::string&>& SceneLoaded() { return m_sceneLoaded; }

private:
    friend class World;
    struct Scene {
        std::string name;
        Builder builder;
    };
    std::map<int, Scene> m_scenes;
    std::optional<int> m_pending;
    int m_activeIndex = -1;
    std::string m_activeName;
    Event<int, const std::string&> m_sceneLoaded;
};

}  // namespace engine
