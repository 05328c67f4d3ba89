// wallet_test.cpp -- balances and their limits, storage across restarts, the counting labels, the refusal
// flash and the gem exchange.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "economy_world.h"

namespace economy_test {
namespace {

using game::Wallet;
// Checks the wallet at three levels: the static arithmetic of Wallet, the MoneyManager in a
// running menu world, and the saved files as SavedInt reads them. A grant or spend changes the
// balance and the file within the call, while the labels catch up over the following frames. That
// is why balances are checked straight after a call and labels after stepping frames. Open with
// Balances overwrites the stored values; Open alone keeps them.
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

TEST(WalletMath, GrantsSaturateAndRefuseNegativesSpendsNeverRaise) {
    struct Case {
        const char* name;
        std::int32_t balance;
        // Wider than a balance, so that an amount such as 2 to the 40th arrives whole. Its low 32
        // bits are all zero, and cut to 32 bits it would pass as a grant of nothing.
        std::int64_t amount;
        std::optional<std::int32_t> granted, spent;
    };
    // After the name come the balance, the amount, the result of a grant and the result of a
    // spend; nullopt means refused. Near the limit, Max - 3 plus 10 stops at Max, while the spend
    // gives Max - 3 - 10 = Max - 13.
    const Case cases[] = {
        {"plain", 100, 5, 105, 95},
        {"exactly the balance", 40, 40, 80, 0},
        {"more than the balance", 40, 41, 81, std::nullopt},
        {"negative", 40, -5, std::nullopt, std::nullopt},
        {"near the limit", Max - 3, 10, Max, Max - 13},
        {"limit plus limit", Max, Max, Max, 0},
        {"beyond 32 bits", 1, std::int64_t{1} << 40, Max, std::nullopt},
        {"zero", 7, 0, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Wallet::Granted(c.balance, c.amount), c.granted);
        EXPECT_EQ(Wallet::Spent(c.balance, c.amount), c.spent);
    }
}

class WalletWorld : public EconomyWorld {};

TEST_F(WalletWorld, StartShowsStoredBalancesOnBothLabelsAndANegativeReadsAsZero) {
    Open(Balances(1234, -7));
    EXPECT_EQ(TextAt(MainDollars), "1234");
    EXPECT_EQ(TextAt(ShopDollars), "1234");
    EXPECT_EQ(TextAt(MainGems), "0");
    EXPECT_EQ(TextAt(ShopGems), "0");
    EXPECT_EQ(Money().Gems(), 0);
    // Added to the raw stored value this would give -4.
    Money().GiveGems(3);
    EXPECT_EQ(SavedInt(game::GemsKey), 3) << "counted from 0, not from the stored -7";
}

TEST_F(WalletWorld, SmallGrantCountsOneAFrameAndIsStoredAtOnce) {
    Open(Balances(100, 0));
    Money().GiveDollars(5);
    EXPECT_EQ(SavedInt(game::DollarsKey), 105) << "saved before the count";
    // Read before any frame has run: the grant itself takes the first step, so the list starts at
    // 101. The two extra frames at the end show that the count stops at 105.
    std::vector<std::string> seen{TextAt(MainDollars)};
    for (int i = 0; i < 6; ++i) {
        Frames(1);
        seen.push_back(TextAt(MainDollars));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"101", "102", "103", "104", "105", "105", "105"}));
    EXPECT_EQ(TextAt(ShopDollars), "105");
    EXPECT_FALSE(Money().dollarsAnim);
}

TEST_F(WalletWorld, LargeGrantJumpsThenEndsInSingleSteps) {
    Open();
    Money().GiveDollars(1000);
    EXPECT_EQ(SavedInt(game::DollarsKey), 1000);
    std::vector<int> values{std::stoi(TextAt(MainDollars))};
    // The limit of 400 frames keeps a count that never ends from hanging the test; the assertion
    // below reports it.
    for (int i = 0; i < 400 && Money().dollarsAnim; ++i) {
        Frames(1);
        values.push_back(std::stoi(TextAt(MainDollars)));
    }
    ASSERT_FALSE(Money().dollarsAnim) << "the count ends";
    EXPECT_EQ(values.back(), 1000);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values[3] - values[0], 10) << "large steps first";
    // Finds the first place where the label rose by exactly one. From there on no step may be
    // larger, and that place must lie within the last ten dollars.
    const auto firstSingle =
        std::adjacent_find(values.begin(), values.end(), [](int a, int b) { return b == a + 1; });
    ASSERT_NE(firstSingle, values.end());
    for (auto it = firstSingle; it + 1 != values.end(); ++it) {
        EXPECT_LE(*(it + 1) - *it, 1) << "single steps once close";
    }
    EXPECT_GE(*firstSingle, 990);
}

TEST_F(WalletWorld, SecondGrantSnapsToTheFirstTargetAndCountsOn) {
    Open(Balances(0, 0));
    Money().GiveDollars(500);
    Frames(2);
    const int midway = std::stoi(TextAt(MainDollars));
    // The first count must still be running, or the second grant would have nothing to cut short.
    ASSERT_LT(midway, 500);
    // The label jumps to 500, the first target, and takes one step within the call. The four
    // frames then bring 502 and 503 and stay there.
    Money().GiveDollars(3);
    EXPECT_EQ(TextAt(MainDollars), "501") << "from the first target, one step on";
    Frames(4);
    EXPECT_EQ(TextAt(MainDollars), "503");
    EXPECT_EQ(SavedInt(game::DollarsKey), 503);
}

