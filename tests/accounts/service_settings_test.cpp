// service_settings_test.cpp -- reading the backend's settings section: defaults, paths, key file, bad values.
#include "accounts/service_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Feeds JSON sections to the settings reader together with a base directory and checks what comes
// out. The first test reads a full section twice, then an absent one, to cover values, path
// resolution, secret files and defaults. The second passes sections with one fault apiece and
// expects the same error code for each, with no secret in the message. Both prepare real files in
// a temporary directory, because the reader opens the files that a section names and looks at
// their permissions.
TEST(ServiceSettings, ReadsFieldsAndResolvesPathsFromTheBase) {
    testing::TempDir dir;
    const auto section = nlohmann::json::parse(R"({
        "bind": "0.0.0.0", "port": 8443, "dataDirectory": "state", "databasePath": "/srv/accounts.db",
        "tokenKeyFile": "keys/token.key", "titleId": "K3STR", "ticketLifetimeSeconds": 3600,
        "rateBurst": 10, "ratePerSecond": 2.5, "maxTrackedClients": 500, "creationBurst": 40,
        "creationPerSecond": 4, "creationPerNetworkBurst": 3, "creationPerNetworkPerSecond": 0.5,
        "maxSessionsPerAccount": 2, "maxTokensPerTicket": 30,
        "maxConnectionsPerAddress": 6, "maxWorkerThreads": 64, "requestSeconds": 3.5, "keepAliveSeconds": 2,
        "keepAliveRequests": 50, "postgresConnection": "dbname=accounts", "postgresPasswordFile": "pg.pass",
        "postgresConnections": 8, "trustedProxies": ["10.0.0.0/8", "2001:db8::1"] })");
    // Only the directory is made here. The key file itself is left out so that the reader has to
    // create it.
    std::filesystem::create_directories(dir.Path() / "keys");
    // The file ends in a newline but the password expected below is "s3cret", so the line end must
    // be stripped on reading.
    std::ofstream(dir.Path() / "pg.pass") << "s3cret\n";
    // Owner-only access is a condition for being read: the second test has a password file refused
    // for group access.
    std::filesystem::permissions(dir.Path() / "pg.pass",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto settings = ServiceSettingsFromJson(section, dir.Path());
    ASSERT_TRUE(settings) << settings.GetError().message;
    EXPECT_EQ(settings.Value().bindAddress, "0.0.0.0");
    EXPECT_EQ(settings.Value().port, 8443);
    // A relative path is joined to the base directory, while the absolute databasePath on the next
    // check stays as written.
    EXPECT_EQ(settings.Value().dataDirectory, dir.Path() / "state");
    EXPECT_EQ(settings.Value().databasePath, "/srv/accounts.db");
    EXPECT_EQ(settings.Value().titleId, "K3STR");
    EXPECT_EQ(settings.Value().ticketLifetimeSeconds, 3600);
    EXPECT_EQ(settings.Value().ratePerSecond, 2.5);
    EXPECT_EQ(settings.Value().maxTrackedClients, 500u);
    EXPECT_EQ(settings.Value().creationBurst, 40);
    EXPECT_EQ(settings.Value().creationPerSecond, 4);
    EXPECT_EQ(settings.Value().creationPerNetworkBurst, 3);
    EXPECT_EQ(settings.Value().creationPerNetworkPerSecond, 0.5);
    EXPECT_EQ(settings.Value().maxSessionsPerAccount, 2u);
    EXPECT_EQ(settings.Value().maxTokensPerTicket, 30);
    EXPECT_EQ(settings.Value().maxConnectionsPerAddress, 6u);
    EXPECT_EQ(settings.Value().maxWorkerThreads, 64u);
    EXPECT_EQ(settings.Value().requestSeconds, 3.5);
    EXPECT_EQ(settings.Value().keepAliveSeconds, 2);
    EXPECT_EQ(settings.Value().keepAliveRequests, 50u);
    EXPECT_EQ(settings.Value().postgresConnection, "dbname=accounts");
    EXPECT_EQ(settings.Value().postgresPassword, "s3cret");
    EXPECT_EQ(settings.Value().postgresConnections, 8u);
    EXPECT_EQ(settings.Value().trustedProxies, (std::vector<std::string>{"10.0.0.0/8", "2001:db8::1"}));
    // The key file was created owner-only and its key is the one in use.
    struct stat info {};
    ASSERT_EQ(::stat((dir.Path() / "keys/token.key").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions, here
    // read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(settings.Value().tokenKey.size(), 64u);
    // A second read finds the file from the first and returns the same key. A fresh key on every
    // read would make tokens signed before a restart invalid.
    EXPECT_EQ(ServiceSettingsFromJson(section, dir.Path()).Value().tokenKey, settings.Value().tokenKey);

    // A null value stands for a section that is absent and yields the defaults. An empty array is
    // a wrong type and is refused in the next test.
    const auto defaults = ServiceSettingsFromJson(nlohmann::json(), dir.Path());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults.Value().bindAddress, "127.0.0.1");
    EXPECT_EQ(defaults.Value().dataDirectory, dir.Path() / "data");
    EXPECT_TRUE(defaults.Value().tokenKey.empty());  // generated in the data directory at start
    // Players' defaults: only operators and benchmarks change the limiter.
    EXPECT_EQ(defaults.Value().rateBurst, 30);
    EXPECT_EQ(defaults.Value().ratePerSecond, 5);
}

TEST(ServiceSettings, RefusesWrongTypesAndRanges) {
    testing::TempDir dir;
    // Some cases sit just past a limit: port 70000 is above 65535, and /33 is longer than the 32
    // bits of an IPv4 address. The misspelt "prot" shows that unknown names are refused and not
    // skipped, and tokenKey with tokenKeyFile is refused because the two name competing keys.
    const char* cases[] = {
        R"([])",
        R"({"port": 70000})",
        R"({"port": "80"})",
        R"({"bind": 5})",
        R"({"maxBodyBytes": 10})",
        R"({"rateBurst": 0})",
        R"({"tokenLifetimeSeconds": -5})",
        R"({"maxSessionsPerAccount": 0})",
        R"({"maxConnectionsPerAddress": 0})",
        R"({"requestSeconds": 0})",
        R"({"creationPerSecond": "fast"})",
        R"({"creationPerNetworkBurst": 0})",
        R"({"trustedProxies": "10.0.0.1"})",
        R"({"trustedProxies": [10]})",
        R"({"trustedProxies": ["10.0.0.0/33"]})",
        R"({"trustedProxies": ["proxy.example"]})",
        R"({"postgresPasswordFile": "no-such-file"})",
        R"({"postgresConnections": 0})",
        R"({"tokenKey": "abc", "tokenKeyFile": "k"})",
        R"({"prot": 27080})",
        R"({"postgresPasswordFile": "shared.pass"})",
        R"({"tokenKeyFile": "shared.key"})",
        R"({"tokenKeyFile": "base64.key"})",
    };
    // Secret files others can read, and a key not in the hex the service signs with.
    std::ofstream(dir.Path() / "shared.pass") << "abc\n";
    // The call replaces the whole mode, giving 0640, so the group's read bit is what gets this
    // file refused.
    std::filesystem::permissions(dir.Path() / "shared.pass", std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write |
                                                                 std::filesystem::perms::group_read);
    // The content is 64 hex digits, a well-formed key, which leaves the read bit for others as the
    // only reason to refuse it.
    std::ofstream(dir.Path() / "shared.key") << std::string(64, 'a') << "\n";
    std::filesystem::permissions(dir.Path() / "shared.key",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    std::ofstream(dir.Path() / "base64.key") << "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=\n";
    // Here the mode is strict enough, so only the format of the key can cause the refusal.
    std::filesystem::permissions(dir.Path() / "base64.key", std::filesystem::perms::owner_read);
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const auto settings = ServiceSettingsFromJson(nlohmann::json::parse(text), dir.Path());
        // A section that is accepted ends the test at once, since there is no error to look at
        // below; the trace names the case.
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.GetError().code, ErrorCode::InvalidRequest);
        // "abc" is both the inline tokenKey and the content of shared.pass, so a message quoting
        // either secret would fail here.
        EXPECT_EQ(settings.GetError().message.find("abc"), std::string::npos);
    }
}

}  // namespace
}  // namespace accounts
