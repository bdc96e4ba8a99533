#pragma once
// Inside the reader: the loaded file, the field tables of its records, and the steps that the table,
// row and catalog code share. Not for use outside jetscan.

#include "las/jetscan/VL_JetBytes.h"
#include "las/jetscan/VL_JetDatabase.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vl::jetscan::detail {

enum class PageKind : std::uint8_t { other, data, definition };

using ColumnProperties = std::map<std::string, Properties>;  // column name to its properties

struct File {
    Bytes bytes;
    int version = 4;  // 3, 4, 5 or 2010
    std::size_t page_size = 4096;
    Diagnostics diagnostics;
    std::vector<PageKind> kinds;                                     // one per page
    std::map<std::uint32_t, std::vector<std::uint32_t>> data_pages;  // definition page to its data pages
    std::map<std::string, std::uint32_t> catalog;
    /// Table name to its columns' properties; none when the catalog offers none at all.
    std::optional<std::map<std::string, ColumnProperties>> properties;

    bool v3() const { return version <= 3; }
    std::size_t page_count() const { return kinds.size(); }
    PageKind kind(std::uint64_t number) const { return number < kinds.size() ? kinds[number] : PageKind::other; }
    /// The bytes of page `number` (the last page may be short). Throws for a page outside the file.
    ByteView page(std::uint64_t number) const;
    void note(Severity severity, const std::string& text) const { diagnostics(severity, text); }
};

struct TableData {
    std::shared_ptr<const File> file;
    std::string name;
    TableDefinition definition;
    std::vector<std::uint32_t> data_pages;  // in file order
};

// ---- Record layouts -----------------------------------------------------------------------------------

struct DataPageHeader {
    std::uint32_t owner = 0;
    std::uint32_t row_count = 0;
};

struct DefinitionPageHeader {
    std::uint32_t format_tag = 0;
    std::uint32_t next_page = 0;
};

struct RealIndexEntry {
    std::uint32_t unused = 0;
    std::uint32_t row_count = 0;
};

struct LongValueHeader {
    std::uint32_t length_word = 0;  // bit 31 inline, bit 30 in one row elsewhere, bits 0-29 the length
    std::uint32_t row_pointer = 0;
};

struct PropertyChunk {
    std::uint32_t length = 0;  // the whole chunk
    std::uint32_t type = 0;    // 0x80 names, 0 table block, 1 column block
};

struct PropertyBlock {
    std::uint32_t length = 0;
    std::uint32_t name_length = 0;
};

struct PropertyEntry {
    std::uint32_t length = 0;  // the whole entry
    std::uint32_t ddl = 0;
    std::uint32_t value_type = 0;
    std::uint32_t name_index = 0;
    std::uint32_t value_length = 0;
};

/// The layouts that differ between version 3 and version 4 (which serves 4, 5 and 2010 alike).
struct Layouts {
    Layout<DataPageHeader> data_page;
    Layout<TableHeader> table_header;
    Layout<RealIndexEntry> real_index_entry;
    Layout<Column> column;
    Layout<Column> column_text;     // binary, text, OLE and memo
    Layout<Column> column_decimal;  // decimal
    Layout<Column> column_number;   // boolean to date/time
    Layout<RealIndex> real_index;
    std::size_t real_index_columns_at;  // the ten (column id, flags) entries of a real index
    Layout<Index> index;
    std::size_t count_width;  // the column count that heads a row; the length of a column or index name
};

const Layouts& layouts(int version);

extern const Layout<DefinitionPageHeader> definition_page_layout;
extern const Layout<IndexColumn> index_column_layout;
extern const Layout<LongValueHeader> long_value_layout;
extern const Layout<PropertyChunk> property_chunk_layout;
extern const Layout<PropertyBlock> property_block_layout;
extern const Layout<PropertyEntry> property_entry_layout;

// ---- Steps ---------------------------------------------------------------------------------------------

struct DataPage {
    DataPageHeader header;
    ByteView bytes;
    std::size_t slots_at = 0;  // offset of the first row slot
    std::uint16_t slot(std::size_t i) const { return bytes.u16(slots_at + 2 * i); }
};

/// A data page's header and row slots; throws when the page is not a data page or cut short.
DataPage read_data_page(ByteView page, int version);

/// Decodes the definition that starts on `page`, following its continuation pages.
TableDefinition read_definition(const File& file, std::uint32_t page);

struct FoundRow {
    std::optional<ByteView> row;
    std::string problem;  // why there is none
    bool marked = false;  // its slot carries the flag that the page's own walk skips
};

/// The row a row pointer (page number << 8 | slot) names.
FoundRow find_row(const File& file, std::uint32_t pointer);
/// The same for a row moved off its page or holding a long value; a missing row is told to the sink.
std::optional<ByteView> fetch_row(const File& file, std::uint32_t pointer);

/// The data pages a table's usage map names, in page order; none when the map cannot be read.
std::optional<std::vector<std::uint32_t>> usage_map_pages(const File& file, std::uint32_t pointer);

/// Decodes one row into `out`; false (with a note to the sink) when the row is damaged and skipped.
bool decode_row(const TableData& table, ByteView row, Row& out);

}  // namespace vl::jetscan::detail
