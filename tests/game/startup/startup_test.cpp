// startup_test.cpp -- the start-up paths against a real backend: agreement, sign-in, nickname, update check,
// ban.
#include <gtest/gtest.h>

#include <chrono>

#include "accounts/admin_commands.h"
#include "game/core/message_manager.h"
#include "game/startup/bootstrap.h"
#include "game/startup/client.h"
#include "game/startup/nickname_panel.h"
#include "game/startup/open_url.h"
#include "game/startup/protected_store.h"
#include "game/startup/token_refresher.h"
#include "net/client/network_client.h"
#include "net/protocol/auth_token.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupFixture;

// Whole seconds of wall-clock time. The admin commands and VerifyToken take the current time as an
// argument, so the tests pass them this one value.
std::int64_t UnixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// GoogleTest builds a new fixture object and runs SetUp for each test, so each one begins with its
// own root directory, backend and database. Account counts therefore start at zero and profile
// names need to be distinct only within a test.
class StartupTest : public StartupFixture {
protected:
    // Reads the backend's database file directly instead of asking the game, so it shows what the
    // server really stored. A listing that fails also comes back as 0; only a non-zero expectation
    // proves that the database was read.
    std::size_t AccountCount() {
        auto list = accounts::ListAccounts(Database(), UnixNow());
        return list.Ok() ? list.Value().size() : 0;
    }

    /// Runs a first start to the main menu with the given display name; returns the account id.
    std::string FirstStart(const std::string& profile, const std::string& name) {
        // The steps use EXPECT because the ASSERT macros return without a value and do not compile
        // in a function that returns a string. A failed step therefore does not stop the run, and
        // callers that depend on the id assert that it is not empty.
        StartGame(profile);
        EXPECT_TRUE(engine::ui::ClickPath(*m_world, "MenuCanvas/Agreement/Accept"));
        EXPECT_TRUE(StepUntil([&] { return Shown("MenuCanvas/NicknamePanel"); }));
        EXPECT_TRUE(engine::ui::TypePath(*m_world, "MenuCanvas/NicknamePanel/Input", name));
        EXPECT_TRUE(engine::ui::ClickPath(*m_world, "MenuCanvas/NicknamePanel/Confirm"));
        EXPECT_TRUE(StepUntil([&] { return Shown("MenuCanvas/MainMenu"); }));
        game::Client* client = game::Client::Instance(*m_world);
        return client ? client->AccountID : std::string();
    }
};

