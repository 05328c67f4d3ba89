// platform_test.cpp -- screenshots to PNG, address opening without a shell, and the headless frame loop.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/world.h"
#include "engine/platform/application.h"
#include "engine/platform/open_url.h"
#include "engine/platform/screenshot.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test runs going on at the same time out of each other's files.
// Removing the directory is left to the caller.
fs::path TempDir(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("kestrune_platform_" + name + "_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

TEST(ScreenshotTest, FlippedRowsWrittenAsPngReadBackTheRightWayUp) {
    // GL hands rows bottom first: row 0 here is the bottom of the picture (blue), row 1 the top (red).
    const std::vector<std::uint8_t> bottomUp = {0,   0, 255, 255, 0,   0, 255, 255,
                                                255, 0, 0,   255, 255, 0, 0,   255};
    const std::vector<std::uint8_t> topDown = FlipRows(bottomUp, 2, 2);
    const fs::path path = TempDir("png") / "shot.png";
    ASSERT_TRUE(WritePng(path.string(), 2, 2, topDown));
    int w = 0, h = 0, n = 0;
    // The final 4 asks stb_image for four channels whatever the file holds, so the offsets below
    // can count 4 bytes per pixel.
    stbi_uc* data = stbi_load(path.string().c_str(), &w, &h, &n, 4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(data[0], 255) << "top-left pixel is red";
    EXPECT_EQ(data[2], 0);
    // The second row starts at byte 2 * 4 = 8, and its blue channel is byte 10.
    EXPECT_EQ(data[2 * 4 + 2], 255) << "bottom-left pixel is blue";
    stbi_image_free(data);
    fs::remove_all(path.parent_path());

    EXPECT_FALSE(WritePng("/nonexistent-dir/x.png", 2, 2, topDown));
    // A 4 by 4 picture needs 64 bytes and topDown holds 16. The size must be checked before
    // encoding, which would otherwise read past the end of the vector.
    EXPECT_FALSE(WritePng((fs::temp_directory_path() / "short.png").string(), 4, 4, topDown))
        << "too few pixels";
}

TEST(OpenUrlTest, OnlyWebAddressesAreOpenable) {
    // The accepted rows differ in scheme and letter case. The refused ones have another scheme or
    // none, lack a host, or contain a space or a line break.
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.com/page?a=1&b=2#top", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"https://exa mple.com", false},
        {"https://example.com/\nsecond-line", false},
        {"--help", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsOpenableUrl(c.url), c.ok);
    }
}

// A small script stands in for the system's launcher and writes what it was given into files in
// dir. A test can then see whether a program was started and exactly which argument reached it.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TempDir("launcher");
        launcher = dir / "launcher.sh";
        std::ofstream script(launcher);
        // Records how many arguments arrived and the first one, byte for byte.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"" << (dir / "argc").string()
               << "\"\nprintf '%s' \"$1\" > \"" << (dir / "argv1").string() << "\"\n";
        // The script must be closed before it is run: this writes out the buffered text, and Linux
        // refuses to execute a file that is still open for writing.
        script.close();
        // A newly written file has no execute permission, so it is added here.
        fs::permissions(launcher, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir); }
    // A missing file reads as an empty string, so a launcher that never ran shows up as a failed
    // comparison.
    std::string Read(const char* name) {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    fs::path launcher;
};

TEST_F(LauncherTest, AddressReachesTheLauncherAsOneUnchangedArgument) {
    // The marker file would appear if a shell interpreted the address, because the address
    // contains a separator and a command substitution that both run touch on it.
    const std::string marker = (dir / "injected").string();
    const std::string url =
        "https://example.com/?q=a;touch${IFS}" + marker + "&x=$(touch%20" + marker + ")|`id`";
    // The last argument makes the call wait for the launcher to finish, so both files are complete
    // when they are read.
    ASSERT_TRUE(OpenUrlWith(launcher.string(), url, true));
    EXPECT_EQ(Read("argc"), "1\n");
    EXPECT_EQ(Read("argv1"), url);
    EXPECT_FALSE(fs::exists(marker)) << "no shell ever saw the address";
}

TEST_F(LauncherTest, RefusedAddressOrMissingLauncherRunsNothing) {
    EXPECT_FALSE(OpenUrlWith(launcher.string(), "file:///etc/passwd", true));
    // The script writes argc whenever it runs, so its absence shows that the address was refused
    // before any program started.
    EXPECT_FALSE(fs::exists(dir / "argc"));
    EXPECT_FALSE(OpenUrlWith((dir / "no-such-program").string(), "https://example.com", true));
    EXPECT_FALSE(OpenUrlWith((dir / "no-such-program").string(), "https://example.com", false))
        << "a failed start is reported without waiting too";
}

// With a fixed frame length the clock does not depend on the speed of the machine: four frames of
// 0.05 give 0.2 seconds.
TEST(ApplicationTest, HeadlessLoopStepsFixedFramesUntilQuit) {
    World world;  // headless
    ApplicationSettings settings;
    settings.fixedFrameSeconds = 0.05f;
    Application app(world, settings);
    ASSERT_TRUE(app.Open());
    EXPECT_FALSE(app.HasWindow());
    int before = 0;
    app.SetBeforeStep([&] {
        // The counter goes up first, so on the first call before is 1 and the world must still
        // report 0 finished frames.
        ++before;
        EXPECT_EQ(static_cast<int>(world.GetTime().FrameCount()), before - 1)
            << "runs before the world steps";
    });
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(app.RunFrame());
    }
    EXPECT_EQ(app.FrameCount(), 4);
    EXPECT_EQ(before, 4);
    EXPECT_NEAR(world.GetTime().TimeSinceStart(), 0.2, 1e-6);
    // Without a window there is no picture to save, and the call has to report that by returning
    // false.
    EXPECT_FALSE(app.SaveScreenshot((fs::temp_directory_path() / "never.png").string()));
    world.Quit();
    // After Quit the frame is refused and not counted, which is why FrameCount stays at 4.
    EXPECT_FALSE(app.RunFrame());
    EXPECT_EQ(app.FrameCount(), 4);
}

}  // namespace
}  // namespace engine
