// item_gallery_window.cpp -- every item's template drawn in a real window: a house snapped together from its
// sockets and rows of the other items. KESTRUNE_SHOT_DIR keeps the screenshot.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/platform/application.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "game/building/item_database.h"
#include "game/building/item_templates.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using engine::Quat;
using engine::Vec3;

// The defaults double as the answer when snapping fails: the origin, without any turn.
struct Pose {
    Vec3 position{0.0f};
    Quat rotation = engine::math::Identity;
};

// Works out the snapped pose from the socket's transform in the live object instead of from the
// catalogue data alone, so it also checks that the template created its sockets. On failure it
// records a test failure and returns the default pose, which lets the remaining pieces still be
// placed.
Pose SnapTo(const engine::Object& parent, std::size_t socket, const SocketData& s, std::string_view kind) {
    // The number in the child's name is the index into m_PieceSockets, so callers must pass the
    // index and the socket data that belong together.
    const engine::Transform* t = parent.GetTransform().Find("Socket " + std::to_string(socket));
    const PieceOffsetData* offset = s.OffsetFor(kind);
    if (t == nullptr || offset == nullptr) {
        ADD_FAILURE() << "socket " << socket << " takes no " << kind;
        return {};
    }
    // The offset is given in the socket's own frame and has to be turned into world space before
    // it is added. The rotations multiply in the order socket, then offset; swapping them would
    // apply the offset's turn around the world axes.
    return {t->Position() + t->TransformVector(offset->m_PositionOffset),
            t->Rotation() * offset->RotationOffset()};
}

class ItemGallery : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument of 0 keeps a value that is already set, so the driver can be chosen
        // from outside.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!std::getenv("DISPLAY")) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        }
        engine::WorldSettings settings;
        settings.headless = false;
        settings.logToConsole = false;
        // The process id keeps test runs that go on at the same time out of each other's
        // directories.
        settings.dataDirectory = fs::temp_directory_path() / ("kestrune_gallery_" + std::to_string(getpid()));
        world = std::make_unique<engine::World>(settings);
        engine::ApplicationSettings appSettings;
        appSettings.fixedFrameSeconds = 1.0f / 60.0f;
        appSettings.audio = false;
        app = std::make_unique<engine::Application>(*world, appSettings);
        std::string error;
        if (!app->Open(&error)) {
            // Skipping in SetUp leaves out the test body, but TearDown still runs and clears the
            // directory.
            GTEST_SKIP() << "No GL window here: " << error;
        }
    }
    void TearDown() override {
        // The application was built on the world and must go first. The directory is removed last,
        // once nothing is left that could use it.
        app.reset();
        world.reset();
        fs::remove_all(fs::temp_directory_path() / ("kestrune_gallery_" + std::to_string(getpid())));
    }
    std::unique_ptr<engine::World> world;
    std::unique_ptr<engine::Application> app;
};

