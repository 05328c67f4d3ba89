// main.cpp -- the game's entry point: parses the command line and runs the frame loop.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <optional>

#include "apps/kestrune/embedded_services.h"
#include "apps/kestrune/game_setup.h"
#include "apps/kestrune/showcase.h"
#include "engine/core/prefs.h"
#include "engine/core/world.h"
#include "engine/platform/application.h"

#include "engine/script/script_runner.h"

// Reads the options, finds or starts the room and account services, sets up one world with the
// game in it, and runs frames until a frame limit, a finished script or RunFrame ends the loop.
// The order matters: the server addresses are settled before SetupGame copies them into the
// network settings, and scenes are registered before LoadScene picks one. A script or a control
// file drives the game through one ScriptRunner, stepped from the application's before-step hook.
// A finished script supplies the exit code, unless a requested screenshot cannot be saved.
int main(int argc, char** argv) {
    CLI::App app{"Kestrune: a multiplayer free-build playground"};
    bool showVersion = false;
    bool headless = false;
    bool demo = false;
    bool fixedFrame = false;
    int frames = 0;
    int width = 1280;
    int height = 720;
    std::string profile = "default";
    std::string screenshot;
    std::string script;
    app.add_flag("--version", showVersion, "Print the version and exit");
    app.add_flag("--headless", headless, "Run without a window (no drawing, no screenshots)");
    app.add_option("--frames", frames, "Run this many frames, then exit (headless: 60 when not given)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--profile", profile, "Profile folder name under the data directory");
    app.add_flag("--demo", demo, "Open the showcase scene");
    app.add_option("--screenshot", screenshot,
                   "Save the last frame (with --frames: the Nth) as a PNG and exit");
    app.add_option("--script", script, "Run a script of UI and input commands; exit with its result");
    std::string control;
    // Excluding --script keeps the two modes apart: both would set screenshot functions on the
    // same runner and the before-step hook on the same application.
    app.add_option("--control", control,
                   "Take script commands as they are appended to this file; answer each on standard output")
        ->excludes("--script");
    app.add_flag("--fixed-frame", fixedFrame, "Step a fixed 1/60 s per frame (repeatable runs)");
    app.add_option("--width", width, "Window width")->check(CLI::Range(64, 16384));
    app.add_option("--height", height, "Window height")->check(CLI::Range(64, 16384));
    bool touchFromMouse = false;
    app.add_flag("--touch-from-mouse", touchFromMouse,
                 "Treat the left mouse button as a finger on a touch screen and ignore the mouse");
    std::string server;
    std::string accountsUrl;
    app.add_option("--server", server, "Room server HOST:PORT (default: run one in this process)");
    app.add_option("--accounts", accountsUrl, "Account backend URL (default: run one in this process)");
    CLI11_PARSE(app, argc, argv);

    if (showVersion) {
        std::printf("Kestrune %s\n", KESTRUNE_VERSION);
        return 0;
    }

    engine::WorldSettings settings;
    settings.profile = profile;
    settings.headless = headless;
    // Declared before the world so they outlive its network client.
    kestrune::EmbeddedServices embedded;
    kestrune::GameOptions gameOptions;
    gameOptions.contentDirectory = KESTRUNE_CONTENT_DIR;
    // ParseHostPort writes host and port only on success. "play:27015" gives host "play" and port
    // 27015, while "play", "play:" and "play:0" end here with exit code 2.
    if (!server.empty() && !kestrune::ParseHostPort(server, gameOptions.serverHost, gameOptions.serverPort)) {
        std::fprintf(stderr, "kestrune: --server wants HOST:PORT\n");
        return 2;
    }
    gameOptions.accountsUrl = accountsUrl;
    // One missing address is enough to start the built-in services, but each address is replaced
    // only if its own option was missing. With --server given and --accounts not, the room stays
    // at the given address and only the accounts URL comes from embedded.
    if (server.empty() || accountsUrl.empty()) {
        kestrune::EmbeddedServicesSettings embeddedSettings;
        embeddedSettings.dataDirectory = engine::DefaultDataDirectory() / "embedded";
        embeddedSettings.accountsPort = 27080;
        embeddedSettings.roomPort = 27015;
        // An empty string from Start means success, and only then are the addresses read from
        // embedded.
        if (std::string problem = embedded.Start(embeddedSettings); !problem.empty()) {
            std::fprintf(stderr, "kestrune: cannot start the built-in services: %s\n", problem.c_str());
            return 1;
        }
        if (server.empty()) {
            gameOptions.serverHost = embedded.RoomHost();
            gameOptions.serverPort = embedded.RoomPort();
        }
        if (accountsUrl.empty()) {
            gameOptions.accountsUrl = embedded.AccountsUrl();
        }
    }
    engine::World world(settings);
    world.GetTime().SetTargetFrameRate(60);
    world.Scenes().Register(0, "Menu", [](engine::World&) {});
    kestrune::SetupGame(world, gameOptions);
    kestrune::RegisterShowcase(world);
    world.Scenes().LoadScene(demo ? kestrune::ShowcaseSceneIndex : 0);

    engine::ApplicationSettings appSettings;
    appSettings.width = width;
    appSettings.height = height;
    appSettings.touchFromMouse = touchFromMouse;
    // Screenshots and counted runs should look the same every time.
    if (fixedFrame || !screenshot.empty()) {
        appSettings.fixedFrameSeconds = 1.0f / 60.0f;
    }
    engine::Application application(world, appSettings);
    std::string error;
    if (!application.Open(&error)) {
        std::fprintf(stderr, "kestrune: %s\n", error.c_str());
        return 1;
    }
    // Clearing the name also skips the save after the loop. The fixed frame time chosen above
    // stays in force.
    if (headless && !screenshot.empty()) {
        world.GetLog().Warning("Headless: no window, so no screenshot; {} skipped", screenshot);
        screenshot.clear();
    }

    std::optional<int> exitCode;
    engine::ScriptRunner runner;
    if (!script.empty()) {
        const auto errors = runner.LoadFile(script);
        if (!errors.empty()) {
            for (const auto& e : errors) {
                std::fprintf(stderr, "kestrune: %s\n", e.ToString().c_str());
            }
            return 1;
        }
        // Without a window the runner reports screenshots as skipped.
        if (application.HasWindow()) {
            // Before-step runs ahead of the frame's drawing: until one frame has run, nothing is drawn yet.
            runner.SetScreenshot(
                [&application](const std::string& path) { return application.SaveScreenshot(path); },
                [&application] { return application.FrameCount() > 0; });
        }
        application.SetBeforeStep([&] {
            if (!runner.Finished()) {
                runner.Step(world);
            }
        });
    }

    // Another program (a play test) appends commands to the file and reads each one's answer from standard
    // output as "control: LINE ok|failed DETAIL".
    std::ifstream controlFile;
    // Holds the bytes after the last newline until the rest of their line arrives.
    std::string controlPending;
    if (!control.empty()) {
        runner.SetControlled(true);
        runner.SetOutput([&world](const std::string& text) { world.GetLog().Info("{}", text); });
        runner.SetOnDone([](const engine::ScriptCommand& c, bool ok, const std::string& detail) {
            std::printf("control: %d %s %s\n", c.line, ok ? "ok" : "failed", detail.c_str());
            // Output to a pipe is normally buffered, so without the flush the other program could
            // wait for an answer already given.
            std::fflush(stdout);
        });
        if (application.HasWindow()) {
            runner.SetScreenshot(
                [&application](const std::string& path) { return application.SaveScreenshot(path); },
                [&application] { return application.FrameCount() > 0; });
        }
        application.SetBeforeStep([&] {
            // The file need not exist at startup: opening is tried again on each step until it
            // succeeds.
            if (!controlFile.is_open()) {
                controlFile.open(control, std::ios::binary);
            }
            if (controlFile.is_open()) {
                controlFile.clear();  // past the end until more is written
                char buffer[4096];
                // The last, short block makes read fail, though gcount still tells how much it
                // stored. With 5000 new bytes the passes append 4096 and then 904, and a third
                // read stores nothing and ends the loop.
                while (controlFile.read(buffer, sizeof buffer) || controlFile.gcount() > 0) {
                    controlPending.append(buffer, static_cast<std::size_t>(controlFile.gcount()));
                }
                // Only whole lines go to the runner. From "one\ntwo\nthr" it gets "one\ntwo\n",
                // and "thr" stays pending.
                if (const auto end = controlPending.rfind('\n'); end != std::string::npos) {
                    const std::string lines = controlPending.substr(0, end + 1);
                    controlPending.erase(0, end + 1);
                    for (const auto& e : runner.Append(lines)) {
                        std::printf("control: %d failed %s\n", e.line, e.message.c_str());
                        std::fflush(stdout);
                    }
                }
            }
            runner.Step(world);
        });
    }

    // A script runs until it finishes unless a frame count is given; other headless or screenshot runs stop
    // after 60 frames.
    const int total = frames > 0 ? frames : (script.empty() && (headless || !screenshot.empty()) ? 60 : 0);
    while (total == 0 || application.FrameCount() < total) {
        if (!application.RunFrame()) {
            break;
        }
        if (!script.empty() && runner.Finished()) {
            exitCode = runner.ExitCode();
            break;
        }
    }
    // Checked again because RunFrame may return false in the very frame that finishes the script,
    // which leaves the loop before the check inside it. An unfinished script gives 1, except after
    // a requested quit, where exitCode stays empty and main returns 0.
    if (!script.empty() && runner.Finished()) {
        exitCode = runner.ExitCode();
    } else if (!script.empty() && !world.QuitRequested()) {
        world.GetLog().Error("Script {} did not finish within {} frames", script, application.FrameCount());
        exitCode = 1;
    }
    // Saving after the loop captures the last frame run. A failed save returns 1 even if the
    // script succeeded.
    if (!screenshot.empty() && !application.SaveScreenshot(screenshot)) {
        return 1;
    }
    world.GetLog().Info("Ran {} frames", application.FrameCount());
    return exitCode.value_or(0);
}
