// admin_commands.h -- the operator's account operations, working on the database directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/account_store.h"
#include "accounts/account_types.h"

namespace accounts {

/// Where the accounts are: an SQLite file (from a path) or a PostgreSQL connection string.
struct StoreAddress {
    StoreAddress(std::filesystem::path path)
        : sqlitePath(std::move(path)) {}  // NOLINT: a path is the default
    static StoreAddress Postgres(std::string connection) {
        StoreAddress address{std::filesystem::path()};
        address.postgres = std::move(connection);
        return address;
    }
    std::filesystem::path sqlitePath;
    std::string postgres;          ///< Wins when set; its password may come from PGPASSWORD.
    std::string postgresPassword;  ///< Given apart from the connection string (a file, the environment).
};

Result<std::unique_ptr<AccountStore>> OpenStore(const StoreAddress& address);

struct BanOutcome {
    std::int64_t banId = 0;
    std::optional<std::int64_t> endsAt;  ///< None for a ban without end.
};

/// Adds a ban; several bans of one account each become a detail entry of its banned error.
/// durationHours 0 bans until lifted. Reason: 1 to 200 characters.
Result<BanOutcome> BanAccount(const StoreAddress& database, const std::string& accountId,
                              const std::string& reason, std::int64_t durationHours, std::int64_t nowUnix);
/// Lifts every ban of the account; returns how many records were lifted (ended bans count too). NotFound
/// for an account that does not exist.
Result<std::int64_t> UnbanAccount(const StoreAddress& database, const std::string& accountId);
/// Key: 1 to 64 characters; value up to 4096.
Result<Empty> SetTitleDataValue(const StoreAddress& database, const std::string& key,
                                const std::string& value);
/// The value of one key; NotFound when it has none.
Result<std::string> GetTitleDataValue(const StoreAddress& database, const std::string& key);
/// Every key and value.
Result<TitleData> ListTitleDataValues(const StoreAddress& database);
Result<std::vector<AccountSummary>> ListAccounts(const StoreAddress& database, std::int64_t nowUnix);

/// One line per account: id, display name, created, banned until ("-" when not banned, "permanent").
std::string FormatAccountList(const std::vector<AccountSummary>& accounts);

}  // namespace accounts
