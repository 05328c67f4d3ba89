// window_test.cpp -- a real window and GL context (offscreen EGL or X): the renderer's output in a
// screenshot.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/platform/application.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/ui/fonts.h"
#include "engine/ui/graphics.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Pixels are four bytes each, row by row from the top. In a picture 320 wide, At(2, 2) points at
// byte (2 * 320 + 2) * 4 = 2568. Coordinates must lie within w and h, and the pointer is valid
// only while the image lives.
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

Image Load(const fs::path& path) {
    Image image;
    int n = 0;
    // The last argument asks for four channels whatever the file holds; n receives the file's own
    // count and is not used. The buffer belongs to stb, so it is copied before being freed. If
    // loading fails, rgba stays empty.
    stbi_uc* data = stbi_load(path.string().c_str(), &image.w, &image.h, &n, 4);
    if (data) {
        image.rgba.assign(data, data + static_cast<std::size_t>(image.w) * image.h * 4);
        stbi_image_free(data);
    }
    return image;
}

// Each test gets a fresh world and application, so settings and scenes do not leak between tests.
// The application is built on a reference to the world and therefore has to go first.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The final 0 keeps a value already set in the environment, so a driver can still be
        // chosen from outside. Both variables have to be in place before SDL starts.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!std::getenv("DISPLAY")) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        }
        WorldSettings settings;
        settings.headless = false;
        settings.logToConsole = false;
        world = std::make_unique<World>(settings);
        ApplicationSettings appSettings;
        appSettings.width = 320;
        appSettings.height = 240;
        // A fixed time per frame keeps the pictures independent of how fast the machine runs.
        appSettings.fixedFrameSeconds = 1.0f / 60.0f;
        appSettings.audio = false;
        app = std::make_unique<Application>(*world, appSettings);
        std::string error;
        // Skipping here stops the test body from running, but GoogleTest still calls TearDown,
        // which then finds dir empty.
        if (!app->Open(&error)) {
            GTEST_SKIP() << "No GL window here (neither X nor SDL_VIDEODRIVER=offscreen works): " << error;
        }
        // The process id keeps test runs going on at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("kestrune_window_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        app.reset();
        world.reset();
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }
    // Goes through the saved file, so the checks cover the writing of the screenshot as well as
    // the drawing. A failed save is recorded without stopping the test.
    Image Shot(const char* name) {
        const fs::path path = dir / name;
        EXPECT_TRUE(app->SaveScreenshot(path.string()));
        return Load(path);
    }
    std::unique_ptr<World> world;
    std::unique_ptr<Application> app;
    fs::path dir;
};

// Three flat colours mark what is drawn where: the red box in the centre, the green marker to the
// right and blue sky elsewhere. The materials are unlit, so the thresholds do not depend on any
// light.
TEST_F(WindowTest, DrawsLitMeshesOverTheSkyAndSkipsDisabledRenderers) {
    world->ClassState<RenderSettings>().skyColor = {0.0f, 0.0f, 1.0f, 1.0f};
    Object& cameraObject = world->CreateObject("Camera");
    cameraObject.AddComponent<Camera>();
    auto red = std::make_shared<Material>();
    red->color = {1.0f, 0.0f, 0.0f, 1.0f};
    red->unlit = true;
    Object& box = world->CreateObject("Box");
    box.GetTransform().SetPosition({0.0f, 0.0f, 5.0f});
    MeshRenderer& renderer = box.AddComponent<MeshRenderer>(Mesh::Box(), red);
    // A green box off to the right tells left from right in the picture.
    auto green = std::make_shared<Material>();
    green->color = {0.0f, 1.0f, 0.0f, 1.0f};
    green->unlit = true;
    Object& marker = world->CreateObject("Marker");
    marker.GetTransform().SetPosition({2.0f, 0.0f, 5.0f});
    marker.AddComponent<MeshRenderer>(Mesh::Box(Vec3{0.5f}), green);

    ASSERT_TRUE(app->RunFrame());
    EXPECT_TRUE(world->ClassState<Screen>().hasWindow);
    // One call for each of the two mesh renderers; the sky is not part of the count.
    EXPECT_EQ(Renderer::Of(*world)->Stats().drawCalls, 2);
    Image image = Shot("frame.png");
    ASSERT_EQ(image.w, world->ClassState<Screen>().width);
    ASSERT_GT(image.w, 0);
    const std::uint8_t* centre = image.At(image.w / 2, image.h / 2);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[2], 50) << "the box covers the centre";
    const std::uint8_t* corner = image.At(2, 2);
    EXPECT_GT(corner[2], 200);
    EXPECT_LT(corner[0], 50) << "sky in the corner";
    // Asking the camera for the pixel ties its mapping to the renderer's: a mirrored picture or a
    // different projection would put the green somewhere else.
    const Vec3 right = cameraObject.GetComponent<Camera>()->WorldToScreenPoint({2.0f, 0.0f, 5.0f});
    // Screen points count y from the bottom, image rows from the top.
    const std::uint8_t* markerPixel =
        image.At(static_cast<int>(right.x), image.h - 1 - static_cast<int>(right.y));
    EXPECT_GT(markerPixel[1], 200) << "green marker where the camera maps it";

    // The box stays in the scene with only its renderer off, so the next frame must show the sky's
    // blue through the centre.
    renderer.SetEnabled(false);
    ASSERT_TRUE(app->RunFrame());
    image = Shot("disabled.png");
    centre = image.At(image.w / 2, image.h / 2);
    EXPECT_GT(centre[2], 200) << "a disabled renderer is not drawn";
}

