// material_test.cpp -- shared versus per-renderer materials, fog ramp, frame counter, textures, headless
// renderer.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>

#include "engine/core/world.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"

namespace engine {
namespace {

TEST(MaterialTest, SharedMaterialChangesEveryUserUntilOneTakesItsOwnCopy) {
    World world;
    auto shared = std::make_shared<Material>();
    shared->color = {1, 0, 0, 1};
    MeshRenderer& a = world.CreateObject("A").AddComponent<MeshRenderer>(Mesh::Box(), shared);
    MeshRenderer& b = world.CreateObject("B").AddComponent<MeshRenderer>(Mesh::Box(), shared);

    // Changed after both renderers were made, so they must hold the material itself and not a copy
    // of its values.
    shared->color = {0, 1, 0, 1};
    EXPECT_EQ(a.DrawMaterial().color, (Color{0, 1, 0, 1}));
    EXPECT_EQ(b.DrawMaterial().color, (Color{0, 1, 0, 1}));

    // Asking for Material() is what makes the copy, even if nothing is written to it. Code that
    // only wants to look should use DrawMaterial, which leaves the sharing intact.
    Material& own = a.Material();
    EXPECT_TRUE(a.HasMaterialInstance());
    EXPECT_EQ(own.color, (Color{0, 1, 0, 1})) << "the copy starts from the shared values";
    own.color = {0, 0, 1, 1};
    EXPECT_EQ(b.DrawMaterial().color, (Color{0, 1, 0, 1})) << "others keep the shared material";
    EXPECT_EQ(shared->color, (Color{0, 1, 0, 1}));
    // Addresses are compared because a second copy would have equal values and pass a colour
    // check, yet lose the link to own.
    EXPECT_EQ(&a.Material(), &own) << "only the first access copies";

    shared->color = {1, 1, 0, 1};
    EXPECT_EQ(a.DrawMaterial().color, (Color{0, 0, 1, 1})) << "the instance no longer follows the shared one";

    // Setting a shared material discards the renderer's own one. The colour read afterwards is the
    // one written to shared while the instance was in use, so the renderer follows shared again.
    a.SetSharedMaterial(shared);
    EXPECT_FALSE(a.HasMaterialInstance());
    EXPECT_EQ(a.DrawMaterial().color, (Color{1, 1, 0, 1}));
}

// With no shared material there is nothing to copy. Drawing falls back to default values, and the
// first Material() call creates an instance whose changes then show up in DrawMaterial.
TEST(MaterialTest, RendererWithoutMaterialGetsAFreshInstance) {
    World world;
    MeshRenderer& r = world.CreateObject("R").AddComponent<MeshRenderer>();
    EXPECT_EQ(r.SharedMaterial(), nullptr);
    EXPECT_EQ(r.DrawMaterial().color, Color{});
    r.Material().color = {0.5f, 0.5f, 0.5f, 1};
    EXPECT_EQ(r.DrawMaterial().color, (Color{0.5f, 0.5f, 0.5f, 1}));
}

TEST(RenderSettingsTest, FogIsCompleteAtTheFarPlaneAndStartsByDensity) {
    // The expected values follow a straight ramp that starts at farPlane * (1 - density) and ends
    // at farPlane. With density 0.2 and a far plane of 100 it starts at 80, so 90 is halfway and
    // gives 0.5. Density 0 leaves no ramp at all, and 3 is cut to 1, so 50 also gives 0.5.
    struct Case {
        const char* name;
        float distance, farPlane, density, expected;
    } cases[] = {
        {"at the far plane, light fog", 100, 100, 0.2f, 1.0f},
        {"beyond the far plane", 150, 100, 0.5f, 1.0f},
        {"before light fog starts", 70, 100, 0.2f, 0.0f},
        {"halfway through light fog", 90, 100, 0.2f, 0.5f},
        {"full density ramps from the camera", 25, 100, 1.0f, 0.25f},
        {"no density: clear up to the far plane", 99, 100, 0.0f, 0.0f},
        {"density above 1 counts as 1", 50, 100, 3.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(FogFactor(c.distance, c.farPlane, c.density), c.expected, 1e-5f);
    }
}

TEST(FrameRateTest, AveragesCompletedWindows) {
    FrameRateCounter counter(0.5f);
    EXPECT_EQ(counter.Fps(), 0.0f);
    // 29 ticks make about 0.483 s, just short of the 0.5 s window. The next tick completes it with
    // 30 frames in 0.5 s, which is 60 per second.
    for (int i = 0; i < 29; ++i) {
        counter.Tick(1.0f / 60.0f);
    }
    EXPECT_EQ(counter.Fps(), 0.0f) << "no window completed yet";
    counter.Tick(1.0f / 60.0f);
    EXPECT_NEAR(counter.Fps(), 60.0f, 0.5f);
    // Ten ticks of 0.05 s fill the second window, giving 10 / 0.5 = 20. The earlier rate must not
    // be mixed in, or the result would lie between 20 and 60.
    for (int i = 0; i < 10; ++i) {
        counter.Tick(0.05f);
    }
    EXPECT_NEAR(counter.Fps(), 20.0f, 0.5f);
}

TEST(TextureTest, LoadsPngPixelsAndReportsMissingFiles) {
    const auto path = (std::filesystem::temp_directory_path() / "kestrune_texture_test.png").string();
    // Two rows of three pixels with four bytes each. Several alpha values are below 255, so a
    // loader that dropped alpha or multiplied it into the colours would fail the comparison.
    const std::uint8_t pixels[] = {255, 0,  0,  255, 0, 255, 0, 128, 0, 0, 255, 255,
                                   10,  20, 30, 40,  1, 2,   3, 4,   5, 6, 7,   8};
    // The last argument is the row length in bytes, 3 * 4 = 12. The writer returns 0 on failure,
    // and the test stops there since nothing could be loaded.
    ASSERT_NE(stbi_write_png(path.c_str(), 3, 2, 4, pixels, 3 * 4), 0);
    std::string error;
    const auto texture = Texture::LoadPng(path, &error);
    ASSERT_TRUE(texture) << error;
    EXPECT_EQ(texture->Width(), 3);
    EXPECT_EQ(texture->Height(), 2);
    // Comparing the whole buffer also fixes the row order: loading must not flip the picture.
    EXPECT_EQ(texture->Pixels(), std::vector<std::uint8_t>(std::begin(pixels), std::end(pixels)));
    // Besides tidying up, this makes the same path the missing file for the checks that follow.
    std::filesystem::remove(path);

    EXPECT_EQ(Texture::LoadPng(path, &error), nullptr);
    EXPECT_NE(error.find("kestrune_texture_test.png"), std::string::npos);
}

TEST(RendererTest, HeadlessRendererMakesNoGlCalls) {
    World world;  // headless by default; any GL call here would crash without a context
    Renderer& renderer = Renderer::Install(world);
    // A second Install returns the existing renderer, so callers may install without checking
    // first.
    EXPECT_EQ(&Renderer::Install(world), &renderer);
    EXPECT_FALSE(renderer.HasGl());
    // There has to be something visible to draw, otherwise zero draw calls would prove nothing.
    world.CreateObject("Box").AddComponent<MeshRenderer>(Mesh::Box(), std::make_shared<Material>());
    world.Step(1.0f / 60.0f);
    renderer.Draw(640, 480);
    EXPECT_EQ(renderer.Stats().drawCalls, 0);
    // 0 is the OpenGL name for no texture, so callers get a harmless handle instead of an upload.
    EXPECT_EQ(renderer.TextureHandle(Texture::Solid(2, 2, 1, 2, 3)), 0u);
}

}  // namespace
}  // namespace engine
