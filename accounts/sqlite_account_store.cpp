// sqlite_account_store.cpp -- schema migrations and the prepared statements of the SQLite account store.
#include "accounts/sqlite_account_store.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>

#include "accounts/crypto_util.h"
#include "accounts/display_name.h"

namespace accounts {
namespace {

// Each entry moves the schema one version up; a file records how far it got in PRAGMA user_version.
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
        created_at INTEGER NOT NULL
    );
    CREATE TABLE sessions (
        ticket_hash TEXT PRIMARY KEY,
        account_id TEXT NOT NULL REFERENCES accounts(id),
        expires_at INTEGER NOT NULL
    );
    CREATE INDEX sessions_by_expiry ON sessions(expires_at);
    CREATE TABLE bans (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        account_id TEXT NOT NULL REFERENCES accounts(id),
        reason TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        ends_at INTEGER,
        lifted INTEGER NOT NULL DEFAULT 0
    );
    CREATE INDEX bans_by_account ON bans(account_id);
    CREATE TABLE title_data (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    )sql",
    R"sql(
    ALTER TABLE accounts ADD COLUMN last_login_at INTEGER;
    )sql",
    R"sql(
    ALTER TABLE sessions ADD COLUMN tokens_issued INTEGER NOT NULL DEFAULT 0;
    CREATE INDEX sessions_by_account ON sessions(account_id);
    )sql",
};

// One generic text for failed statements, so no SQL, table name or path reaches the caller through
// the message.
Error StorageError() {
    return MakeError(ErrorCode::Internal, "Internal server error");
}

// Depends on column order: id, display name, avatar URL, creation time. The statements
// m_findDevice, m_getAccount and m_listAccounts all start with these four, so a change to one
// select must be made in the others and here.
AccountRecord ReadAccount(const Statement& row) {
    return AccountRecord{row.Text(0), row.OptionalText(1), row.OptionalText(2), row.Int(3)};
}