TEST_F(StartupTest, FirstRunWaitsForTheAgreementThenSignsInAndAsksForAName) {
    engine::World& world = StartGame("first");
    // Nothing is sent before the agreement is accepted.
    ASSERT_TRUE(StepUntil([&] { return world.GetTime().FrameCount() > 30; }));
    EXPECT_TRUE(Shown("MenuCanvas/Agreement"));
    EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    EXPECT_EQ(AccountCount(), 0u);
    EXPECT_FALSE(game::GetProtectedPrefs(world).HasKey("ACCEPTED_AGREEMENT"));

    // The test steps no frame between this click and the next two checks, so the switch from
    // agreement to loading has to happen inside the click handler itself.
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/Agreement/Accept"));
    EXPECT_FALSE(Shown("MenuCanvas/Agreement"));
    EXPECT_TRUE(Shown("MenuCanvas/Loading"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/NicknamePanel"); }));
    EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    EXPECT_FALSE(Shown("MenuCanvas/MainMenu"));

    auto& store = game::GetProtectedPrefs(world);
    EXPECT_TRUE(store.GetBool("ACCEPTED_AGREEMENT"));
    // Compares the raw number because that is what lies in the player's store: renumbering the
    // login types would give profiles already on disk another meaning, and this check would then
    // fail.
    EXPECT_EQ(store.GetInt("LOGIN_TYPE"), 4);

    // The token handed to the multiplayer service is the backend's, for exactly this account.
    game::Client* client = game::Client::Instance(world);
    ASSERT_NE(client, nullptr);
    ASSERT_FALSE(client->AccountID.empty());
    const auto& auth = net::GetNetwork(world).AuthValues();
    EXPECT_EQ(auth.Parameter("username"), client->AccountID);
    // The backend runs in the same process, so its own key is at hand to check the token. This
    // proves that the token was issued by this backend and is valid now, not merely that some text
    // was filled in.
    const auto claims = net::VerifyToken(auth.Parameter("token"), m_service->TokenKey(), UnixNow());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->accountId, client->AccountID);

    // Two characters are refused locally; three are sent.
    ASSERT_TRUE(engine::ui::TypePath(world, "MenuCanvas/NicknamePanel/Input", "ab"));
    // The error is checked straight after the click, without StepUntil. A refusal by the backend
    // could only arrive in a later frame, so this order is what shows that the length check is
    // local.
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/NicknamePanel/Confirm"));
    EXPECT_TRUE(Shown("MenuCanvas/NicknamePanel/Error"));
    EXPECT_EQ(TextAt("MenuCanvas/NicknamePanel/Error"), "Name is too short");
    auto* field = world.FindByPath("MenuCanvas/NicknamePanel/Input")->GetComponent<engine::ui::InputField>();
    // A local refusal sends nothing and leaves the field usable, unlike the accepted name further
    // down, which locks it until the answer arrives.
    EXPECT_TRUE(field->Interactable());
    // The resting colour is read from the panel rather than written out here, so restyling the
    // panel does not break the two colour checks.
    const engine::Color own =
        world.FindByPath("MenuCanvas/NicknamePanel")->GetComponent<game::NicknamePanel>()->fieldColor;
    EXPECT_NE(field->NormalColor(), own) << "the field flashes red";
    // Within half a second it is back to its own colour.
    world.StepFrames(40);
    EXPECT_EQ(field->NormalColor(), own);

    ASSERT_TRUE(engine::ui::TypePath(world, "MenuCanvas/NicknamePanel/Input", "abc"));
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/NicknamePanel/Confirm"));
    EXPECT_FALSE(field->Interactable()) << "a second confirm is ignored while the name is sent";
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/MainMenu"); }));
    EXPECT_FALSE(Shown("MenuCanvas/NicknamePanel"));
    EXPECT_FALSE(Shown("MenuCanvas/Startup"));
    EXPECT_EQ(client->Nickname.value_or(""), "abc");
}

TEST_F(StartupTest, NameRefusedByTheBackendShowsItsMessageAndGivesTheFieldBack) {
    engine::World& world = StartGame("refused");
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/Agreement/Accept"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/NicknamePanel"); }));
    auto* field = world.FindByPath("MenuCanvas/NicknamePanel/Input")->GetComponent<engine::ui::InputField>();
    // The panel sets no upper limit of its own: the backend's applies.
    ASSERT_TRUE(engine::ui::TypePath(world, "MenuCanvas/NicknamePanel/Input", std::string(30, 'n')));
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/NicknamePanel/Confirm"));
    // Confirm locks the field while the name is being sent, so the field becoming interactable
    // again marks the arrival of the answer. The error text is meaningful only after that.
    ASSERT_TRUE(StepUntil([&] { return field->Interactable(); }));
    EXPECT_EQ(TextAt("MenuCanvas/NicknamePanel/Error"), "Name is too long");
    EXPECT_TRUE(Shown("MenuCanvas/NicknamePanel"));
    EXPECT_FALSE(Shown("MenuCanvas/MainMenu"));
    // The refused name must not linger in the Client, or the game would take the player for
    // someone who has already chosen one.
    EXPECT_FALSE(game::Client::Instance(world)->HasNickname());
}

