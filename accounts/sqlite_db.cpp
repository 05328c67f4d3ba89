// sqlite_db.cpp -- checked SQLite calls.
#include "accounts/sqlite_db.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <string>

namespace accounts {

// Turns SQLite's C result codes into bools, Step values and log lines. A Database owns the
// connection, and its handle goes into Statement::Prepare; from then on a statement cycles through
// Bind, Next, column reads while the last Next gave Row, and Reset. The connection is opened
// without SQLite's own mutexes, so threads that share one must take turns under a lock held by the
// caller. Constraint failures come back as a Step of their own, unlogged, because callers treat
// them as an answer rather than a fault.
bool CheckSqlite(sqlite3* db, int rc, std::string_view what) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) {
        return true;
    }
    spdlog::error("sqlite: {} failed: {} ({})", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    return false;
}

Statement::Statement(Statement&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt) {
    other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Assigning a statement to itself would finalise the handle and then go on using it.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

bool Statement::Prepare(sqlite3* db, std::string_view sql) {
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_db = db;
    // A failed prepare leaves m_stmt null, which is what Valid() reports. The persistent flag
    // tells SQLite that the statement will be kept and reused many times.
    return CheckSqlite(db,
                       sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr),
                       "prepare");
}

bool Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may be gone
    // before Next() runs.
    return CheckSqlite(
        m_db, sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
        "bind text");
}

bool Statement::Bind(int index, std::int64_t value) {
    return CheckSqlite(m_db, sqlite3_bind_int64(m_stmt, index, value), "bind int");
}

bool Statement::Bind(int index, const std::optional<std::int64_t>& value) {
    return value ? Bind(index, *value) : BindNull(index);
}

bool Statement::BindNull(int index) {
    return CheckSqlite(m_db, sqlite3_bind_null(m_stmt, index), "bind null");
}

Statement::Step Statement::Next() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return Step::Row;
    }
    if (rc == SQLITE_DONE) {
        return Step::Done;
    }
    // Extended codes keep the primary code in the low byte: a unique violation may arrive as 2067
    // (0x813), and 0x13 is 19, SQLITE_CONSTRAINT.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) {
        return Step::Constraint;  // expected (unique names); the caller decides, nothing logged
    }
    CheckSqlite(m_db, rc, "step");
    return Step::Error;
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string Statement::Text(int column) const {
    // Text is fetched before its size because the fetch may convert the value, and the size must
    // be that of the converted form. NULL becomes an empty string here; OptionalText keeps the two
    // apart.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<std::string> Statement::OptionalText(int column) const {
    if (IsNull(column)) {
        return std::nullopt;
    }
    return Text(column);
}

std::optional<std::int64_t> Statement::OptionalInt(int column) const {
    if (IsNull(column)) {
        return std::nullopt;
    }
    return Int(column);
}

void Statement::Reset() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        // sqlite3_reset alone keeps the bound values, which would leak into the next use.
        sqlite3_clear_bindings(m_stmt);
    }
}

Database::~Database() {
    sqlite3_close_v2(m_db);
}

bool Database::Open(const std::filesystem::path& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (!CheckSqlite(m_db, rc, "open")) {
        return false;
    }
    // The service and the admin command line may touch the file at the same time.
    return CheckSqlite(m_db, sqlite3_busy_timeout(m_db, 5000), "busy timeout");
}

bool Database::Exec(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        spdlog::error("sqlite: exec failed: {}", message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return false;
    }
    return true;
}

int Database::UserVersion() {
    Statement statement;
    // A new database answers 0, so -1 can stand for a failed read.
    if (!statement.Prepare(m_db, "PRAGMA user_version") || statement.Next() != Statement::Step::Row) {
        return -1;
    }
    return static_cast<int>(statement.Int(0));
}

}  // namespace accounts
