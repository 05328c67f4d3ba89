// room_window.h -- two players' windowed game worlds in one room of the real room server over ENet on
// loopback, stepped frame by frame together, each drawing into its own window.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/physics_types.h"
#include "engine/render/camera.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "game/character/scene_camera.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "kits/controls/on_screen_controls.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "tests/support/client_world.h"
#include "tests/support/game_world.h"
#include "tests/support/step_until.h"
#include "tests/support/test_server.h"
#include "tests/support/ui_press.h"
#include "tests/support/window_world.h"

namespace game::test {

/// One player: a windowed world whose network client signs in as its name.
struct WindowPlayer {
    std::string name;
    std::unique_ptr<engine::test::WindowWorld> window;

    engine::World& World() const { return *window->world; }
    net::NetworkClient& Net() const { return net::GetNetwork(*window->world); }
    /// Live network-instantiated views built from resource.
    std::vector<net::NetworkView*> ViewsOf(std::string_view resource) const {
        std::vector<net::NetworkView*> out;
        for (net::NetworkView* v : Net().Views()) {
            if (v->IsInstantiated() && v->ResourceName() == resource && !v->GetObject().IsDestroyed()) {
                out.push_back(v);
            }
        }
        return out;
    }
    /// This player's own character here, or null.
    engine::Object* Character() const { return World().FindWithTag("Player"); }
    /// The copy here of other's character, or null.
    engine::Object* CopyOf(const WindowPlayer& other) const {
        for (net::NetworkView* v : ViewsOf("Character")) {
            if (v->OwnerActorNr() == other.Net().LocalActorNumber()) {
                return &v->GetObject();
            }
        }
        return nullptr;
    }
    /// Shown controls whose screen rects overlap, as "A / B" (buttons, the joystick): each should stay
    /// reachable and readable.
    std::vector<std::string> OverlappingControls() const {
        struct Shown {
            std::string name;
            engine::ui::Rect rect;
        };
        std::vector<Shown> shown;
        const auto add = [&](const engine::Component* c) {
            const auto* rect = c->GetObject().GetComponent<engine::ui::RectTransform>();
            if (c->IsActiveAndEnabled() && rect != nullptr) {
                shown.push_back({c->GetObject().GetTransform().Parent() != nullptr
                                     ? c->GetObject().GetTransform().Parent()->GetObject().Name() + "/" +
                                           c->GetObject().Name()
                                     : c->GetObject().Name(),
                                 rect->ScreenRect()});
            }
        };
        for (const engine::ui::Button* b : World().FindObjectsOfType<engine::ui::Button>()) {
            add(b);
        }
        for (const controls::Joystick* j : World().FindObjectsOfType<controls::Joystick>()) {
            add(j);
        }
        std::vector<std::string> out;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const engine::ui::Rect o = shown[i].rect.Intersect(shown[j].rect);
                if (o.width > 0.5f && o.height > 0.5f) {
                    out.push_back(shown[i].name + " / " + shown[j].name);
                }
            }
        }
        return out;
    }
    /// Saves the last drawn frame as file in the shot folder.
    bool Screenshot(const std::string& file) const {
        const std::vector<std::string> overlaps = OverlappingControls();
        EXPECT_TRUE(overlaps.empty()) << file << ": " << ::testing::PrintToString(overlaps);
        return window->app->SaveScreenshot((window->ShotDirectory() / file).string());
    }
};

class RoomWindows : public ::testing::Test {
protected:
    /// Windows smaller than the game's default keep two software-drawn windows quick.
    static constexpr int Width = 960;
    static constexpr int Height = 540;

    void SetUp() override {
        spdlog::set_level(spdlog::level::warn);
        m_host.Start(net::testing::TransportKind::Enet, net::testing::TestServerSettings(), 11);
        m_a = &Add("alice");
        std::string error;
        if (!m_a->window->app->Open(&error)) {
            GTEST_SKIP() << "No GL window here: " << error;
        }
        m_b = &Add("bob");
        ASSERT_TRUE(m_b->window->app->Open(&error)) << error;
    }
    void TearDown() override {
        // The guest first, then the master, then the server: every goodbye goes through a live socket.
        while (!m_players.empty()) {
            m_players.pop_back();
        }
        m_host.Stop();
    }

