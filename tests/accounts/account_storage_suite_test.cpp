// account_storage_suite_test.cpp -- one suite every account storage backend must pass, run once keeping
// the store open and once reopening it between steps (what was committed must be what is read back).
#include <gtest/gtest.h>

#include <functional>

#include "accounts/account_store.h"
#include "accounts/postgres_account_store.h"
#include "accounts/sqlite_account_store.h"
#include "tests/accounts/postgres_cluster.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Runs the same tests on each storage backend through the AccountStore interface alone, so the
// backends cannot drift apart. A table of functions says how to probe, create and open each one,
// and Cases pairs every entry with both modes, giving four runs of each test. Test bodies reach
// the store through Store(), which in reopen mode replaces the object on every call, so a
// reference to it must not be kept across steps. Time is passed in as an argument, so expiry is
// tested without a clock.
constexpr std::int64_t Now = 1'700'000'000;

struct Backend {
    const char* name;
    /// Why the backend cannot run here; empty when it can.
    std::function<std::string()> problem;
    /// A new empty store's location (a file, or a connection string) under dir.
    std::function<std::string(const std::filesystem::path& dir)> create;
    // May be called many times on one location, and must then find the data already there.
    std::function<Result<std::unique_ptr<AccountStore>>(const std::string& location)> open;
};

// Converts the result of a concrete Open to the interface type, passing an error through unchanged
// and moving ownership of the store on success.
template <class Store>
Result<std::unique_ptr<AccountStore>> Upcast(Result<std::unique_ptr<Store>> store) {
    if (!store) {
        return store.GetError();
    }
    return std::unique_ptr<AccountStore>(std::move(store.Value()));
}

// The shared cluster is touched only inside the functions, so building this table starts nothing.
// SuiteCase keeps pointers into the array, which lives for the whole program.
const Backend Backends[] = {
    {"sqlite", [] { return std::string(); },
     [](const std::filesystem::path& dir) { return (dir / "accounts.db").string(); },
     [](const std::string& location) { return Upcast(SqliteAccountStore::Open(location)); }},
    {"postgres", [] { return testing::PostgresCluster::Shared().Problem(); },
     [](const std::filesystem::path&) { return testing::PostgresCluster::Shared().NewDatabase(); },
     [](const std::string& location) { return Upcast(PostgresAccountStore::Open(location)); }},
};

struct SuiteCase {
    const Backend* backend;
    bool reopen;
};

class AccountStorageSuite : public ::testing::TestWithParam<SuiteCase> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so Store() is not reached without
        // an open store.
        if (const std::string problem = GetParam().backend->problem(); !problem.empty()) {
            GTEST_SKIP() << GetParam().backend->name << " not available: " << problem;
        }
        m_location = GetParam().backend->create(m_dir.Path());
        ASSERT_FALSE(m_location.empty());
        Open();
    }

    void Open() {
        // Closes the old store before opening the new one, so the new one can see only what was
        // really saved.
        m_store.reset();
        auto store = GetParam().backend->open(m_location);
        ASSERT_TRUE(store) << store.GetError().message;
        m_store = std::move(store.Value());
    }
    /// The store for the next step: the same one, or a fresh connection to the same data.
    AccountStore& Store() {
        if (GetParam().reopen && m_store) {
            Open();
        }
        return *m_store;
    }

    // Each ticket expires at Now + 3600. The default maxLive of 0 sets no cap: the first test
    // keeps t1 and t2 live together.
    DeviceSignIn SignIn(const std::string& device, const std::string& ticket, std::size_t maxLive = 0) {
        auto result =
            Store().SignInDevice(device, "Model", "OS", true, Now, NewSession{ticket, Now + 3600, maxLive});
        EXPECT_TRUE(result) << result.GetError().message;
        return result ? result.Value() : DeviceSignIn{};
    }

    testing::TempDir m_dir;
    std::string m_location;
    std::unique_ptr<AccountStore> m_store;
};

