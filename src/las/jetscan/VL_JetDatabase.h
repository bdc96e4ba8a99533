#pragma once
// Reader of Jet database files (Access .mdb, versions 3, 4, 5 and 2010). It only reads: the file is
// loaded once, its pages are sorted into data and table definition pages, and tables are found by name
// through the system catalog. Rows are decoded one at a time, so a table of any size is walked without
// being held in memory.
//
//     auto db = Database::open(path, sink);
//     if (auto table = db.table("TARVO_DB_010")) {
//         Row row;
//         for (auto cursor = table->rows(); cursor.next(row);) { ... }
//     }
//
// A file that is not a Jet database, or whose structures do not parse, throws JetError; damage that
// costs only one row or one value is told to the diagnostic sink and the read goes on.
//
// A Database does not change once opened; its tables and cursors keep it alive and may be used on any
// thread (each cursor by one thread at a time). The sink is called on the thread that reads.

#include "las/jetscan/VL_JetValue.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::jetscan {

namespace detail {
struct File;
struct TableData;
}  // namespace detail

/// A column as its record in the table definition gives it. Numbers are kept as stored.
struct Column {
    std::string name;
    ColumnType type{};
    std::uint32_t type_code = 0;
    std::uint32_t id = 0;               // its bit in a row's null bitmap
    std::uint32_t variable_number = 0;  // its entry in a row's variable offsets (variable columns)
    std::uint32_t index = 0;            // position in the table's design
    // Bits: 0x0001 fixed length, 0x0002 may be null, 0x0004 autonumber, 0x0100 text stored as
    // compressed Unicode.
    std::uint32_t flags = 0;
    std::uint32_t fixed_offset = 0;  // within a row's fixed area (fixed columns)
    std::uint32_t length = 0;        // bytes a fixed value takes, or the longest text
    std::uint32_t precision = 0;     // decimal precision, or the largest digit count of a number
    std::uint32_t scale = 0;         // decimal places
    std::uint32_t collation = 0;     // text sort order (locale id in version 3)
    std::uint32_t code_page = 0;     // version 3 texts
    std::uint32_t collation_version = 0;
    Properties properties;  // from the catalog, when it holds any for this column

    bool fixed_length() const { return (flags & 0x0001) != 0; }
};

/// The header of a table definition, every field unsigned as stored.
struct TableHeader {
    std::uint32_t definition_length = 0;
    std::uint32_t row_count = 0;
    std::uint32_t next_autonumber = 0;
    std::uint32_t autonumber_increment = 0;
    std::uint32_t complex_autonumber = 0;
    std::uint32_t table_type = 0;
    std::uint32_t next_column_id = 0;
    std::uint32_t variable_column_count = 0;
    std::uint32_t column_count = 0;
    std::uint32_t index_count = 0;
    std::uint32_t real_index_count = 0;
    std::uint32_t row_page_map = 0;
    std::uint32_t free_space_map = 0;
};

struct IndexColumn {
    std::uint32_t column_id = 0;
    std::uint32_t flags = 0;
};

/// An index as stored (the physical one that logical indexes share).
struct RealIndex {
    std::uint32_t row_count = 0;
    std::array<IndexColumn, 10> columns{};
    std::uint32_t first_page = 0;
    std::uint32_t flags = 0;
};

/// A logical index, with its name.
struct Index {
    std::string name;
    std::uint32_t number = 0;
    std::uint32_t real_number = 0;
    std::uint32_t related_table_type = 0;
    std::uint32_t related_index = 0;  // signed as stored: 0xFFFFFFFF is none
    std::uint32_t related_table_page = 0;
    std::uint32_t cascade_updates = 0;
    std::uint32_t cascade_deletes = 0;
    std::uint32_t type = 0;
};

struct TableDefinition {
    std::uint32_t page = 0;  // page number of the first definition page
    TableHeader header;
    std::vector<Column> columns;  // in the order of their records
    std::vector<RealIndex> real_indexes;
    std::vector<Index> indexes;
};

/// One value per column, in the order of the table's columns.
using Row = std::vector<Value>;

/// Walks a table's rows in file order, one decoded row per `next`. Damaged rows are skipped (and told
/// to the diagnostic sink), so `rows_read` may end below the table's slot count.
class RowCursor {
public:
    explicit RowCursor(std::shared_ptr<const detail::TableData> table);

    /// The next row into `row` (its storage is reused); false once every page is done.
    bool next(Row& row);

    std::size_t pages_done() const { return page_; }
    std::size_t page_count() const;
    std::size_t rows_read() const { return rows_read_; }

private:
    std::shared_ptr<const detail::TableData> table_;
    std::size_t page_ = 0;
    bool page_open_ = false;
    std::size_t slot_ = 0;
    std::size_t slot_count_ = 0;
    std::size_t previous_start_ = 0;  // 0: none yet on this page
    std::size_t rows_read_ = 0;
};

class Table {
public:
    explicit Table(std::shared_ptr<const detail::TableData> data) : data_(std::move(data)) {}

    const std::string& name() const;
    const TableDefinition& definition() const;
    const std::vector<Column>& columns() const { return definition().columns; }
    /// Position of the column with this exact name in `columns()` and in every row.
    std::optional<std::size_t> column_index(std::string_view name) const;

    std::size_t data_page_count() const;
    /// The rows the data pages hold (every slot not marked deleted), counted without decoding them.
    /// `on_page(done, count)` follows each page.
    std::size_t count_rows(const std::function<void(std::size_t, std::size_t)>& on_page = {}) const;
    RowCursor rows() const { return RowCursor(data_); }

private:
    std::shared_ptr<const detail::TableData> data_;
};

class Database {
public:
    /// Reads the whole file. Throws JetError when it is missing, not a Jet file or its catalog is unreadable.
    static Database open(const std::filesystem::path& path, DiagnosticSink sink = {});
    static Database from_bytes(Bytes bytes, DiagnosticSink sink = {});

    /// 3, 4, 5 or 2010.
    int version() const;
    std::size_t page_size() const;
    std::size_t page_count() const;

    /// Table name to the page number of its definition: the user tables and MSysObjects.
    const std::map<std::string, std::uint32_t>& catalog() const;
    /// The user tables' names, sorted.
    std::vector<std::string> table_names() const;

    /// The table of that name; none (with an error told to the sink) when the catalog or the file lacks it.
    /// Throws JetError when its definition does not parse.
    std::optional<Table> table(std::string_view name) const;

private:
    explicit Database(std::shared_ptr<const detail::File> file) : file_(std::move(file)) {}
    std::shared_ptr<const detail::File> file_;
};

}  // namespace vl::jetscan
