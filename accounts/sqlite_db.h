// sqlite_db.h -- the one place the account store talks to SQLite: a checked connection and prepared
// statements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace accounts {

/// Logs the failure (with SQLite's own message) and returns false unless rc is OK, ROW or DONE.
bool CheckSqlite(sqlite3* db, int rc, std::string_view what);

/// A prepared statement, finalised in the destructor. Reset() clears its bindings for the next use.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    bool Prepare(sqlite3* db, std::string_view sql);
    bool Valid() const { return m_stmt != nullptr; }

    // Indexes start at 1, as in SQLite.
    bool Bind(int index, std::string_view text);
    bool Bind(int index, std::int64_t value);
    bool Bind(int index, const std::optional<std::int64_t>& value);
    bool BindNull(int index);

    enum class Step { Row, Done, Error, Constraint };
    Step Next();

    bool IsNull(int column) const;
    std::string Text(int column) const;
    std::int64_t Int(int column) const;
    std::optional<std::string> OptionalText(int column) const;
    std::optional<std::int64_t> OptionalInt(int column) const;

    void Reset();

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

/// Resets a statement when the scope ends, so an early return leaves it ready.
class StatementScope {
public:
    explicit StatementScope(Statement& statement) : m_statement(statement) {}
    ~StatementScope() { m_statement.Reset(); }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    Statement& m_statement;
};

/// An open database file; closed in the destructor.
class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    bool Open(const std::filesystem::path& path);
    /// Runs statements without parameters (schema, pragmas). Never pass outside input here.
    bool Exec(std::string_view sql);
    sqlite3* Handle() const { return m_db; }
    int UserVersion();

private:
    sqlite3* m_db = nullptr;
};

}  // namespace accounts
