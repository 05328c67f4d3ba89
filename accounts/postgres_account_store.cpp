// postgres_account_store.cpp -- schema migrations and prepared statements of the PostgreSQL account store.
#include "accounts/postgres_account_store.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cctype>
#include <charconv>

#include "accounts/crypto_util.h"
#include "accounts/display_name.h"

namespace accounts {
namespace {

// The same steps as the SQLite store's, in PostgreSQL's words; the version lives in schema_version.
// Never edit a released entry: add a new one.
constexpr std::array<const char*, 3> Migrations = {
    R"sql(
    CREATE TABLE accounts (
        id TEXT PRIMARY KEY,
        device_hash TEXT NOT NULL UNIQUE,
        device_model TEXT NOT NULL,
        os TEXT NOT NULL,
        display_name TEXT,
        display_name_key TEXT UNIQUE,
        avatar_url TEXT,
        created_at BIGINT NOT NULL
    );
    CREATE TABLE sessions (
        id BIGSERIAL PRIMARY KEY,
        ticket_hash TEXT NOT NULL UNIQUE,
        account_id TEXT NOT NULL REFERENCES accounts(id),
        expires_at BIGINT NOT NULL
    );
    CREATE INDEX sessions_by_expiry ON sessions(expires_at);
    CREATE TABLE bans (
        id BIGSERIAL PRIMARY KEY,
        account_id TEXT NOT NULL REFERENCES accounts(id),
        reason TEXT NOT NULL,
        created_at BIGINT NOT NULL,
        ends_at BIGINT,
        lifted BOOLEAN NOT NULL DEFAULT FALSE
    );
    CREATE INDEX bans_by_account ON bans(account_id);
    CREATE TABLE title_data (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    )sql",
    R"sql(
    ALTER TABLE accounts ADD COLUMN last_login_at BIGINT;
    )sql",
    R"sql(
    ALTER TABLE sessions ADD COLUMN tokens_issued BIGINT NOT NULL DEFAULT 0;
    CREATE INDEX sessions_by_account ON sessions(account_id);
    )sql",
};

// Any fixed number: migrations of several processes starting at once take turns on it.
constexpr long long MigrationLock = 0x6b6573;

// A statement's server-side name and its SQL. Run refers to a statement by name alone, so a name
// used there must appear in the table below.
struct Prepared {
    const char* name;
    const char* sql;
};

const Prepared Statements[] = {
    {"find_device", "SELECT id, display_name, avatar_url, created_at FROM accounts WHERE device_hash = $1"},
    {"insert_account",
     "INSERT INTO accounts (id, device_hash, device_model, os, created_at, last_login_at) "
     "VALUES ($1, $2, $3, $4, $5, $5) ON CONFLICT DO NOTHING RETURNING id"},
    {"touch_login", "UPDATE accounts SET last_login_at = $2, device_model = $3, os = $4 WHERE id = $1"},
    {"get_account", "SELECT id, display_name, avatar_url, created_at FROM accounts WHERE id = $1"},
    {"delete_expired_sessions", "DELETE FROM sessions WHERE expires_at <= $1"},
    {"insert_session", "INSERT INTO sessions (ticket_hash, account_id, expires_at) VALUES ($1, $2, $3)"},
    {"prune_sessions",
     "DELETE FROM sessions WHERE account_id = $1 AND id NOT IN (SELECT id FROM sessions WHERE account_id = "
     "$1 "
     "ORDER BY id DESC LIMIT $2)"},
    {"find_session", "SELECT account_id FROM sessions WHERE ticket_hash = $1 AND expires_at > $2"},
    {"issue_token",
     "UPDATE sessions SET tokens_issued = tokens_issued + 1 WHERE ticket_hash = $1 AND expires_at > $2 "
     "AND tokens_issued < $3 RETURNING account_id"},
    {"live_sessions", "SELECT COUNT(*) FROM sessions WHERE account_id = $1 AND expires_at > $2"},
    {"revoke_sessions", "DELETE FROM sessions WHERE account_id = $1"},
    {"set_display_name", "UPDATE accounts SET display_name = $2, display_name_key = $3 WHERE id = $1"},
    {"insert_ban",
     "INSERT INTO bans (account_id, reason, created_at, ends_at) VALUES ($1, $2, $3, $4) RETURNING id"},
    {"lift_bans", "UPDATE bans SET lifted = TRUE WHERE account_id = $1 AND NOT lifted"},
    {"active_bans",
     "SELECT id, reason, ends_at, created_at FROM bans WHERE account_id = $1 AND NOT lifted "
     "AND (ends_at IS NULL OR ends_at > $2) ORDER BY id"},
    {"set_title_data",
     "INSERT INTO title_data (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = "
     "excluded.value"},
    {"get_title_data", "SELECT value FROM title_data WHERE key = $1"},
    {"list_title_data", "SELECT key, value FROM title_data ORDER BY key"},
    {"list_accounts",
     "SELECT a.id, a.display_name, a.avatar_url, a.created_at, "
     "  (SELECT COUNT(*) FROM bans b WHERE b.account_id = a.id AND NOT b.lifted "
     "     AND (b.ends_at IS NULL OR b.ends_at > $1)), "
     "  (SELECT COUNT(*) FROM bans b WHERE b.account_id = a.id AND NOT b.lifted AND b.ends_at IS NULL), "
     "  (SELECT MAX(b.ends_at) FROM bans b WHERE b.account_id = a.id AND NOT b.lifted AND b.ends_at > $1) "
     "FROM accounts a ORDER BY a.created_at, a.id"},
};

