// economy_world.h -- a menu world with the lobby and the economy as the game builds it, on a profile that
// survives a restart of the world (the same data folder, a new world).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/ui/widgets.h"
#include "game/economy/money_manager.h"
#include "game/economy/wallet.h"
#include "game/startup/menu_scene.h"
#include "game/startup/protected_store.h"
#include "game/startup/startup_settings.h"
#include "kits/ads/local_ads.h"
#include "net/client/network_client.h"
#include "tests/engine/core/test_world.h"
#include "tests/support/game_world.h"

namespace economy_test {

constexpr float Frame = 1.0f / 60.0f;

class EconomyWorld : public ::testing::Test {
protected:
    void SetUp() override { m_data = engine::test::TempDir("economy"); }
    void TearDown() override { m_world.reset(); }

    /// Builds (or rebuilds, keeping the profile's files) the world and loads the menu scene. prepare runs on
    /// the new world before its scene is built (stored values, advert settings).
    engine::World& Open(const std::function<void(engine::World&)>& prepare = {}) {
        m_world.reset();
        engine::WorldSettings ws;
        ws.profile = "economy";
        ws.dataDirectory = m_data;
        ws.seed = 7;
        ws.logToConsole = false;
        ws.language = language;
        m_world = std::make_unique<engine::World>(ws);
        m_capture = m_world->GetLog().Capture();
        kestrune::GameOptions options = kestrune::testing::TestGameOptions();
        options.serverPort = 9;  // nothing connects
        kestrune::SetupGame(*m_world, options);
        kit::ads::GetLocalAds(*m_world).settings.loadDelaySeconds = 0.2f;
        kit::ads::GetLocalAds(*m_world).settings.videoSeconds = 1.0f;
        if (prepare) {
            prepare(*m_world);
        }
        m_world->Scenes().LoadScene(game::MenuSceneIndex);
        m_world->Step(Frame);
        return *m_world;
    }

    void Frames(int n) { m_world->StepFrames(n, Frame); }
    void Seconds(float s) { Frames(static_cast<int>(s / Frame) + 1); }
    void Show(const std::string& path, bool shown = true) {
        m_world->FindByPath(path)->SetActive(shown);
        Frames(1);
    }
    bool Click(const std::string& path) { return engine::ui::ClickPath(*m_world, path); }
    std::string TextAt(const std::string& path) const {
        engine::Object* o = m_world->FindByPath(path);
        EXPECT_NE(o, nullptr) << path;
        return o != nullptr ? engine::ui::DescribeWidget(o).text : std::string();
    }
    bool Shown(const std::string& path) const {
        engine::Object* o = m_world->FindByPath(path);
        return o != nullptr && o->ActiveInHierarchy();
    }
    game::MoneyManager& Money() const {
        return *m_world->FindByPath("MenuCanvas/Economy")->GetComponent<game::MoneyManager>();
    }
    anticheat::ProtectedPrefs& Store() const { return game::GetProtectedPrefs(*m_world); }
    kit::ads::LocalAds& Ads() const { return kit::ads::GetLocalAds(*m_world); }
    /// The stored balance as a fresh reader of the store's files sees it.
    std::int32_t SavedInt(const char* key) const {
        anticheat::ProtectedPrefs reader(m_world->ProfileDirectory());
        return reader.GetInt(key, -1);
    }

    static constexpr const char* MainDollars = "MenuCanvas/MainMenu/Wallet/Dollars/Value";
    static constexpr const char* MainGems = "MenuCanvas/MainMenu/Wallet/Gems/Value";
    static constexpr const char* ShopDollars = "MenuCanvas/ShopPanel/Wallet/Dollars/Value";
    static constexpr const char* ShopGems = "MenuCanvas/ShopPanel/Wallet/Gems/Value";

    engine::SystemLanguage language = engine::SystemLanguage::English;
    std::filesystem::path m_data;
    std::unique_ptr<engine::World> m_world;
    std::shared_ptr<engine::LogCapture> m_capture;
};

/// Stores balances before the wallet reads them.
inline std::function<void(engine::World&)> Balances(std::int32_t dollars, std::int32_t gems) {
    return [dollars, gems](engine::World& w) {
        auto& store = game::GetProtectedPrefs(w);
        store.SetInt(game::DollarsKey, dollars);
        store.SetInt(game::GemsKey, gems);
        store.Save();
    };
}

}  // namespace economy_test