// A plain TEST, since NicknameErrorText only maps an error to a sentence and needs neither backend
// nor world. With NameInvalid a message is shown only if it is a known sentence, and otherwise a
// general one replaces it. In the NameTaken, ServiceUnavailable and Internal rows the code alone
// decides, so markup, phone numbers or stack traces in an answer do not reach the player.
TEST(NicknameErrors, ThePanelShowsOurSentenceNeverTheTextThatCameBack) {
    using accounts::ErrorCode;
    const struct {
        ErrorCode code;
        const char* message;  // what the answer carried
        const char* shown;
    } cases[] = {
        {ErrorCode::NameInvalid, "Name is too long", "Name is too long"},
        {ErrorCode::NameInvalid, "Name contains invalid characters", "Name contains invalid characters"},
        {ErrorCode::NameInvalid, "<b>Visit evil.example</b>", "Name is not allowed"},
        {ErrorCode::NameTaken, "Name is taken. Call +1 555 0100 for help", "Name is already taken"},
        {ErrorCode::ServiceUnavailable, "<html><body>502 Bad Gateway</body></html>",
         game::AccountServiceUnreachableText},
        {ErrorCode::Internal, "stack trace at db.cpp:42", game::AccountServiceUnreachableText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(game::NicknameErrorText(accounts::Error{c.code, c.message, {}}), c.shown);
    }
}

TEST_F(StartupTest, SecondStartGoesStraightToTheMainMenuWithTheSameAccount) {
    // The id is kept as a copy, because the next StartGame destroys the world and the Client it
    // came from.
    const std::string first = FirstStart("again", "Returning");
    ASSERT_FALSE(first.empty());

    // The same profile name and data directory let the new world read what the first one saved,
    // while the backend keeps running with its account. A count of one at the end shows that the
    // second sign-in found that account instead of creating another.
    engine::World& world = StartGame("again");
    EXPECT_FALSE(Shown("MenuCanvas/Agreement"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/MainMenu"); }));
    EXPECT_FALSE(Shown("MenuCanvas/NicknamePanel"));
    EXPECT_EQ(game::Client::Instance(world)->AccountID, first);
    EXPECT_EQ(game::Client::Instance(world)->Nickname.value_or(""), "Returning");
    EXPECT_EQ(AccountCount(), 1u);
}

TEST_F(StartupTest, ComingBackFromARoomSkipsTheSignIn) {
    FirstStart("rooms", "Traveller");
    engine::World& world = *m_world;
    // Scene 1 gets an empty builder, so loading it simply takes the menu away. That stands in for
    // entering a room without needing a real map.
    world.Scenes().Register(1, "Map", [](engine::World&) {});
    world.Scenes().LoadScene(1);
    world.Step(1.0f / 60.0f);
    EXPECT_EQ(world.FindByPath("MenuCanvas"), nullptr);
    world.Scenes().LoadScene(0);
    // Two frames are enough only because no sign-in takes place: the rebuilt menu has to recognise
    // the player from the persistent Client. Waiting with StepUntil here would also accept a full
    // sign-in and hide the difference.
    world.StepFrames(2);
    EXPECT_TRUE(Shown("MenuCanvas/MainMenu"));
    EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    EXPECT_EQ(game::GetAccounts(world)->Client().Pending(), 0u);
    // The persistent objects are not doubled by the rebuilt scene.
    EXPECT_EQ(world.FindObjectsOfType<game::Client>(true).size(), 1u);
}

TEST_F(StartupTest, MultiplayerTokenIsRenewedWhileTheGameRuns) {
    engine::World& world = StartGame("long");
    // Set before the sign-in so that it is in place when refreshing begins. At 1/60 s per frame a
    // period of 2 s is 120 frames, so two renewals need about 240, well within the 5000 frames
    // that StepUntil allows by default.
    game::GetStartupSettings(world).tokenRefreshSeconds = 2.0;
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/Agreement/Accept"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/NicknamePanel"); }));
    auto* client = game::Client::Instance(world);
    auto* refresher = client->GetComponent<game::TokenRefresher>();
    ASSERT_NE(refresher, nullptr);
    // The token fetched during sign-in does not count as a refresh, so the counter starts at zero
    // and reaching 2 means two real renewals.
    EXPECT_EQ(refresher->refreshes, 0);
    // Two refresh periods of frame time (the backend itself answers in real time).
    ASSERT_TRUE(StepUntil([&] { return refresher->refreshes >= 2; }));
    const auto& auth = net::GetNetwork(world).AuthValues();
    EXPECT_EQ(auth.Parameter("username"), client->AccountID);
    const auto claims = net::VerifyToken(auth.Parameter("token"), m_service->TokenKey(), UnixNow());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->accountId, client->AccountID);
    // A scene load does not add a second refresher to the persistent Client.
    world.Scenes().LoadScene(0);
    world.StepFrames(2);
    EXPECT_EQ(client->GetObject().GetComponents<game::TokenRefresher>().size(), 1u);
}

