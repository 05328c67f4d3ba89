// ui_fixture.h -- a world with one 1280x720 canvas and helpers to add widgets and click with the mouse.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/widgets.h"
#include "tests/engine/core/test_world.h"

namespace engine::ui::test {

class UiFixture : public ::testing::Test {
protected:
    World world{engine::test::TestSettings()};
    Object& canvasObject = world.CreateObject("Canvas");
    Canvas& canvas = canvasObject.AddComponent<Canvas>();

    /// A widget with its top-left corner at (x, y) canvas units from the canvas's top-left.
    Object& Widget(const std::string& name, Object* parent, float x, float y, float w, float h) {
        Object& o = world.CreateObject(name, &(parent ? *parent : canvasObject).GetTransform());
        o.AddComponent<RectTransform>().Place(Vec2{0.0f, 1.0f}, Vec2{x, -y}, Vec2{w, h});
        o.GetComponent<RectTransform>()->SetPivot(Vec2{0.0f, 1.0f});
        return o;
    }
    template <class T>
    T& Add(const std::string& name, float x, float y, float w, float h, Object* parent = nullptr) {
        Object& o = Widget(name, parent, x, y, w, h);
        o.AddComponent<Image>();
        return o.AddComponent<T>();
    }
    void Frame() { world.Step(1.0f / 60.0f); }
    void MouseDown(Vec2 p) {
        GetInput(world).FeedMouseButton(0, true, p);
        Frame();
    }
    void MouseMove(Vec2 p) {
        GetInput(world).FeedMouseMove(p);
        Frame();
    }
    void MouseUp(Vec2 p) {
        GetInput(world).FeedMouseButton(0, false, p);
        Frame();
    }
    void MouseClick(Vec2 p) {
        MouseDown(p);
        MouseUp(p);
    }
};

}  // namespace engine::ui::test
