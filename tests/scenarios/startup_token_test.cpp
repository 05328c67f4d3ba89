// startup_token_test.cpp -- the game's built-in services: only the backend's own token for the same account
// gets a connection to the room server; forged, borrowed and banned ones are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "accounts/account_client.h"
#include "accounts/admin_commands.h"
#include "apps/kestrune/embedded_services.h"
#include "engine/core/world.h"
#include "net/client/network_callbacks.h"
#include "net/client/network_client.h"
#include "net/protocol/auth_token.h"

namespace {

// Starts the game's own backend and room server in a throw-away folder and checks who may connect.
// A test signs a device in to get an account id and token, then hands both to a fresh game world,
// which steps until the server accepts, refuses or five seconds pass. The token cases also read
// the key file the services write, so they can sign tokens of their own. The clock helper gives
// Unix time in whole seconds, the unit in which those tokens' expiry is set.
std::int64_t UnixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Callbacks arrive while the world steps, so this component only records them and the waiting loop
// reads the fields between steps. An empty disconnected means that no disconnect has been reported
// so far.
class ConnectionRecorder : public net::NetworkCallbacks {
public:
    bool connected = false;
    std::optional<net::DisconnectReason> disconnected;
    void OnConnectedToMaster() override { connected = true; }
    void OnDisconnected(net::DisconnectReason cause) override { disconnected = cause; }
};

struct Outcome {
    bool connected = false;
    std::optional<net::DisconnectReason> disconnected;
};

struct Account {
    std::string id;
    std::string token;
};

class EmbeddedServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        m_root = std::filesystem::temp_directory_path() / ("kestrune-embedded-" + std::to_string(rd()));
        kestrune::EmbeddedServicesSettings settings;
        settings.dataDirectory = m_root / "server";
        ASSERT_EQ(m_services.Start(settings), "");
        // The services must be this fixture's own: the tests read the key and edit the database
        // under m_root, which a shared server would not be using.
        ASSERT_FALSE(m_services.Shared());
    }
    void TearDown() override {
        // The services stop first because their data lies under m_root. The error_code overload
        // keeps a failed removal from throwing out of the teardown.
        m_services.Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    Account SignIn(const std::string& device) {
        accounts::AccountClient client({m_services.AccountsUrl()});
        accounts::DeviceLoginRequest request;
        request.deviceId = device;
        request.deviceModel = "Desktop";
        request.operatingSystem = "Linux";
        auto login = client.LoginWithDevice(request);
        EXPECT_TRUE(login.Ok()) << login.GetError().message;
        if (!login.Ok()) {
            // Value() is not read after a failed login; the caller gets an empty id and token
            // instead.
            return {};
        }
        auto token = client.GetMultiplayerToken(login.Value().sessionTicket, "kestrune-rooms");
        EXPECT_TRUE(token.Ok()) << token.GetError().message;
        return {login.Value().accountId, token.Ok() ? token.Value().token : std::string()};
    }

    /// Connects a fresh game world with these values and steps until the server decided.
    Outcome Connect(const std::string& username, const std::string& token) {
        engine::WorldSettings ws;
        ws.logToConsole = false;
        ws.dataDirectory = m_root / "client";
        engine::World world(ws);
        auto& recorder = world.CreateObject("Recorder").AddComponent<ConnectionRecorder>();
        auto& network = net::GetNetwork(world);
        network.Settings().host = m_services.RoomHost();
        network.Settings().port = m_services.RoomPort();
        net::AuthenticationValues values;
        values.AddParameter("username", username);
        values.AddParameter("token", token);
        network.SetAuthValues(values);
        EXPECT_TRUE(network.ConnectUsingSettings());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Either callback ends the wait. On a timeout both stay unset, so an accepted case fails
        // on connected and a refused case fails on its missing reason.
        while (!recorder.connected && !recorder.disconnected && std::chrono::steady_clock::now() < end) {
            world.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The outcome is copied before Disconnect, so a callback raised by that call cannot change
        // it. The copy also outlives the recorder, which goes away with the world at the return.
        Outcome result;
        result.connected = recorder.connected;
        result.disconnected = recorder.disconnected;
        network.Disconnect();
        return result;
    }

    /// The backend's generated key, as the room server's check reads it.
    std::string TokenKey() const {
        std::ifstream in(m_root / "server" / "token.key");
        std::string key;
        in >> key;
        return key;
    }

    std::filesystem::path m_root;
    kestrune::EmbeddedServices m_services;
};

TEST_F(EmbeddedServicesTest, OnlyTheBackendsTokenForTheSameAccountConnects) {
    const Account alice = SignIn("device-alice");
    const Account bob = SignIn("device-bob");
    ASSERT_FALSE(alice.token.empty());
    ASSERT_FALSE(bob.token.empty());

    struct Case {
        const char* name;
        std::string username;
        std::string token;
        bool accepted;
    };
    const std::string key = TokenKey();
    ASSERT_FALSE(key.empty());
    // The second row proves that the key and the signed contents are right, so the self-signed
    // rows that are refused fail for their one difference: another key, an expiry 10 seconds past
    // instead of 3600 ahead, or a username other than the signed account.
    const Case cases[] = {
        {"own token", alice.id, alice.token, true},
        {"signed with the key", alice.id, net::SignToken({alice.id, UnixNow() + 3600}, key), true},
        {"signed with another key", alice.id, net::SignToken({alice.id, UnixNow() + 3600}, "not the key"),
         false},
        {"another account's token", alice.id, bob.token, false},
        {"no token", alice.id, "", false},
        {"expired", alice.id, net::SignToken({alice.id, UnixNow() - 10}, key), false},
        {"for another name", bob.id, net::SignToken({alice.id, UnixNow() + 3600}, key), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Connect(c.username, c.token);
        EXPECT_EQ(r.connected, c.accepted);
        if (!c.accepted) {
            ASSERT_TRUE(r.disconnected.has_value());
            EXPECT_EQ(*r.disconnected, net::DisconnectReason::AuthFailed);
        }
    }
}

TEST_F(EmbeddedServicesTest, BannedAccountIsRefusedEvenWithItsOwnToken) {
    const Account carol = SignIn("device-carol");
    // Connecting once before the ban shows that the token works, so the later refusal comes from
    // the ban and not from a bad token.
    ASSERT_TRUE(Connect(carol.id, carol.token).connected);
    ASSERT_TRUE(
        accounts::BanAccount(m_root / "server" / "accounts.db", carol.id, "Griefing", 1, UnixNow()).Ok());
    const Outcome r = Connect(carol.id, carol.token);
    EXPECT_FALSE(r.connected);
    ASSERT_TRUE(r.disconnected.has_value());
    EXPECT_EQ(*r.disconnected, net::DisconnectReason::AuthFailed);
}

TEST_F(EmbeddedServicesTest, SecondGameOnTheSameMachineUsesTheFirstOnesServices) {
    kestrune::EmbeddedServicesSettings settings;
    settings.dataDirectory = m_root / "second";
    const std::string url = m_services.AccountsUrl();
    // Takes the digits after the last colon, since the scheme has a colon too: a URL ending in
    // ":5123" gives 5123.
    settings.accountsPort = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    settings.roomPort = m_services.RoomPort();
    kestrune::EmbeddedServices second;
    ASSERT_EQ(second.Start(settings), "");
    EXPECT_TRUE(second.Shared());
    EXPECT_EQ(second.AccountsUrl(), url);
    EXPECT_EQ(second.RoomPort(), m_services.RoomPort());
    // Its players sign in and play on the first game's services.
    const Account dave = SignIn("device-dave");
    EXPECT_TRUE(Connect(dave.id, dave.token).connected);

    // With ports left to the system nothing is shared: a failure to start is reported.
    kestrune::EmbeddedServicesSettings broken;
    // Ordinary folders cannot be created under /proc, so this start has nowhere to put its data.
    broken.dataDirectory = "/proc/kestrune-cannot-be-here";
    kestrune::EmbeddedServices third;
    EXPECT_NE(third.Start(broken), "");
    EXPECT_FALSE(third.Shared());
}

TEST_F(EmbeddedServicesTest, TokenKeyFileIsPrivate) {
    const auto key = m_root / "server" / "token.key";
    ASSERT_TRUE(std::filesystem::exists(key));
    const auto perms = std::filesystem::status(key).permissions();
    // The mask drops the owner's bits: mode 0600 leaves none and passes, while 0640 leaves
    // group_read and fails.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

}  // namespace