// White at alpha 0.5 over black gives 0.5 * 255, about 128. A pane blended twice, for example with
// its back face drawn too, would come out near 191 and fail.
TEST_F(WindowTest, TransparentMaterialBlendsWithWhatIsBehind) {
    world->ClassState<RenderSettings>().skyColor = {0.0f, 0.0f, 0.0f, 1.0f};
    world->CreateObject("Camera").AddComponent<Camera>();
    auto glass = std::make_shared<Material>();
    glass->color = {1.0f, 1.0f, 1.0f, 0.5f};
    glass->transparent = true;
    glass->unlit = true;
    Object& pane = world->CreateObject("Pane");
    pane.GetTransform().SetPosition({0.0f, 0.0f, 3.0f});
    pane.AddComponent<MeshRenderer>(Mesh::Box({4.0f, 4.0f, 0.1f}), glass);
    ASSERT_TRUE(app->RunFrame());
    const Image image = Shot("glass.png");
    const std::uint8_t* centre = image.At(image.w / 2, image.h / 2);
    EXPECT_NEAR(centre[0], 128, 8) << "half white over black";
}

TEST_F(WindowTest, TextureMipLimitDrawsACoarserLevel) {
    world->CreateObject("Camera").AddComponent<Camera>();
    // A 2x2 red/blue checker: at full resolution the face shows both colours; one level down it is their
    // average everywhere.
    const std::vector<std::uint8_t> checker{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    auto material = std::make_shared<Material>();
    material->texture = std::make_shared<const Texture>(2, 2, checker);
    material->unlit = true;
    Object& wall = world->CreateObject("Wall");
    wall.GetTransform().SetPosition({0.0f, 0.0f, 2.0f});
    wall.AddComponent<MeshRenderer>(Mesh::Box({3.0f, 3.0f, 0.1f}), material);

    // Samples every seventh pixel of the middle half of the picture and returns the range of red.
    // Pure red and pure blue texels give up to 255, an even colour gives about 0.
    const auto redSpread = [&](const char* name) {
        const Image image = Shot(name);
        // The limits start the wrong way round, so the first sample sets both.
        int lo = 255, hi = 0;
        for (int y = image.h / 4; y < image.h * 3 / 4; y += 7) {
            for (int x = image.w / 4; x < image.w * 3 / 4; x += 7) {
                lo = std::min<int>(lo, image.At(x, y)[0]);
                hi = std::max<int>(hi, image.At(x, y)[0]);
            }
        }
        return hi - lo;
    };
    ASSERT_TRUE(app->RunFrame());
    EXPECT_GT(redSpread("full.png"), 150) << "both texels visible at full resolution";
    // Changed between two frames of the same scene, so the limit must reach a texture that has
    // already been drawn. Level 1 of a 2x2 texture is a single texel.
    world->ClassState<RenderSettings>().textureMipLimit = 1;
    ASSERT_TRUE(app->RunFrame());
    EXPECT_LT(redSpread("coarse.png"), 12) << "the 1x1 level is one colour";
}

// Checks two things: the glyphs are made at the size in real pixels instead of being stretched,
// and the Cyrillic letters come from the loaded face.
TEST_F(WindowTest, UiTextIsDrawnInTheLoadedFaceAtTheCanvasPixelSize) {
    world->ClassState<RenderSettings>().skyColor = {0.0f, 0.0f, 0.0f, 1.0f};
    ui::FontLibrary* fonts = ui::FindFonts(*world);
    ASSERT_NE(fonts, nullptr) << "a window loads the fonts";
    ASSERT_FALSE(fonts->UsesBuiltInFont()) << "scripts/install-deps installs fonts-dejavu-core";
    Object& canvasObject = world->CreateObject("Canvas");
    auto& canvas = canvasObject.AddComponent<ui::Canvas>();
    canvas.SetScaleMode(ui::ScaleMode::ConstantPixelSize);
    canvas.SetScaleFactor(1.5f);
    Object& label = world->CreateObject("Label", &canvasObject.GetTransform());
    label.AddComponent<ui::RectTransform>().Stretch();
    auto& text = label.AddComponent<ui::Text>("Жж");
    text.SetFontSize(40.0f);
    text.SetAlignment(ui::TextAnchor::MiddleCenter);
    ASSERT_TRUE(app->RunFrame());
    const Image cyrillic = Shot("cyrillic.png");
    // Read after a frame has drawn the text. 40 * 1.5 is exactly 60 in floating point, so the
    // search can compare for equality.
    const auto sizes = fonts->BakedSizes(ui::FontFace::Regular);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 60.0f), sizes.end()) << "40 units at 1.5 px each";

    // U+FFFD is the mark that stands in for a missing character. If the face lacked the letters,
    // both pictures would look alike and the differing count would stay low.
    text.SetText("\uFFFD\uFFFD");
    ASSERT_TRUE(app->RunFrame());
    const Image missing = Shot("missing.png");
    // The loop below uses the same coordinates in both pictures, so their sizes have to match
    // first.
    ASSERT_EQ(cyrillic.rgba.size(), missing.rgba.size());
    int lit = 0, differing = 0;
    for (int y = 0; y < cyrillic.h; ++y) {
        for (int x = 0; x < cyrillic.w; ++x) {
            // Each comparison adds 0 or 1. Counting lit pixels rules out an empty first picture,
            // which could also differ from the second.
            lit += cyrillic.At(x, y)[0] > 128;
            differing += std::abs(cyrillic.At(x, y)[0] - missing.At(x, y)[0]) > 64;
        }
    }
    EXPECT_GT(lit, 200) << "the letters are drawn";
    EXPECT_GT(differing, 200) << "as letters, not as the replacement mark";
}

