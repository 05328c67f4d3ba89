// kestrune_smoke_test.cpp -- starts the game program: the showcase renders in a window, headless runs log and
// exit.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// The game starts built-in services on fixed ports unless it is pointed elsewhere; these runs need no
/// network, so they point at a closed port and parallel test runs cannot collide.
constexpr const char* NoServices = "--server 127.0.0.1:9 --accounts http://127.0.0.1:9";

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestrune_smoke_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    /// Runs the game with arguments under a launcher prefix; output goes to a log file.
    int Run(const std::string& prefix, const std::string& arguments) {
        // Preferences land in the test's own folder, not the user's.
        const std::string command = "SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + dir.string() + "' " + prefix +
                                    " '" + std::string(KESTRUNE_GAME) + "' --profile smoke " + NoServices +
                                    " " + arguments + " > '" + (dir / "log.txt").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() {
        std::ifstream in(dir / "log.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool Have(const char* program) {
        return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
    }
    bool NoWindow() {
        const std::string log = Log();
        return log.find("Cannot open the window") != std::string::npos ||
               log.find("Cannot start the video system") != std::string::npos ||
               log.find("Cannot create an OpenGL") != std::string::npos;
    }
    /// Runs the game in a window: under Xvfb, else on SDL's offscreen driver. Empty when neither gives a
    /// window here (only a missing display may skip a test; any other failure of the game fails it).
    std::optional<int> RunWindowed(const std::string& arguments) {
        int code = -1;
        if (Have("xvfb-run")) {
            code = Run("timeout 60 xvfb-run -a -s '-screen 0 1280x720x24'", arguments);
        }
        if (code != 0 && (!Have("xvfb-run") || NoWindow())) {
            code = Run("SDL_VIDEODRIVER=offscreen timeout 60", arguments);
            if (code != 0 && NoWindow()) {
                return std::nullopt;
            }
        }
        return code;
    }
    fs::path dir;
};

TEST_F(GameTest, ShowcaseScreenshotIsNotBlank) {
    const fs::path shot = dir / "demo.png";
    const std::string arguments =
        "--demo --width 640 --height 360 --screenshot '" + shot.string() + "' --frames 30";
    const std::optional<int> code = RunWindowed(arguments);
    if (!code) {
        GTEST_SKIP() << "Neither Xvfb nor SDL's offscreen driver gave a window here:\n" << Log();
    }
    ASSERT_EQ(*code, 0) << Log();
    EXPECT_NE(Log().find("Showcase"), std::string::npos) << Log();
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(data, nullptr) << Log();
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    std::set<std::uint32_t> colours;
    for (int i = 0; i < w * h; ++i) {
        const stbi_uc* p = data + static_cast<std::size_t>(i) * 3;
        // Coarse buckets so shading noise does not count, distinct surfaces do.
        colours.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
    }
    // Sky at the top, ground at the bottom: the picture is the right way up.
    const std::vector<stbi_uc> top(data + (static_cast<std::size_t>(2) * w + w / 2) * 3,
                                   data + (static_cast<std::size_t>(2) * w + w / 2) * 3 + 3);
    const std::vector<stbi_uc> bottom(data + (static_cast<std::size_t>(h - 3) * w + w / 2) * 3,
                                      data + (static_cast<std::size_t>(h - 3) * w + w / 2) * 3 + 3);
    stbi_image_free(data);
    EXPECT_GE(colours.size(), 40u) << "a lit scene has many shades";
    EXPECT_GT(top[2], top[1]) << "sky is blue";
    EXPECT_GT(bottom[1], bottom[2]) << "grass is green";
}

TEST_F(GameTest, ScriptScreenshotOnTheFirstFrameWaitsForTheWindowToDraw) {
    const fs::path shot = dir / "first.png";
    const fs::path script = dir / "first.script";
    std::ofstream(script) << "screenshot \"" << shot.string() << "\"\nquit\n";
    const std::optional<int> code =
        RunWindowed("--width 320 --height 180 --script '" + script.string() + "'");
    if (!code) {
        GTEST_SKIP() << "Neither Xvfb nor SDL's offscreen driver gave a window here:\n" << Log();
    }
    ASSERT_EQ(*code, 0) << Log();
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(data, nullptr) << Log();
    stbi_image_free(data);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 180);
}

TEST_F(GameTest, HeadlessRunLogsTheSceneAndSkipsScreenshots) {
    const fs::path shot = dir / "never.png";
    EXPECT_EQ(Run("timeout 60", "--headless --demo --frames 5 --screenshot '" + shot.string() + "'"), 0)
        << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("Scene loaded: Showcase"), std::string::npos) << log;
    EXPECT_NE(log.find("no screenshot"), std::string::npos) << log;
    EXPECT_NE(log.find("Ran 5 frames"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(shot));
    EXPECT_EQ(Run("timeout 60", "--headless --frames 3"), 0) << Log();
    EXPECT_NE(Log().find("Scene loaded: Menu (build index 0)"), std::string::npos);
}

TEST_F(GameTest, ScriptResultBecomesTheExitCode) {
    struct Case {
        const char* name;
        const char* script;
        int exitCode;
    } cases[] = {
        {"clicks the showcase button and sees the counter",
         "frames 2\nclick Canvas/Panel/Button\nframes 1\nexpect-text Canvas/Panel/Counter/Text Pressed 1 "
         "times\n"
         "screenshot skipped.png\nquit\n",
         0},
        {"a wrong expectation fails the run",
         "frames 2\nexpect-text Canvas/Panel/Counter/Text Pressed 9 times\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path script = dir / "run.script";
        std::ofstream(script) << c.script;
        const int code = Run("timeout 60", "--headless --demo --script '" + script.string() + "'");
        EXPECT_EQ(code, c.exitCode) << Log();
    }
}

}  // namespace