// Callers get one general message for every database failure; the details go to the log in Run,
// Exec, Prepare and Commit.
Error StorageError() {
    return MakeError(ErrorCode::Internal, "Internal server error");
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

// An empty value stays empty and is sent by Run as SQL NULL, which is how a ban without an end is
// stored.
std::optional<std::string> Number(std::optional<std::int64_t> value) {
    if (!value) {
        return std::nullopt;
    }
    return std::to_string(*value);
}

}  // namespace

// Owns one libpq result and frees it on destruction. It can be moved but not copied, since two
// owners would clear the same result twice. A null result is allowed and reads as a failure, which
// Run uses when there is no usable connection.
class PostgresAccountStore::Rows {
public:
    explicit Rows(PGresult* result) : m_result(result) {}
    ~Rows() { PQclear(m_result); }
    Rows(Rows&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    Rows& operator=(Rows&&) = delete;

    bool Ok() const {
        const auto status = PQresultStatus(m_result);
        return m_result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
    }
    // SQLSTATE 23505 is PostgreSQL's unique_violation. Testing the code rather than the message
    // text keeps this independent of the server's language.
    bool UniqueViolation() const {
        const char* state = m_result ? PQresultErrorField(m_result, PG_DIAG_SQLSTATE) : nullptr;
        return state && std::string_view(state) == "23505";
    }
    // A failed query also counts 0 rows, so callers check Ok() first to tell "nothing found" from
    // "could not ask".
    int Count() const { return Ok() ? PQntuples(m_result) : 0; }
    // The affected-row count arrives as text, such as "3". It is empty for commands that have no
    // count, and the value then stays 0.
    std::int64_t Changed() const {
        const char* text = PQcmdTuples(m_result);
        std::int64_t value = 0;
        std::from_chars(text, text + std::char_traits<char>::length(text), value);
        return value;
    }
    bool IsNull(int row, int column) const { return PQgetisnull(m_result, row, column) != 0; }
    // SQL NULL comes back as an empty string here, so nullable columns need OptionalText to keep
    // the two apart.
    std::string Text(int row, int column) const {
        return std::string(PQgetvalue(m_result, row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, row, column)));
    }
    std::optional<std::string> OptionalText(int row, int column) const {
        return IsNull(row, column) ? std::nullopt : std::optional<std::string>(Text(row, column));
    }
    // Results are requested in text format, hence the parsing. NULL would read as 0, so a nullable
    // column goes through OptionalInt instead.
    std::int64_t Int(int row, int column) const {
        const std::string text = Text(row, column);
        std::int64_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    std::optional<std::int64_t> OptionalInt(int row, int column) const {
        return IsNull(row, column) ? std::nullopt : std::optional<std::int64_t>(Int(row, column));
    }
    AccountRecord Account(int row) const {
        return AccountRecord{Text(row, 0), OptionalText(row, 1), OptionalText(row, 2), Int(row, 3)};
    }

private:
    PGresult* m_result;
};

// Opens the connections one after another and returns a store only when all of them work; on a
// failure the partly filled store is destroyed, which closes those already open. Migrate has to
// come before Prepare on the first connection, because the server checks prepared statements
// against the existing tables.
Result<std::unique_ptr<PostgresAccountStore>> PostgresAccountStore::Open(const std::string& connection,
                                                                         const std::string& password,
                                                                         std::size_t connections) {
    std::unique_ptr<PostgresAccountStore> store(new PostgresAccountStore());
    // At least one connection is opened even when 0 is asked for; with an empty pool every Lease
    // would wait forever.
    for (std::size_t i = 0; i < std::max<std::size_t>(connections, 1); ++i) {
        auto link = std::make_unique<Connection>(connection, password);
        // The first connection brings the schema up to date; the others find it done.
        if (!link->Connect() || (i == 0 && !link->Migrate()) || !link->Prepare()) {
            return MakeError(ErrorCode::Internal, "Could not open the PostgreSQL account database");
        }
        if (i == 0) {
            store->m_version = link->version_;
        }
        // m_free holds plain pointers while m_connections owns the objects. The pointer has to be
        // taken before the move on the next line, which leaves link null.
        store->m_free.push_back(link.get());
        store->m_connections.push_back(std::move(link));
    }
    return store;
}

// Borrows a connection for the lifetime of the Lease and blocks while none is free. A thread that
// already holds a lease must not take another: with a pool of one it would wait for itself. That
// is why the Locked helpers receive the caller's Connection.
PostgresAccountStore::Lease::Lease(PostgresAccountStore& store) : m_store(store) {
    std::unique_lock lock(store.m_mutex);
    store.m_available.wait(lock, [&] { return !store.m_free.empty(); });
    m_connection = store.m_free.back();
    store.m_free.pop_back();
}

// The inner block releases the mutex before the notification, so the woken thread does not run
// straight into a held lock. One connection came back, so one waiter is enough.
PostgresAccountStore::Lease::~Lease() {
    {
        std::lock_guard lock(m_store.m_mutex);
        m_store.m_free.push_back(m_connection);
    }
    m_store.m_available.notify_one();
}

PostgresAccountStore::~PostgresAccountStore() = default;

template <class Operation>
auto PostgresAccountStore::Retrying(Operation operation) -> decltype(operation(std::declval<Connection&>())) {
    Lease c(*this);
    c->Check();
    auto result = operation(*c);
    if (result || !c->Lost()) {
        return result;
    }
    spdlog::warn("postgres: the server closed a connection; reconnecting and trying once more");
    c->Forget();
    return operation(*c);
}

PostgresAccountStore::Connection::~Connection() {
    PQfinish(m_conn);
}

// Also serves as reconnect: the old connection is closed first, and PQfinish accepts the null
// pointer of a first call. The new session has no prepared statements, so Prepare must follow
// before Run can use it.
bool PostgresAccountStore::Connection::Connect() {
    PQfinish(m_conn);
    // The connection string expands in place of dbname; a separate password overrides its own.
    const char* keys[] = {"dbname", m_password.empty() ? nullptr : "password", nullptr};
    // The two arrays are matched by index, and libpq stops at the first null key. With an empty
    // password the list therefore ends after dbname, and the connection string's own password, if
    // any, stays in force.
    const char* values[] = {m_connection.c_str(), m_password.c_str(), nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // libpq's message names host and user at most, never the password.
        spdlog::error("postgres: cannot connect: {}", PQerrorMessage(m_conn));
        return false;
    }
    return Exec("SET client_min_messages = warning");
}

void PostgresAccountStore::Connection::Check() {
    if (m_inTransaction || PQstatus(m_conn) != CONNECTION_OK) {
        return;  // the next statement reconnects a bad connection by itself
    }
    // An idle connection has nothing to read unless the server said goodbye (it sends its reason, then
    // closes): open a new one rather than fail the next statement on it.
    pollfd ready{PQsocket(m_conn), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
        spdlog::info("postgres: the server closed an idle connection; reconnecting");
        Reopen();
    }
}

bool PostgresAccountStore::Connection::Reopen() {
    if (Connect() && Prepare()) {
        return true;
    }
    // Never left open without its statements: the next use tries again from the start.
    PQfinish(m_conn);
    m_conn = nullptr;
    return false;
}

bool PostgresAccountStore::Connection::Lost() const {
    return PQstatus(m_conn) != CONNECTION_OK;
}

// Runs SQL text without parameters and does not reconnect. It suits fixed commands and the
// migration scripts, which hold several statements in one string.
bool PostgresAccountStore::Connection::Exec(const char* sql) {
    Rows rows(PQexec(m_conn, sql));
    if (!rows.Ok()) {
        spdlog::error("postgres: {}", PQerrorMessage(m_conn));
    }
    return rows.Ok();
}

// Runs all pending steps in one transaction. PostgreSQL rolls back schema changes as well, so a
// failing step leaves the database at its earlier schema. The advisory lock is tied to the
// transaction and is released by COMMIT or ROLLBACK, so a second process reads the schema number
// only after the first has finished.
bool PostgresAccountStore::Connection::Migrate() {
    if (!Exec("BEGIN") ||
        !Exec(("SELECT pg_advisory_xact_lock(" + std::to_string(MigrationLock) + ")").c_str()) ||
        !Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) {
        Exec("ROLLBACK");
        return false;
    }
    Rows current(PQexec(m_conn, "SELECT version FROM schema_version"));
    // A new database has no row yet and starts at 0; the row is inserted below because the later
    // UPDATE needs one to change. A failed query also gives 0 here, but the Ok() test that follows
    // stops it.
    int version = current.Count() > 0 ? static_cast<int>(current.Int(0, 0)) : 0;
    if (!current.Ok() || (current.Count() == 0 && !Exec("INSERT INTO schema_version VALUES (0)"))) {
        Exec("ROLLBACK");
        return false;
    }
    // A higher number means a newer build has already changed the schema, so this one declines to
    // work on tables it does not know.
    if (version > static_cast<int>(Migrations.size())) {
        spdlog::error("account database has schema {} but this build knows only {}", version,
                      Migrations.size());
        Exec("ROLLBACK");
        return false;
    }
    // The stored number is the count of steps already applied, and so also the index of the next
    // one. A database at 1 runs Migrations[1] and Migrations[2] and ends at 3; one already at 3
    // skips the loop.
    for (; version < static_cast<int>(Migrations.size()); ++version) {
        const std::string bump = "UPDATE schema_version SET version = " + std::to_string(version + 1);
        if (!Exec(Migrations[static_cast<std::size_t>(version)]) || !Exec(bump.c_str())) {
            Exec("ROLLBACK");
            return false;
        }
        spdlog::info("account database migrated to schema {}", version + 1);
    }
    version_ = version;
    return Exec("COMMIT");
}

// Prepared statements belong to one server session, so this runs for each connection and again
// after each reconnect. No parameter types are given; the server infers them from the columns each
// parameter is used with.
bool PostgresAccountStore::Connection::Prepare() {
    for (const auto& statement : Statements) {
        Rows rows(PQprepare(m_conn, statement.name, statement.sql, 0, nullptr));
        if (!rows.Ok()) {
            spdlog::error("postgres: prepare {}: {}", statement.name, PQerrorMessage(m_conn));
            return false;
        }
    }
    return true;
}

PostgresAccountStore::Rows PostgresAccountStore::Connection::Run(const char* statement,
                                                                 const std::vector<Param>& params) {
    // A dropped connection comes back, with its statements prepared again, only between transactions: in
    // the middle of one the rest would run outside it.
    if (PQstatus(m_conn) != CONNECTION_OK && (m_inTransaction || !Reopen())) {
        return Rows(nullptr);
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) {
        values.push_back(param ? param->c_str() : nullptr);
    }
    Rows rows(PQexecPrepared(m_conn, statement, static_cast<int>(values.size()), values.data(), nullptr,
                             nullptr, 0));
    if (!rows.Ok() && !rows.UniqueViolation()) {
        spdlog::error("postgres: {} failed: {}", statement, PQerrorMessage(m_conn));
    }
    return rows;
}

bool PostgresAccountStore::Connection::Begin() {
    if (PQstatus(m_conn) != CONNECTION_OK && !Reopen()) {
        return false;
    }
    m_inTransaction = Exec("BEGIN");
    return m_inTransaction;
}

// Clears the flag whatever the outcome, so that the next Run or Begin may reconnect. True means
// the server confirmed the commit by its command tag, not just by a success status.
bool PostgresAccountStore::Connection::Commit() {
    m_inTransaction = false;
    // COMMIT of a transaction that already failed answers "ROLLBACK" with success status.
    PGresult* result = PQexec(m_conn, "COMMIT");
    const bool committed =
        PQresultStatus(result) == PGRES_COMMAND_OK && std::string_view(PQcmdStatus(result)) == "COMMIT";
    if (!committed) {
        spdlog::error("postgres: commit failed: {}", PQerrorMessage(m_conn));
    }
    PQclear(result);
    return committed;
}

// The flag is cleared even if ROLLBACK cannot be sent: when the connection is lost, the server
// drops the open transaction by itself.
void PostgresAccountStore::Connection::Rollback() {
    m_inTransaction = false;
    Exec("ROLLBACK");
}

int PostgresAccountStore::SchemaVersion() {
    return m_version;
}

Result<DeviceSignIn> PostgresAccountStore::SignInDevice(
    const std::string& deviceIdHash, const std::string& deviceModel, const std::string& operatingSystem,
    bool create, std::int64_t now, const std::optional<NewSession>& session, const CreationGate& mayCreate) {
    // A retry must not take a second new-account token for the same sign-in.
    std::optional<bool> allowed;
    const auto once = [&] {
        if (!allowed) {
            allowed = !mayCreate || mayCreate();
        }
        return *allowed;
    };
    return Retrying([&](Connection& c) -> Result<DeviceSignIn> {
        if (!c.Begin()) {
            return StorageError();
        }
        auto result = [&]() -> Result<DeviceSignIn> {
            DeviceSignIn signIn;
            Rows found = c.Run("find_device", {deviceIdHash});
            if (!found.Ok()) {
                return StorageError();
            }
            if (found.Count() > 0) {
                signIn.account = found.Account(0);
                if (!c.Run("touch_login", {signIn.account.id, Number(now), deviceModel, operatingSystem})
                         .Ok()) {
                    return StorageError();
                }
            } else {
                if (!create) {
                    return MakeError(ErrorCode::NotFound, "User not found");
                }
                if (!once()) {
                    return MakeError(ErrorCode::RateLimited, "Too many new accounts; try again later");
                }
                bool done = false;
                for (int attempt = 0; attempt < 4 && !done; ++attempt) {
                    AccountRecord account{RandomHex(8), std::nullopt, std::nullopt, now};
                    for (char& letter : account.id) {
                        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
                    }
                    Rows inserted = c.Run("insert_account", {account.id, deviceIdHash, deviceModel,
                                                             operatingSystem, Number(now)});
                    if (!inserted.Ok()) {
                        return StorageError();
                    }
                    if (inserted.Count() > 0) {
                        signIn.account = std::move(account);
                        signIn.created = true;
                        done = true;
                        continue;
                    }
                    // A conflict: another process created this device's account meanwhile (its commit is
                    // visible now), or the random id collided.
                    Rows winner = c.Run("find_device", {deviceIdHash});
                    if (winner.Ok() && winner.Count() > 0) {
                        signIn.account = winner.Account(0);
                        done = true;
                    }
                }
                if (!done) {
                    return StorageError();
                }
            }
            auto bans = ActiveBansLocked(c, signIn.account.id, now);
            if (!bans) {
                return bans.GetError();
            }
            signIn.bans = std::move(bans.Value());
            if (session && signIn.bans.empty()) {
                auto stored = AddSessionLocked(c, session->ticketHash, signIn.account.id, session->expiresAt,
                                               now, session->maxLive);
                if (!stored) {
                    return stored.GetError();
                }
                signIn.sessionStored = true;
            }
            return signIn;
        }();
        if (!result || !c.Commit()) {
            c.Rollback();
            return result ? StorageError() : result;
        }
        return result;
    });
}

Result<std::optional<AccountRecord>> PostgresAccountStore::GetAccount(const std::string& accountId) {
    return Retrying([&](Connection& c) -> Result<std::optional<AccountRecord>> {
        Rows rows = c.Run("get_account", {accountId});
        if (!rows.Ok()) {
            return StorageError();
        }
        return rows.Count() > 0 ? std::optional<AccountRecord>(rows.Account(0)) : std::nullopt;
    });
}

Result<Empty> PostgresAccountStore::AddSession(const std::string& ticketHash, const std::string& accountId,
                                               std::int64_t expiresAt, std::int64_t now,
                                               std::size_t maxLive) {
    return Retrying([&](Connection& c) -> Result<Empty> {
        if (!c.Begin()) {
            return StorageError();
        }
        auto stored = AddSessionLocked(c, ticketHash, accountId, expiresAt, now, maxLive);
        if (!stored || !c.Commit()) {
            c.Rollback();
            return StorageError();
        }
        return stored;
    });
}

// Expects a transaction already open on c, which the caller commits or rolls back. Expired
// sessions of all accounts are deleted first, so they take up no place in the account's limit.
Result<Empty> PostgresAccountStore::AddSessionLocked(Connection& c, const std::string& ticketHash,
                                                     const std::string& accountId, std::int64_t expiresAt,
                                                     std::int64_t now, std::size_t maxLive) {
    if (!c.Run("delete_expired_sessions", {Number(now)}).Ok() ||
        !c.Run("insert_session", {ticketHash, accountId, Number(expiresAt)}).Ok()) {
        return StorageError();
    }
    // Pruning follows the insert so that the new session counts and, having the highest id, is
    // kept. With maxLive 3 and sessions 4, 7 and 9, adding 12 deletes 4. A maxLive of 0 means no
    // limit.
    if (maxLive > 0 &&
        !c.Run("prune_sessions", {accountId, Number(static_cast<std::int64_t>(maxLive))}).Ok()) {
        return StorageError();
    }
    return Empty{};
}

Result<std::optional<std::string>> PostgresAccountStore::FindSession(const std::string& ticketHash,
                                                                     std::int64_t now) {
    return Retrying([&](Connection& c) -> Result<std::optional<std::string>> {
        Rows rows = c.Run("find_session", {ticketHash, Number(now)});
        if (!rows.Ok()) {
            return StorageError();
        }
        return rows.Count() > 0 ? std::optional<std::string>(rows.Text(0, 0)) : std::nullopt;
    });
}

Result<std::optional<std::string>> PostgresAccountStore::IssueToken(const std::string& ticketHash,
                                                                    std::int64_t now,
                                                                    std::int64_t maxTokens) {
    return Retrying([&](Connection& c) -> Result<std::optional<std::string>> {
        Rows issued = c.Run("issue_token", {ticketHash, Number(now), Number(maxTokens)});
        if (!issued.Ok()) {
            return StorageError();
        }
        if (issued.Count() > 0) {
            return std::optional<std::string>(issued.Text(0, 0));
        }
        Rows live = c.Run("find_session", {ticketHash, Number(now)});
        if (!live.Ok()) {
            return StorageError();
        }
        if (live.Count() > 0) {
            return MakeError(ErrorCode::RateLimited, "Too many tokens for this session; sign in again");
        }
        return std::optional<std::string>();
    });
}

Result<std::int64_t> PostgresAccountStore::LiveSessions(const std::string& accountId, std::int64_t now) {
    return Retrying([&](Connection& c) -> Result<std::int64_t> {
        Rows rows = c.Run("live_sessions", {accountId, Number(now)});
        if (!rows.Ok() || rows.Count() == 0) {
            return StorageError();
        }
        return rows.Int(0, 0);
    });
}

Result<Empty> PostgresAccountStore::SetDisplayName(const std::string& accountId, const std::string& name) {
    return Retrying([&](Connection& c) -> Result<Empty> {
        Rows rows = c.Run("set_display_name", {accountId, name, DisplayNameKey(name)});
        if (rows.UniqueViolation()) {
            return MakeError(ErrorCode::NameTaken, "Name not available");
        }
        if (!rows.Ok()) {
            return StorageError();
        }
        return Empty{};
    });
}

Result<std::int64_t> PostgresAccountStore::AddBan(const std::string& accountId, const std::string& reason,
                                                  std::optional<std::int64_t> endsAt, std::int64_t now) {
    return Retrying([&](Connection& c) -> Result<std::int64_t> {
        Rows account = c.Run("get_account", {accountId});
        if (!account.Ok()) {
            return StorageError();
        }
        if (account.Count() == 0) {
            return MakeError(ErrorCode::NotFound, "No account " + accountId);
        }
        if (!c.Begin()) {
            return StorageError();
        }
        Rows ban = c.Run("insert_ban", {accountId, reason, Number(now), Number(endsAt)});
        // A ban ends every session: a ticket taken before it would otherwise keep fetching tokens.
        if (!ban.Ok() || ban.Count() == 0 || !c.Run("revoke_sessions", {accountId}).Ok() || !c.Commit()) {
            c.Rollback();
            return StorageError();
        }
        return ban.Int(0, 0);
    });
}

Result<std::int64_t> PostgresAccountStore::LiftBans(const std::string& accountId) {
    return Retrying([&](Connection& c) -> Result<std::int64_t> {
        Rows rows = c.Run("lift_bans", {accountId});
        if (!rows.Ok()) {
            return StorageError();
        }
        return rows.Changed();
    });
}

Result<std::vector<BanRecord>> PostgresAccountStore::ActiveBans(const std::string& accountId,
                                                                std::int64_t now) {
    return Retrying(
        [&](Connection& c) -> Result<std::vector<BanRecord>> { return ActiveBansLocked(c, accountId, now); });
}

// Uses the caller's connection, so inside SignInDevice it reads within the same transaction. Bans
// come in order of id; one without an end time has an empty end and stays active until lifted.
Result<std::vector<BanRecord>> PostgresAccountStore::ActiveBansLocked(Connection& c,
                                                                      const std::string& accountId,
                                                                      std::int64_t now) {
    Rows rows = c.Run("active_bans", {accountId, Number(now)});
    if (!rows.Ok()) {
        return StorageError();
    }
    std::vector<BanRecord> bans;
    for (int i = 0; i < rows.Count(); ++i) {
        bans.push_back(BanRecord{rows.Int(i, 0), rows.Text(i, 1), rows.OptionalInt(i, 2), rows.Int(i, 3)});
    }
    return bans;
}

Result<Empty> PostgresAccountStore::SetTitleData(const std::string& key, const std::string& value) {
    return Retrying([&](Connection& c) -> Result<Empty> {
        if (!c.Run("set_title_data", {key, value}).Ok()) {
            return StorageError();
        }
        return Empty{};
    });
}

Result<TitleData> PostgresAccountStore::GetTitleData(const std::vector<std::string>& keys) {
    return Retrying([&](Connection& c) -> Result<TitleData> {
        TitleData data;
        for (const auto& key : keys) {
            Rows rows = c.Run("get_title_data", {key});
            if (!rows.Ok()) {
                return StorageError();
            }
            if (rows.Count() > 0) {
                data[key] = rows.Text(0, 0);
            }
        }
        return data;
    });
}

Result<TitleData> PostgresAccountStore::ListTitleData() {
    return Retrying([&](Connection& c) -> Result<TitleData> {
        Rows rows = c.Run("list_title_data", {});
        if (!rows.Ok()) {
            return StorageError();
        }
        TitleData data;
        for (int i = 0; i < rows.Count(); ++i) {
            data[rows.Text(i, 0)] = rows.Text(i, 1);
        }
        return data;
    });
}

Result<std::vector<AccountSummary>> PostgresAccountStore::ListAccounts(std::int64_t now) {
    return Retrying([&](Connection& c) -> Result<std::vector<AccountSummary>> {
        Rows rows = c.Run("list_accounts", {Number(now)});
        if (!rows.Ok()) {
            return StorageError();
        }
        std::vector<AccountSummary> list;
        for (int i = 0; i < rows.Count(); ++i) {
            AccountSummary summary;
            summary.account = rows.Account(i);
            summary.banned = rows.Int(i, 4) > 0;
            if (summary.banned && rows.Int(i, 5) == 0) {
                summary.bannedUntil = rows.OptionalInt(i, 6);
            }
            list.push_back(std::move(summary));
        }
        return list;
    });
}

}  // namespace accounts
