// main.cpp -- the game's entry point: parses the command line and runs the frame loop.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "engine/core/world.h"

int main(int argc, char** argv) {
    CLI::App app{"Kestrune: a multiplayer free-build playground"};
    bool showVersion = false;
    bool headless = false;
    int frames = 0;
    std::string profile = "default";
    app.add_flag("--version", showVersion, "Print the version and exit");
    app.add_flag("--headless", headless, "Run without a window");
    app.add_option("--frames", frames, "Run this many frames at a fixed frame time, then exit")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--profile", profile, "Profile folder name under the data directory");
    CLI11_PARSE(app, argc, argv);

    if (showVersion) {
        std::printf("Kestrune %s\n", KESTRUNE_VERSION);
        return 0;
    }

    engine::WorldSettings settings;
    settings.profile = profile;
    settings.headless = headless;
    engine::World world(settings);
    world.Scenes().Register(0, "Menu", [](engine::World&) {});
    world.Scenes().LoadScene(0);

    constexpr float FixedFrame = 1.0f / 60.0f;
    if (!headless) {
        world.GetLog().Warning("No window layer yet: running headless");
    }
    const int total = frames > 0 ? frames : 60;
    for (int i = 0; i < total && !world.QuitRequested(); ++i) {
        world.Step(FixedFrame);
    }
    world.GetLog().Info("Ran {} frames", total);
    return 0;
}
