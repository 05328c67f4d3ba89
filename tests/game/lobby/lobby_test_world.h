// lobby_test_world.h -- client worlds for lobby tests: the lobby's panels on a small menu scene, the map
// scenes, and helpers that step and drive them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/core/world.h"
#include "engine/ui/widgets.h"
#include "game/core/menu_panels.h"
#include "game/core/message.h"
#include "game/lobby/lobby_manager.h"
#include "net/client/network_client.h"
#include "tests/support/client_world.h"
#include "tests/support/game_world.h"

namespace game::test {

constexpr float Frame = 1.0f / 60.0f;

/// The menu scene as the game's builder lays it out where the lobby meets it: the canvas "MenuCanvas", a
/// "MainMenu" panel, the "MessageBox" and then every panel added through the menu panel list.
inline void BuildTestMenuScene(engine::World& world) {
    engine::Object& canvas = world.CreateObject("MenuCanvas");
    canvas.AddComponent<engine::ui::Canvas>();
    world.CreateObject("MainMenu", &canvas.GetTransform());
    engine::Object& box = world.CreateObject("MessageBox", &canvas.GetTransform());
    Message& message = box.AddComponent<Message>();
    message.message = box;
    message.title = world.CreateObject("Title", &box.GetTransform()).AddComponent<engine::ui::Text>();
    message.description = world.CreateObject("Text", &box.GetTransform()).AddComponent<engine::ui::Text>();
    box.SetActive(false);
    for (auto& [name, builder] : GetMenuPanels(world).builders) {
        builder(world, canvas);
    }
}

/// A headless client world set up by the game's setup, whose menu scene 0 is the small one above (the
/// lobby's panels without the sign-in flow), loaded.
inline std::unique_ptr<engine::World> MakeLobbyWorld(const std::string& profile,
                                                     std::function<void(net::NetworkSettings&)> network = {},
                                                     std::optional<engine::WorldSettings> settings = {}) {
    auto world = net::testing::MakeClientWorld(profile, std::move(settings));
    kestrune::SetupGame(*world, kestrune::testing::TestGameOptions());
    if (network) {
        network(net::GetNetwork(*world).Settings());
    }
    world->Scenes().Register(0, "Menu", [](engine::World& w) { BuildTestMenuScene(w); });
    world->Scenes().LoadScene(0);
    world->Step(Frame);
    return world;
}

inline engine::Object* Find(engine::World& world, std::string_view path) {
    return world.FindByPath(path);
}

template <class T>
T* FindComponent(engine::World& world, std::string_view path) {
    engine::Object* o = world.FindByPath(path);
    return o != nullptr ? o->GetComponent<T>() : nullptr;
}

inline bool Shown(engine::World& world, std::string_view path) {
    engine::Object* o = world.FindByPath(path);
    return o != nullptr && o->ActiveInHierarchy();
}

inline std::string TextOf(engine::World& world, std::string_view path) {
    return engine::ui::DescribeWidget(world.FindByPath(path)).text;
}

inline void ShowPanel(engine::World& world, std::string_view path) {
    ASSERT_NE(world.FindByPath(path), nullptr) << path;
    world.FindByPath(path)->SetActive(true);
}

}  // namespace game::test
