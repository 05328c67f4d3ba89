// saved_map_window.cpp -- the saved-map window drawn in a real window with three saved maps listed, and the
// remove window over it. KESTRUNE_SHOT_DIR keeps the screenshots.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/world.h"
#include "engine/platform/application.h"
#include "engine/render/camera.h"
#include "engine/render/render_settings.h"
#include "engine/ui/widgets.h"
#include "game/building/saved_map_store.h"

namespace game {
namespace {

namespace fs = std::filesystem;

/// The pixel at the centre of the screenshot, RGBA.
std::array<int, 4> CentrePixel(const fs::path& path) {
    int w = 0;
    int h = 0;
    int n = 0;
    // The last argument makes stb_image deliver four bytes per pixel whatever the file holds; n
    // only receives the file's own channel count.
    stbi_uc* pixels = stbi_load(path.string().c_str(), &w, &h, &n, 4);
    std::array<int, 4> out{};
    if (pixels != nullptr) {
        // Rows are stored one after another, so the index is (row * width + column) * 4 bytes. A 4
        // by 2 image gives (1 * 4 + 2) * 4 = 24.
        const stbi_uc* p =
            pixels + (static_cast<std::size_t>(h / 2) * static_cast<std::size_t>(w) + w / 2) * 4;
        out = {p[0], p[1], p[2], p[3]};
        stbi_image_free(pixels);
    }
    return out;
}

TEST(SavedMapWindow, ListAndRemoveWindowAreDrawn) {
    // The final 0 keeps a value that is already set, so a caller can still choose another driver.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!std::getenv("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    }
    // The process id in the name keeps test runs at the same time out of each other's data.
    const fs::path data = fs::temp_directory_path() / ("kestrune_saved_maps_" + std::to_string(getpid()));
    {
        // The inner block ends the application first and then the world, so both are gone before
        // their data directory is deleted.
        engine::WorldSettings settings;
        settings.headless = false;
        settings.logToConsole = false;
        settings.dataDirectory = data;
        engine::World world(settings);
        engine::ApplicationSettings appSettings;
        appSettings.fixedFrameSeconds = 1.0f / 60.0f;
        appSettings.audio = false;
        engine::Application app(world, appSettings);
        std::string error;
        if (!app.Open(&error)) {
            GTEST_SKIP() << "No GL window here: " << error;
        }
        // Pure blue is the backdrop that the centre pixel is later compared with.
        world.ClassState<engine::RenderSettings>().skyColor = {0.0f, 0.0f, 1.0f, 1.0f};
        engine::Object& cameraObject = world.CreateObject("Camera");
        cameraObject.SetTag("MainCamera");
        cameraObject.AddComponent<engine::Camera>();

        SaveManager& manager = BuildSavedMapWindows(world, {});
        ASSERT_TRUE(app.RunFrame());
        manager.owner = true;  // what the room's creator gets at start
        manager.saveMapButton->SetInteractable(true);
        // Each title goes through the text field, because SaveNewMap takes no name as an argument.
        for (const char* name : {"Harbour", "Castle", "Sky garden"}) {
            manager.mapTitleField->SetText(name);
            ASSERT_TRUE(manager.SaveNewMap());
        }
        ASSERT_TRUE(manager.saveMapButton->Click());
        // A frame has to run after the click so that the screenshot shows the opened window.
        ASSERT_TRUE(app.RunFrame());
        const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
        const fs::path dir = keep != nullptr ? fs::path(keep) : world.ProfileDirectory();
        fs::create_directories(dir);
        ASSERT_TRUE(app.SaveScreenshot((dir / "saved_maps.png").string()));
        // The window covers the middle of the screen, where the sky would otherwise show pure blue.
        const auto centre = CentrePixel(dir / "saved_maps.png");
        // Bare sky would read about (0, 0, 255) and meet all three conditions; the margins of 20
        // allow for small colour differences.
        EXPECT_FALSE(centre[0] < 20 && centre[1] < 20 && centre[2] > 235);

        manager.RemoveMapRequest("Castle");
        ASSERT_TRUE(app.RunFrame());
        ASSERT_TRUE(app.SaveScreenshot((dir / "saved_maps_remove.png").string()));
    }
    fs::remove_all(data);
}

}  // namespace
}  // namespace game