// Two applications in one process: each frame draws with its own contexts, and a key typed into one window
// reaches only that window's world.
TEST_F(WindowTest, TwoWindowsDrawTheirOwnScenesAndTakeTheirOwnKeys) {
    world->ClassState<RenderSettings>().skyColor = {1.0f, 0.0f, 0.0f, 1.0f};
    world->CreateObject("Camera").AddComponent<Camera>();
    WorldSettings settings;
    settings.headless = false;
    settings.logToConsole = false;
    // Declared before the second application, which refers to it, so it also outlives that
    // application if an assert leaves the test early.
    World other(settings);
    other.ClassState<RenderSettings>().skyColor = {0.0f, 0.0f, 1.0f, 1.0f};
    other.CreateObject("Camera").AddComponent<Camera>();
    ApplicationSettings appSettings;
    appSettings.title = "Second window";
    appSettings.width = 320;
    appSettings.height = 240;
    appSettings.fixedFrameSeconds = 1.0f / 60.0f;
    appSettings.audio = false;
    auto second = std::make_unique<Application>(other, appSettings);
    ASSERT_TRUE(second->Open());
    Uint32 secondId = 0;
    // SDL numbers windows from 1 and returns null for an unused id, so a scan can find the second
    // window by its title.
    for (Uint32 id = 1; id < 256; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w != nullptr && std::string(SDL_GetWindowTitle(w)) == appSettings.title) {
            secondId = id;
        }
    }
    ASSERT_NE(secondId, 0u);

    // The two applications take turns, so each has to make its own context current again before
    // drawing; otherwise its scene would land in the other window.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(app->RunFrame());
        ASSERT_TRUE(second->RunFrame());
    }
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    // The id is what directs the key. SDL has one event queue for the whole process, so without it
    // the windows could not tell whose key it is.
    key.key.windowID = secondId;
    key.key.keysym.scancode = SDL_SCANCODE_F;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    // The first application runs before the one the key is meant for. It must neither act on the
    // key nor lose it, because the second only gets its turn afterwards.
    ASSERT_TRUE(app->RunFrame());
    ASSERT_TRUE(second->RunFrame());
    EXPECT_FALSE(GetInput(*world).GetKey(Key::F));
    EXPECT_TRUE(GetInput(other).GetKey(Key::F));

    const Image first = Shot("first.png");
    const fs::path path = dir / "second.png";
    ASSERT_TRUE(second->SaveScreenshot(path.string()));
    const Image secondImage = Load(path);
    ASSERT_GT(first.w, 0);
    ASSERT_GT(secondImage.w, 0);
    // Red sky in the first picture and blue in the second: each screenshot must read back its own
    // window, although the second application drew last.
    EXPECT_GT(first.At(2, 2)[0], 200);
    EXPECT_LT(first.At(2, 2)[2], 50);
    EXPECT_GT(secondImage.At(2, 2)[2], 200);
    EXPECT_LT(secondImage.At(2, 2)[0], 50);
    // Closes the second window while its world and the first application are still alive.
    second.reset();
}

}  // namespace
}  // namespace engine
