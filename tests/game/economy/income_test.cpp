// income_test.cpp -- the room's grant: its slower single-step count, its popup's fade, and the one wallet it
// shares with the menu's labels.
#include <gtest/gtest.h>

#include <limits>

#include "economy_world.h"
#include "game/economy/earn_money.h"

namespace economy_test {
namespace {

class Income : public EconomyWorld {
protected:
    game::EarnMoney& Build() {
        engine::Object& canvas = m_world->CreateObject("RoomCanvas");
        canvas.AddComponent<engine::ui::Canvas>();
        engine::Object& label = m_world->CreateObject("Dollars", &canvas.GetTransform());
        label.AddComponent<engine::ui::RectTransform>();
        auto& text = label.AddComponent<engine::ui::Text>();
        auto& earn = canvas.AddComponent<game::EarnMoney>();
        earn.UIDollars = text;
        earn.earnedTemplate = game::BuildEarnedPopup;
        Frames(1);
        return earn;
    }
    std::string Label() const { return TextAt("RoomCanvas/Dollars"); }
    engine::Object* Popup() const { return m_world->FindByPath("RoomCanvas/Dollars/Earned"); }
};

TEST_F(Income, GrantWaitsBetweenSingleStepsShowsAFadingPopupAndPaysTheSharedWallet) {
    Open(Balances(100, 0));
    game::EarnMoney& earn = Build();
    EXPECT_EQ(Label(), "100");
    earn.GiveDollars(5);
    EXPECT_EQ(game::GetWallet(*m_world).Dollars(), 105);
    EXPECT_EQ(SavedInt(game::DollarsKey), 105) << "saved at once";
    ASSERT_NE(Popup(), nullptr);
    EXPECT_EQ(TextAt("RoomCanvas/Dollars/Earned/Amount"), "5");

    // Each single step waits 0.05 s (three frames) before it shows.
    std::vector<std::string> seen;
    for (int i = 0; i < 24; ++i) {
        Frames(1);
        if (seen.empty() || seen.back() != Label()) {
            seen.push_back(Label());
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"100", "101", "102", "103", "104", "105"}));
    Frames(3);
    EXPECT_EQ(Label(), "105");

    // The menu's wallet is the same wallet.
    EXPECT_EQ(Money().Dollars(), 105);
    Money().GiveDollars(10);
    EXPECT_EQ(game::GetWallet(*m_world).Dollars(), 115);

    // Fully shown for two seconds, then fading at 0.3 a second, then gone.
    auto* group = Popup()->GetComponent<engine::ui::CanvasGroup>();
    Seconds(1.5f);
    EXPECT_EQ(group->Alpha(), 1.0f);
    Seconds(1.5f);
    EXPECT_LT(group->Alpha(), 1.0f);
    EXPECT_GT(group->Alpha(), 0.5f);
    Seconds(3.0f);
    EXPECT_EQ(Popup(), nullptr);
}

TEST_F(Income, GrantsSaturateAtTheLimitAndNegativesAreRefused) {
    Open(Balances(std::numeric_limits<std::int32_t>::max() - 2, 0));
    game::EarnMoney& earn = Build();
    earn.GiveDollars(5);
    earn.GiveDollars(5);
    EXPECT_EQ(game::GetWallet(*m_world).Dollars(), std::numeric_limits<std::int32_t>::max());
    Seconds(1.0f);
    EXPECT_EQ(Label(), std::to_string(std::numeric_limits<std::int32_t>::max()));
    earn.GiveDollars(-5);
    EXPECT_EQ(game::GetWallet(*m_world).Dollars(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace economy_test
