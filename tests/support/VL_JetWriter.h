#pragma once
// Writes small Jet database files (version 3 with 2048-byte pages, version 4 with 4096-byte pages) for
// tests: the header, the catalog MSysObjects with the tables' column properties, one table definition
// per table (over continuation pages when it is long), usage maps, data pages, rows with fixed and
// variable columns, rows moved to another page, deleted rows, and memo and OLE values inline, in one
// row of a long value page, or in a chain of such rows.
//
// A table's design may change between rows: a column added later is absent from the rows written before
// it, and a dropped column stays in the rows written before the drop, as in files the legacy program
// left behind.

#include "las/jetscan/VL_JetValue.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vl::test {

struct JetColumn {
    std::string name;
    jetscan::ColumnType type;
    std::uint16_t length = 0;  // text: the longest value in characters; binary: bytes
    std::uint8_t scale = 0;    // decimal places of a decimal
};

/// How a row is laid down on its page.
enum class JetRowPlacement {
    normal,
    deleted,  // its slot is marked deleted: readers skip it
    moved,    // the page holds only a pointer to the row, which lies on another page of the table
};

class JetTableWriter {
public:
    JetTableWriter(std::string name, std::vector<JetColumn> columns);

    /// One value per current column, in their order (`monostate` for null). Dates are `double` days,
    /// currency an `int64_t` count of ten-thousandths, GUIDs and decimals their raw `Bytes`.
    void add_row(std::vector<jetscan::Value> values, JetRowPlacement placement = JetRowPlacement::normal);
    /// The column joins the design; rows written so far do not have it.
    void add_column(JetColumn column);
    /// The column leaves the design; rows written so far keep its data.
    void drop_column(const std::string& name);
    /// A column property kept in the catalog (a text value, such as "Format").
    void set_property(const std::string& column, const std::string& name, const std::string& value);

    struct ColumnState {
        JetColumn design;
        std::uint16_t id = 0;
        std::uint16_t variable_number = 0;
        std::uint16_t fixed_offset = 0;
        bool fixed = false;
        bool dropped = false;
    };
    struct PendingRow {
        std::vector<jetscan::Value> values;  // by column state; dropped ones null
        std::uint16_t column_count = 0;      // column ids in use when written
        std::uint16_t variable_count = 0;
        std::uint16_t fixed_size = 0;
        JetRowPlacement placement = JetRowPlacement::normal;
    };

    std::string name;
    std::vector<ColumnState> columns;  // every column ever added, in the order added
    std::vector<PendingRow> rows;
    std::map<std::string, std::map<std::string, std::string>> properties;
    std::uint16_t next_id = 0;
    std::uint16_t next_variable = 0;
    std::uint16_t fixed_size = 0;
};

class JetWriter {
public:
    explicit JetWriter(int version);  // 3 or 4

    JetTableWriter& add_table(std::string name, std::vector<JetColumn> columns);

    /// Version 4 texts that fit one byte per character are written compressed.
    bool compress_text = false;
    /// Memo and OLE values up to this many bytes are stored inside their row.
    std::size_t inline_long_value_limit = 64;
    /// Usage maps name pages of bitmaps (as in large files) instead of holding the bitmap in their row.
    bool reference_usage_maps = false;

    std::vector<std::uint8_t> bytes() const;
    void save(const std::filesystem::path& path) const;

private:
    int version_;
    std::deque<JetTableWriter> tables_;
};

/// Column lists of the legacy packet tables (types as the legacy program used them).
std::vector<JetColumn> tarvo_010_columns();
std::vector<JetColumn> tarvo_005_columns();

}  // namespace vl::test
