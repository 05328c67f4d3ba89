// sqlite_account_store.h -- the account store in one SQLite file: the embedded default.
#pragma once

#include <mutex>

#include "accounts/account_store.h"
#include "accounts/sqlite_db.h"

namespace accounts {

/// Every call takes the store's lock; every statement is prepared once at Open and bound with parameters.
class SqliteAccountStore final : public AccountStore {
public:
    /// Opens or creates the file (owner-only), switches to WAL and runs the migrations it has not seen yet.
    static Result<std::unique_ptr<SqliteAccountStore>> Open(const std::filesystem::path& path);
    ~SqliteAccountStore() override;

    /// The schema version after migrations (PRAGMA user_version).
    int SchemaVersion() override;

    /// The account of a device (by the hash of its id), created on first use when create is set;
    /// NotFound when it does not exist and create is not set, RateLimited when the gate refuses a
    /// creation. One write transaction: the account, the login time, its bans and, unless banned, the
    /// new session (revoking the oldest beyond session->maxLive).
    Result<DeviceSignIn> SignInDevice(const std::string& deviceIdHash, const std::string& deviceModel,
                                      const std::string& operatingSystem, bool create, std::int64_t now,
                                      const std::optional<NewSession>& session,
                                      const CreationGate& mayCreate) override;
    Result<std::optional<AccountRecord>> GetAccount(const std::string& accountId) override;

    /// Stores a session under the hash of its ticket; drops expired sessions on the way and revokes the
    /// account's oldest beyond maxLive (0: no bound).
    Result<Empty> AddSession(const std::string& ticketHash, const std::string& accountId,
                             std::int64_t expiresAt, std::int64_t now, std::size_t maxLive) override;
    /// The account of an unexpired session, or none.
    Result<std::optional<std::string>> FindSession(const std::string& ticketHash, std::int64_t now) override;
    /// Like FindSession, and counts one token issued on the session: RateLimited once maxTokens were.
    Result<std::optional<std::string>> IssueToken(const std::string& ticketHash, std::int64_t now,
                                                  std::int64_t maxTokens) override;
    /// Unexpired sessions of an account.
    Result<std::int64_t> LiveSessions(const std::string& accountId, std::int64_t now) override;

    /// NameTaken when another account holds the same name in any letter case.
    Result<Empty> SetDisplayName(const std::string& accountId, const std::string& name) override;

    /// NotFound for an unknown account. Revokes the account's sessions. Returns the ban's id.
    Result<std::int64_t> AddBan(const std::string& accountId, const std::string& reason,
                                std::optional<std::int64_t> endsAt, std::int64_t now) override;
    /// Marks every ban of the account not lifted yet (ended ones included) as lifted; returns how many.
    Result<std::int64_t> LiftBans(const std::string& accountId) override;
    /// Bans in force at now, in the order they were given.
    Result<std::vector<BanRecord>> ActiveBans(const std::string& accountId, std::int64_t now) override;

    Result<Empty> SetTitleData(const std::string& key, const std::string& value) override;
    /// Values of the keys that exist; missing keys are left out.
    Result<TitleData> GetTitleData(const std::vector<std::string>& keys) override;
    Result<TitleData> ListTitleData() override;

    Result<std::vector<AccountSummary>> ListAccounts(std::int64_t now) override;

private:
    SqliteAccountStore() = default;
    bool Migrate();
    bool Prepare();
    Result<std::optional<AccountRecord>> GetAccountLocked(const std::string& accountId);
    Result<DeviceSignIn> FindOrCreateLocked(const std::string& deviceIdHash, const std::string& deviceModel,
                                            const std::string& operatingSystem, bool create, std::int64_t now,
                                            const CreationGate& mayCreate);
    Result<std::vector<BanRecord>> ActiveBansLocked(const std::string& accountId, std::int64_t now);
    Result<Empty> AddSessionLocked(const std::string& ticketHash, const std::string& accountId,
                                   std::int64_t expiresAt, std::int64_t now, std::size_t maxLive);
    bool Begin();
    bool Commit();
    void Rollback();

    std::mutex m_mutex;
    Database m_db;
    Statement m_findDevice;
    Statement m_insertAccount;
    Statement m_touchLogin;
    Statement m_getAccount;
    Statement m_deleteExpiredSessions;
    Statement m_insertSession;
    Statement m_findSession;
    Statement m_issueToken;
    Statement m_pruneSessions;
    Statement m_liveSessions;
    Statement m_revokeSessions;
    Statement m_begin;
    Statement m_commit;
    Statement m_rollback;
    Statement m_setDisplayName;
    Statement m_insertBan;
    Statement m_liftBans;
    Statement m_activeBans;
    Statement m_setTitleData;
    Statement m_getTitleData;
    Statement m_listTitleData;
    Statement m_listAccounts;
};

}  // namespace accounts
