// preview_window.cpp -- the placement preview drawn in a real window: a wall snapped green onto a floor's
// socket, then red on bare ground. KESTRUNE_SHOT_DIR keeps the screenshots.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/platform/application.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "game/building/item_templates.h"
#include "game/building/placement_preview.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using engine::Vec3;

// Renders the placement preview for real and judges it by the colour of a single pixel. SetUp
// opens an application on a fresh world, or skips the test where no window can be had. The test
// body builds a small scene, drives the preview by hand for a few frames and saves a screenshot.
// PixelAt then projects the piece's centre with the camera that drew the shot, so neither may move
// between the last frame and the reading.
class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The closing 0 leaves a value already in the environment alone, so a caller can still
        // pick another driver.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!std::getenv("DISPLAY")) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        }
        engine::WorldSettings settings;
        settings.headless = false;
        settings.logToConsole = false;
        // The process id keeps test processes running at the same time out of each other's files.
        // TearDown builds the same path again to delete it.
        settings.dataDirectory = fs::temp_directory_path() / ("kestrune_preview_" + std::to_string(getpid()));
        world = std::make_unique<engine::World>(settings);
        engine::ApplicationSettings appSettings;
        appSettings.fixedFrameSeconds = 1.0f / 60.0f;
        appSettings.audio = false;
        app = std::make_unique<engine::Application>(*world, appSettings);
        std::string error;
        if (!app->Open(&error)) {
            GTEST_SKIP() << "No GL window here: " << error;
        }
    }
    void TearDown() override {
        // Preview and application were both built on *world, so they are destroyed before it; the
        // directory goes last.
        preview.reset();
        app.reset();
        world.reset();
        fs::remove_all(fs::temp_directory_path() / ("kestrune_preview_" + std::to_string(getpid())));
    }

    // The pixel under the preview's centre, as (r, g, b).
    std::array<int, 3> PixelAt(const fs::path& shot, Vec3 worldPoint, const engine::Camera& camera) {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load(shot.string().c_str(), &w, &h, &n, 4);
        EXPECT_NE(pixels, nullptr);
        // EXPECT_NE records the failure but does not return, so the null pointer has to be stopped
        // here.
        if (pixels == nullptr) {
            return {0, 0, 0};
        }
        const Vec3 s = camera.WorldToScreenPoint(worldPoint);
        const int x = std::clamp(static_cast<int>(s.x), 0, w - 1);
        // Screen y is taken as counted from the bottom and image rows from the top: with 720 rows,
        // y 0 becomes row 719. The clamp keeps a point outside the view from indexing past the
        // pixels.
        const int y = std::clamp(h - 1 - static_cast<int>(s.y), 0, h - 1);
        const stbi_uc* p = pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4;
        std::array<int, 3> rgb{p[0], p[1], p[2]};
        stbi_image_free(pixels);
        return rgb;
    }

    std::unique_ptr<engine::World> world;
    std::unique_ptr<engine::Application> app;
    std::unique_ptr<PlacementPreview> preview;
};

TEST_F(PreviewWindow, SnappedWallIsGreenAndAWallOnBareGroundIsRed) {
    const auto db = InstallItemCatalogue(*world);
    engine::Object& ground = world->CreateObject("Ground");
    // Half the box's 0.1 height below zero, which puts its top face at y = 0, the height the floor
    // is placed at.
    ground.GetTransform().SetPosition(Vec3(0.0f, -0.05f, 0.0f));
    auto grey = std::make_shared<engine::Material>();
    grey->color = {0.5f, 0.5f, 0.5f, 1.0f};
    ground.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(Vec3(80.0f, 0.1f, 60.0f)), grey);
    ground.AddComponent<engine::BoxCollider>().SetSize(Vec3(80.0f, 0.1f, 60.0f));
    world->CreateObject("Sun").AddComponent<engine::DirectionalLight>();
    world->Instantiate("Buildings/Floor", Vec3(0.0f));

    engine::Object& cameraObject = world->CreateObject("Camera");
    cameraObject.SetTag("MainCamera");
    auto& camera = cameraObject.AddComponent<engine::Camera>();
    preview = std::make_unique<PlacementPreview>(*world);
    preview->m_BuildingPieceMask = engine::DefaultRaycastLayers;
    preview->m_FreePlacementMask = engine::DefaultRaycastLayers;
    preview->m_BuildRange = 12;
    preview->m_UsePulseEffect = false;
    preview->SetPreviewColor(engine::Color{1, 1, 1, 0.85f});
    preview->Initialize(&camera);
    ASSERT_TRUE(app->RunFrame());
    preview->SpawnPreview("Buildings/Wall");

    const ItemData* floor = db->FindByResourceName("Buildings/Floor");
    const ItemData* wall = db->FindByResourceName("Buildings/Wall");
    ASSERT_TRUE(floor && wall);
    const SocketData* socket = nullptr;
    for (const SocketData& s : floor->m_Piece.m_PieceSockets) {
        if (s.Accepts(wall->m_Piece.m_PieceName)) {
            socket = &s;
            break;
        }
    }
    ASSERT_NE(socket, nullptr);
    // A socket position is local to its piece. It serves as a world position here because the
    // floor was placed at the origin.
    const Vec3 target = socket->m_LocalPosition;
    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    const fs::path dir = keep != nullptr ? fs::path(keep) : world->ProfileDirectory();
    fs::create_directories(dir);

    struct Shot {
        const char* file;
        Vec3 lookAt;
        bool snapped;
    };
    for (const Shot shot : {Shot{"preview_green.png", target, true},
                            Shot{"preview_red.png", target + Vec3(-6.0f, 0.0f, 9.0f), false}}) {
        SCOPED_TRACE(shot.file);
        cameraObject.GetTransform().SetPosition(target + Vec3(3.0f, 4.0f, 7.0f));
        cameraObject.GetTransform().LookAt(shot.lookAt);
        // Each round looks for a socket, updates the preview and then draws it, so the screenshot
        // shows the state that the checks below read.
        for (int f = 0; f < 3; ++f) {
            preview->LookForSnaps();
            preview->ManagePreview();
            ASSERT_TRUE(app->RunFrame());
        }
        EXPECT_EQ(preview->HasSocket(), shot.snapped);
        EXPECT_EQ(preview->PlacementAllowed(), shot.snapped);
        ASSERT_TRUE(app->SaveScreenshot((dir / shot.file).string()));
        const PlacementPiece* piece = preview->CurrentPreviewPiece();
        const auto rgb = PixelAt(dir / shot.file, piece->Bounds().center, camera);
        if (shot.snapped) {
            // The margin rules out grey: (90, 140, 90) passes since 140 > 130, while equal
            // channels fail here and in the red check alike.
            EXPECT_GT(rgb[1], rgb[0] + 40) << rgb[0] << "," << rgb[1] << "," << rgb[2];
        } else {
            EXPECT_GT(rgb[0], rgb[1] + 40) << rgb[0] << "," << rgb[1] << "," << rgb[2];
        }
    }
}

}  // namespace
}  // namespace game
