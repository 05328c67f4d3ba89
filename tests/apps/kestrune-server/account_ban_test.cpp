// account_ban_test.cpp -- a ban given in the account backend reaches a player already in a room.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "accounts/admin_commands.h"
#include "apps/kestrune-server/account_commands.h"
#include "net/protocol/auth_token.h"
#include "tests/support/room_fixture.h"

namespace kestrune_server {
namespace {

using namespace net::testing;
using net::client::DisconnectedEvent;
using net::client::PlayerLeftEvent;

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class AccountBans : public RoomFixture {
protected:
    void SetUp() override {
        RoomFixture::SetUp();
        m_dir = std::filesystem::temp_directory_path() /
                ("kestrune-bans-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        if (m_backend) {
            m_backend->Stop();
        }
        RoomFixture::TearDown();
        std::filesystem::remove_all(m_dir);
    }

    // Two device accounts in the backend's own database, as sign-ins would have made them.
    std::string NewAccount(const std::string& device) {
        auto store = accounts::OpenStore(m_dir / "accounts.db");
        if (!store) {
            ADD_FAILURE() << store.GetError().message;
            return {};
        }
        auto signIn = store.Value()->SignInDevice(device, "test-model", "linux", true, UnixNow());
        if (!signIn) {
            ADD_FAILURE() << signIn.GetError().message;
            return {};
        }
        return signIn.Value().account.id;
    }

    std::filesystem::path m_dir;
    std::unique_ptr<AccountBackend> m_backend;
};

TEST_P(AccountBans, ABanFromTheBackendDropsAConnectedPlayer) {
    // The backend starts from the settings file's section, as the server program starts it.
    const nlohmann::json file = {
        {"accounts",
         {{"bind", "127.0.0.1"}, {"port", 0}, {"dataDirectory", "."}, {"tokenKey", TestTokenKey}}}};
    std::string error;
    m_backend = StartAccountBackend(file, m_dir / "server.json", error);
    ASSERT_NE(m_backend, nullptr) << error;
    net::server::ServerSettings settings = DefaultSettings();  // plain token mode
    settings.auth.recheckIntervalMs = 50;
    ASSERT_EQ(UseAccountBackend(m_backend.get(), settings), "");
    StartServer(settings);

    const std::string hostId = NewAccount("device-of-the-host");
    const std::string cheatId = NewAccount("device-of-the-cheat");
    TestClient& host = Join(hostId);
    TestClient& cheat = Join(cheatId);
    CreateRoom(host, "room");
    JoinRoom(cheat, "room");
    Settle();
    ASSERT_EQ(cheat.Count<DisconnectedEvent>(), 0u);

    // The operator's ban command writes the database; the room server is not told directly.
    auto ban = accounts::BanAccount(m_dir / "accounts.db", cheatId, "aimbot", 0, UnixNow());
    ASSERT_TRUE(ban) << ban.GetError().message;
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(cheat));
    EXPECT_EQ(cheat.Last<DisconnectedEvent>()->cause, net::DisconnectReason::Banned);
    ASSERT_TRUE(WaitFor<PlayerLeftEvent>(host));
    EXPECT_EQ(host.Count<DisconnectedEvent>(), 0u);

    // His still valid token no longer gets him in.
    TestClient& again = NewClient(cheatId);
    Connect(again, cheatId, net::SignToken({cheatId, TestUnixTime + 3600}, TestTokenKey));
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(again));
    EXPECT_EQ(again.Count<net::client::ConnectedEvent>(), 0u);

    // Lifting the ban lets him back.
    ASSERT_TRUE(accounts::UnbanAccount(m_dir / "accounts.db", cheatId));
    TestClient& back = Join(cheatId);
    EXPECT_EQ(back.Count<DisconnectedEvent>(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, AccountBans, ::testing::Values(TransportKind::Enet), TransportName);

}  // namespace
}  // namespace kestrune_server
