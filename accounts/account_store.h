// account_store.h -- the account backend's storage: accounts, sessions, bans and title data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account_types.h"

namespace accounts {

struct AccountRecord {
    std::string id;
    std::optional<std::string> displayName;
    std::optional<std::string> avatarUrl;
    std::int64_t createdAt = 0;  ///< Unix seconds.
};

struct BanRecord {
    std::int64_t id = 0;
    std::string reason;
    std::optional<std::int64_t> endsAt;  ///< None: until lifted.
    std::int64_t createdAt = 0;
};

struct AccountSummary {
    AccountRecord account;
    bool banned = false;
    std::optional<std::int64_t> bannedUntil;  ///< Latest end of an active ban; none with a ban without end.
};

struct DeviceSignIn {
    AccountRecord account;
    bool created = false;
    std::vector<BanRecord> bans;  ///< In force at the sign-in; a banned account gets no session.
    bool sessionStored = false;
};

/// The session a sign-in opens, stored in the same transaction as the sign-in itself.
struct NewSession {
    std::string ticketHash;
    std::int64_t expiresAt = 0;
    /// Live sessions an account keeps; the oldest beyond it are revoked. 0: no bound.
    std::size_t maxLive = 0;
};

/// Answers whether one more account may be created now (a global creation rate).
using CreationGate = std::function<bool()>;

/// What the account service keeps, behind one interface so the storage engine can change. Every
/// implementation is thread-safe (HTTP worker threads and the room server's token check share one) and
/// runs each operation as one transaction.
class AccountStore {
public:
    /// The default backend: the SQLite file at path, created and migrated as needed.
    static Result<std::unique_ptr<AccountStore>> Open(const std::filesystem::path& path);
    virtual ~AccountStore() = default;

    /// The schema version after migrations.
    virtual int SchemaVersion() = 0;

    /// The account of a device (by the hash of its id), created on first use when create is set;
    /// NotFound when it does not exist and create is not set, RateLimited when the gate refuses a
    /// creation. One write transaction: the account, the login time, its bans and, unless banned, the
    /// new session (revoking the oldest beyond session->maxLive).
    virtual Result<DeviceSignIn> SignInDevice(const std::string& deviceIdHash, const std::string& deviceModel,
                                              const std::string& operatingSystem, bool create,
                                              std::int64_t now,
                                              const std::optional<NewSession>& session = std::nullopt,
                                              const CreationGate& mayCreate = {}) = 0;
    virtual Result<std::optional<AccountRecord>> GetAccount(const std::string& accountId) = 0;

    /// Stores a session under the hash of its ticket; drops expired sessions on the way and revokes the
    /// account's oldest beyond maxLive (0: no bound).
    virtual Result<Empty> AddSession(const std::string& ticketHash, const std::string& accountId,
                                     std::int64_t expiresAt, std::int64_t now, std::size_t maxLive = 0) = 0;
    /// The account of an unexpired session, or none.
    virtual Result<std::optional<std::string>> FindSession(const std::string& ticketHash,
                                                           std::int64_t now) = 0;
    /// Like FindSession, and counts one token issued on the session: RateLimited once maxTokens were.
    virtual Result<std::optional<std::string>> IssueToken(const std::string& ticketHash, std::int64_t now,
                                                          std::int64_t maxTokens) = 0;
    /// Unexpired sessions of an account.
    virtual Result<std::int64_t> LiveSessions(const std::string& accountId, std::int64_t now) = 0;

    /// NameTaken when another account holds the same name in any letter case.
    virtual Result<Empty> SetDisplayName(const std::string& accountId, const std::string& name) = 0;

    /// NotFound for an unknown account. Revokes the account's sessions. Returns the ban's id.
    virtual Result<std::int64_t> AddBan(const std::string& accountId, const std::string& reason,
                                        std::optional<std::int64_t> endsAt, std::int64_t now) = 0;
    /// Marks every ban of the account not lifted yet (ended ones included) as lifted; returns how many.
    virtual Result<std::int64_t> LiftBans(const std::string& accountId) = 0;
    /// Bans in force at now, in the order they were given.
    virtual Result<std::vector<BanRecord>> ActiveBans(const std::string& accountId, std::int64_t now) = 0;

    virtual Result<Empty> SetTitleData(const std::string& key, const std::string& value) = 0;
    /// Values of the keys that exist; missing keys are left out.
    virtual Result<TitleData> GetTitleData(const std::vector<std::string>& keys) = 0;
    /// Every key and value (for the operator's listing).
    virtual Result<TitleData> ListTitleData() = 0;

    virtual Result<std::vector<AccountSummary>> ListAccounts(std::int64_t now) = 0;
};

}  // namespace accounts
