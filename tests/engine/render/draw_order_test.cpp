// draw_order_test.cpp -- what a frame draws and in which order, from the registry of live mesh renderers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "tests/engine/core/test_world.h"

namespace engine::test {
namespace {

// Turns a draw list into object names so that a failed comparison is readable. An object with two
// renderers appears twice, which the order test relies on.
std::vector<std::string> Names(const std::vector<MeshRenderer*>& list) {
    std::vector<std::string> out;
    for (const MeshRenderer* r : list) {
        out.push_back(r->GetObject().Name());
    }
    return out;
}

class DrawOrderTest : public ::testing::Test {
protected:
    MeshRenderer& Add(const std::string& name, Vec3 position, bool transparent) {
        Object& o = world.CreateObject(name);
        o.GetTransform().SetPosition(position);
        return AddTo(o, transparent);
    }
    // Kept apart from Add so that a test can put a second renderer on an object, or one on an
    // inactive object. The renderers made here share one mesh and two materials, so neither can
    // influence the order.
    MeshRenderer& AddTo(Object& o, bool transparent) {
        return o.AddComponent<MeshRenderer>(box, transparent ? glass : stone);
    }

    World world{TestSettings()};
    std::shared_ptr<const Mesh> box = Mesh::Box();
    std::shared_ptr<Material> stone = std::make_shared<Material>();
    // The flag on the material decides which list a renderer goes into. stone keeps the default,
    // which the tests count as opaque.
    std::shared_ptr<Material> glass = [] {
        auto m = std::make_shared<Material>();
        m->transparent = true;
        return m;
    }();
};

TEST_F(DrawOrderTest, OpaqueInCreationOrderAndTransparentBackToFront) {
    // The opaque distances 5, 50 and 1 are in no sorted order, so a sort by distance in either
    // direction would not give A, B, C.
    Add("A", Vec3{0, 0, 5}, false);
    MeshRenderer& b = Add("B", Vec3{0, 0, 50}, false);
    Add("Near", Vec3{0, 0, 2}, true);
    Add("Far", Vec3{0, 0, 30}, true);
    Add("TieFirst", Vec3{10, 0, 0}, true);
    Add("TieSecond", Vec3{-10, 0, 0}, true);
    Add("C", Vec3{0, 0, 1}, false);
    Object& hidden = world.CreateObject("Hidden");
    // The object is switched off before it gets its renderer, so that renderer is first live when
    // the object is activated further down.
    hidden.SetActive(false);
    AddTo(hidden, false);
    world.CreateObject("NoMesh").AddComponent<MeshRenderer>();

    // No matrix is passed, so nothing is left out for lying outside a view. The point given is the
    // eye from which transparent distances are measured.
    DrawList list = Renderer::Collect(world, Vec3{0});
    EXPECT_EQ(Names(list.opaque), (std::vector<std::string>{"A", "B", "C"}));
    // The distances are 30, 10, 10 and 2. The two at 10 must keep their creation order, otherwise
    // overlapping glass could swap from frame to frame.
    EXPECT_EQ(Names(list.transparent), (std::vector<std::string>{"Far", "TieFirst", "TieSecond", "Near"}));

    // Leaving and coming back keeps a renderer's place; so does a later renderer on an earlier object.
    b.SetEnabled(false);
    EXPECT_EQ(Names(Renderer::Collect(world, Vec3{0}).opaque), (std::vector<std::string>{"A", "C"}));
    b.SetEnabled(true);
    // The new renderer is the last one created, yet it is listed next to the first one on A: the
    // object's place counts before the renderer's. Hidden comes last because its object was made
    // after C, not because it was activated late.
    AddTo(*world.Find("A"), false);
    hidden.SetActive(true);
    list = Renderer::Collect(world, Vec3{0});
    EXPECT_EQ(Names(list.opaque), (std::vector<std::string>{"A", "A", "B", "C", "Hidden"}));

    // Destruction asked for this frame stops drawing at once.
    world.Destroy(*world.Find("C"));
    // No world step lies between the request and this call, so Collect may not wait for the object
    // to be really removed.
    EXPECT_EQ(Names(Renderer::Collect(world, Vec3{0}).opaque),
              (std::vector<std::string>{"A", "A", "B", "Hidden"}));
}

TEST_F(DrawOrderTest, WhatLiesWhollyOutsideTheViewIsLeftOut) {
    Screen& screen = world.ClassState<Screen>();
    screen.width = 1280;
    screen.height = 720;
    Camera& camera = world.CreateObject("Eye").AddComponent<Camera>();
    camera.SetFarClipPlane(1000.0f);
    // At 10 m ahead the view reaches about 10.3 m to each side and 5.8 m up and down.
    Add("Ahead", Vec3{0, 0, 10}, false);
    Add("Behind", Vec3{0, 0, -10}, false);
    Add("BeyondFar", Vec3{0, 0, 1200}, false);
    // The centre is 1.2 beyond the side edge of 10.3. AboveOutside is likewise 1.2 beyond the top
    // edge of 5.8, so the side and top planes are each tested.
    Add("JustLeftOutside", Vec3{-11.5f, 0, 10}, false);
    Add("AboveOutside", Vec3{0, 7, 10}, true);
    Add("EdgeInside", Vec3{-10.5f, 0, 10}, false);  // its right half shows
    // Its centre is at the camera and so not in front of the near plane. Judging an object by its
    // centre alone would wrongly drop it.
    MeshRenderer& big = Add("BigAround", Vec3{0, 0, 0}, true);
    big.GetTransform().SetLocalScale(Vec3{50});  // the camera stands inside it
    Add("GlassAhead", Vec3{1, 0, 5}, true);

    const Mat4 viewProjection = camera.ProjectionMatrix() * camera.ViewMatrix();
    const DrawList list = Renderer::Collect(world, Vec3{0}, &viewProjection);
    EXPECT_EQ(Names(list.opaque), (std::vector<std::string>{"Ahead", "EdgeInside"}));
    // Seen from the eye at the origin, GlassAhead is about 5.1 away and BigAround 0, so the
    // enclosing box is drawn last.
    EXPECT_EQ(Names(list.transparent), (std::vector<std::string>{"GlassAhead", "BigAround"}));
    // Turning about y makes the camera look along -z. The matrices have to be read again, since
    // viewProjection still holds the old direction.
    camera.GetTransform().SetEulerAngles(Vec3{0, 180, 0});
    const Mat4 back = camera.ProjectionMatrix() * camera.ViewMatrix();
    EXPECT_EQ(Names(Renderer::Collect(world, Vec3{0}, &back).opaque), (std::vector<std::string>{"Behind"}));
}

// A light keeps its place while inactive: sun takes over from moon again once it is back. As with
// renderers, a requested destruction counts at once, without a world step.
TEST_F(DrawOrderTest, FirstLiveLightInCreationOrderLights) {
    EXPECT_EQ(DirectionalLight::Main(world), nullptr);
    DirectionalLight& sun = world.CreateObject("Sun").AddComponent<DirectionalLight>();
    DirectionalLight& moon = world.CreateObject("Moon").AddComponent<DirectionalLight>();
    EXPECT_EQ(DirectionalLight::Main(world), &sun);
    sun.GetObject().SetActive(false);
    EXPECT_EQ(DirectionalLight::Main(world), &moon);
    sun.GetObject().SetActive(true);
    EXPECT_EQ(DirectionalLight::Main(world), &sun);
    world.Destroy(sun.GetObject());
    EXPECT_EQ(DirectionalLight::Main(world), &moon);
}

}  // namespace
}  // namespace engine::test
