#pragma once
// The ODBC route of the legacy import: an installed Access driver, when there is one, reads the
// rows of the legacy packet table. The table list always comes from the built-in Jet reader.
//
// Threads: the import worker's. Each read opens and closes its own connection.

#include "las/jetscan/VL_JetValue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl {

/// "Microsoft Access Driver (*.mdb, *.accdb)", else "Microsoft Access Driver (*.mdb)", else the first
/// installed driver whose name in capitals holds ACCESS, ACE or JET; none without an ODBC client.
std::optional<std::string> find_access_odbc_driver();

/// "DRIVER={driver};DBQ={path};" with every "}" doubled, so that no character of the path (a ";"
/// above all) can end the value and add attributes of its own.
std::string odbc_connection_text(const std::string& driver, const std::filesystem::path& mdb);

struct OdbcTable {
    std::vector<std::string> columns;
    std::vector<std::vector<jetscan::Value>> rows;  // texts, or null
};

/// Reads `table` in the order of `order_column`. `before_fetch` runs before each fetch (the cancel
/// test), `on_row(fetched, count)` after each row. Throws on any ODBC failure.
OdbcTable read_odbc_table(const std::string& driver, const std::filesystem::path& mdb, const std::string& table,
                          const std::string& order_column, const std::function<void()>& before_fetch,
                          const std::function<void(std::int64_t, std::int64_t)>& on_row);

}  // namespace vl
