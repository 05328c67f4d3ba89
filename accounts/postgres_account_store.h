// postgres_account_store.h -- the account store in a PostgreSQL database, which several account service
// processes may share.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account_store.h"

struct pg_conn;
struct pg_result;

namespace accounts {

/// A small pool of connections, each with its statements prepared once; an operation takes one for its
/// whole transaction, so concurrent sign-ins share the server's commits. Operations run in one transaction
/// each; concurrent first sign-ins of one device from any number of processes end with
/// one account (the unique device hash decides, the loser reads the winner's row).
class PostgresAccountStore final : public AccountStore {
public:
    /// connection: a libpq connection string ("host=... dbname=... user=..."); password: given apart (from
    /// a file), or empty for the connection string's, PGPASSWORD's or the password file's. Neither is
    /// logged. Runs the migrations the database has not seen yet, one process at a time.
    /// connections: how many operations may run at once (each its own server connection).
    static Result<std::unique_ptr<PostgresAccountStore>> Open(const std::string& connection,
                                                              const std::string& password = {},
                                                              std::size_t connections = 4);
    ~PostgresAccountStore() override;

    int SchemaVersion() override;
    Result<DeviceSignIn> SignInDevice(const std::string& deviceIdHash, const std::string& deviceModel,
                                      const std::string& operatingSystem, bool create, std::int64_t now,
                                      const std::optional<NewSession>& session,
                                      const CreationGate& mayCreate) override;
    Result<std::optional<AccountRecord>> GetAccount(const std::string& accountId) override;
    Result<Empty> AddSession(const std::string& ticketHash, const std::string& accountId,
                             std::int64_t expiresAt, std::int64_t now, std::size_t maxLive) override;
    Result<std::optional<std::string>> FindSession(const std::string& ticketHash, std::int64_t now) override;
    Result<std::optional<std::string>> IssueToken(const std::string& ticketHash, std::int64_t now,
                                                  std::int64_t maxTokens) override;
    Result<std::int64_t> LiveSessions(const std::string& accountId, std::int64_t now) override;
    Result<Empty> SetDisplayName(const std::string& accountId, const std::string& name) override;
    Result<std::int64_t> AddBan(const std::string& accountId, const std::string& reason,
                                std::optional<std::int64_t> endsAt, std::int64_t now) override;
    Result<std::int64_t> LiftBans(const std::string& accountId) override;
    Result<std::vector<BanRecord>> ActiveBans(const std::string& accountId, std::int64_t now) override;
    Result<Empty> SetTitleData(const std::string& key, const std::string& value) override;
    Result<TitleData> GetTitleData(const std::vector<std::string>& keys) override;
    Result<TitleData> ListTitleData() override;
    Result<std::vector<AccountSummary>> ListAccounts(std::int64_t now) override;

private:
    using Param = std::optional<std::string>;
    class Rows;

    /// One server connection with its prepared statements.
    class Connection {
    public:
        Connection(std::string conninfo, std::string password)
            : m_connection(std::move(conninfo)), m_password(std::move(password)) {}
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        bool Connect();
        /// Before an operation: reads what the server sent while the connection sat idle, so one the
        /// server closed meanwhile (a restart, an administrator) is known as closed and reopened by the
        /// next statement instead of failing it.
        void Check();
        /// Connects again with the statements prepared; false (and closed) when either fails.
        bool Reopen();
        /// True when the server has closed the connection.
        bool Lost() const;
        /// After a lost connection: nothing of the transaction is left; the next statement reconnects.
        void Forget() { m_inTransaction = false; }
        bool Migrate();
        bool Prepare();
        /// A prepared statement's rows; Ok() false on failure (logged without parameters).
        Rows Run(const char* statement, const std::vector<Param>& params);
        bool Exec(const char* sql);
        bool Begin();
        bool Commit();
        void Rollback();

        int version_ = 0;  ///< Schema version Migrate() left.

    private:
        std::string m_connection;
        std::string m_password;
        pg_conn* m_conn = nullptr;
        bool m_inTransaction = false;
    };

    /// A connection taken from the pool for one operation, waiting for one when all are busy.
    class Lease {
    public:
        explicit Lease(PostgresAccountStore& store);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection* operator->() const { return m_connection; }
        Connection& operator*() const { return *m_connection; }

    private:
        PostgresAccountStore& m_store;
        Connection* m_connection = nullptr;
    };

    PostgresAccountStore() = default;
    /// Runs operation on a leased connection; when it fails because the server had closed the
    /// connection, reconnects and runs it once more (a closed connection ends its transaction, so nothing
    /// of the first try stays).
    template <class Operation>
    auto Retrying(Operation operation) -> decltype(operation(std::declval<Connection&>()));
    Result<std::vector<BanRecord>> ActiveBansLocked(Connection& c, const std::string& accountId,
                                                    std::int64_t now);
    Result<Empty> AddSessionLocked(Connection& c, const std::string& ticketHash, const std::string& accountId,
                                   std::int64_t expiresAt, std::int64_t now, std::size_t maxLive);

    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<Connection*> m_free;
    int m_version = 0;
};

}  // namespace accounts
