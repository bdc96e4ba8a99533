#pragma once
// A small RAII wrapper over SQLite's C API. Failures throw SqliteError, caught at the edge of the
// operation by `logged`; a busy database waits up to the connection's busy time-out first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace vl {

class SqliteError : public std::runtime_error {
public:
    SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    /// SQLite's primary result code (SQLITE_BUSY, SQLITE_CORRUPT, SQLITE_NOTADB, ...).
    int code() const { return code_; }

private:
    int code_;
};

/// A value bound to or read from a statement.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQL text.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind_null(int index);
    Statement& bind(int index, const SqlValue& value);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    /// Binds every argument in order from parameter 1.
    template <class... Args>
    Statement& bind_all(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    /// Advances to the next row; false when there is none (the statement is done).
    bool step();
    /// Steps a statement that returns no rows.
    void run();
    void reset();

    int column_count() const;
    std::string column_name(int column) const;
    bool is_null(int column) const;
    std::int64_t column_int(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;
    std::optional<double> column_optional_double(int column) const;
    std::optional<std::int64_t> column_optional_int(int column) const;
    std::optional<std::string> column_optional_text(int column) const;
    SqlValue column_value(int column) const;

private:
    void check(int rc, const char* what) const;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

    /// Opens a connection with a busy time-out in seconds. Throws SqliteError when the file cannot
    /// be opened. Nothing is read until the first statement, so a file that is no database shows
    /// up there (SQLITE_NOTADB).
    Database(const std::filesystem::path& path, double busy_timeout_sec, Mode mode = Mode::ReadWriteCreate);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Statement prepare(std::string_view sql) { return Statement(db_, sql); }

    /// Runs one or more statements that take no parameters.
    void exec(std::string_view sql);

    /// The first column of the first row, or nothing when there is no row or it is NULL.
    std::optional<std::int64_t> query_int(std::string_view sql);
    std::optional<double> query_double(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    int changes() const;
    bool table_exists(std::string_view table);

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

/// BEGIN on construction (IMMEDIATE takes the write lock at once); ROLLBACK unless committed.
class Transaction {
public:
    explicit Transaction(Database& db, bool immediate = true);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

}  // namespace vl