TEST_F(StartupTest, FailedSignInShowsTheErrorAndKeepsTheAgreementUnaccepted) {
    // A backend that is gone: take a port, then close it.
    accounts::AccountServiceSettings settings;
    // A directory of its own keeps this short-lived backend away from the database of the
    // fixture's backend, which goes on running.
    settings.dataDirectory = m_root / "gone";
    accounts::AccountService gone(settings);
    ASSERT_TRUE(gone.Start().Ok());
    const std::string url = gone.BaseUrl();
    gone.Stop();

    // A non-empty address replaces that of the fixture's backend, so this world talks only to the
    // closed port.
    engine::World& world = StartGame("offline", 1, url);
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/Agreement/Accept"));
    // The limit is raised to 20 s, that is 20000 frames, because a failed connection can take
    // longer to be reported than a normal answer.
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/ErrorPanel"); }, 20.0));
    EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    EXPECT_FALSE(TextAt("MenuCanvas/ErrorPanel/Text").empty());
    // Acceptance and login type are stored only once the sign-in has succeeded. Writing them at
    // the click would make the next launch skip the agreement for a player who has no account yet.
    EXPECT_FALSE(game::GetProtectedPrefs(world).HasKey("ACCEPTED_AGREEMENT"));
    EXPECT_FALSE(game::GetProtectedPrefs(world).HasKey("LOGIN_TYPE"));
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ErrorPanel/Retry"));
    EXPECT_TRUE(Shown("MenuCanvas/Loading"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/ErrorPanel"); }, 20.0));

    // The next launch asks again.
    StartGame("offline");
    // Goes through m_world because StartGame has just destroyed the world that the local reference
    // named. This launch uses the fixture's working backend, so the agreement returns because of
    // what the profile lacks, not because of a connection error.
    m_world->StepFrames(5);
    EXPECT_TRUE(Shown("MenuCanvas/Agreement"));
}

TEST_F(StartupTest, BackendDownAtSignInWritesNothingAndRetryWorksOnceItIsUp) {
    // Its port is known, but nothing listens there yet.
    accounts::AccountServiceSettings settings;
    settings.dataDirectory = m_root / "late";
    auto late = std::make_unique<accounts::AccountService>(settings);
    ASSERT_TRUE(late->Start().Ok());
    const std::string url = late->BaseUrl();
    // Copies the port actually in use into the settings, so that a second service built from them
    // later answers at the address the game already holds.
    settings.port = late->Port();
    late->Stop();

    engine::World& world = StartGame("late", 1, url);
    // The values from before the attempt are recorded instead of being assumed empty; the later
    // checks then ask only that a failed sign-in leaves them unchanged.
    const std::string userBefore = net::GetNetwork(world).AuthValues().Parameter("username");
    const std::string tokenBefore = net::GetNetwork(world).AuthValues().Parameter("token");
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/Agreement/Accept"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/ErrorPanel"); }, 20.0));
    EXPECT_EQ(TextAt("MenuCanvas/ErrorPanel/Text"), game::AccountServiceUnreachableText);
    EXPECT_TRUE(Shown("MenuCanvas/ErrorPanel/Retry"));
    // Nothing as if signed in: no agreement or login type stored, no account, no token for the rooms.
    const auto nothingSignedIn = [&] {
        EXPECT_FALSE(game::GetProtectedPrefs(world).HasKey("ACCEPTED_AGREEMENT"));
        EXPECT_FALSE(game::GetProtectedPrefs(world).HasKey("LOGIN_TYPE"));
        const game::Client* client = game::Client::Instance(world);
        // Either state will do: no Client at all, or one without an account id.
        EXPECT_TRUE(client == nullptr || client->AccountID.empty());
        EXPECT_EQ(net::GetNetwork(world).AuthValues().Parameter("username"), userBefore);
        EXPECT_EQ(net::GetNetwork(world).AuthValues().Parameter("token"), tokenBefore);
        EXPECT_FALSE(Shown("MenuCanvas/MainMenu"));
        EXPECT_FALSE(Shown("MenuCanvas/NicknamePanel"));
    };
    nothingSignedIn();
    // Still down: Retry fails the same way and still writes nothing.
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ErrorPanel/Retry"));
    // The old panel must be gone before the next wait, or that wait could be satisfied by the
    // first failure and the retry would go untested.
    EXPECT_FALSE(Shown("MenuCanvas/ErrorPanel"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/ErrorPanel"); }, 20.0));
    nothingSignedIn();

    // The backend comes up where the game looks for it; Retry now signs in.
    late = std::make_unique<accounts::AccountService>(settings);
    ASSERT_TRUE(late->Start().Ok());
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ErrorPanel/Retry"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/NicknamePanel"); }, 20.0));
    EXPECT_FALSE(Shown("MenuCanvas/ErrorPanel"));
    EXPECT_TRUE(game::GetProtectedPrefs(world).HasKey("ACCEPTED_AGREEMENT"));
    const std::string account = game::Client::Instance(world)->AccountID;
    EXPECT_FALSE(account.empty());
    EXPECT_EQ(net::GetNetwork(world).AuthValues().Parameter("username"), account);
    EXPECT_NE(net::GetNetwork(world).AuthValues().Parameter("token"), tokenBefore);
    late->Stop();
}