    /// A then B connect and enter a room A creates with options; each sees both characters.
    void EnterRoom(const net::RoomOptions& options) {
        for (WindowPlayer* p : {m_a, m_b}) {
            net::testing::UseServer(p->Net(), m_host, p->name);
            ASSERT_TRUE(p->Net().ConnectUsingSettings());
            ASSERT_TRUE(StepUntil([&] { return p->Net().IsConnectedAndReady(); })) << p->name;
            ASSERT_TRUE(p->Net().JoinLobby({net::testing::Lobby}));
            ASSERT_TRUE(StepUntil([&] { return p->Net().InLobby(); })) << p->name;
        }
        ASSERT_TRUE(m_a->Net().CreateRoom("Windows", options));
        ASSERT_TRUE(StepUntil([&] { return m_a->Net().InRoom(); }));
        ASSERT_TRUE(m_b->Net().JoinRoom("Windows"));
        ASSERT_TRUE(StepUntil([&] {
            for (WindowPlayer* p : {m_a, m_b}) {
                if (FindGameEngine(p->World()) == nullptr || p->Character() == nullptr ||
                    p->ViewsOf("Character").size() != 2) {
                    return false;
                }
            }
            return true;
        })) << "the players did not meet";
        ASSERT_TRUE(m_a->Net().IsMasterClient());
    }

    /// One frame of both windows around a service of the server.
    void Step() {
        m_host.Advance(16);
        m_host.Service();
        for (const auto& p : m_players) {
            ASSERT_TRUE(p->window->app->RunFrame()) << p->name << "'s window closed";
        }
        m_host.Service();
    }
    void Steps(int frames) {
        for (int i = 0; i < frames; ++i) {
            Step();
        }
    }
    /// Turns p's camera rig the way a drag does until the view's centre ray passes through point (within
    /// 1 - cos of the angle off; a rig that trails a moving vehicle settles only within a few degrees).
    void AimAt(WindowPlayer& p, engine::Vec3 point, float tolerance = 1e-4f) {
        auto* rig = p.World().FindObjectOfType<SceneCamera>();
        engine::Camera* camera = engine::Camera::Main(p.World());
        ASSERT_TRUE(rig != nullptr && camera != nullptr);
        rig->SetTouched(true);
        const auto off = [&] {
            const engine::Transform& t = camera->GetTransform();
            return 1.0f - glm::dot(t.Forward(), glm::normalize(point - t.Position()));
        };
        for (int i = 0; i < 40 && off() > 1e-5f; ++i) {
            const engine::Transform& t = camera->GetTransform();
            rig->SetRotation(engine::math::FromToRotation(t.Forward(), glm::normalize(point - t.Position())) *
                             rig->GetTransform().Rotation());
            Step();
        }
        EXPECT_LT(off(), tolerance);
        Steps(3);
    }
    template <typename Pred>
    bool StepUntil(Pred pred, int maxSteps = 600) {
        return net::testing::StepUntil([this] { Step(); }, pred, maxSteps);
    }

    net::testing::TestServer m_host;
    std::vector<std::unique_ptr<WindowPlayer>> m_players;
    WindowPlayer* m_a = nullptr;
    WindowPlayer* m_b = nullptr;

private:
    WindowPlayer& Add(const std::string& name) {
        auto p = std::make_unique<WindowPlayer>();
        p->name = name;
        engine::WorldSettings ws;
        ws.profile = name;
        ws.seed = 99;
        ws.language = engine::SystemLanguage::English;
        // The server runs on real time while the test steps the game as fast as it draws; a clock that never
        // falls behind the game's keeps the speed-hack watch from taking that for a cheat.
        auto slot = std::make_shared<engine::World*>(nullptr);
        ws.monotonicClock = [this, slot] {
            const double real = static_cast<double>(m_host.Now()) / 1000.0;
            const engine::World* w = *slot;
            return w == nullptr ? real : std::max(real, w->GetTime().UnscaledTimeSinceStart());
        };
        p->window = std::make_unique<engine::test::WindowWorld>(name, ws, Width, Height);
        *slot = p->window->world.get();
        engine::World& world = *p->window->world;
        kestrune::SetupGame(world, kestrune::testing::TestGameOptions());
        MultiplayerConnector::Instance(world);
        net::NetworkClient& net = net::GetNetwork(world);
        std::string nickname = name;
        nickname[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(nickname[0])));
        net.SetNickname(nickname);
        net.SetAutomaticallySyncScene(true);
        m_players.push_back(std::move(p));
        return *m_players.back();
    }
};

}  // namespace game::test
