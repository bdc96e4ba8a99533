// Opening a file: the header, the sorting of pages, the linking of data pages to their tables, the
// catalog with its column properties, and the lookup of a table by name.
#include "las/jetscan/VL_JetFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vl::jetscan {
namespace detail {

// Needs kinds to be sized already, since its length is the page count. The last page may be short:
// with 4096-byte pages a file of 10000 bytes has three, and page 2 is a view of the remaining 1808
// bytes. The bound check also keeps the subtraction below from going under zero.
ByteView File::page(std::uint64_t number) const {
    if (number >= kinds.size()) {
        throw JetError("page " + std::to_string(number) + " lies outside the file");
    }
    const std::size_t start = static_cast<std::size_t>(number) * page_size;
    return ByteView(bytes).sub(start, std::min(page_size, bytes.size() - start));
}

namespace {

/// Jet files are limited to 2 GiB; anything larger is no database, and is not read into memory.
constexpr std::uintmax_t largest_file = std::uintmax_t{1} << 31;

const char* const header_error = "Failed to parse DB file header. Check it is a valid access database";

// Sets the version and page size that all later page arithmetic depends on, so it must run before
// sort_pages(). The 4-byte version code sits just behind a zero-terminated text that starts at
// byte 4; a terminator at byte 19 puts the code at byte 20.
void read_header(File& file) {
    const ByteView bytes(file.bytes);
    if (!bytes.starts_with({0x00, 0x01, 0x00, 0x00})) {
        throw JetError(header_error);
    }
    const auto text_end = std::find(bytes.begin() + 4, bytes.end(), std::uint8_t{0});
    const auto version_at = static_cast<std::size_t>(text_end - bytes.begin()) + 1;
    // Covers both a text without a terminator and a file that ends too soon after it: the 4 bytes
    // of the code and 126 more must be there.
    if (text_end == bytes.end() || !bytes.holds(version_at, 4 + 126)) {
        throw JetError(header_error);
    }
    const std::uint32_t code = bytes.u32(version_at);
    file.note(Severity::info, "DataBase version " + std::to_string(code));
    switch (code) {
        case 0:
            file.version = 3;
            break;
        case 1:
            file.version = 4;
            break;
        case 2:
            file.version = 5;
            break;
        case 3:
            file.version = 2010;
            break;
        // An unknown code is reported but does not stop the read; the file is then taken as
        // version 3, page size included.
        default:
            file.note(Severity::error,
                      "Unknown database version " + std::to_string(code) + " Trying to parse database as version 3");
            file.version = 3;
    }
    file.page_size = file.v3() ? 2048 : 4096;
}

// Works in two passes. The first classifies every page by its leading bytes, the second files each
// data page under its owner. They cannot be merged, because an owner's definition page may come
// later in the file than the data page that names it.
void sort_pages(File& file) {
    const std::size_t length = file.bytes.size();
    if (length % file.page_size != 0) {
        file.note(Severity::warning, "DB is not full or PAGE_SIZE is wrong. page size: " +
                                         std::to_string(file.page_size) + " DB length " + std::to_string(length));
    }
    // Rounds up so that a partial last page gets a number too: (10000 + 4095) / 4096 is 3. The
    // vector must have its full length before the loop, as page() checks against it.
    file.kinds.assign((length + file.page_size - 1) / file.page_size, PageKind::other);
    for (std::size_t number = 0; number < file.kinds.size(); ++number) {
        const ByteView page = file.page(number);
        if (page.starts_with({0x02, 0x01})) {
            file.kinds[number] = PageKind::definition;
        } else if (page.starts_with({0x01, 0x01})) {
            // A data page whose header or slots do not fit costs only that page.
            const auto& layout = layouts(file.version).data_page;
            // The size test has to come first, because read_record() throws on a page shorter than
            // the header and would end the whole load. Each slot takes 2 bytes, so a row count of
            // 100 needs 200 bytes behind the header.
            const bool readable = page.size() >= layout.size &&
                                  page.holds(layout.size, 2 * std::size_t{read_record(layout, page).row_count});
            if (readable) {
                file.kinds[number] = PageKind::data;
            } else {
                file.note(Severity::error, "Failed to parse data page " + std::to_string(number));
            }
        }
    }
    for (std::size_t number = 0; number < file.kinds.size(); ++number) {
        if (file.kinds[number] == PageKind::data) {
            const std::uint32_t owner = read_data_page(file.page(number), file.version).header.owner;
            // A data page whose owner is not a definition page keeps its kind but is listed under
            // no table. Pages are visited in ascending order, so each owner's list comes out
            // sorted, which table_pages() relies on.
            if (file.kind(owner) == PageKind::definition) {
                file.data_pages[owner].push_back(static_cast<std::uint32_t>(number));
            }
        }
    }
}

/// The pages a table holds: those that name it as their owner and that its usage map lists. A page
/// released by a table keeps its owner, so without the map its stale rows would be read again.
std::vector<std::uint32_t> table_pages(const File& file, std::uint32_t page, const TableDefinition& definition) {
    const auto owned = file.data_pages.find(page);
    if (owned == file.data_pages.end()) {
        return {};
    }
    const auto listed = usage_map_pages(file, definition.header.row_page_map);
    // A map that cannot be read differs from one that lists nothing: the first falls back to all
    // owned pages, the second leaves the table without pages.
    if (!listed) {
        file.note(Severity::warning, "Usage map of the table on page " + std::to_string(page) +
                                         " cannot be read; every page it owns is read");
        return owned->second;
    }
    std::vector<std::uint32_t> pages;
    // Both inputs must be ascending. Owned pages 5, 8, 9 and listed pages 8, 9, 12 leave 8 and 9.
    std::set_intersection(owned->second.begin(), owned->second.end(), listed->begin(), listed->end(),
                          std::back_inserter(pages));
    return pages;
}

// Builds a fresh TableData on each call, so a caller may change its definition without touching
// other tables. The stored file pointer shares ownership and keeps the bytes alive. The definition
// must be read before the pages, since its header holds the pointer to the usage map.
std::shared_ptr<TableData> make_table(const std::shared_ptr<const File>& file, std::uint32_t page, std::string name) {
    auto table = std::make_shared<TableData>();
    table->file = file;
    table->name = std::move(name);
    table->definition = read_definition(*file, page);
    table->data_pages = table_pages(*file, page, table->definition);
    return table;
}

// ---- Usage maps ----------------------------------------------------------------------------------------

constexpr std::uint8_t inline_map = 0;
constexpr std::uint8_t reference_map = 1;

}  // namespace

/// A usage map is a row: type 0 holds a start page and a bitmap of the pages after it; type 1 holds the
/// numbers of map pages, each a 4-byte header and a bitmap of the next (page size - 4) * 8 pages.
/// A map that names a page outside the file is damaged and cannot be read.
std::optional<std::vector<std::uint32_t>> usage_map_pages(const File& file, std::uint32_t pointer) {
    const auto row = find_row(file, pointer).row;
    if (!row || row->empty()) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> pages;
    // The lambda cannot return from the enclosing function, so it records a page number beyond the
    // file here, and the whole map is rejected after the walk.
    bool outside = false;
    auto add_bits = [&](ByteView bitmap, std::uint64_t first_page) {
        for (std::size_t i = 0; i < bitmap.size(); ++i) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                if (((bitmap.u8(i) >> bit) & 1) == 0) {
                    continue;
                }
                // Bits count from the lowest of each byte: with first page 100, bit 3 of byte 2
                // stands for page 100 + 16 + 3 = 119.
                const std::uint64_t number = first_page + 8 * i + bit;
                if (number < file.page_count()) {
                    pages.push_back(static_cast<std::uint32_t>(number));
                } else {
                    outside = true;
                }
            }
        }
    };
    const std::uint8_t type = row->u8(0);
    if (type == inline_map) {
        // One type byte and the 4-byte start page come before the bitmap, which begins at byte 5.
        // A row of exactly 5 bytes is a valid map that lists nothing.
        if (row->size() < 5) {
            return std::nullopt;
        }
        add_bits(row->from(5), row->u32(1));
    } else if (type == reference_map) {
        // With 4096-byte pages this is 4092 * 8 = 32736, so the map page in entry 2 covers pages
        // from 65472 on.
        const std::uint64_t pages_per_map = (file.page_size - 4) * 8;
        for (std::size_t i = 0; row->holds(1 + 4 * i, 4); ++i) {
            const std::uint32_t map_page = row->u32(1 + 4 * i);
            // A zero entry has no map page, yet its range still counts: the index moves on, and
            // later entries keep their first page.
            if (map_page == 0) {
                continue;
            }
            if (map_page >= file.page_count() || !file.page(map_page).starts_with({0x05, 0x01})) {
                return std::nullopt;
            }
            add_bits(file.page(map_page).from(4), i * pages_per_map);
        }
    } else {
        return std::nullopt;
    }
    if (outside) {
        return std::nullopt;
    }
    // Callers get an ascending list without repeats, as the intersection in table_pages()
    // requires.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