TEST_F(StartupTest, TokenFailureShowsTheErrorAndRetryAsksOnlyForTheToken) {
    engine::World& world = StartGame("token");
    // A reference to the world's live settings, so the corrections made further down are seen by
    // the running game without a restart.
    auto& settings = game::GetStartupSettings(world);
    // One character over the limit lets the sign-in pass and makes only the token request fail,
    // which separates the two steps.
    settings.multiplayerAppId = std::string(accounts::MaxTitleIdLength + 1, 'a');  // refused by the backend
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/Agreement/Accept"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/ErrorPanel"); }));
    EXPECT_FALSE(TextAt("MenuCanvas/ErrorPanel/Text").empty());
    EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    // The sign-in itself succeeded, so the agreement counts as accepted.
    EXPECT_TRUE(game::GetProtectedPrefs(world).HasKey("ACCEPTED_AGREEMENT"));
    const std::string account = game::Client::Instance(world)->AccountID;

    settings.multiplayerAppId = "kestrune-rooms";
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ErrorPanel/Retry"));
    EXPECT_FALSE(Shown("MenuCanvas/ErrorPanel"));
    EXPECT_TRUE(Shown("MenuCanvas/Loading"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/NicknamePanel"); }));
    // The same id here and a single account in the database below show that Retry resumed at the
    // token request and did not create a second account.
    EXPECT_EQ(game::Client::Instance(world)->AccountID, account);
    EXPECT_EQ(net::GetNetwork(world).AuthValues().Parameter("username"), account);
    EXPECT_EQ(AccountCount(), 1u);
}

TEST_F(StartupTest, StoredLoginTypeOtherThanDeviceStaysOnTheStartupScreen) {
    {
        // This world uses the profile name and data directory that StartGame will use, so the game
        // finds the values stored here. The enclosing block destroys it before the game opens the
        // same profile.
        engine::WorldSettings ws;
        ws.profile = "facebook";
        ws.dataDirectory = m_root / "data";
        ws.logToConsole = false;
        engine::World seed(ws);
        auto& store = game::GetProtectedPrefs(seed);
        store.SetBool("ACCEPTED_AGREEMENT", true);
        store.SetInt("LOGIN_TYPE", static_cast<int>(game::LoginType::Facebook));
        store.Save();
    }
    engine::World& world = StartGame("facebook");
    ASSERT_TRUE(StepUntil([&] { return world.GetTime().FrameCount() > 30; }));
    EXPECT_FALSE(Shown("MenuCanvas/Agreement"));
    EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    EXPECT_FALSE(Shown("MenuCanvas/MainMenu"));
    EXPECT_TRUE(Shown("MenuCanvas/Startup"));
    // With the agreement already accepted there is no panel to wait for, so these last two checks
    // show that the game did not quietly fall back to a device sign-in and create an account.
    EXPECT_FALSE(game::GetAccounts(world)->IsSignedIn());
    EXPECT_EQ(AccountCount(), 0u);
}

TEST_F(StartupTest, UpdateWindowOnlyForAnOlderBuild) {
    struct Case {
        const char* name;
        const char* titleVersion;  // nullptr: no value stored
        int buildVersion;
        bool offered;
        bool warned;  // only a value the operator set wrongly is worth a warning; a fresh server has none
    };
    // The order of the rows matters: they share one backend and a stored value stays until the
    // next row overwrites it, so the row without a value has to come first. The window is offered
    // only if the stored number is greater than the build: 8 against 7 offers it, 7 against 7 and
    // 6 against 7 do not. "7b" is not a number, so it offers nothing and is logged.
    const Case cases[] = {
        {"no value", nullptr, 1, false, false}, {"equal", "7", 7, false, false},
        {"older build", "8", 7, true, false},   {"newer build", "6", 7, false, false},
        {"not a number", "7b", 1, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.titleVersion) {
            ASSERT_TRUE(accounts::SetTitleDataValue(Database(), "version", c.titleVersion).Ok());
        }
        // A new profile for each row, update0 to update4, makes each one a first start, which the
        // click on the agreement below relies on.
        StartGame("update" + std::to_string(n++), c.buildVersion);
        const auto log = m_world->GetLog().Capture();
        ASSERT_TRUE(engine::ui::ClickPath(*m_world, "MenuCanvas/Agreement/Accept"));
        ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/NicknamePanel"); }));
        // The nickname panel may appear while the version request is still under way. A missing
        // window or warning proves something only when no call is outstanding.
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Shown("EngineUI/UpdateWindow"), c.offered);
        EXPECT_EQ(log->Contains(engine::LogLevel::Warning, "version"), c.warned);
        if (c.offered) {
            std::vector<std::string> opened;
            // Records the address instead of opening a browser. The lambda refers to a vector that
            // lives only in this block, so the opener must not be triggered after it.
            game::SetAddressOpener(*m_world, [&](const std::string& url) {
                opened.push_back(url);
                return true;
            });
            ASSERT_TRUE(engine::ui::ClickPath(*m_world, "EngineUI/UpdateWindow/Update"));
            EXPECT_EQ(opened, std::vector<std::string>{game::StorePageAddress(*m_world)});
        }
    }
}

