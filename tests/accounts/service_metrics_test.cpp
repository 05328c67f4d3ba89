// service_metrics_test.cpp -- what the account service counts for its operator (sign-ins by outcome,
// refusals by reason, request times) and how it tells of its database going and coming back.
#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "accounts/account_service.h"
#include "tests/accounts/postgres_cluster.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Runs a live account service, sends it HTTP requests and checks the numbers it writes as
// Prometheus text. The first test spends a fixed burst of requests on SQLite, so the expected
// counters follow by arithmetic. The second shuts a PostgreSQL database and opens it again, and
// compares the readiness answer, the gauge and the log lines in both states. Its steps depend on
// order: the log sink goes in before the service exists and comes out after the service stops.
std::string Scrape(const AccountService& service) {
    base::metrics::PrometheusText text;
    service.WriteMetrics(text);
    return text.Text();
}

bool Has(const std::string& text, const std::string& line) {
    // The newlines on both sides make this a whole-line match, so a sample ending in "} 1" is not
    // found in one ending in "} 10". A line at the very start of the text has no newline before it
    // and does not match.
    return text.find("\n" + line + "\n") != std::string::npos;
}

int SignIn(httplib::Client& client, const nlohmann::json& body) {
    const auto res = client.Post("/v1/login/device", body.dump(), "application/json");
    // No response at all gives 0, which equals no HTTP status, so a dropped connection fails a
    // check for 200 and passes a check for "not 200".
    return res ? res->status : 0;
}

TEST(ServiceMetrics, SignInsAreCountedByOutcomeAndRefusalsByReason) {
    testing::TempDir dir;
    AccountServiceSettings settings;
    settings.dataDirectory = dir.Path();
    settings.tokenKey = "0123456789abcdef0123456789abcdef";
    settings.rateBurst = 8;
    settings.ratePerSecond = 0.001;  // no refill within the test
    AccountService service(settings);
    ASSERT_TRUE(service.Start());
    httplib::Client client("127.0.0.1", service.Port());

    // Order matters: the first entry creates device-1, and the second signs in without
    // createAccount only because that account now exists.
    const struct {
        const char* name;
        nlohmann::json body;
        int status;
    } signIns[] = {
        {"a new device", {{"deviceId", "device-1"}, {"createAccount", true}}, 200},
        {"the same device again", {{"deviceId", "device-1"}}, 200},
        {"a device nobody has seen", {{"deviceId", "device-2"}}, 401},
        {"no device id", {{"createAccount", true}}, 400},
    };
    for (const auto& c : signIns) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SignIn(client, c.body), c.status);
    }
    const auto unknown = client.Get("/v1/no-such-thing");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    // One byte over the limit. The body is blanks and not JSON, so 413 instead of 400 shows that
    // size is judged before content.
    const auto huge =
        client.Post("/v1/login/device", std::string(settings.maxBodyBytes + 1, ' '), "application/json");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 413);
    // Five of the eight requests of the burst are spent; of ten more, three go through.
    for (int i = 0; i < 10; ++i) {
        SignIn(client, {{"deviceId", "device-1"}});
    }

    const std::string text = Scrape(service);
    // The signed_in count is 4: one from the table and three of the ten repeats, which leaves 10 -
    // 3 = 7 rate_limited. The timing count is also 7, the four table sign-ins plus those three, so
    // refused requests are not timed. The error outcome must be written even at 0.
    const struct {
        const char* line;
    } expected[] = {
        {"kestrune_account_sign_ins_total{outcome=\"created\"} 1"},
        {"kestrune_account_sign_ins_total{outcome=\"signed_in\"} 4"},
        {"kestrune_account_sign_ins_total{outcome=\"unknown_device\"} 1"},
        {"kestrune_account_sign_ins_total{outcome=\"bad_request\"} 1"},
        {"kestrune_account_sign_ins_total{outcome=\"error\"} 0"},
        {"kestrune_account_refusals_total{reason=\"rate_limited\"} 7"},
        {"kestrune_account_refusals_total{reason=\"too_large\"} 1"},
        {"kestrune_account_refusals_total{reason=\"unknown_path\"} 1"},
        {"kestrune_account_request_seconds_count 7"},
        {"kestrune_account_request_seconds_bucket{le=\"+Inf\"} 7"},
        {"kestrune_database_up{backend=\"sqlite\"} 1"},
    };
    for (const auto& e : expected) {
        EXPECT_TRUE(Has(text, e.line)) << e.line << " in\n" << text;
    }
}