namespace {

// ---- Column properties ---------------------------------------------------------------------------------

const char* const chunk_error = "Error while parsing MSysObjects table chunk.";

// The order matters: a name's position in the result is the index by which property entries refer
// to it. Each name follows its 2-byte length, counted in bytes, so a length of 8 at position 0
// puts the next name at 10. A name that runs past the end stops the list, and those before it are
// kept.
std::vector<std::string> property_names(ByteView body) {
    std::vector<std::string> names;
    for (std::size_t pos = 0; body.holds(pos, 2);) {
        const std::size_t length = body.u16(pos);
        if (!body.holds(pos + 2, length)) {
            break;
        }
        names.push_back(decode_text(body.sub(pos + 2, length), 4));
        pos += 2 + length;
    }
    return names;
}

/// A column block: the column's name, then its entries until one does not fit.
void read_column_block(const File& file, ByteView body, const std::vector<std::string>& names,
                       ColumnProperties& result) {
    if (body.size() < property_block_layout.size) {
        return;
    }
    const PropertyBlock block = read_record(property_block_layout, body);
    if (!body.holds(property_block_layout.size, block.name_length)) {
        return;
    }
    const std::string column = decode_text(body.sub(property_block_layout.size, block.name_length), 4);
    if (column.empty()) {
        file.note(Severity::error, chunk_error);
        return;
    }
    // A further block for the same column adds to the properties already collected, and a repeated
    // property name takes the later value.
    Properties& properties = result[column];
    for (std::size_t pos = property_block_layout.size + block.name_length;
         body.holds(pos, property_entry_layout.size);) {
        const PropertyEntry entry = read_record(property_entry_layout, body.from(pos));
        // The entry length includes its header and value. Demanding at least that much keeps the
        // value inside the entry and makes every round move forward, so a length of zero cannot
        // loop forever.
        if (entry.length < property_entry_layout.size + entry.value_length || !body.holds(pos, entry.length)) {
            break;
        }
        // A bad name index costs just this entry; the position still advances by the entry's
        // length below.
        if (entry.name_index >= names.size()) {
            file.note(Severity::error, chunk_error);
        } else {
            const ByteView value = body.sub(pos + property_entry_layout.size, entry.value_length);
            properties[names[entry.name_index]] = decode_value(static_cast<ColumnType>(entry.value_type), value,
                                                               {file.version, 6, nullptr, &file.diagnostics});
        }
        pos += entry.length;
    }
}

/// The properties of one table's columns from its "LvProp" value; none when the block does not parse.
std::optional<ColumnProperties> read_properties(const File& file, ByteView blob) {
    ColumnProperties result;
    std::vector<std::string> names;
    bool any_chunk = false;
    for (std::size_t pos = 4; blob.holds(pos, property_chunk_layout.size);) {
        const PropertyChunk chunk = read_record(property_chunk_layout, blob.from(pos));
        // The chunk length counts its own header, so a smaller one would make the body size below
        // wrap around, and zero would never advance.
        if (chunk.length < property_chunk_layout.size || !blob.holds(pos, chunk.length)) {
            break;
        }
        const ByteView body = blob.sub(pos + property_chunk_layout.size, chunk.length - property_chunk_layout.size);
        if (!any_chunk && chunk.type != 0x80) {
            // Values cannot be named without the names chunk: this table gets no properties.
            file.note(Severity::error, chunk_error);
            return std::nullopt;
        }
        any_chunk = true;
        if (chunk.type == 0x80) {
            names = property_names(body);
        } else if (chunk.type == 1) {
            read_column_block(file, body, names, result);
        } else if (chunk.type != 0) {
            break;
        }
        pos += chunk.length;
    }
    if (!any_chunk) {
        return std::nullopt;
    }
    return result;
}

// ---- Catalog -------------------------------------------------------------------------------------------

/// Access marks its own tables with the top bit or bit 1 of "Flags" (other bits mark them hidden).
bool is_system_flags(std::int64_t flags) {
    // The value arrives as a signed number, but the cast keeps the low 32 bits: -2147483648 has
    // the top bit set and 2 has bit 1, so both count as system, while 8 does not.
    return (static_cast<std::uint64_t>(flags) & 0x80000002) != 0;
}

std::optional<std::int64_t> integer_of(const Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return *number;
    }
    return std::nullopt;
}