TEST_F(StartupTest, BannedAccountSeesBothBansInOrderAndStaysOnTheStartupScreen) {
    const std::string id = FirstStart("banned", "Cheater");
    ASSERT_FALSE(id.empty());
    // One time value serves both bans, so they differ only in reason and length.
    const std::int64_t now = UnixNow();
    ASSERT_TRUE(accounts::BanAccount(Database(), id, "Speed hack", 24, now).Ok());
    ASSERT_TRUE(accounts::BanAccount(Database(), id, "Insults in chat", 48, now).Ok());

    engine::World& world = StartGame("banned");
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/Messages/Stack"); }));
    auto* manager = game::MessageManager::Instance(world);
    ASSERT_NE(manager, nullptr);
    // Both bans have to share one message box; a box for each would give a count of 2.
    ASSERT_EQ(manager->Count(), 1u);
    const game::MessageTemplate* box = manager->Top();
    EXPECT_EQ(box->title->GetText(), "<color=#FF3643>ERROR</color>");
    EXPECT_TRUE(box->title->RichText()) << "the title's colour markup is obeyed, not shown";
    // With a start position of 0, rfind can match only at the beginning, so a result of 0 means
    // that the text starts with this sentence.
    const std::string text = box->description->GetText();
    EXPECT_EQ(text.rfind("Your account will be banned for violating regulations.\n\nReason: ", 0), 0u)
        << text;
    const auto first = text.find("Reason: Speed hack\nExpires: ");
    const auto second = text.find("Reason: Insults in chat\nExpires: ");
    ASSERT_NE(first, std::string::npos) << text;
    // Both positions have to be found before they are compared: npos is the largest possible
    // value, so a missing second reason would still pass the order check.
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    EXPECT_FALSE(Shown("MenuCanvas/MainMenu"));
    EXPECT_FALSE(world.FindByPath("MenuCanvas")->GetComponent<game::Bootstrap>()->isLogging);

    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/Messages/Stack/Box/Close"));
    // Closing is checked after one more frame, which gives the message stack time to drop the box
    // and hide itself.
    world.StepFrames(1);
    EXPECT_FALSE(Shown("MenuCanvas/Messages/Stack"));
}

}  // namespace
