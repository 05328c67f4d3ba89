// welcome_gift_test.cpp -- the welcome gift on games wired like the program (composition root, built-in
// backend): the sign-in that creates an account gets the title data's gift once, kept in the protected store;
// another start and the same account on a second device get nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "accounts/account_types.h"
#include "accounts/admin_commands.h"
#include "apps/kestrune/embedded_services.h"
#include "apps/kestrune/game_setup.h"
#include "engine/core/world.h"
#include "engine/script/script_runner.h"
#include "game/building/item_catalogue.h"
#include "game/building/item_database.h"
#include "game/economy/money_manager.h"
#include "game/economy/welcome_gift.h"
#include "game/startup/accounts_service.h"
#include "game/startup/bootstrap.h"
#include "game/startup/protected_store.h"

namespace {

// Each test starts its own account and room services in a temporary folder and then builds game
// worlds against them. The profile name passed to Start stands for a device: the same name finds
// what an earlier world saved, and a new name begins empty. Play drives the menus by script and
// keeps the world stepping until the gift has had time to arrive, after which Stored reads the
// balances. Worlds live in inner scopes or loop bodies, so one is gone before the next starts and
// before TearDown stops the services. The catalogue test at the end needs no services.
class WelcomeGiftGame : public ::testing::Test {
protected:
    // The random suffix keeps runs on one machine out of each other's folders. Start reports a
    // failure as text, so the empty string means success; a failure here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        std::random_device rd;
        m_root = std::filesystem::temp_directory_path() / ("kestrune-gift-" + std::to_string(rd()));
        kestrune::EmbeddedServicesSettings settings;
        settings.dataDirectory = m_root / "server";
        ASSERT_EQ(m_services.Start(settings), "");
    }
    void TearDown() override {
        // The services keep their data under m_root, so they stop before the folder is removed.
        // The error_code overload does not throw, so a leftover file cannot fail the test.
        m_services.Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    std::unique_ptr<engine::World> Start(const std::string& profile) {
        engine::WorldSettings ws;
        ws.profile = profile;
        ws.dataDirectory = m_root / "data";
        ws.logToConsole = false;
        ws.language = engine::SystemLanguage::English;
        auto world = std::make_unique<engine::World>(ws);
        kestrune::GameOptions options;
        options.accountsUrl = m_services.AccountsUrl();
        options.serverHost = m_services.RoomHost();
        options.serverPort = m_services.RoomPort();
        options.contentDirectory = KESTRUNE_SOURCE_DIR "/content";
        kestrune::SetupGame(*world, options);
        world->Scenes().LoadScene(0);
        return world;
    }

    /// Runs the script and then steps until the gift's title data read is answered; the failure, empty if
    /// none.
    std::string Play(engine::World& world, std::string_view script) {
        // The script's output is discarded, because a failure reaches the test through the return
        // value instead.
        engine::ScriptRunner runner;
        runner.SetOutput([](const std::string&) {});
        if (const auto errors = runner.Parse(script); !errors.empty()) {
            return errors.front().ToString();
        }
        // This wall-clock limit ends the loop even if the script never finishes. Each pass moves
        // the game on by 1/60 s but sleeps for only about 1 ms, so game time can run well ahead of
        // the real time the services need to answer.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!runner.Finished() && std::chrono::steady_clock::now() < end) {
            runner.Step(world);
            world.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!runner.Finished() || runner.ExitCode() != 0) {
            return runner.Finished() ? runner.Failure() : "script did not finish";
        }
        // The gift's answer comes from the backend in real time.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        // The wait is fixed because some callers expect no gift and so have no event to wait for.
        // With at least 2 ms a pass, 700 ms allows at most 350 steps, under 6 s of game time.
        while (std::chrono::steady_clock::now() < settle) {
            world.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {};
    }

    static std::pair<int, int> Stored(engine::World& world) {
        auto& store = game::GetProtectedPrefs(world);
        return {store.GetInt("dollars"), store.GetInt("gems")};
    }

    // Holds "server" for the services and "data" for the profiles; both last for the whole test,
    // which is what lets a later world find an earlier one's account and balances.
    std::filesystem::path m_root;
    kestrune::EmbeddedServices m_services;
};

// The name is pasted into a script line, so it must not contain a line break.
std::string FirstStart(const std::string& name) {
    return "timeout 20\nclick MenuCanvas/Agreement/Accept\ntype MenuCanvas/NicknamePanel/Input " + name +
           "\nclick MenuCanvas/NicknamePanel/Confirm\nexpect-shown MenuCanvas/MainMenu\nquit\n";
}
// An account that has its name already goes from the agreement straight to the menu.
constexpr const char* KnownAccountStart = R"(timeout 20
click MenuCanvas/Agreement/Accept
expect-shown MenuCanvas/MainMenu
quit
)";
// There is no agreement to click here, since this profile accepted it in an earlier start.
constexpr const char* LaterStart = R"(timeout 20
expect-shown MenuCanvas/MainMenu
quit
)";

