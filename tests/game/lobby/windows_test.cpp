// windows_test.cpp -- the nickname window's bounds, the search window's empty-text flash, and the lobby's
// windows covering the panel's controls.
#include <gtest/gtest.h>

#include "engine/ui/ui_system.h"
#include "game/lobby/lobby_windows.h"
#include "lobby_test_world.h"
#include "net/transport/memory_transport.h"

namespace game::test {
namespace {

// Runs the lobby's windows against an in-memory network, so no real connection is needed. The
// fixture shows the lobby panel and lets it settle for three frames; each test then opens windows
// by activating their objects and calls their handlers directly. Results are read from the
// window's fields, the preferences, the network client and the panel's range label. Closing a
// window between uses matters, because its field is refilled or cleared when it is shown.
constexpr const char* Panel = "MenuCanvas/LobbyPanel";

class LobbyWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = MakeLobbyWorld("windows", [this](net::NetworkSettings& s) {
            s.transportFactory = [this] { return std::make_unique<net::MemoryTransport>(memory); };
        });
        ShowPanel(*world, Panel);
        world->StepFrames(3, Frame);
    }

    // Declared before world so that it is destroyed after it: the transports made by the factory
    // refer to this network.
    net::MemoryNetwork memory;
    std::unique_ptr<engine::World> world;
};

TEST_F(LobbyWindowsTest, AnOpenWindowTakesTheClicksOfThePanelsControls) {
    const char* const windows[] = {"CreateRoomWindow", "SearchWindow", "NicknameWindow", "PasswordWindow"};
    const char* const controls[] = {"CreateButton",     "LoadButton", "SearchButton",   "RefreshButton",
                                    "DisconnectButton", "BackButton", "NicknameButton", "AllTab"};
    engine::ui::UiSystem& ui = engine::ui::GetUi(*world);
    for (const char* name : windows) {
        SCOPED_TRACE(name);
        engine::Object* window = Find(*world, std::string(Panel) + "/" + name);
        ASSERT_NE(window, nullptr);
        window->SetActive(true);
        // One frame runs with the window open before the hit tests, so that they see the interface
        // with the window in place.
        world->Step(Frame);
        for (const char* control : controls) {
            SCOPED_TRACE(control);
            auto* rect = FindComponent<engine::ui::RectTransform>(*world, std::string(Panel) + "/" + control);
            ASSERT_NE(rect, nullptr);
            // Casts at the centre of the control's rectangle. The topmost hit must be the window
            // or something inside it; a hit on the control would mean that it could still be
            // clicked through the window.
            const engine::ui::HitResult hit = ui.Raycast(rect->ScreenRect().Center());
            ASSERT_NE(hit.object, nullptr);
            EXPECT_TRUE(hit.object->GetTransform().IsChildOf(window->GetTransform()) || hit.object == window)
                << "hit " << hit.object->Name();
        }
        // Closed before the next round, or this window could take the hits meant to prove that the
        // next one covers the controls.
        window->SetActive(false);
    }
}

// The limits count characters, not bytes, and both ends are included: 3 and 10 pass, 2 and 11
// fail. A refused name leaves the stored one alone, so after "abcdefghijk" the nickname is still
// "abcdefghij" from the case before.
TEST_F(LobbyWindowsTest, NicknameNeedsThreeToTenCharacters) {
    struct Case {
        const char* name;
        bool accepted;
    } const cases[] = {
        {"ab", false},          {"abc", true}, {"abcdefghij", true},
        {"abcdefghijk", false}, {"", false},   {"Дмитрий_01", true},  // 10 characters, 17 bytes
        {"ёжик", true},         {"ж", false},
    };
    auto* window = FindComponent<LobbyNicknameWindow>(*world, std::string(Panel) + "/NicknameWindow");
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = world->GetPrefs().GetString("nickname");
        window->GetObject().SetActive(true);
        EXPECT_EQ(window->nicknameField->GetText(), before) << "the window opens with the current name";
        window->nicknameField->SetText(c.name);
        window->EnterNickname();
        // An accepted name closes the window; a refused one keeps it open and starts the flash.
        EXPECT_EQ(window->GetObject().ActiveSelf(), !c.accepted);
        EXPECT_EQ(window->inputAnimated, !c.accepted);
        EXPECT_EQ(world->GetPrefs().GetString("nickname"), c.accepted ? c.name : before);
        EXPECT_EQ(net::GetNetwork(*world).Nickname(), c.accepted ? c.name : before);
        world->StepFrames(40, Frame);  // let a flash finish
        // Accepted names have closed the window already. Refused ones need this, so that the next
        // activation is a real opening that loads the current name.
        window->GetObject().SetActive(false);
    }
}

TEST_F(LobbyWindowsTest, EmptySearchFlashesAndTextSearches) {
    auto* window = FindComponent<LobbySearchWindow>(*world, std::string(Panel) + "/SearchWindow");
    ASSERT_NE(window, nullptr);
    window->GetObject().SetActive(true);
    window->searchField->SetText("left over");
    window->GetObject().SetActive(false);
    window->GetObject().SetActive(true);
    EXPECT_EQ(window->searchField->GetText(), "") << "cleared when shown";

    window->Search();
    EXPECT_TRUE(window->inputAnimated);
    // The label must not read "Found: 0" yet. Otherwise the last check would pass even if the
    // second search did nothing.
    EXPECT_NE(TextOf(*world, std::string(Panel) + "/RangeLabel"), "Found: 0");

    world->StepFrames(40, Frame);
    EXPECT_FALSE(window->inputAnimated);
    window->searchField->SetText("x");
    window->Search();
    EXPECT_FALSE(window->inputAnimated);
    EXPECT_TRUE(window->GetObject().ActiveSelf()) << "the window stays open";
    EXPECT_EQ(TextOf(*world, std::string(Panel) + "/RangeLabel"), "Found: 0");
}

}  // namespace
}  // namespace game::test
