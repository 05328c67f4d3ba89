// window_world.h -- a world drawn in a real window for screenshot tests (Xvfb, or offscreen GL without a
// display), stepped at a fixed 60 Hz without sound, its data in a temporary folder removed at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/world.h"
#include "engine/platform/application.h"

namespace engine::test {

struct WindowWorld {
    /// adjust may change the world's settings before the world is made.
    explicit WindowWorld(const std::string& name, const std::function<void(WorldSettings&)>& adjust = {})
        : dataDirectory(std::filesystem::temp_directory_path() /
                        ("kestrune_" + name + "_" + std::to_string(getpid()))) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!std::getenv("DISPLAY")) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        }
        WorldSettings settings;
        settings.headless = false;
        settings.logToConsole = false;
        settings.dataDirectory = dataDirectory;
        if (adjust) {
            adjust(settings);
        }
        world = std::make_unique<World>(settings);
        ApplicationSettings appSettings;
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

    std::filesystem::path dataDirectory;
    std::unique_ptr<World> world;
    std::unique_ptr<Application> app;
};

}  // namespace engine::test
