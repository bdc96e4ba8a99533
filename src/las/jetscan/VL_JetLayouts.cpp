// The field tables of every fixed-layout record, one per structure and per layout version. Offsets are
// from the start of the record; all numbers are unsigned little-endian.
#include "las/jetscan/VL_JetFile.h"

namespace vl::jetscan::detail {
namespace {

template <class Record, std::size_t N>
using Fields = std::array<Field<Record>, N>;

// Data page header; the row slots follow it.
constexpr Fields<DataPageHeader, 2> data_page_v3{{
    {"owner", 4, 4, &DataPageHeader::owner},
    {"row count", 8, 2, &DataPageHeader::row_count},
}};
constexpr Fields<DataPageHeader, 2> data_page_v4{{
    {"owner", 4, 4, &DataPageHeader::owner},
    {"row count", 12, 2, &DataPageHeader::row_count},
}};

// Table definition header, from the start of the first definition page (page header included).
constexpr Fields<TableHeader, 11> table_header_v3{{
    {"definition length", 8, 4, &TableHeader::definition_length},
    {"row count", 12, 4, &TableHeader::row_count},
    {"next autonumber", 16, 4, &TableHeader::next_autonumber},
    {"table type", 20, 1, &TableHeader::table_type},
    {"next column id", 21, 2, &TableHeader::next_column_id},
    {"variable column count", 23, 2, &TableHeader::variable_column_count},
    {"column count", 25, 2, &TableHeader::column_count},
    {"index count", 27, 4, &TableHeader::index_count},
    {"real index count", 31, 4, &TableHeader::real_index_count},
    {"row page map", 35, 4, &TableHeader::row_page_map},
    {"free space page map", 39, 4, &TableHeader::free_space_map},
}};
constexpr Fields<TableHeader, 13> table_header_v4{{
    {"definition length", 8, 4, &TableHeader::definition_length},
    {"row count", 16, 4, &TableHeader::row_count},
    {"next autonumber", 20, 4, &TableHeader::next_autonumber},
    {"autonumber increment", 24, 4, &TableHeader::autonumber_increment},
    {"complex autonumber", 28, 4, &TableHeader::complex_autonumber},
    {"table type", 40, 1, &TableHeader::table_type},
    {"next column id", 41, 2, &TableHeader::next_column_id},
    {"variable column count", 43, 2, &TableHeader::variable_column_count},
    {"column count", 45, 2, &TableHeader::column_count},
    {"index count", 47, 4, &TableHeader::index_count},
    {"real index count", 51, 4, &TableHeader::real_index_count},
    {"row page map", 55, 4, &TableHeader::row_page_map},
    {"free space page map", 59, 4, &TableHeader::free_space_map},
}};

constexpr Fields<RealIndexEntry, 1> real_index_entry_fields{{
    {"index row count", 4, 4, &RealIndexEntry::row_count},
}};

// Column record. The type-specific field is read by one of the three extra tables below.
constexpr Fields<Column, 7> column_v3{{
    {"type", 0, 1, &Column::type_code},
    {"column id", 1, 2, &Column::id},
    {"variable column number", 3, 2, &Column::variable_number},
    {"column index", 5, 2, &Column::index},
    {"flags", 13, 1, &Column::flags},
    {"fixed offset", 14, 2, &Column::fixed_offset},
    {"length", 16, 2, &Column::length},
}};
constexpr Fields<Column, 7> column_v4{{
    {"type", 0, 1, &Column::type_code},
    {"column id", 5, 2, &Column::id},
    {"variable column number", 7, 2, &Column::variable_number},
    {"column index", 9, 2, &Column::index},
    {"flags", 15, 2, &Column::flags},
    {"fixed offset", 21, 2, &Column::fixed_offset},
    {"length", 23, 2, &Column::length},
}};
constexpr Fields<Column, 2> column_text_v3{{
    {"locale id", 7, 2, &Column::collation},
    {"code page", 9, 2, &Column::code_page},
}};
constexpr Fields<Column, 2> column_text_v4{{
    {"collation", 11, 2, &Column::collation},
    {"collation version", 14, 1, &Column::collation_version},
}};
constexpr Fields<Column, 2> column_decimal_v3{{
    {"precision", 7, 1, &Column::precision},
    {"scale", 8, 1, &Column::scale},
}};
constexpr Fields<Column, 2> column_decimal_v4{{
    {"precision", 11, 1, &Column::precision},
    {"scale", 12, 1, &Column::scale},
}};
constexpr Fields<Column, 2> column_number_v3{{
    {"largest digit count", 9, 1, &Column::precision},
    {"decimal places", 10, 1, &Column::scale},
}};
constexpr Fields<Column, 2> column_number_v4{{
    {"largest digit count", 11, 1, &Column::precision},
    {"decimal places", 12, 1, &Column::scale},
}};

// Real index record; its ten (column id, flags) entries are read with index_column_fields.
constexpr Fields<RealIndex, 2> real_index_v3{{
    {"first index page", 34, 4, &RealIndex::first_page},
    {"flags", 38, 1, &RealIndex::flags},
}};
constexpr Fields<RealIndex, 2> real_index_v4{{
    {"first index page", 38, 4, &RealIndex::first_page},
    {"flags", 42, 1, &RealIndex::flags},
}};

constexpr Fields<Index, 8> index_v3{{
    {"index number", 0, 4, &Index::number},
    {"real index number", 4, 4, &Index::real_number},
    {"related table type", 8, 1, &Index::related_table_type},
    {"related index number", 9, 4, &Index::related_index},
    {"related table page", 13, 4, &Index::related_table_page},
    {"cascade updates", 17, 1, &Index::cascade_updates},
    {"cascade deletes", 18, 1, &Index::cascade_deletes},
    {"index type", 19, 1, &Index::type},
}};
constexpr Fields<Index, 8> index_v4{{
    {"index number", 4, 4, &Index::number},
    {"real index number", 8, 4, &Index::real_number},
    {"related table type", 12, 1, &Index::related_table_type},
    {"related index number", 13, 4, &Index::related_index},
    {"related table page", 17, 4, &Index::related_table_page},
    {"cascade updates", 21, 1, &Index::cascade_updates},
    {"cascade deletes", 22, 1, &Index::cascade_deletes},
    {"index type", 23, 1, &Index::type},
}};

constexpr Fields<DefinitionPageHeader, 2> definition_page_fields{{
    {"format tag", 2, 2, &DefinitionPageHeader::format_tag},
    {"next definition page", 4, 4, &DefinitionPageHeader::next_page},
}};
constexpr Fields<IndexColumn, 2> index_column_fields{{
    {"column id", 0, 2, &IndexColumn::column_id},
    {"flags", 2, 1, &IndexColumn::flags},
}};
constexpr Fields<LongValueHeader, 2> long_value_fields{{
    {"length word", 0, 4, &LongValueHeader::length_word},
    {"row pointer", 4, 4, &LongValueHeader::row_pointer},
}};
constexpr Fields<PropertyChunk, 2> property_chunk_fields{{
    {"length", 0, 4, &PropertyChunk::length},
    {"type", 4, 2, &PropertyChunk::type},
}};
constexpr Fields<PropertyBlock, 2> property_block_fields{{
    {"block length", 0, 4, &PropertyBlock::length},
    {"name length", 4, 2, &PropertyBlock::name_length},
}};
constexpr Fields<PropertyEntry, 5> property_entry_fields{{
    {"entry length", 0, 2, &PropertyEntry::length},
    {"DDL flag", 2, 1, &PropertyEntry::ddl},
    {"value type", 3, 1, &PropertyEntry::value_type},
    {"name index", 4, 2, &PropertyEntry::name_index},
    {"value length", 6, 2, &PropertyEntry::value_length},
}};

const Layouts layouts_v3{
    {"data page header", 10, data_page_v3},
    {"table definition header", 43, table_header_v3},
    {"real index entry", 8, real_index_entry_fields},
    {"column record", 18, column_v3},
    {"column record", 18, column_text_v3},
    {"column record", 18, column_decimal_v3},
    {"column record", 18, column_number_v3},
    {"real index record", 39, real_index_v3},
    0,
    {"index record", 20, index_v3},
    1,
};

const Layouts layouts_v4{
    {"data page header", 14, data_page_v4},
    {"table definition header", 63, table_header_v4},
    {"real index entry", 12, real_index_entry_fields},
    {"column record", 25, column_v4},
    {"column record", 25, column_text_v4},
    {"column record", 25, column_decimal_v4},
    {"column record", 25, column_number_v4},
    {"real index record", 52, real_index_v4},
    4,
    {"index record", 28, index_v4},
    2,
};

}  // namespace

const Layouts& layouts(int version) {
    return version <= 3 ? layouts_v3 : layouts_v4;
}

const Layout<DefinitionPageHeader> definition_page_layout{"table definition page header", 8, definition_page_fields};
const Layout<IndexColumn> index_column_layout{"index column entry", 3, index_column_fields};
const Layout<LongValueHeader> long_value_layout{"long value header", 12, long_value_fields};
const Layout<PropertyChunk> property_chunk_layout{"property chunk", 6, property_chunk_fields};
const Layout<PropertyBlock> property_block_layout{"property block", 6, property_block_fields};
const Layout<PropertyEntry> property_entry_layout{"property entry", 8, property_entry_fields};

}  // namespace vl::jetscan::detail