TEST_F(ItemGallery, HouseFromSocketsAndEveryItemAreDrawn) {
    // The pixel check below recognises missing items by this exact blue.
    world->ClassState<engine::RenderSettings>().skyColor = {0.0f, 0.0f, 1.0f, 1.0f};
    const std::shared_ptr<const ItemDatabase> db = InstallItemCatalogue(*world);
    engine::Object& ground = world->CreateObject("Ground");
    // The box is 0.1 thick, so its centre at -0.05 puts the top surface at height 0, where the
    // items stand.
    ground.GetTransform().SetPosition(Vec3(0.0f, -0.05f, 0.0f));
    auto grass = std::make_shared<engine::Material>();
    grass->color = {0.35f, 0.55f, 0.3f, 1.0f};
    ground.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(Vec3(80.0f, 0.1f, 60.0f)), grass);
    ground.AddComponent<engine::BoxCollider>().SetSize(Vec3(80.0f, 0.1f, 60.0f));
    engine::Object& sun = world->CreateObject("Sun");
    sun.GetTransform().SetEulerAngles(Vec3(50.0f, 160.0f, 0.0f));
    sun.AddComponent<engine::DirectionalLight>();

    // The house: a floor, a wall on each edge (door at the front, windows at the sides), a roof on top.
    const ItemData* floor = db->FindByResourceName("Buildings/Floor");
    ASSERT_NE(floor, nullptr);
    engine::Object* base = world->Instantiate(floor->ResourceName(), Vec3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(base, nullptr);
    // The order follows the floor's edge sockets 0 to 3, which are +z, +x, -z and -x. The door
    // therefore faces the camera, the windows take the sides and the plain wall closes the back.
    const char* walls[] = {"Buildings/WallDoor", "Buildings/WallWindow", "Buildings/Wall",
                           "Buildings/WallWindow"};
    engine::Object* front = nullptr;
    for (std::size_t k = 0; k < 4; ++k) {
        const ItemData* wall = db->FindByResourceName(walls[k]);
        ASSERT_NE(wall, nullptr);
        // The offset is chosen by the piece name and not by the item's own name.
        const Pose p = SnapTo(*base, k, floor->m_Piece.m_PieceSockets[k], wall->m_Piece.m_PieceName);
        engine::Object* w = world->Instantiate(wall->ResourceName(), p.position, p.rotation);
        // Keeps the wall from the first round, the one with the door, because the roof is snapped
        // to it.
        front = front == nullptr ? w : front;
    }
    const ItemData* wallItem = db->FindByResourceName("Buildings/WallDoor");
    const Pose roof = SnapTo(*front, 0, wallItem->m_Piece.m_PieceSockets[0], "Roof");
    world->Instantiate("Buildings/Roof", roof.position, roof.rotation);
    const Pose next = SnapTo(*base, 1, floor->m_Piece.m_PieceSockets[1], "Floor");
    world->Instantiate("Buildings/Floor", next.position, next.rotation);
    const Pose pillar = SnapTo(*base, 5, floor->m_Piece.m_PieceSockets[5], "Pillar");
    world->Instantiate("Buildings/Pillar", pillar.position, pillar.rotation);

    // Everything else in two rows, front row small things, back row big ones.
    std::vector<std::pair<const ItemData*, Vec3>> shown;
    // Each row keeps a running left edge that moves right by the width of every item placed.
    float frontX = -15.0f;
    float backX = -22.0f;
    for (const ItemData* item : db->PlaceableItems()) {
        if (item->Category() == floor->Category()) {
            continue;
        }
        const float width = 2.0f * item->m_Piece.m_Bounds.halfExtents.x;
        // Half extents are doubled for the width but not for the height, so a big item is wider
        // than 2.5 or taller than 3.
        const bool big = width > 2.5f || item->m_Piece.m_Bounds.halfExtents.y > 1.5f;
        float& x = big ? backX : frontX;
        // Lines up the left side of the bounds with x even when they are off centre. With x = -15,
        // a width of 2 and a centre of 0, the item stands at -14 and covers -15 to -13; a small
        // neighbour then starts at -12.4.
        const Vec3 at(x + width * 0.5f - item->m_Piece.m_Bounds.center.x, 0.0f, big ? -9.0f : 6.0f);
        x += width + (big ? 1.0f : 0.6f);
        ASSERT_NE(world->Instantiate(item->ResourceName(), at), nullptr) << item->ResourceName();
        // The biggest part is the one sure to cover a pixel.
        const PartData* biggest = &item->m_Parts.front();
        for (const PartData& part : item->m_Parts) {
            if (part.size.x * part.size.y * part.size.z >
                biggest->size.x * biggest->size.y * biggest->size.z) {
                biggest = &part;
            }
        }
        // The item is placed without a turn, so adding the part's local position gives its world
        // position.
        shown.push_back({item, at + biggest->position});
    }
    for (std::size_t n = 0; n < db->FindCategory(ItemDatabase::SkinCategory)->Items().size(); ++n) {
        const ItemData* skin = db->FindSkin(static_cast<std::int64_t>(n));
        world->Instantiate(skin->m_WorldObject, Vec3(6.0f + static_cast<float>(n), 0.0f, 2.5f),
                           engine::math::Euler(0.0f, 180.0f, 0.0f));
    }

    engine::Object& cameraObject = world->CreateObject("Camera");
    cameraObject.SetTag("MainCamera");
    auto& camera = cameraObject.AddComponent<engine::Camera>();
    camera.SetFieldOfView(55.0f);
    cameraObject.GetTransform().SetPosition(Vec3(0.0f, 11.0f, 24.0f));
    cameraObject.GetTransform().LookAt(Vec3(0.0f, 0.5f, -1.5f));

    // Without the ground everything behind the items is sky, so a missed item shows.
    ground.GetComponent<engine::MeshRenderer>()->SetEnabled(false);
    ASSERT_TRUE(app->RunFrame());
    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    const fs::path dir = keep != nullptr ? fs::path(keep) : world->ProfileDirectory();
    fs::create_directories(dir);
    const fs::path path = dir / "item_gallery_sky.png";
    ASSERT_TRUE(app->SaveScreenshot(path.string()));
    int w = 0;
    int h = 0;
    int n = 0;
    // Asking for 4 channels fixes the step between pixels at 4 bytes, whatever the file itself
    // holds.
    stbi_uc* pixels = stbi_load(path.string().c_str(), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    // Each item's centre shows the item, not the sky behind it (the sky is pure blue).
    for (const auto& [item, centre] : shown) {
        const Vec3 s = camera.WorldToScreenPoint(centre);
        const int x = static_cast<int>(s.x);
        // Screen points count y from the bottom and image rows count from the top. In a picture
        // 720 high, a y of 100 is row 619.
        const int y = h - 1 - static_cast<int>(s.y);
        // This also guards the pixel index below, so it has to stop the test instead of just
        // noting a failure.
        ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h && s.z > 0.0f)
            << item->ResourceName() << " is off screen";
        const stbi_uc* p = pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4;
        // Leaves a little room around pure blue, so slight differences in the rendered sky still
        // count as sky.
        EXPECT_FALSE(p[0] < 20 && p[1] < 20 && p[2] > 235) << item->ResourceName() << " not drawn";
    }
    stbi_image_free(pixels);
    // The ground returns for the two pictures meant for looking at; neither of them is checked
    // pixel by pixel.
    ground.GetComponent<engine::MeshRenderer>()->SetEnabled(true);
    ASSERT_TRUE(app->RunFrame());
    ASSERT_TRUE(app->SaveScreenshot((dir / "item_gallery.png").string()));
    cameraObject.GetTransform().SetPosition(Vec3(9.0f, 5.0f, 9.0f));
    cameraObject.GetTransform().LookAt(Vec3(0.0f, 1.5f, 0.0f));
    ASSERT_TRUE(app->RunFrame());
    ASSERT_TRUE(app->SaveScreenshot((dir / "item_house.png").string()));
}

}  // namespace
}  // namespace game
