/*
 * Finds an installed Access driver and reads one table through it, each value as text or null.
 * read_odbc_table opens an environment, a connection and then statements, each held by a Handle,
 * so that leaving by return or exception frees them in reverse order, as ODBC requires. It counts
 * the rows first, then selects them in order and pulls every column through column_text. Failed
 * calls become exceptions carrying the driver's diagnostic, except in the driver search, where a
 * failure means that no driver was found.
 */
#include "las/VL_MdbOdbc.h"

#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>
#endif
// The narrow calls, whatever UNICODE says: the texts are UTF-8, which the manifest makes the ANSI
// code page on Windows.
#define SQL_NOUNICODEMAP
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace vl {

namespace {

// The unsigned char parameter matters: toupper is undefined for the negative values that a plain
// char can hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

/// The driver's diagnostic text of the last failure on `handle`.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    // An SQLSTATE is five characters, plus the terminating zero.
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Reads the first diagnostic record only. A message too long for the buffer is cut and still
    // counts as success.
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof(message), &length))) {
        return fmt::format("{} ({})", reinterpret_cast<const char*>(message), reinterpret_cast<const char*>(state));
    }
    return "no diagnostic";
}

/// One ODBC handle, freed on every path.
class Handle {
public:
    // When the allocation fails the constructor throws and the destructor does not run, so no null
    // handle is ever freed.
    Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) {
            throw std::runtime_error("ODBC: could not allocate a handle");
        }
    }
    ~Handle() {
        // An open connection must be disconnected before its handle is freed, or ODBC refuses the
        // free.
        if (connected_) {
            SQLDisconnect(handle_);
        }
        SQLFreeHandle(type_, handle_);
    }
    // A copy would free the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const { return handle_; }
    // SQL_SUCCESS_WITH_INFO passes. SQL_NO_DATA does not, so callers that expect it must test for
    // it before calling this.
    void check(SQLRETURN rc, const char* what) const {
        if (!SQL_SUCCEEDED(rc)) {
            throw std::runtime_error(fmt::format("ODBC {} failed: {}", what, diagnostics(type_, handle_)));
        }
    }
    // Set by the caller once the connect has succeeded; it has a meaning for connection handles
    // only.
    bool connected_ = false;

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// The ODBC version must be set before a connection is allocated from the environment. The result
// is a pointer because a Handle can be neither copied nor moved.
std::unique_ptr<Handle> environment() {
    auto env = std::make_unique<Handle>(SQL_HANDLE_ENV, static_cast<SQLHANDLE>(nullptr));
    env->check(SQLSetEnvAttr(env->get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
               "version");
    return env;
}

/// The column's value as text, or null; long values are read in pieces.
jetscan::Value column_text(Handle& st, SQLUSMALLINT column) {
    std::string out;
    char buffer[4096];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(st.get(), column, SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
        if (rc == SQL_NO_DATA) {
            break;
        }
        st.check(rc, "read of a value");
        if (indicator == SQL_NULL_DATA) {
            return {};
        }
        // The indicator is the length still left before this call, not the bytes delivered. A
        // length of exactly 4096 is already cut, as the terminating zero takes one byte;
        // SQL_NO_TOTAL means that the driver does not know the length.
        const std::size_t got = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof(buffer)))
                                    ? sizeof(buffer) - 1
                                    : static_cast<std::size_t>(indicator);
        out.append(buffer, got);
        if (rc == SQL_SUCCESS) {
            break;
        }
    }
    // Repaired only once joined, since a piece may end in the middle of a multi-byte character.
    return repair_utf8(out);
}

}  // namespace