// The file holds every device credential's hash: owner-only from its first byte. SQLite gives its WAL and
// shared-memory files the database file's mode. A file found readable by others is tightened.
bool MakeOwnerOnly(const std::filesystem::path& path) {
    // Without O_EXCL this also opens an existing file, whose mode the 0600 does not change; hence
    // the check below. It must run before SQLite opens the file: on POSIX, closing any descriptor
    // of a file drops the locks the process holds on it, including those SQLite would have taken.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        spdlog::error("cannot create the account database {}", path.string());
        return false;
    }
    struct stat info {};
    // Working on the open descriptor means the file examined is the very one fchmod then changes,
    // even if the path is replaced in between.
    const bool ok = ::fstat(fd, &info) == 0;
    if (ok && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        spdlog::warn("account database {} was readable by other users; set to owner-only", path.string());
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

// The factory on the interface hands out the SQLite implementation. The pointer is unwrapped and
// wrapped again because a Result of the derived pointer is a different type from a Result of the
// base pointer.
Result<std::unique_ptr<AccountStore>> AccountStore::Open(const std::filesystem::path& path) {
    auto store = SqliteAccountStore::Open(path);
    if (!store) {
        return store.GetError();
    }
    return std::unique_ptr<AccountStore>(std::move(store.Value()));
}

Result<std::unique_ptr<SqliteAccountStore>> SqliteAccountStore::Open(const std::filesystem::path& path) {
    std::unique_ptr<SqliteAccountStore> store(new SqliteAccountStore());
    // synchronous=NORMAL in WAL mode: a commit survives a crash of the process, only a power loss may
    // take the last ones back; it saves an fsync per sign-in.
    if (!MakeOwnerOnly(path) || !store->m_db.Open(path) ||
        !store->m_db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;") ||
        !store->Migrate() || !store->Prepare()) {
        return MakeError(ErrorCode::Internal, "Could not open the account database " + path.string());
    }
    return store;
}

SqliteAccountStore::~SqliteAccountStore() = default;

// The stored version equals the number of entries already applied, so it is also the index of the
// next one. A new file at 0 runs all three; a file at 1 runs entries 1 and 2 and ends at version
// 3; a file at 3 runs none. A negative version is treated as a failed read.
bool SqliteAccountStore::Migrate() {
    const int current = m_db.UserVersion();
    if (current < 0) {
        return false;
    }
    // A file from a newer schema is refused, since the statements here may not fit its tables.
    if (current > static_cast<int>(Migrations.size())) {
        spdlog::error("account database has schema {} but this build knows only {}", current,
                      Migrations.size());
        return false;
    }
    for (int version = current; version < static_cast<int>(Migrations.size()); ++version) {
        // The version bump is part of the migration's transaction: a crash leaves the old version intact.
        const std::string sql = std::string("BEGIN IMMEDIATE;") +
                                Migrations[static_cast<std::size_t>(version)] +
                                "PRAGMA user_version = " + std::to_string(version + 1) + "; COMMIT;";
        if (!m_db.Exec(sql)) {
            // The failed script may have left its transaction open. The result is ignored because
            // ROLLBACK itself fails when BEGIN never succeeded. Versions committed by earlier
            // rounds stay, and the next opening resumes after them.
            m_db.Exec("ROLLBACK;");
            return false;
        }
        spdlog::info("account database migrated to schema {}", version + 1);
    }
    return true;
}

// Compiles every statement up front and stops at the first failure. SQLite resolves table and
// column names while preparing, so a mismatch between SQL and schema shows up at opening and not
// at first use.
bool SqliteAccountStore::Prepare() {
    sqlite3* db = m_db.Handle();
    // Expiry is exclusive throughout: a session with expires_at 100 is dead at now = 100, where
    // the lookups want a larger value and the cleanup deletes up to and including it.
    // m_pruneSessions ranks by rowid, which follows insertion order here: with a limit of 3 and
    // rowids 4, 7, 9 and 12, row 4 is deleted. m_insertAccount uses ?5 twice, so a new account's
    // creation and last login times are equal.
    return m_findDevice.Prepare(
               db, "SELECT id, display_name, avatar_url, created_at FROM accounts WHERE device_hash = ?1") &&
           m_insertAccount.Prepare(
               db,
               "INSERT INTO accounts (id, device_hash, device_model, os, created_at, last_login_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?5)") &&
           m_touchLogin.Prepare(
               db, "UPDATE accounts SET last_login_at = ?2, device_model = ?3, os = ?4 WHERE id = ?1") &&
           m_getAccount.Prepare(
               db, "SELECT id, display_name, avatar_url, created_at FROM accounts WHERE id = ?1") &&
           m_deleteExpiredSessions.Prepare(db, "DELETE FROM sessions WHERE expires_at <= ?1") &&
           m_insertSession.Prepare(
               db, "INSERT INTO sessions (ticket_hash, account_id, expires_at) VALUES (?1, ?2, ?3)") &&
           m_findSession.Prepare(
               db, "SELECT account_id FROM sessions WHERE ticket_hash = ?1 AND expires_at > ?2") &&
           m_issueToken.Prepare(
               db,
               "UPDATE sessions SET tokens_issued = tokens_issued + 1 WHERE ticket_hash = ?1 "
               "AND expires_at > ?2 AND tokens_issued < ?3 RETURNING account_id") &&
           m_pruneSessions.Prepare(
               db,
               "DELETE FROM sessions WHERE account_id = ?1 AND rowid NOT IN (SELECT rowid "
               "FROM sessions WHERE account_id = ?1 ORDER BY rowid DESC LIMIT ?2)") &&
           m_liveSessions.Prepare(
               db, "SELECT COUNT(*) FROM sessions WHERE account_id = ?1 AND expires_at > ?2") &&
           m_revokeSessions.Prepare(db, "DELETE FROM sessions WHERE account_id = ?1") &&
           m_begin.Prepare(db, "BEGIN IMMEDIATE") && m_commit.Prepare(db, "COMMIT") &&
           m_rollback.Prepare(db, "ROLLBACK") &&
           m_setDisplayName.Prepare(
               db, "UPDATE accounts SET display_name = ?2, display_name_key = ?3 WHERE id = ?1") &&
           m_insertBan.Prepare(
               db, "INSERT INTO bans (account_id, reason, created_at, ends_at) VALUES (?1, ?2, ?3, ?4)") &&
           m_liftBans.Prepare(db, "UPDATE bans SET lifted = 1 WHERE account_id = ?1 AND lifted = 0") &&
           m_activeBans.Prepare(
               db,
               "SELECT id, reason, ends_at, created_at FROM bans WHERE account_id = ?1 AND lifted = 0 "
               "AND (ends_at IS NULL OR ends_at > ?2) ORDER BY id") &&
           m_setTitleData.Prepare(db,
                                  "INSERT INTO title_data (key, value) VALUES (?1, ?2) "
                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value") &&
           m_getTitleData.Prepare(db, "SELECT value FROM title_data WHERE key = ?1") &&
           m_listTitleData.Prepare(db, "SELECT key, value FROM title_data ORDER BY key") &&
           m_listAccounts.Prepare(db,
                                  "SELECT a.id, a.display_name, a.avatar_url, a.created_at, "
                                  "  (SELECT COUNT(*) FROM bans b WHERE b.account_id = a.id AND b.lifted = 0 "
                                  "     AND (b.ends_at IS NULL OR b.ends_at > ?1)), "
                                  "  (SELECT COUNT(*) FROM bans b WHERE b.account_id = a.id AND b.lifted = 0 "
                                  "AND b.ends_at IS NULL), "
                                  "  (SELECT MAX(b.ends_at) FROM bans b WHERE b.account_id = a.id AND "
                                  "b.lifted = 0 AND b.ends_at > ?1) "
                                  "FROM accounts a ORDER BY a.created_at, a.id");
}

// Reads the version from the database on each call. The lock is needed because the other methods
// share this connection.
int SqliteAccountStore::SchemaVersion() {
    std::lock_guard lock(m_mutex);
    return m_db.UserVersion();
}

// BEGIN IMMEDIATE takes SQLite's write lock at once, so a transaction that first reads and then
// writes cannot fail halfway for want of it. Callers hold m_mutex, and each successful Begin must
// end in Commit or Rollback, as SQLite does not nest transactions.
bool SqliteAccountStore::Begin() {
    StatementScope scope(m_begin);
    return m_begin.Next() == Statement::Step::Done;
}

// A failed COMMIT can leave the transaction open, so callers answer false with Rollback.
bool SqliteAccountStore::Commit() {
    StatementScope scope(m_commit);
    return m_commit.Next() == Statement::Step::Done;
}

// The outcome is ignored: callers are already returning an error, and ROLLBACK merely fails if
// SQLite has ended the transaction by itself.
void SqliteAccountStore::Rollback() {
    StatementScope scope(m_rollback);
    m_rollback.Next();
}

// Finds or creates the account, reads its bans and stores the session in one transaction, so a
// failure in a later step also undoes a new account. A banned account is not an error: the result
// succeeds with bans filled in and sessionStored false. The mutex is held throughout because the
// prepared statements carry bindings and cursor positions that two threads must not mix.
Result<DeviceSignIn> SqliteAccountStore::SignInDevice(
    const std::string& deviceIdHash, const std::string& deviceModel, const std::string& operatingSystem,
    bool create, std::int64_t now, const std::optional<NewSession>& session, const CreationGate& mayCreate) {
    std::lock_guard lock(m_mutex);
    if (!Begin()) {
        return StorageError();
    }
    // The inner lambda lets each step return early while the commit or rollback is decided in one
    // place below.
    auto result = [&]() -> Result<DeviceSignIn> {
        auto signIn = FindOrCreateLocked(deviceIdHash, deviceModel, operatingSystem, create, now, mayCreate);
        if (!signIn) {
            return signIn;
        }
        auto bans = ActiveBansLocked(signIn.Value().account.id, now);
        if (!bans) {
            return bans.GetError();
        }
        signIn.Value().bans = std::move(bans.Value());
        // With an active ban no session is written, but the transaction still commits, so the
        // updated login time and device details are kept.
        if (session && signIn.Value().bans.empty()) {
            auto stored = AddSessionLocked(session->ticketHash, signIn.Value().account.id, session->expiresAt,
                                           now, session->maxLive);
            if (!stored) {
                return stored.GetError();
            }
            signIn.Value().sessionStored = true;
        }
        return signIn;
    }();
    // A NotFound or RateLimited result also comes through here and is passed on as it is. When the
    // steps worked but the commit did not, the result must be replaced, or the caller would be
    // told of an account or session that was never saved.
    if (!result || !Commit()) {
        Rollback();
        return result ? StorageError() : result;
    }
    return result;
}

// Needs m_mutex held and a transaction open, both provided by SignInDevice. The mayCreate callback
// therefore runs with the lock and the write transaction held: it should be quick and must not
// call back into this store.
Result<DeviceSignIn> SqliteAccountStore::FindOrCreateLocked(const std::string& deviceIdHash,
                                                            const std::string& deviceModel,
                                                            const std::string& operatingSystem, bool create,
                                                            std::int64_t now, const CreationGate& mayCreate) {
    {
        StatementScope scope(m_findDevice);
        m_findDevice.Bind(1, deviceIdHash);
        const auto step = m_findDevice.Next();
        if (step == Statement::Step::Row) {
            // The account is copied out of the row before the update runs. The first false marks
            // an account that already existed; the creation path below returns true there.
            DeviceSignIn result{ReadAccount(m_findDevice), false, {}, false};
            StatementScope touchScope(m_touchLogin);
            m_touchLogin.Bind(1, result.account.id);
            m_touchLogin.Bind(2, now);
            m_touchLogin.Bind(3, deviceModel);
            m_touchLogin.Bind(4, operatingSystem);
            if (m_touchLogin.Next() != Statement::Step::Done) {
                return StorageError();
            }
            return result;
        }
        // Done without a row means the device is unknown. Other outcomes must stop here, or a
        // failed read would go on to create an account.
        if (step != Statement::Step::Done) {
            return StorageError();
        }
    }
    if (!create) {
        return MakeError(ErrorCode::NotFound, "User not found");
    }
    // Asked after the create test, so a sign-in that may not create anything does not use up
    // creation allowance. An empty callback means no limit.
    if (mayCreate && !mayCreate()) {
        return MakeError(ErrorCode::RateLimited, "Too many new accounts; try again later");
    }
    // Ids are random, so a collision is astronomically rare; retry a few times rather than assume.
    // Inside the write transaction no other process can create this device's account meanwhile.
    for (int attempt = 0; attempt < 4; ++attempt) {
        AccountRecord account{RandomHex(8), std::nullopt, std::nullopt, now};
        // The cast to unsigned char is required: toupper has undefined behaviour for negative char
        // values.
        for (char& c : account.id) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        StatementScope scope(m_insertAccount);
        m_insertAccount.Bind(1, account.id);
        m_insertAccount.Bind(2, deviceIdHash);
        m_insertAccount.Bind(3, deviceModel);
        m_insertAccount.Bind(4, operatingSystem);
        m_insertAccount.Bind(5, now);
        const auto step = m_insertAccount.Next();
        if (step == Statement::Step::Done) {
            return DeviceSignIn{std::move(account), true, {}, false};
        }
        // Only a constraint failure is worth another id. The device hash was found absent in this
        // same transaction, and the name key is left NULL, which SQLite's UNIQUE allows many
        // times, so the clash must be on the id. A failed insert undoes itself alone and leaves
        // the transaction usable for the next attempt.
        if (step != Statement::Step::Constraint) {
            return StorageError();
        }
    }
    return StorageError();
}

// Takes the lock and delegates; AddBan calls the Locked variant directly because it already holds
// the mutex.
Result<std::optional<AccountRecord>> SqliteAccountStore::GetAccount(const std::string& accountId) {
    std::lock_guard lock(m_mutex);
    return GetAccountLocked(accountId);
}

// Three outcomes are kept apart: a filled optional for a known id, an empty one for an unknown id,
// and an error when the query itself failed.
Result<std::optional<AccountRecord>> SqliteAccountStore::GetAccountLocked(const std::string& accountId) {
    StatementScope scope(m_getAccount);
    m_getAccount.Bind(1, accountId);
    const auto step = m_getAccount.Next();
    if (step == Statement::Step::Row) {
        return std::optional<AccountRecord>(ReadAccount(m_getAccount));
    }
    if (step == Statement::Step::Done) {
        return std::optional<AccountRecord>();
    }
    return StorageError();
}

// Gives AddSessionLocked a transaction of its own. SignInDevice uses the same helper inside its
// larger transaction, which is why the helper neither begins nor commits.
Result<Empty> SqliteAccountStore::AddSession(const std::string& ticketHash, const std::string& accountId,
                                             std::int64_t expiresAt, std::int64_t now, std::size_t maxLive) {
    std::lock_guard lock(m_mutex);
    if (!Begin()) {
        return StorageError();
    }
    auto stored = AddSessionLocked(ticketHash, accountId, expiresAt, now, maxLive);
    if (!stored || !Commit()) {
        Rollback();
        return StorageError();
    }
    return stored;
}

// Deletes expired sessions, inserts the new one, then trims the account to maxLive. The caller
// must hold the mutex and an open transaction, so that a failure midway takes the deletions back
// too.
Result<Empty> SqliteAccountStore::AddSessionLocked(const std::string& ticketHash,
                                                   const std::string& accountId, std::int64_t expiresAt,
                                                   std::int64_t now, std::size_t maxLive) {
    {
        // The cleanup covers all accounts, not just this one, so rows of players who never return
        // are removed by other players' sign-ins.
        StatementScope scope(m_deleteExpiredSessions);
        m_deleteExpiredSessions.Bind(1, now);
        if (m_deleteExpiredSessions.Next() != Statement::Step::Done) {
            return StorageError();
        }
    }
    {
        StatementScope scope(m_insertSession);
        m_insertSession.Bind(1, ticketHash);
        m_insertSession.Bind(2, accountId);
        m_insertSession.Bind(3, expiresAt);
        // A duplicate ticket hash or an account id that does not exist breaks a table constraint
        // and ends here as a storage error.
        if (m_insertSession.Next() != Statement::Step::Done) {
            return StorageError();
        }
    }
    // Pruning follows the insert so that the new session counts and, having the highest rowid,
    // survives even with maxLive 1. Zero means no cap; without this test LIMIT 0 would keep
    // nothing and delete the session just added.
    if (maxLive > 0) {
        StatementScope scope(m_pruneSessions);
        m_pruneSessions.Bind(1, accountId);
        m_pruneSessions.Bind(2, static_cast<std::int64_t>(maxLive));
        if (m_pruneSessions.Next() != Statement::Step::Done) {
            return StorageError();
        }
    }
    return Empty{};
}

// An expired ticket gives the same empty optional as an unknown one, even while its row still
// awaits cleanup.
Result<std::optional<std::string>> SqliteAccountStore::FindSession(const std::string& ticketHash,
                                                                   std::int64_t now) {
    std::lock_guard lock(m_mutex);
    StatementScope scope(m_findSession);
    m_findSession.Bind(1, ticketHash);
    m_findSession.Bind(2, now);
    const auto step = m_findSession.Next();
    if (step == Statement::Step::Row) {
        return std::optional<std::string>(m_findSession.Text(0));
    }
    if (step == Statement::Step::Done) {
        return std::optional<std::string>();
    }
    return StorageError();
}

// The limit is tested and the counter raised in a single UPDATE, so two callers cannot both take
// the last token. With maxTokens 5, a session at 4 is raised to 5 and served; the next call
// matches no row. The second query then tells a spent allowance, reported as RateLimited, from a
// missing or expired session, reported as an empty optional.
Result<std::optional<std::string>> SqliteAccountStore::IssueToken(const std::string& ticketHash,
                                                                  std::int64_t now, std::int64_t maxTokens) {
    std::lock_guard lock(m_mutex);
    {
        StatementScope scope(m_issueToken);
        m_issueToken.Bind(1, ticketHash);
        m_issueToken.Bind(2, now);
        m_issueToken.Bind(3, maxTokens);
        const auto step = m_issueToken.Next();
        // SQLite completes the update before it hands back the first RETURNING row, so the count
        // is already raised when the account id is read.
        if (step == Statement::Step::Row) {
            return std::optional<std::string>(m_issueToken.Text(0));
        }
        if (step != Statement::Step::Done) {
            return StorageError();
        }
    }
    // Nothing counted: either no such live session, or its allowance is spent.
    StatementScope scope(m_findSession);
    m_findSession.Bind(1, ticketHash);
    m_findSession.Bind(2, now);
    const auto step = m_findSession.Next();
    if (step == Statement::Step::Row) {
        return MakeError(ErrorCode::RateLimited, "Too many tokens for this session; sign in again");
    }
    if (step == Statement::Step::Done) {
        return std::optional<std::string>();
    }
    return StorageError();
}

// Filters by expiry because dead rows stay in the table until the next session is added. COUNT
// yields one row even for an unknown account, which gives 0, so anything but a row is a failure.
Result<std::int64_t> SqliteAccountStore::LiveSessions(const std::string& accountId, std::int64_t now) {
    std::lock_guard lock(m_mutex);
    StatementScope scope(m_liveSessions);
    m_liveSessions.Bind(1, accountId);
    m_liveSessions.Bind(2, now);
    if (m_liveSessions.Next() != Statement::Step::Row) {
        return StorageError();
    }
    return m_liveSessions.Int(0);
}

// Uniqueness rests on the derived key, not on the name as typed: two names that DisplayNameKey
// maps to the same key collide. The database enforces it, so no separate lookup is needed that
// another writer could overtake.
Result<Empty> SqliteAccountStore::SetDisplayName(const std::string& accountId, const std::string& name) {
    std::lock_guard lock(m_mutex);
    StatementScope scope(m_setDisplayName);
    m_setDisplayName.Bind(1, accountId);
    m_setDisplayName.Bind(2, name);
    m_setDisplayName.Bind(3, DisplayNameKey(name));
    const auto step = m_setDisplayName.Next();
    // An expected outcome, kept apart from storage failures so the player can be asked for another
    // name.
    if (step == Statement::Step::Constraint) {
        return MakeError(ErrorCode::NameTaken, "Name not available");
    }
    if (step != Statement::Step::Done) {
        return StorageError();
    }
    return Empty{};
}

// Records the ban and deletes the account's sessions in one transaction, so neither takes effect
// without the other. An absent endsAt is stored as NULL, which the ban queries read as a ban
// without end. The returned id is the new row's.
Result<std::int64_t> SqliteAccountStore::AddBan(const std::string& accountId, const std::string& reason,
                                                std::optional<std::int64_t> endsAt, std::int64_t now) {
    std::lock_guard lock(m_mutex);
    auto account = GetAccountLocked(accountId);
    if (!account) {
        return account.GetError();
    }
    // Checked first so an unknown id gives NotFound; left to the foreign key, it would surface as
    // a storage error.
    if (!account.Value()) {
        return MakeError(ErrorCode::NotFound, "No account " + accountId);
    }
    if (!Begin()) {
        return StorageError();
    }
    bool ok = false;
    {
        StatementScope scope(m_insertBan);
        m_insertBan.Bind(1, accountId);
        m_insertBan.Bind(2, reason);
        m_insertBan.Bind(3, now);
        m_insertBan.Bind(4, endsAt);
        ok = m_insertBan.Next() == Statement::Step::Done;
    }
    // This value belongs to the connection, so it is read under the same lock as the insert. After
    // a failed insert it is left over from an earlier one, but then ok is false and it is not
    // returned.
    const auto banId = static_cast<std::int64_t>(sqlite3_last_insert_rowid(m_db.Handle()));
    // A ban ends every session: a ticket taken before it would otherwise keep fetching tokens.
    if (ok) {
        StatementScope scope(m_revokeSessions);
        m_revokeSessions.Bind(1, accountId);
        ok = m_revokeSessions.Next() == Statement::Step::Done;
    }
    if (!ok || !Commit()) {
        Rollback();
        return StorageError();
    }
    return banId;
}

// Marks bans as lifted instead of deleting them, so their rows remain. The returned count includes
// bans that had already run out without being lifted: one expired and one running ban give 2.
// Sessions removed by the ban are not restored.
Result<std::int64_t> SqliteAccountStore::LiftBans(const std::string& accountId) {
    std::lock_guard lock(m_mutex);
    StatementScope scope(m_liftBans);
    m_liftBans.Bind(1, accountId);
    if (m_liftBans.Next() != Statement::Step::Done) {
        return StorageError();
    }
    // sqlite3_changes reports the connection's latest change, so it must be read before the lock
    // is released.
    return static_cast<std::int64_t>(sqlite3_changes(m_db.Handle()));
}

Result<std::vector<BanRecord>> SqliteAccountStore::ActiveBans(const std::string& accountId,
                                                              std::int64_t now) {
    std::lock_guard lock(m_mutex);
    return ActiveBansLocked(accountId, now);
}

// Shared by ActiveBans and SignInDevice; the caller holds the mutex. The end time is exclusive: a
// ban ending at 100 is listed at now = 99 and gone at 100. Ordering by id puts the oldest ban
// first.
Result<std::vector<BanRecord>> SqliteAccountStore::ActiveBansLocked(const std::string& accountId,
                                                                    std::int64_t now) {
    StatementScope scope(m_activeBans);
    m_activeBans.Bind(1, accountId);
    m_activeBans.Bind(2, now);
    std::vector<BanRecord> bans;
    // The loop has no condition of its own: it ends on Done or on an error, and an error discards
    // the rows gathered so far, so a partial list never passes for a full one.
    for (auto step = m_activeBans.Next();; step = m_activeBans.Next()) {
        if (step == Statement::Step::Done) {
            return bans;
        }
        if (step != Statement::Step::Row) {
            return StorageError();
        }
        bans.push_back(BanRecord{m_activeBans.Int(0), m_activeBans.Text(1), m_activeBans.OptionalInt(2),
                                 m_activeBans.Int(3)});
    }
}

// An existing key has its value replaced in the same statement, so callers need not know whether
// it was set before.
Result<Empty> SqliteAccountStore::SetTitleData(const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    StatementScope scope(m_setTitleData);
    m_setTitleData.Bind(1, key);
    m_setTitleData.Bind(2, value);
    if (m_setTitleData.Next() != Statement::Step::Done) {
        return StorageError();
    }
    return Empty{};
}

// Runs the one prepared statement once per key. A key without a row is left out of the result and
// is no error, so callers must compare against what they asked for; an empty request gives an
// empty result. A failed read drops everything collected.
Result<TitleData> SqliteAccountStore::GetTitleData(const std::vector<std::string>& keys) {
    std::lock_guard lock(m_mutex);
    TitleData data;
    for (const auto& key : keys) {
        StatementScope scope(m_getTitleData);
        m_getTitleData.Bind(1, key);
        const auto step = m_getTitleData.Next();
        if (step == Statement::Step::Row) {
            data[key] = m_getTitleData.Text(0);
        } else if (step != Statement::Step::Done) {
            return StorageError();
        }
    }
    return data;
}

// Copies all rows while holding the lock, so the result is a snapshot that later writes do not
// alter.
Result<TitleData> SqliteAccountStore::ListTitleData() {
    std::lock_guard lock(m_mutex);
    StatementScope scope(m_listTitleData);
    TitleData data;
    for (auto step = m_listTitleData.Next();; step = m_listTitleData.Next()) {
        if (step == Statement::Step::Done) {
            return data;
        }
        if (step != Statement::Step::Row) {
            return StorageError();
        }
        data[m_listTitleData.Text(0)] = m_listTitleData.Text(1);
    }
}

// Gets each account with its ban state from one query, oldest account first, with the id settling
// equal creation times. After the four account columns come the number of active bans (4), the
// number of those without an end (5) and the latest future end (6).
Result<std::vector<AccountSummary>> SqliteAccountStore::ListAccounts(std::int64_t now) {
    std::lock_guard lock(m_mutex);
    StatementScope scope(m_listAccounts);
    m_listAccounts.Bind(1, now);
    std::vector<AccountSummary> list;
    for (auto step = m_listAccounts.Next();; step = m_listAccounts.Next()) {
        if (step == Statement::Step::Done) {
            return list;
        }
        if (step != Statement::Step::Row) {
            return StorageError();
        }
        AccountSummary summary;
        summary.account = ReadAccount(m_listAccounts);
        summary.banned = m_listAccounts.Int(4) > 0;
        // An end is reported just when every active ban has one. At now = 100, bans ending at 200
        // and 500 give 2, 0 and 500, so bannedUntil is 500; adding a ban without end gives 3, 1
        // and 500, and bannedUntil stays unset although column 6 still holds a time.
        if (summary.banned && m_listAccounts.Int(5) == 0) {
            summary.bannedUntil = m_listAccounts.OptionalInt(6);
        }
        list.push_back(std::move(summary));
    }
}

}  // namespace accounts
