// shop_window.cpp -- the shop and an interstitial placeholder drawn in a real window: a turning skin with its
// dollar price, a gem-priced skin, and the advert panel. KESTRUNE_SHOT_DIR keeps the screenshots.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/ui/widgets.h"
#include "game/building/item_database.h"
#include "game/economy/ads_managers.h"
#include "game/economy/shop_manager.h"
#include "game/economy/wallet.h"
#include "game/startup/menu_scene.h"
#include "game/startup/protected_store.h"
#include "game/startup/startup_settings.h"
#include "kits/ads/local_ads.h"
#include "net/client/network_client.h"
#include "tests/support/game_world.h"
#include "tests/support/ui_press.h"
#include "tests/support/window_world.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// Takes a real window through the shop, an interstitial, the main menu and the settings, and saves
// a picture of each. ShotDir chooses the folder, creating it if needed: the one named by the
// environment variable, or else the world's profile directory. PixelAt reads a saved picture back,
// so the test can tell a drawn skin from plain sky. The states follow one another in one world, so
// each part hides the panel before it and runs some frames before its picture is saved.
fs::path ShotDir(engine::World& world) {
    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    const fs::path dir = keep != nullptr ? fs::path(keep) : world.ProfileDirectory();
    fs::create_directories(dir);
    return dir;
}

/// The colour at a point of a saved screenshot, in 0..255 per channel.
std::array<int, 3> PixelAt(const fs::path& png, float x, float y) {
    int w = 0;
    int h = 0;
    int n = 0;
    // Asking for 3 channels makes every pixel three bytes, whatever the file holds; n only reports
    // the file's own count.
    stbi_uc* pixels = stbi_load(png.string().c_str(), &w, &h, &n, 3);
    if (pixels == nullptr) {
        ADD_FAILURE() << png;
        // The failure is recorded but does not stop the test, so the caller goes on with black.
        return {0, 0, 0};
    }
    // The position is a fraction of the size, counted from the top left: 0.5 of a width of 800 is
    // column 400. It must stay below 1, since 1 would fall just past the last column or row.
    const int px = static_cast<int>(x * static_cast<float>(w));
    const int py = static_cast<int>(y * static_cast<float>(h));
    const stbi_uc* p = pixels + (py * w + px) * 3;
    // Copied out before the image is freed, because p points into it.
    const std::array<int, 3> out{p[0], p[1], p[2]};
    stbi_image_free(pixels);
    return out;
}

TEST(ShopWindow, TurningSkinWithPricesAndTheAdvertPanelAreDrawn) {
    engine::test::WindowWorld window("shop");
    engine::World& world = *window.world;
    engine::Application& app = *window.app;
    std::string error;
    // A machine that cannot open a window skips the test and does not fail it.
    if (!app.Open(&error)) {
        GTEST_SKIP() << "No GL window here: " << error;
    }
    kestrune::GameOptions options = kestrune::testing::TestGameOptions();
    options.serverPort = 9;  // nothing connects
    kestrune::SetupGame(world, options);
    auto& store = GetProtectedPrefs(world);
    // Saved before the scene is loaded, so the wallet starts from these balances.
    store.SetInt(DollarsKey, 1500);
    store.SetInt(GemsKey, 30);
    store.Save();
    world.Scenes().LoadScene(MenuSceneIndex);
    ASSERT_TRUE(app.RunFrame());
    // Switched off by hand so that neither panel can be in the pictures or take the presses.
    for (const char* hide : {"MenuCanvas/Startup", "MenuCanvas/Agreement"}) {
        world.FindByPath(hide)->SetActive(false);
    }
    world.FindByPath("MenuCanvas/ShopPanel")->SetActive(true);
    auto& shop = *world.FindByPath("MenuCanvas/ShopPanel")->GetComponent<ShopManager>();
    auto& input = engine::GetInput(world);
    // The swipe is held for the 30 frames below, so the skin has visibly turned by the first
    // picture.
    input.SetAxisOverride("Touch X", 1.5f);
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    input.ClearAxisOverride("Touch X");
    ASSERT_EQ(shop.ShownItem()->Name(), "Ember");
    const fs::path dir = ShotDir(world);
    const fs::path dollars = dir / "econ-shop-dollars.png";
    ASSERT_TRUE(app.SaveScreenshot(dollars.string()));
    engine::test::ExpectEveryButtonTakesAPress(world, *world.FindByPath("MenuCanvas"));
    // The figure stands in the middle, turned away from its start: its pixels are not the sky's.
    const auto sky = PixelAt(dollars, 0.5f, 0.08f);
    // Compares the middle of the picture with a point near its top edge; a difference in one
    // channel is enough.
    const auto figure = PixelAt(dollars, 0.5f, 0.5f);
    EXPECT_NE(sky, figure) << "the skin is drawn";

    // Two steps on from Ember, past Frost, is the first skin priced in gems.
    shop.DisplayNextItem();
    shop.DisplayNextItem();
    ASSERT_EQ(shop.ShownItem()->Name(), "Moss");
    // Gives the new model and its price a few frames to be drawn before the picture.
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    ASSERT_TRUE(app.SaveScreenshot((dir / "econ-shop-gems.png").string()));

    // The interstitial of a room creation, shown at once once loaded.
    auto& ads = kit::ads::GetLocalAds(world);
    // A request made before the advert has loaded shows nothing, so it is repeated every frame.
    // The limit of 60 frames turns an advert that never loads into a failed assertion instead of
    // an endless loop.
    for (int frame = 0; frame < 60 && !ads.Showing(); ++frame) {
        InterstitialAds::ShowAdvertisement(world);
        ASSERT_TRUE(app.RunFrame());
    }
    ASSERT_TRUE(ads.Showing());
    for (int frame = 0; frame < 70; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    ASSERT_TRUE(app.SaveScreenshot((dir / "econ-interstitial.png").string()));
    // The click is tried once a frame until the close button takes it. If it never does within 200
    // frames, the advert is still showing and the last check fails.
    for (int frame = 0; frame < 200 && !engine::ui::ClickPath(world, "AdPlaceholder/Backdrop/Close");
         ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    // One more frame after the click, so that the closing has been handled before the state is
    // read.
    ASSERT_TRUE(app.RunFrame());
    EXPECT_FALSE(ads.Showing());

    // The main menu's wallet and the settings' advert choice.
    world.FindByPath("MenuCanvas/ShopPanel")->SetActive(false);
    world.FindByPath("MenuCanvas/MainMenu")->SetActive(true);
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    ASSERT_TRUE(app.SaveScreenshot((dir / "econ-menu.png").string()));
    engine::test::ExpectEveryButtonTakesAPress(world, *world.FindByPath("MenuCanvas"));
    // Only one panel is up at a time, so the menu goes before the settings are shown and pressed.
    world.FindByPath("MenuCanvas/MainMenu")->SetActive(false);
    world.FindByPath("MenuCanvas/SettingsPanel")->SetActive(true);
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    ASSERT_TRUE(app.SaveScreenshot((dir / "econ-settings.png").string()));
    engine::test::ExpectEveryButtonTakesAPress(world, *world.FindByPath("MenuCanvas"));
}

}  // namespace
}  // namespace game