TEST_F(WalletWorld, CountWithACurveThatNeverArrivesLandsAfterThreeSeconds) {
    Open(Balances(0, 0));
    // Set before the grant, so that the count runs on it from the start.
    Money().curve = engine::math::AnimationCurve::Constant(0.0f, 1.0f, 0.0f);
    Money().GiveDollars(5000);
    Seconds(2.9f);
    EXPECT_EQ(TextAt(MainDollars), "0") << "this curve never moves the count";
    // Brings the total to about 3.1 seconds, just past the limit of three at which the count is
    // ended by force.
    Seconds(0.2f);
    EXPECT_EQ(TextAt(MainDollars), "5000");
    Frames(2);
    EXPECT_FALSE(Money().dollarsAnim);
}

TEST_F(WalletWorld, RefusedSpendChangesNothingAndFlashesOnceForHalfASecond) {
    Open(Balances(50, 2));
    EXPECT_FALSE(Money().SpendDollars(51));
    EXPECT_EQ(Money().Dollars(), 50);
    EXPECT_EQ(SavedInt(game::DollarsKey), 50);
    auto colour = [&](const char* path) {
        return m_world->FindByPath(path)->GetComponent<engine::ui::Text>()->GetColor();
    };
    const engine::Color first = colour(MainDollars);
    EXPECT_GT(first.r, 0.9f);
    EXPECT_LT(first.g, 0.1f) << "starts red";
    EXPECT_EQ(colour(ShopDollars).g, first.g);
    EXPECT_EQ(colour(MainGems).g, 1.0f) << "only the refused currency flashes";
    Seconds(0.2f);
    const float partway = colour(MainDollars).g;
    EXPECT_FALSE(Money().SpendDollars(60)) << "refused again while flashing";
    Frames(1);
    // Green rises as the flash fades from red to white, so a restart would have dropped it below
    // the earlier value.
    EXPECT_GT(colour(MainDollars).g, partway) << "the running flash is not restarted";
    // The total is now a little over 0.55 seconds. A flash restarted by the second refusal would
    // still have been running.
    Seconds(0.35f);
    EXPECT_EQ(colour(MainDollars).g, 1.0f) << "white after half a second";
    EXPECT_FALSE(Money().Flashing(true));

    // Spending exactly the balance is allowed and leaves 0.
    EXPECT_TRUE(Money().SpendDollars(50));
    EXPECT_EQ(Money().Dollars(), 0);
    EXPECT_EQ(SavedInt(game::DollarsKey), 0);
}

TEST_F(WalletWorld, NegativeAndEmptyAmountsAreRefusedOrChangeNothing) {
    Open(Balances(10, 4));
    // Simply subtracted, -100 would raise the balance from 10 to 110.
    EXPECT_FALSE(Money().SpendDollars(-100));
    EXPECT_FALSE(Money().SpendGems(-1));
    Money().GiveDollars(-20);
    Money().GiveGems(0);
    Money().GiveGems(-3);
    Frames(2);
    EXPECT_EQ(Money().Dollars(), 10);
    EXPECT_EQ(Money().Gems(), 4);
    EXPECT_EQ(SavedInt(game::DollarsKey), 10);
    EXPECT_TRUE(m_capture->Contains("Refused a grant of -20 dollars"));
    EXPECT_TRUE(m_capture->Contains("Refused a spend of -100 dollars"));
}

TEST_F(WalletWorld, GemExchangePaysAHundredAGemAndRefusesWhatItCannotCover) {
    Open(Balances(0, 8));
    // 5 gems at 100 dollars each: 8 - 5 leaves 3 gems and 500 dollars come in.
    Money().BuyDollars(5);
    EXPECT_EQ(Money().Gems(), 3);
    EXPECT_EQ(Money().Dollars(), 500);
    EXPECT_EQ(SavedInt(game::DollarsKey), 500);
    EXPECT_EQ(SavedInt(game::GemsKey), 3);

    Money().BuyDollars(4);  // one beyond the balance
    EXPECT_EQ(Money().Gems(), 3);
    EXPECT_EQ(Money().Dollars(), 500);
    // The argument picks the currency: true asks about dollars, false about gems. The gems flash
    // because they are what fell short.
    EXPECT_TRUE(Money().Flashing(false));
    EXPECT_FALSE(Money().Flashing(true));

    // Dollars that would pass the limit: refused before any gem is taken.
    Open(Balances(Max - 50, 8));
    // One gem would bring 100 dollars where only 50 still fit. A plain grant would stop at the
    // limit, but the exchange is refused whole, so no gem is paid for half its worth.
    Money().BuyDollars(1);
    EXPECT_EQ(Money().Gems(), 8);
    EXPECT_EQ(Money().Dollars(), Max - 50);
    EXPECT_EQ(SavedInt(game::GemsKey), 8);
}

TEST_F(WalletWorld, ExchangeButtonsOfTheShopCallTheExchange) {
    Open(Balances(0, 5));
    Show("MenuCanvas/ShopPanel");
    ASSERT_TRUE(Click("MenuCanvas/ShopPanel/Wallet/Exchange5"));
    // Longer than the three seconds a count may take, so the labels have reached their final
    // values whatever the curve.
    Seconds(3.1f);
    EXPECT_EQ(TextAt(ShopDollars), "500");
    EXPECT_EQ(TextAt(ShopGems), "0");
    EXPECT_EQ(TextAt(MainDollars), "500");
}

TEST_F(WalletWorld, BalancesSurviveARestart) {
    Open(Balances(0, 0));
    Money().GiveDollars(70);
    Money().GiveGems(9);
    // No new balances are stored here, so the labels can only show what the two grants saved.
    Open();
    EXPECT_EQ(TextAt(MainDollars), "70");
    EXPECT_EQ(TextAt(MainGems), "9");
}

}  // namespace
}  // namespace economy_test
