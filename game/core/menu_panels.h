// menu_panels.h -- subsystems add their panels to the menu scene's canvas through this per-world list.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/world.h"

namespace game {

/// Builds one panel (inactive unless it should show at once) as a child of the menu canvas.
using MenuPanelBuilder = std::function<void(engine::World& world, engine::Object& canvas)>;

struct MenuPanels {
    std::vector<std::pair<std::string, MenuPanelBuilder>> builders;

    void Add(std::string name, MenuPanelBuilder builder) {
        builders.emplace_back(std::move(name), std::move(builder));
    }
};

/// The menu scene's builder runs every entry, in the order added, after its own panels.
inline MenuPanels& GetMenuPanels(engine::World& world) {
    return world.ClassState<MenuPanels>();
}

}  // namespace game
