// ui_kit.h -- small builders for the lobby's widget trees (positions in canvas units, y up).
#pragma once

#include <functional>
#include <string>

#include "engine/core/world.h"
#include "engine/ui/widgets.h"

namespace game::ui_kit {

using engine::Object;
using engine::Vec2;
using engine::World;

inline constexpr Vec2 TopLeft{0.0f, 1.0f};
inline constexpr Vec2 Top{0.5f, 1.0f};
inline constexpr Vec2 TopRight{1.0f, 1.0f};
inline constexpr Vec2 Centre{0.5f, 0.5f};
inline constexpr Vec2 BottomLeft{0.0f, 0.0f};
inline constexpr Vec2 Bottom{0.5f, 0.0f};
inline constexpr Vec2 BottomRight{1.0f, 0.0f};

/// An object under parent with a rect placed at anchor (also its pivot).
Object& Node(World& world, Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size);
/// A node with a plain colour background.
Object& Panel(World& world, Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size,
              engine::Color background);
/// A full-size child with a background, for windows and overlays.
Object& Overlay(World& world, Object& parent, std::string name, engine::Color background);
engine::ui::Text& Label(World& world, Object& parent, std::string name, std::string text, Vec2 anchor,
                        Vec2 position, Vec2 size, float fontSize = 16.0f,
                        engine::ui::TextAnchor alignment = engine::ui::TextAnchor::MiddleLeft);
engine::ui::Button& Button(World& world, Object& parent, std::string name, std::string label, Vec2 anchor,
                           Vec2 position, Vec2 size, std::function<void()> onClick);
engine::ui::InputField& Field(World& world, Object& parent, std::string name, std::string placeholder,
                              Vec2 anchor, Vec2 position, Vec2 size);
engine::ui::Toggle& Toggle(World& world, Object& parent, std::string name, std::string label, Vec2 anchor,
                           Vec2 position);
/// A scroll view with a "Content" child that grows downwards from the top; returns the content.
engine::ui::RectTransform& ScrollList(World& world, Object& parent, std::string name, Vec2 anchor,
                                      Vec2 position, Vec2 size, engine::ui::ScrollRect** scrollOut = nullptr);

}  // namespace game::ui_kit