TEST(ServiceMetrics, ADatabaseThatStopsAnsweringIsSaidOnceAndSoIsItsReturn) {
    auto& cluster = testing::PostgresCluster::Shared();
    if (!cluster.Running()) {
        GTEST_SKIP() << "PostgreSQL not available: " << cluster.Problem();
    }
    const std::string database = cluster.NewDatabase();
    ASSERT_FALSE(database.empty());
    // Skips the seven characters of "dbname=" and takes the rest, so the name has to be the last
    // item in the connection string.
    const std::string name = database.substr(database.rfind("dbname=") + 7);
    // Connects to the postgres database, because the one under test will turn connections away.
    // The statement sits inside double quotes for the shell, so it may hold single quotes but not
    // double ones.
    const auto sql = [&](const std::string& statement) {
        const std::string command =
            "psql -q '" + cluster.Connection("postgres") + "' -c \"" + statement + "\" > /dev/null 2>&1";
        return std::system(command.c_str());
    };
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    spdlog::default_logger()->sinks().push_back(sink);
    // Counts the kept log lines holding both the level and the text. The sink keeps the latest 256
    // messages.
    const auto said = [&](const char* level, const char* text) {
        int count = 0;
        for (const auto& line : sink->last_formatted()) {
            count += line.find(level) != std::string::npos && line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    };

    testing::TempDir dir;
    AccountServiceSettings settings;
    settings.dataDirectory = dir.Path();
    settings.postgresConnection = database;
    settings.tokenKey = "0123456789abcdef0123456789abcdef";
    settings.rateBurst = 1000;
    AccountService service(settings);
    ASSERT_TRUE(service.Start());
    httplib::Client client("127.0.0.1", service.Port());
    ASSERT_EQ(SignIn(client, {{"deviceId", "device-1"}, {"createAccount", true}}), 200);
    EXPECT_TRUE(service.DatabaseReachable());

    // The database turns everyone away and its connections are cut, as when it goes down.
    ASSERT_EQ(sql("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false"), 0);
    // Barring connections affects new ones only, so the open ones are ended afterwards. In the
    // other order the service could reconnect between the two statements.
    ASSERT_EQ(sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'"),
              0);
    // Three failures in a row give the log a chance to repeat itself; the count of 1 below shows
    // it does not.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(SignIn(client, {{"deviceId", "device-1"}}), 200);
    }
    EXPECT_FALSE(service.DatabaseReachable());
    // A balancer in front of several services sees it on the service's own port.
    const auto notReady = client.Get("/readyz");
    ASSERT_TRUE(notReady);
    EXPECT_EQ(notReady->status, 503);
    const auto alive = client.Get("/healthz");
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->status, 200);
    EXPECT_TRUE(Has(Scrape(service), "kestrune_database_up{backend=\"postgresql\"} 0"));
    EXPECT_EQ(said("[error]", "database does not answer"), 1) << "said on every failed request";

    ASSERT_EQ(sql("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true"), 0);
    bool back = false;
    // Polls for up to 100 x 50 ms, about five seconds, since the return need not be noticed at
    // once.
    for (int i = 0; i < 100 && !back; ++i) {
        back = service.DatabaseReachable();
        if (!back) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(back);
    const auto ready = client.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 200);
    EXPECT_EQ(SignIn(client, {{"deviceId", "device-1"}}), 200);
    EXPECT_EQ(said("[info]", "reachable again"), 1);
    EXPECT_TRUE(Has(Scrape(service), "kestrune_database_up{backend=\"postgresql\"} 1"));
    service.Stop();
    // The logger's sink list has no lock of its own, so it is changed only once the service has
    // stopped.
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

}  // namespace
}  // namespace accounts
