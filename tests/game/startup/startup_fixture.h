// startup_fixture.h -- a real account backend on loopback and game worlds on throw-away profiles.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "accounts/account_service.h"
#include "engine/core/world.h"
#include "engine/ui/widgets.h"
#include "game/startup/accounts_service.h"
#include "game/startup/menu_scene.h"
#include "game/startup/startup_settings.h"
#include "tests/support/client_world.h"
#include "tests/support/step_until.h"

namespace startup_test {

inline std::filesystem::path FreshDirectory(const std::string& what) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("kestrune-" + what + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

/// One backend for the whole fixture; each world gets the fixture's data directory and its own profile.
class StartupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = FreshDirectory("startup");
        accounts::AccountServiceSettings settings;
        settings.dataDirectory = m_root / "backend";
        settings.rateBurst = 1000;
        settings.ratePerSecond = 1000;
        m_service = std::make_unique<accounts::AccountService>(settings);
        ASSERT_TRUE(m_service->Start().Ok());
    }
    void TearDown() override {
        m_world.reset();
        m_service->Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    std::filesystem::path Database() const { return m_root / "backend" / "accounts.db"; }

    /// A world on `profile` whose menu scene is built (not yet started: step it).
    engine::World& StartGame(const std::string& profile = "player", int version = 1,
                             std::string accountsUrl = {},
                             engine::SystemLanguage language = engine::SystemLanguage::English) {
        m_world.reset();
        engine::WorldSettings ws;
        ws.profile = profile;
        ws.dataDirectory = m_root / "data";
        ws.logToConsole = false;
        ws.language = language;
        m_world = net::testing::MakeClientWorld(profile, ws);
        m_capture = m_world->GetLog().Capture();
        auto& settings = game::GetStartupSettings(*m_world);
        settings.version = version;
        settings.dataFolder = KESTRUNE_SOURCE_DIR "/content";
        game::InstallAccounts(*m_world, accountsUrl.empty() ? m_service->BaseUrl() : accountsUrl);
        game::RegisterMenuScene(*m_world);
        m_world->Scenes().LoadScene(game::MenuSceneIndex);
        m_world->Step(1.0f / 60.0f);
        return *m_world;
    }

    /// Steps frames until pred holds; the backend answers on its own threads, so each frame also lets about
    /// a millisecond of real time pass (bounded by that many frames).
    bool StepUntil(const std::function<bool()>& pred, double seconds = 5.0) {
        const auto step = [this] {
            m_world->Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        return net::testing::StepUntil(step, pred, static_cast<int>(seconds * 1000.0));
    }
    /// Steps until no backend call is outstanding.
    bool Settle(double seconds = 5.0) {
        return StepUntil([this] { return game::GetAccounts(*m_world)->Client().Pending() == 0; }, seconds);
    }

    bool Shown(const std::string& path) const {
        engine::Object* o = m_world->FindByPath(path);
        return o && o->ActiveInHierarchy();
    }
    std::string TextAt(const std::string& path) const {
        return engine::ui::DescribeWidget(m_world->FindByPath(path)).text;
    }

    std::filesystem::path m_root;
    std::unique_ptr<accounts::AccountService> m_service;
    std::unique_ptr<engine::World> m_world;
    std::shared_ptr<engine::LogCapture> m_capture;
};

}  // namespace startup_test