TEST_F(WelcomeGiftGame, FirstSignInGetsTheGiftOnceAndNeitherAnotherStartNorASecondDeviceAgain) {
    const int dollars = kestrune::DefaultWelcomeGift.dollars;
    const int gems = kestrune::DefaultWelcomeGift.gems;
    std::filesystem::path phone;
    {
        auto world = Start("phone");
        // Kept outside the scope because the second device copies a file from this folder after
        // the world is gone.
        phone = world->ProfileDirectory();
        ASSERT_EQ(Play(*world, FirstStart("newcomer")), "");
        EXPECT_EQ(Stored(*world), std::make_pair(dollars, gems));
        EXPECT_FALSE(game::GetProtectedPrefs(*world).HasKey(game::Bootstrap::KEY_WELCOME_GIFT));
        // Granted through the menu's wallet, whose balances are the stored ones.
        const auto* money = world->FindObjectOfType<game::MoneyManager>(true);
        ASSERT_NE(money, nullptr);
        EXPECT_EQ(money->Dollars(), dollars);
        EXPECT_EQ(money->Gems(), gems);
    }
    {
        // Another start of the same installation: the account exists, nothing more.
        auto world = Start("phone");
        ASSERT_EQ(Play(*world, LaterStart), "");
        EXPECT_EQ(Stored(*world), std::make_pair(dollars, gems));
    }
    {
        // The same account on a second device: its identity comes over, its balances start empty and stay so.
        const std::filesystem::path tablet = phone.parent_path() / "tablet";
        std::filesystem::create_directories(tablet);
        // Only the identity file is copied, not the stored balances, and it has to be in place
        // before the world starts, or the tablet would sign in as a new account.
        std::filesystem::copy_file(phone / game::DeviceIdBackupFile, tablet / game::DeviceIdBackupFile);
        auto world = Start("tablet");
        // Guards the folder guessed above: if the world used another one, the copied identity
        // would go unread.
        ASSERT_EQ(world->ProfileDirectory(), tablet);
        ASSERT_EQ(Play(*world, KnownAccountStart), "");
        EXPECT_EQ(Stored(*world), std::make_pair(0, 0));
        const auto* gift = world->FindObjectOfType<game::WelcomeGift>(true);
        ASSERT_NE(gift, nullptr);
        // Zero balances alone could also mean that a request was made and brought nothing; this
        // shows that none was made.
        EXPECT_FALSE(gift->Requested());
    }
    {
        // A brand-new device is a new account: it gets its own gift.
        auto world = Start("laptop");
        ASSERT_EQ(Play(*world, FirstStart("laptopper")), "");
        EXPECT_EQ(Stored(*world), std::make_pair(dollars, gems));
    }
}

TEST_F(WelcomeGiftGame, TheOperatorsGiftReplacesTheDefaultAndAnUnreadableOneGivesNothing) {
    struct Case {
        const char* name;
        const char* value;  // set through the operator's command
        bool accepted;
        std::pair<int, int> stored;
    };
    // The rows run in order against the same database, so each depends on those before it. A
    // missing field counts as 0, hence {250, 0} in the second row. The refused values leave that
    // setting in place, so the last three rows still expect 250 dollars rather than the default
    // gift.
    const Case cases[] = {
        {"operator's gift", R"({"dollars": 500, "gems": 3})", true, {500, 3}},
        {"dollars only", R"({"dollars": 250})", true, {250, 0}},
        {"negative", R"({"dollars": -5, "gems": 3})", false, {250, 0}},
        {"not a document", "lots", false, {250, 0}},
        {"unknown field", R"({"dollars": 5, "rubies": 3})", false, {250, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto set =
            accounts::SetTitleDataValue(m_root / "server" / "accounts.db", accounts::WelcomeGiftKey, c.value);
        EXPECT_EQ(set.Ok(), c.accepted) << (set.Ok() ? "" : set.GetError().message);
        // An account gets the gift only once, so each row needs a fresh device and player name.
        auto world = Start("device-" + std::to_string(n));
        ASSERT_EQ(Play(*world, FirstStart("player" + std::to_string(n))), "");
        ++n;
        EXPECT_EQ(Stored(*world), c.stored);
    }
}

TEST(WelcomeGiftDefault, BuysAnyOneDollarVehicleAndAnyOneGemItem) {
    std::ifstream in(KESTRUNE_SOURCE_DIR "/content/items/catalogue.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto db = game::LoadCatalogue(text.str()).database;
    ASSERT_TRUE(db);
    int vehicles = 0;
    int gemItems = 0;
    for (const game::ItemCategory& category : db->Categories()) {
        for (const game::ItemData& item : category.Items()) {
            // A vehicle priced in gems is not counted here but falls under the gem check below.
            // Each price is compared on its own: the gift must cover any single item, not several
            // together.
            if (item.m_Vehicle && item.Shop().Currency() == game::PriceCurrency::Dollars) {
                ++vehicles;
                EXPECT_GE(kestrune::DefaultWelcomeGift.dollars, item.Shop().Dollars()) << item.Name();
            }
            if (item.Shop().Currency() == game::PriceCurrency::Gems) {
                ++gemItems;
                EXPECT_GE(kestrune::DefaultWelcomeGift.gems, item.Shop().Gems()) << item.Name();
            }
        }
    }
    // Without these counts, a catalogue with no matching items would pass with nothing compared.
    EXPECT_GT(vehicles, 0);
    EXPECT_GT(gemItems, 0);
}

}  // namespace