TEST_P(AccountStorageSuite, OneAccountPerDeviceAndItsSessionInTheSameStep) {
    const auto first = SignIn("device-a", "t1");
    EXPECT_TRUE(first.created);
    EXPECT_TRUE(first.sessionStored);
    const auto again = SignIn("device-a", "t2");
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.account.id, first.account.id);
    EXPECT_NE(SignIn("device-b", "t3").account.id, first.account.id);
    EXPECT_EQ(Store().FindSession("t1", Now).Value(), first.account.id);
    EXPECT_EQ(Store().FindSession("t2", Now).Value(), first.account.id);
    // The expiry second itself is already too late. An expired session is an empty value inside a
    // successful result, not an error.
    EXPECT_FALSE(Store().FindSession("t1", Now + 3600).Value());

    EXPECT_EQ(Store().SignInDevice("device-c", "", "", false, Now).GetError().code, ErrorCode::NotFound);
    // The callback is asked before an unknown device gets an account. Returning false gives
    // RateLimited and, as the count of 2 below shows, leaves nothing behind.
    const auto gated =
        Store().SignInDevice("device-c", "", "", true, Now, std::nullopt, [] { return false; });
    EXPECT_EQ(gated.GetError().code, ErrorCode::RateLimited);
    EXPECT_EQ(Store().ListAccounts(Now).Value().size(), 2u);
}

// With a cap of 2, storing t3 pushes out t1, the oldest, and the sign-in itself still succeeds.
TEST_P(AccountStorageSuite, SessionsAreBoundedTokensCountedAndBansRevoke) {
    const std::string id = SignIn("device-a", "t1", 2).account.id;
    SignIn("device-a", "t2", 2);
    SignIn("device-a", "t3", 2);
    EXPECT_FALSE(Store().FindSession("t1", Now).Value()) << "the oldest went";
    EXPECT_EQ(Store().LiveSessions(id, Now).Value(), 2);

    // The limit of 2 allows two tokens and refuses the third. In reopen mode each call has a new
    // store object, so the count has to be kept in the data.
    EXPECT_EQ(Store().IssueToken("t3", Now, 2).Value(), id);
    EXPECT_EQ(Store().IssueToken("t3", Now, 2).Value(), id);
    EXPECT_EQ(Store().IssueToken("t3", Now, 2).GetError().code, ErrorCode::RateLimited);
    EXPECT_FALSE(Store().IssueToken("unknown", Now, 2).Value());

    ASSERT_TRUE(Store().AddBan(id, "Cheating", std::nullopt, Now));
    EXPECT_EQ(Store().LiveSessions(id, Now).Value(), 0);
    // For a banned account the call succeeds but lists the bans and stores no session. Callers
    // must therefore look at bans and not only at the result.
    const auto banned = Store().SignInDevice("device-a", "", "", true, Now, NewSession{"t4", Now + 60, 2});
    ASSERT_TRUE(banned);
    EXPECT_EQ(banned.Value().bans.size(), 1u);
    EXPECT_FALSE(banned.Value().sessionStored);
    EXPECT_FALSE(Store().FindSession("t4", Now).Value());
    EXPECT_EQ(Store().LiftBans(id).Value(), 1);
    EXPECT_TRUE(SignIn("device-a", "t5", 2).sessionStored);
}

TEST_P(AccountStorageSuite, NamesAreUniqueInAnyCaseAndTitleDataIsKeyed) {
    const std::string a = SignIn("device-a", "t1").account.id;
    const std::string b = SignIn("device-b", "t2").account.id;
    ASSERT_TRUE(Store().SetDisplayName(a, "Builder"));
    EXPECT_EQ(Store().SetDisplayName(b, "bUILDER").GetError().code, ErrorCode::NameTaken);
    // The name keeps the case it was given; only the comparison ignores case.
    EXPECT_EQ(Store().GetAccount(a).Value()->displayName, "Builder");
    ASSERT_TRUE(Store().SetDisplayName(a, "Other"));
    EXPECT_TRUE(Store().SetDisplayName(b, "builder"));

    ASSERT_TRUE(Store().SetTitleData("version", "3"));
    // Setting an existing key replaces its value, so one entry is left.
    ASSERT_TRUE(Store().SetTitleData("version", "4"));
    const auto data = Store().GetTitleData({"version", "missing"}).Value();
    EXPECT_EQ(data.size(), 1u);
    EXPECT_EQ(data.at("version"), "4");
}

std::vector<SuiteCase> Cases() {
    std::vector<SuiteCase> cases;
    // Must be a reference: the address of a loop copy would be invalid once the loop moves on.
    for (const auto& backend : Backends) {
        cases.push_back({&backend, false});
        cases.push_back({&backend, true});
    }
    return cases;
}

// Names the runs sqliteKept, sqliteReopened and so on. GoogleTest needs these to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Backends, AccountStorageSuite, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SuiteCase>& param) {
                             return std::string(param.param.backend->name) +
                                    (param.param.reopen ? "Reopened" : "Kept");
                         });

}  // namespace
}  // namespace accounts