// Reads the catalog as an ordinary table whose definition is on page 2, so sort_pages() must have
// filed its data pages first. Name and Id are required. Without a Type column only MSysObjects
// itself can be listed; without Flags every row of type 1 counts as a user table.
void read_catalog(const std::shared_ptr<File>& file) {
    constexpr std::uint32_t catalog_page = 2;
    if (!file->data_pages.contains(catalog_page)) {
        throw JetError("The catalog MSysObjects (page 2) holds no data");
    }
    const auto table = make_table(file, catalog_page, "MSysObjects");
    const Table view(table);
    const auto name_at = view.column_index("Name");
    const auto id_at = view.column_index("Id");
    if (!name_at || !id_at) {
        throw JetError("The catalog MSysObjects has no Name or Id column");
    }
    const auto type_at = view.column_index("Type");
    const auto flags_at = view.column_index("Flags");
    const auto properties_at = view.column_index("LvProp");

    std::map<std::string, ColumnProperties> properties;
    bool any_row = false;
    Row row;
    for (RowCursor cursor(table); cursor.next(row);) {
        any_row = true;
        // Points into the row, whose storage the cursor reuses, so it holds only until the next
        // call of next().
        const auto* name = std::get_if<std::string>(&row[*name_at]);
        const auto id = integer_of(row[*id_at]);
        if (name == nullptr) {
            continue;
        }
        const auto type = type_at ? integer_of(row[*type_at]) : std::nullopt;
        const auto flags = flags_at ? integer_of(row[*flags_at]) : std::nullopt;
        // MSysObjects is listed by name alone, whatever its type and flags, so that it can be
        // opened like a user table. An absent type compares unequal to 1.
        const bool listed = *name == "MSysObjects" || (type == 1 && !(flags && is_system_flags(*flags)));
        if (type == 1 && !listed) {
            file->note(Severity::debug, "Not parsing system table - " + *name);
        }
        // Checked before the narrowing cast, which would otherwise turn an Id such as -1 into page
        // 4294967295. If a name occurs twice, the later row wins.
        if (listed && id && *id >= 0 && *id <= 0xFFFFFFFF) {
            file->catalog[*name] = static_cast<std::uint32_t>(*id);
        }
        // Done for every named row, listed or not; table() later looks the result up by the
        // table's name.
        if (properties_at) {
            if (const auto* blob = std::get_if<Bytes>(&row[*properties_at]); blob != nullptr && !blob->empty()) {
                if (auto parsed = read_properties(*file, *blob)) {
                    properties[*name] = std::move(*parsed);
                }
            }
        }
    }
    // Stays unset when the cursor delivered no row, and table() tests for that before it looks
    // anything up.
    if (any_row) {
        file->properties = std::move(properties);
    }
}

