// admin_commands.cpp -- operator operations, each opening the store for its own short run.
#include "accounts/admin_commands.h"

#include <fmt/format.h>

#include "accounts/postgres_account_store.h"

namespace accounts {
namespace {

// Carries out the operator's account operations straight on the store. Each operation opens the
// store its address names, makes its calls and closes it again when the owning pointer goes out of
// scope, so nothing is kept between operations. Limits on a ban or on title data are checked
// before the opening, so refused input does not reach a database. Failures from opening or from
// the store are passed on unchanged for the caller to show.
constexpr std::size_t MaxBanReasonLength = 200;
// 876000 hours, the number the error text in BanAccount repeats. In seconds that is 3153600000,
// more than 32 bits hold with a sign, so the end time is computed in 64 bits.
constexpr std::int64_t MaxBanHours = 24 * 365 * 100;

}  // namespace

Result<std::unique_ptr<AccountStore>> OpenStore(const StoreAddress& address) {
    if (address.postgres.empty()) {
        return AccountStore::Open(address.sqlitePath);
    }
    auto store = PostgresAccountStore::Open(address.postgres, address.postgresPassword);
    if (!store) {
        return store.GetError();
    }
    // Moves the pointer out of one Result and into another that holds the interface type; a
    // unique_ptr cannot be copied.
    return std::unique_ptr<AccountStore>(std::move(store.Value()));
}

Result<BanOutcome> BanAccount(const StoreAddress& database, const std::string& accountId,
                              const std::string& reason, std::int64_t durationHours, std::int64_t nowUnix) {
    if (reason.empty() || reason.size() > MaxBanReasonLength) {
        return MakeError(ErrorCode::InvalidRequest, "A ban reason needs 1 to 200 characters");
    }
    if (durationHours < 0 || durationHours > MaxBanHours) {
        return MakeError(ErrorCode::InvalidRequest, "A ban lasts 0 (until lifted) to 876000 hours");
    }
    auto store = OpenStore(database);
    if (!store) {
        return store.GetError();
    }
    BanOutcome outcome;
    // Zero hours leaves endsAt empty, which the store takes as "until lifted". With nowUnix
    // 1700000000, 24 hours end at 1700086400.
    if (durationHours > 0) {
        outcome.endsAt = nowUnix + durationHours * 3600;
    }
    auto id = store.Value()->AddBan(accountId, reason, outcome.endsAt, nowUnix);
    if (!id) {
        return id.GetError();
    }
    outcome.banId = id.Value();
    return outcome;
}

Result<std::int64_t> UnbanAccount(const StoreAddress& database, const std::string& accountId) {
    auto store = OpenStore(database);
    if (!store) {
        return store.GetError();
    }
    // Nothing to lift on an account that does not exist is a mistyped id, not a success.
    auto account = store.Value()->GetAccount(accountId);
    // Two layers to check: the Result says whether the lookup worked, the optional inside it
    // whether the account exists.
    if (!account) {
        return account.GetError();
    }
    if (!account.Value()) {
        return MakeError(ErrorCode::NotFound, "No account " + accountId);
    }
    return store.Value()->LiftBans(accountId);
}

Result<std::string> GetTitleDataValue(const StoreAddress& database, const std::string& key) {
    auto store = OpenStore(database);
    if (!store) {
        return store.GetError();
    }
    auto data = store.Value()->GetTitleData({key});
    if (!data) {
        return data.GetError();
    }
    // The store leaves missing keys out, so absence shows up only here. A key stored with an empty
    // value is found and returned as empty text.
    const auto it = data.Value().find(key);
    if (it == data.Value().end()) {
        return MakeError(ErrorCode::NotFound, "No title data " + key);
    }
    return it->second;
}

Result<TitleData> ListTitleDataValues(const StoreAddress& database) {
    auto store = OpenStore(database);
    if (!store) {
        return store.GetError();
    }
    return store.Value()->ListTitleData();
}

Result<Empty> SetTitleDataValue(const StoreAddress& database, const std::string& key,
                                const std::string& value) {
    // An empty value is allowed; only the key must have at least one character.
    if (key.empty() || key.size() > MaxTitleKeyLength || value.size() > MaxTitleValueLength) {
        return MakeError(ErrorCode::InvalidRequest,
                         "Title data keys have 1 to 64 characters, values up to 4096");
    }
    // Every game reads the gift: a value it cannot read would give new players nothing, so it is refused
    // here.
    if (key == WelcomeGiftKey && !ParseWelcomeGift(value)) {
        return MakeError(ErrorCode::InvalidRequest,
                         "welcome_gift is {\"dollars\": D, \"gems\": G} with whole numbers 0 to 1000000");
    }
    auto store = OpenStore(database);
    if (!store) {
        return store.GetError();
    }
    return store.Value()->SetTitleData(key, value);
}

Result<std::vector<AccountSummary>> ListAccounts(const StoreAddress& database, std::int64_t nowUnix) {
    auto store = OpenStore(database);
    if (!store) {
        return store.GetError();
    }
    return store.Value()->ListAccounts(nowUnix);
}

std::string FormatAccountList(const std::vector<AccountSummary>& accounts) {
    // The heading and the rows below use the same column widths and must change together. A width
    // is a minimum: a longer id pushes its row to the right and is not cut.
    std::string out =
        fmt::format("{:<18} {:<26} {:<20} {}\n", "id", "display name", "created", "banned until");
    for (const auto& entry : accounts) {
        std::string banned = "-";
        if (entry.banned) {
            // A ban without end leaves bannedUntil empty, so banned has to be tested first to tell
            // "permanent" from "-".
            banned = entry.bannedUntil ? FormatUtc(*entry.bannedUntil) : "permanent";
        }
        out +=
            fmt::format("{:<18} {:<26} {:<20} {}\n", entry.account.id,
                        entry.account.displayName.value_or("-"), FormatUtc(entry.account.createdAt), banned);
    }
    return out;
}

}  // namespace accounts
