// Data page headers and table definitions (the definition pages with their continuation chain).
#include "las/jetscan/VL_JetFile.h"

#include <set>

namespace vl::jetscan::detail {
namespace {

bool is_text_like(std::uint32_t type) {
    return type >= 9 && type <= 12;
}

/// Reads the definition body record by record; every read is checked against the assembled body.
class BodyReader {
public:
    BodyReader(const Bytes& body, int version) : body_(body), version_(version) {}

    template <class Record>
    Record record(const Layout<Record>& layout) {
        Record value = read_record(layout, body_.from(pos_));
        pos_ += layout.size;
        return value;
    }
    template <class Record>
    void record_into(const Layout<Record>& layout, Record& value) {
        read_into(layout, body_.from(pos_), value);
        pos_ += layout.size;
    }
    ByteView at() const { return body_.from(pos_); }
    void skip(std::size_t count) { pos_ = body_.sub(pos_, count).end() - body_.begin(); }

    /// A column or index name: its length (1 byte in version 3, 2 in version 4), then the text.
    std::string name() {
        const std::size_t width = layouts(version_).count_width;
        const auto length = static_cast<std::size_t>(body_.uint(pos_, width));
        const ByteView text = body_.sub(pos_ + width, length);
        pos_ += width + length;
        return decode_text(text, version_ <= 3 ? 3 : 4);
    }

private:
    ByteView body_;
    int version_;
    std::size_t pos_ = 0;
};

void read_body(const Bytes& body, int version, TableDefinition& table) {
    const Layouts& layout = layouts(version);
    BodyReader reader(body, version);
    const TableHeader& header = table.header;

    std::vector<std::uint32_t> index_row_counts;
    for (std::uint32_t i = 0; i < header.real_index_count; ++i) {
        index_row_counts.push_back(reader.record(layout.real_index_entry).row_count);
    }
    for (std::uint32_t i = 0; i < header.column_count; ++i) {
        const ByteView bytes = reader.at();
        Column column = reader.record(layout.column);
        column.type = static_cast<ColumnType>(column.type_code);
        if (is_text_like(column.type_code)) {
            read_into(layout.column_text, bytes, column);
        } else if (column.type == ColumnType::decimal) {
            read_into(layout.column_decimal, bytes, column);
        } else if (column.type_code >= 1 && column.type_code <= 8) {
            read_into(layout.column_number, bytes, column);
        }
        table.columns.push_back(std::move(column));
    }
    for (auto& column : table.columns) {
        column.name = reader.name();
    }
    for (std::uint32_t i = 0; i < header.real_index_count; ++i) {
        const ByteView bytes = reader.at();
        RealIndex index = reader.record(layout.real_index);
        for (std::size_t k = 0; k < index.columns.size(); ++k) {
            read_into(index_column_layout, bytes.from(layout.real_index_columns_at + 3 * k), index.columns[k]);
        }
        index.row_count = index_row_counts[i];
        table.real_indexes.push_back(index);
    }
    for (std::uint32_t i = 0; i < header.index_count; ++i) {
        table.indexes.push_back(reader.record(layout.index));
    }
    for (auto& index : table.indexes) {
        index.name = reader.name();
    }
}

TableDefinition decode_definition(const File& file, std::uint32_t page) {
    if (file.kind(page) != PageKind::definition) {
        throw JetError("page " + std::to_string(page) + " holds no table definition");
    }
    const Layouts& layout = layouts(file.version);
    const ByteView first = file.page(page);
    TableDefinition table;
    table.page = page;
    table.header = read_record(layout.table_header, first);

    // The body runs on over the continuation pages, each after its own 8-byte page header.
    Bytes body(first.begin() + layout.table_header.size, first.end());
    std::set<std::uint32_t> visited{page};
    for (std::uint32_t next = read_record(definition_page_layout, first).next_page; next != 0;) {
        if (!visited.insert(next).second) {
            throw JetError("definition chain returns to page " + std::to_string(next));
        }
        if (file.kind(next) != PageKind::definition) {
            throw JetError("continuation page " + std::to_string(next) + " is not a table definition page");
        }
        const ByteView continuation = file.page(next);
        next = read_record(definition_page_layout, continuation).next_page;
        body.insert(body.end(), continuation.begin() + definition_page_layout.size, continuation.end());
    }
    read_body(body, file.version, table);
    return table;
}

}  // namespace

DataPage read_data_page(ByteView page, int version) {
    if (!page.starts_with({0x01, 0x01})) {
        throw JetError("not a data page");
    }
    const Layout<DataPageHeader>& layout = layouts(version).data_page;
    DataPage result{read_record(layout, page), page, layout.size};
    if (!page.holds(result.slots_at, 2 * std::size_t{result.header.row_count})) {
        throw JetError("the row slots of " + std::to_string(result.header.row_count) + " rows run past the page");
    }
    return result;
}

TableDefinition read_definition(const File& file, std::uint32_t page) {
    try {
        return decode_definition(file, page);
    } catch (const JetError& error) {
        // Page bytes are not logged: the page number and the reason locate the damage.
        const std::string text = "Failed to parse table header " + std::to_string(page) + ": " + error.what();
        file.note(Severity::error, text);
        throw JetError(text);
    }
}

}  // namespace vl::jetscan::detail