// The order is fixed: the header gives the page size, sorting needs that size, and the catalog
// needs the sorted pages. Diagnostics are installed first because read_header() already reports
// through them. The file is handed out as const, so nothing changes it through the Database.
std::shared_ptr<const File> load(Bytes bytes, DiagnosticSink sink) {
    auto file = std::make_shared<File>();
    file->bytes = std::move(bytes);
    file->diagnostics = Diagnostics(std::move(sink));
    read_header(*file);
    sort_pages(*file);
    read_catalog(file);
    return file;
}

}  // namespace
}  // namespace detail

// ---- Database ------------------------------------------------------------------------------------------

namespace {

/// A path for messages, whatever the user's code page (the program's texts are UTF-8).
std::string path_text(const std::filesystem::path& path) {
    // Since C++20 this is a string of char8_t, a type of its own, so the bytes are copied one by
    // one into a plain string.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

Database Database::open(const std::filesystem::path& path, DiagnosticSink sink) {
    const Diagnostics diagnostics(sink);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        const std::string text = "File " + path_text(path) + " not found";
        diagnostics(Severity::error, text);
        throw JetError(text);
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // Tested before the buffer is allocated, so neither a failed size query nor a huge file leads
    // to a giant allocation. A file of exactly 2 GiB still passes.
    if (error || size > detail::largest_file) {
        throw JetError("File " + path_text(path) + " is larger than a Jet database can be");
    }
    Bytes bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    // A stream that did not open and a file that has become shorter since its size was taken both
    // fail here. An empty file gets through and is then refused by read_header().
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw JetError("File " + path_text(path) + " could not be read");
    }
    return Database(detail::load(std::move(bytes), std::move(sink)));
}

Database Database::from_bytes(Bytes bytes, DiagnosticSink sink) {
    return Database(detail::load(std::move(bytes), std::move(sink)));
}

int Database::version() const {
    return file_->version;
}
std::size_t Database::page_size() const {
    return file_->page_size;
}
std::size_t Database::page_count() const {
    return file_->page_count();
}
const std::map<std::string, std::uint32_t>& Database::catalog() const {
    return file_->catalog;
}

std::vector<std::string> Database::table_names() const {
    std::vector<std::string> names;
    // The map iterates in key order, which is what makes the names come out sorted.
    for (const auto& [name, id] : file_->catalog) {
        if (name != "MSysObjects") {
            names.push_back(name);
        }
    }
    return names;
}

std::optional<Table> Database::table(std::string_view name) const {
    const std::string key(name);
    const auto entry = file_->catalog.find(key);
    // Page number 0 in the catalog is treated like a missing entry.
    if (entry == file_->catalog.end() || entry->second == 0) {
        file_->note(Severity::error, "Could not find table " + key + " in DataBase");
        return std::nullopt;
    }
    const std::uint32_t page = entry->second;
    // Data pages are filed only under definition pages, so a table that has some needs no check of
    // its kind. Without any, a definition page means an empty table, which is still returned;
    // other kinds of page mean there is no table.
    if (!file_->data_pages.contains(page)) {
        if (file_->kind(page) != detail::PageKind::definition) {
            file_->note(Severity::error, "Could not find table " + key + " offset " +
                                             std::to_string(std::uint64_t{page} * file_->page_size));
            return std::nullopt;
        }
        file_->note(Severity::info, "Table " + key + " has no data");
    }
    auto table = detail::make_table(file_, page, key);
    if (const auto& properties = file_->properties; key != "MSysObjects" && properties) {
        if (const auto found = properties->find(key); found != properties->end()) {
            // Writes into the definition made for this call, not into the shared file. Columns are
            // matched by exact name, and one without an entry keeps its empty properties.
            for (auto& column : table->definition.columns) {
                if (const auto props = found->second.find(column.name); props != found->second.end()) {
                    column.properties = props->second;
                }
            }
        }
    }
    return Table(std::move(table));
}

// ---- Table ---------------------------------------------------------------------------------------------

const std::string& Table::name() const {
    return data_->name;
}
const TableDefinition& Table::definition() const {
    return data_->definition;
}
std::size_t Table::data_page_count() const {
    return data_->data_pages.size();
}

std::optional<std::size_t> Table::column_index(std::string_view name) const {
    const auto& columns = data_->definition.columns;
    // The comparison is case-sensitive, and the first of several equal names is taken.
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; });
    if (found == columns.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - columns.begin());
}

std::size_t Table::count_rows(const std::function<void(std::size_t, std::size_t)>& on_page) const {
    const detail::File& file = *data_->file;
    const std::size_t pages = data_->data_pages.size();
    std::size_t rows = 0;
    for (std::size_t i = 0; i < pages; ++i) {
        const auto page = detail::read_data_page(file.page(data_->data_pages[i]), file.version);
        for (std::size_t slot = 0; slot < page.header.row_count; ++slot) {
            // The top bit of a slot marks a deleted row: 0x8F20 is left out, 0x0F20 counts. Rows
            // are not decoded here, so damaged ones that a RowCursor skips are included.
            rows += (page.slot(slot) & 0x8000) == 0 ? 1 : 0;
        }
        if (on_page) {
            // Reports finished pages, from 1 up to the page count; a table without data pages
            // makes no call at all.
            on_page(i + 1, pages);
        }
    }
    return rows;
}

}  // namespace vl::jetscan