std::optional<std::string> find_access_odbc_driver() {
    std::vector<std::string> drivers;
    try {
        auto env = environment();
        SQLCHAR name[512];
        SQLCHAR attributes[2048];
        SQLSMALLINT name_length = 0;
        SQLSMALLINT attributes_length = 0;
        // The first call starts the driver list and later ones continue it; any result that is not
        // a success ends the loop.
        for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
             SQL_SUCCEEDED(SQLDrivers(env->get(), direction, name, sizeof(name), &name_length, attributes,
                                      sizeof(attributes), &attributes_length));
             direction = SQL_FETCH_NEXT) {
            drivers.emplace_back(reinterpret_cast<const char*>(name));
        }
    } catch (...) {
        // Having no usable ODBC environment is an ordinary case here, not an error for the caller.
        return std::nullopt;
    }
    // The outer loop runs over the preferred names, so their order decides, not the order in which
    // the drivers are listed.
    for (const char* preferred : {"Microsoft Access Driver (*.mdb, *.accdb)", "Microsoft Access Driver (*.mdb)"}) {
        if (std::find(drivers.begin(), drivers.end(), preferred) != drivers.end()) {
            return preferred;
        }
    }
    for (const std::string& driver : drivers) {
        const std::string caps = upper(driver);
        if (caps.find("ACCESS") != std::string::npos || caps.find("ACE") != std::string::npos ||
            caps.find("JET") != std::string::npos) {
            return driver;
        }
    }
    return std::nullopt;
}

std::string odbc_connection_text(const std::string& driver, const std::filesystem::path& mdb) {
    // Doubles each closing brace: "a}b;c.mdb" becomes "{a}}b;c.mdb}", where the semicolon is plain
    // text inside the value.
    const auto braced = [](std::string_view value) {
        std::string out = "{";
        for (const char c : value) {
            out += c;
            if (c == '}') {
                out += '}';
            }
        }
        return out + "}";
    };
    return "DRIVER=" + braced(driver) + ";DBQ=" + braced(path_to_utf8(mdb)) + ";";
}

OdbcTable read_odbc_table(const std::string& driver, const std::filesystem::path& mdb, const std::string& table,
                          const std::string& order_column, const std::function<void()>& before_fetch,
                          const std::function<void(std::int64_t, std::int64_t)>& on_row) {
    auto env = environment();
    Handle connection(SQL_HANDLE_DBC, env->get());
    std::string text = odbc_connection_text(driver, mdb);
    SQLCHAR out[1024];
    SQLSMALLINT out_length = 0;
    connection.check(
        SQLDriverConnect(connection.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                         static_cast<SQLSMALLINT>(text.size()), out, sizeof(out), &out_length, SQL_DRIVER_NOPROMPT),
        "connect");
    // Set only after check has passed, so that the destructor does not disconnect a connection
    // that never opened.
    connection.connected_ = true;

    std::int64_t count = 0;
    {
        // This statement lives in its own block and is freed before the select starts.
        Handle st(SQL_HANDLE_STMT, connection.get());
        std::string sql = fmt::format("SELECT COUNT(*) FROM [{}]", table);
        st.check(SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), "count");
        if (SQL_SUCCEEDED(SQLFetch(st.get()))) {
            SQLBIGINT value = 0;
            SQLLEN indicator = 0;
            st.check(SQLGetData(st.get(), 1, SQL_C_SBIGINT, &value, sizeof(value), &indicator), "count value");
            count = indicator == SQL_NULL_DATA ? 0 : static_cast<std::int64_t>(value);
        }
    }

    Handle st(SQL_HANDLE_STMT, connection.get());
    std::string sql = fmt::format("SELECT * FROM [{}] ORDER BY [{}]", table, order_column);
    st.check(SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), "select");
    SQLSMALLINT columns = 0;
    st.check(SQLNumResultCols(st.get(), &columns), "column count");
    OdbcTable result;
    // ODBC numbers columns from 1.
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT name_length = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        st.check(SQLDescribeCol(st.get(), c, name, sizeof(name), &name_length, &type, &size, &digits, &nullable),
                 "column name");
        result.columns.emplace_back(reinterpret_cast<const char*>(name));
    }
    // The count taken earlier caps the loop: rows added since are not read, and if there are
    // fewer, SQL_NO_DATA ends it. A count of zero fetches nothing.
    while (static_cast<std::int64_t>(result.rows.size()) < count) {
        if (before_fetch) {
            // The callback may throw to abandon the read; unwinding then frees the statement, the
            // connection and the environment.
            before_fetch();
        }
        const SQLRETURN rc = SQLFetch(st.get());
        if (rc == SQL_NO_DATA) {
            break;
        }
        st.check(rc, "fetch");
        auto& row = result.rows.emplace_back();
        // Columns are read in rising order, because many drivers allow SQLGetData no other.
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            row.push_back(column_text(st, c));
        }
        if (on_row) {
            on_row(static_cast<std::int64_t>(result.rows.size()), count);
        }
    }
    return result;
}

}  // namespace vl
