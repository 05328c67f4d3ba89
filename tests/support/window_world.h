// window_world.h -- a world drawn in a real window for screenshot tests (Xvfb, or offscreen GL without a
// display), stepped at a fixed 60 Hz without sound, its data in a temporary folder removed at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/world.h"
#include "engine/platform/application.h"

namespace engine::test {

struct WindowWorld {
    explicit WindowWorld(const std::string& name) : WindowWorld(name, WorldSettings{}) {}
    /// From settings (a profile, a clock): the window, data folder and log are set here. Several of these
    /// can be open in one process, each window with its own contexts.
    WindowWorld(const std::string& name, WorldSettings settings, int width = 1280, int height = 720)
        : dataDirectory(std::filesystem::temp_directory_path() /
                        ("kestrune_" + name + "_" + std::to_string(getpid()))) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!std::getenv("DISPLAY")) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        }
        settings.headless = false;
        settings.logToConsole = false;
        settings.dataDirectory = dataDirectory;
        world = std::make_unique<World>(settings);
        ApplicationSettings appSettings;
        appSettings.title = "Kestrune " + name;
        appSettings.width = width;
        appSettings.height = height;
        appSettings.fixedFrameSeconds = 1.0f / 60.0f;
        appSettings.audio = false;
        app = std::make_unique<Application>(*world, appSettings);
    }
    ~WindowWorld() {
        app.reset();
        world.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dataDirectory, ignored);
    }
    WindowWorld(const WindowWorld&) = delete;
    WindowWorld& operator=(const WindowWorld&) = delete;

    /// Where screenshots go: KESTRUNE_SHOT_DIR when set (kept), else the world's own profile folder.
    std::filesystem::path ShotDirectory() const {
        const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
        std::filesystem::path dir = keep != nullptr ? std::filesystem::path(keep) : world->ProfileDirectory();
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        return dir;
    }

    std::filesystem::path dataDirectory;
    std::unique_ptr<World> world;
    std::unique_ptr<Application> app;
};

}  // namespace engine::test
