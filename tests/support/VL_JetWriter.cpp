/*
 * Builds a small Jet database file of version 3 or 4 in memory, page by page, including traces of
 * a table's past such as dropped columns and deleted or moved rows. JetTableWriter only records
 * columns, rows and properties; JetWriter::bytes() turns them into pages through one FileBuilder,
 * whose page numbers are indexes into its `pages`. Definition pages are reserved first because
 * catalog rows and data pages refer to their numbers, but they are filled last, when the usage
 * maps they point to exist. Rows go through a PagePacker, which writes a page only when it is full
 * or finish() is called.
 */
#include "support/VL_JetWriter.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <stdexcept>

namespace vl::test {

using jetscan::Bytes;
using jetscan::ColumnType;
using jetscan::Value;

namespace {

// Writes the low `width` bytes of `value`, lowest first, and grows `out` with zeros if it is too
// short. 0x0102 in two bytes becomes 02 01; higher bytes are dropped without notice.
void put(Bytes& out, std::size_t offset, std::uint64_t value, std::size_t width) {
    if (out.size() < offset + width) {
        out.resize(offset + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}
void append(Bytes& out, std::uint64_t value, std::size_t width) {
    put(out, out.size(), value, width);
}
void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Bytes a column takes in the fixed part of a row. A boolean takes none, since its value is its
// bit in the row's bitmap; the variable types fall to the default.
std::size_t fixed_width(const JetColumn& design) {
    switch (design.type) {
        case ColumnType::boolean:
            return 0;
        case ColumnType::byte:
            return 1;
        case ColumnType::integer:
            return 2;
        case ColumnType::long_integer:
        case ColumnType::single:
        case ColumnType::complex:
            return 4;
        case ColumnType::currency:
        case ColumnType::double_:
        case ColumnType::date_time:
            return 8;
        case ColumnType::guid:
            return 16;
        case ColumnType::decimal:
            return 17;
        default:
            return 0;
    }
}

// A boolean counts as fixed, with width 0: it gets an offset but does not move the columns after
// it.
bool is_fixed(const JetColumn& design) {
    return design.type != ColumnType::text && design.type != ColumnType::memo && design.type != ColumnType::ole &&
           design.type != ColumnType::binary;
}

/// UTF-8 to code points (the tests write valid UTF-8).
std::vector<std::uint32_t> code_points(const std::string& text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: for C3 A9, `extra` is 1, the lead
        // gives 0x03, and with the six bits of A9 the code is 0xE9.
        std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            code = (code << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        }
        out.push_back(code);
        i += extra + 1;
    }
    return out;
}

Bytes utf16(const std::string& text) {
    Bytes out;
    for (const auto code : code_points(text)) {
        // Codes beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // splits into D83D and DE00.
        if (code >= 0x10000) {
            append(out, 0xD800 + ((code - 0x10000) >> 10), 2);
            append(out, 0xDC00 + ((code - 0x10000) & 0x3FF), 2);
        } else {
            append(out, code, 2);
        }
    }
    return out;
}

/// A row placed on a page; the page is laid down once it is full.
struct PageRow {
    Bytes bytes;
    std::uint16_t flags = 0;
};

// `used` counts row bytes alone; the two-byte slot each row also needs is added where the room is
// worked out.
struct OpenPage {
    std::uint32_t number = 0;
    std::vector<PageRow> rows;
    std::size_t used = 0;
};

// The two classes need each other: a packer refers to its builder and the builder holds a packer.
// PagePacker::add and finish are therefore defined after both.
class FileBuilder;

/// Packs rows into data pages of one owner, in page order, and tells where each row went.
class PagePacker {
public:
    PagePacker(FileBuilder& file, std::uint32_t owner) : file_(file), owner_(owner) {}
    std::uint32_t add(Bytes row, std::uint16_t flags = 0);
    void finish();
    const std::vector<std::uint32_t>& pages() const { return pages_; }

private:
    FileBuilder& file_;
    std::uint32_t owner_;
    std::optional<OpenPage> open_;
    std::vector<std::uint32_t> pages_;
};

class FileBuilder {
public:
    explicit FileBuilder(int version)
        : version(version), page_size(version == 3 ? 2048 : 4096), lval(*this, 0x4C41564C) {}

    // May move the elements of `pages`, so a reference to a page must be taken after the last call
    // that can add one.
    std::uint32_t new_page() {
        pages.emplace_back(page_size, 0);
        return static_cast<std::uint32_t>(pages.size() - 1);
    }
    std::size_t data_header() const { return version == 3 ? 10 : 14; }
    std::size_t count_width() const { return version == 3 ? 1 : 2; }

    // Rows are laid from the page's end downwards while their slots grow upwards from the header.
    // In version 4, rows of 100 and 50 bytes start at 3996 and 3946. A row's end is thus the start
    // of the row before it, or the page's end for the first.
    void lay_page(const OpenPage& page, std::uint32_t owner) {
        Bytes& bytes = pages[page.number];
        const std::size_t slots_at = data_header();
        std::size_t end = page_size;
        put(bytes, 0, 0x0101, 2);
        put(bytes, 2, page_size - slots_at - 2 * page.rows.size() - page.used, 2);
        put(bytes, 4, owner, 4);
        put(bytes, version == 3 ? 8 : 12, page.rows.size(), 2);
        for (std::size_t i = 0; i < page.rows.size(); ++i) {
            const Bytes& row = page.rows[i].bytes;
            end -= row.size();
            std::copy(row.begin(), row.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
            // An offset is below 4096 for a row that has bytes, which leaves the high bits of the
            // slot free for the flags.
            put(bytes, slots_at + 2 * i, end | page.rows[i].flags, 2);
        }
    }

    // Version 3 stores the bytes as given. Version 4 stores one byte per character after the
    // marker FF FE when compression is on and every code is from 1 to 255, so "é" becomes FF FE
    // E9; a single character outside that range turns the whole text into UTF-16.
    Bytes text_bytes(const std::string& text, bool compress) const {
        if (version == 3) {
            return {text.begin(), text.end()};
        }
        const auto codes = code_points(text);
        if (compress && std::all_of(codes.begin(), codes.end(), [](auto c) { return c > 0 && c < 0x100; })) {
            Bytes out{0xFF, 0xFE};
            for (const auto code : codes) {
                out.push_back(static_cast<std::uint8_t>(code));
            }
            return out;
        }
        return utf16(text);
    }

    /// The 12-byte long value header with its data inline, or a pointer to the data on long value pages.
    Bytes long_value(const Bytes& data, std::size_t inline_limit) {
        Bytes out;
        // What one row may hold so that it fits an empty page with its slot and 16 bytes to spare:
        // 4064 bytes in version 4, 2020 in version 3.
        const std::size_t part_limit = page_size - data_header() - 2 - 16;
        // The top bits of the length tell the three forms apart: 0x80000000 for inline data,
        // 0x40000000 for a single row elsewhere, neither for a chain.
        if (data.size() <= inline_limit) {
            append(out, 0x80000000 | data.size(), 4);
            append(out, 0, 8);
            append(out, data);
        } else if (data.size() <= part_limit) {
            append(out, 0x40000000 | data.size(), 4);
            append(out, lval.add(data), 4);
            append(out, 0, 4);
        } else {
            // A chain: every part leads with the pointer to the next. The last part is placed first.
            const std::size_t chunk = part_limit - 4;
            // Each part gives four bytes to its pointer, so a version 4 chunk is 4060 bytes: 10000
            // bytes start at 0, 4060 and 8120, the last part holding 1880.
            std::vector<std::size_t> starts;
            for (std::size_t start = 0; start < data.size(); start += chunk) {
                starts.push_back(start);
            }
            std::uint32_t next = 0;
            // Backwards, because a part's row pointer is known only once it has been added and the
            // part before it must contain it. The last part gets 0, which cannot be a real pointer
            // as page 0 is the file header.
            for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
                Bytes part;
                append(part, next, 4);
                const auto from = data.begin() + static_cast<std::ptrdiff_t>(*start);
                part.insert(part.end(), from,
                            from + static_cast<std::ptrdiff_t>(std::min(chunk, data.size() - *start)));
                next = lval.add(part);
            }
            append(out, data.size(), 4);
            append(out, next, 4);
            append(out, 0, 4);
        }
        return out;
    }

    int version;
    std::size_t page_size;
    std::vector<Bytes> pages;
    // Shared by the long values of all tables. It refers back to this builder, so a copied
    // builder's packer would still add its pages to the first one.
    PagePacker lval;
};

// Returns the row's pointer, the page number above an eight-bit row number: row 2 of page 7 is
// 0x702. A row is not split here, so it must fit an empty page with its slot, at most 4080 bytes
// in version 4.
std::uint32_t PagePacker::add(Bytes row, std::uint16_t flags) {
    const std::size_t room_for = file_.page_size - file_.data_header();
    // The limit of 255 rows keeps the row number within the pointer's low byte. The new row's own
    // slot is counted in, hence the + 1.
    if (!open_ || open_->rows.size() == 255 || open_->used + row.size() + 2 * (open_->rows.size() + 1) > room_for) {
        finish();
        open_ = OpenPage{file_.new_page(), {}, 0};
        pages_.push_back(open_->number);
    }
    open_->used += row.size();
    open_->rows.push_back({std::move(row), flags});
    return (open_->number << 8) | static_cast<std::uint32_t>(open_->rows.size() - 1);
}

// Until this runs, the rows of the open page exist only in `open_` and the page in the file is all
// zeros. add() calls it when a page is full; whoever owns the packer must call it for the last
// page. Without an open page it does nothing.
void PagePacker::finish() {
    if (open_) {
        file_.lay_page(*open_, owner_);
        open_.reset();
    }
}

Bytes encode_fixed(const JetTableWriter::ColumnState& column, const Value& value) {
    Bytes out;
    const std::size_t width = fixed_width(column.design);
    // Raw bytes go in as they are, cut or zero-filled to the column's width, which lets a caller
    // supply types that have no numeric form here.
    if (const auto* raw = std::get_if<Bytes>(&value)) {
        out = *raw;
        out.resize(width, 0);
    } else if (column.design.type == ColumnType::single) {
        // A single is narrowed from a double before its bits are taken; a value held as an integer
        // makes std::get throw.
        append(out, std::bit_cast<std::uint32_t>(static_cast<float>(std::get<double>(value))), 4);
    } else if (const auto* real = std::get_if<double>(&value)) {
        append(out, std::bit_cast<std::uint64_t>(*real), 8);
    } else {
        // Negative numbers keep their two's complement low bytes: -1 in a two-byte column is FF
        // FF.
        append(out, static_cast<std::uint64_t>(std::get<std::int64_t>(value)), width);
    }
    return out;
}

/// One row as it was written under the design of its time.
Bytes encode_row(FileBuilder& file, const JetTableWriter& table, const JetTableWriter::PendingRow& row, bool compress,
                 std::size_t inline_limit) {
    // The row is the column count, the fixed part, the variable data, the offsets of that data,
    // its count and the bitmap. All sizes come from `row` and not from the table, so a row added
    // before a later column stays as short as it was then.
    const std::size_t cw = file.count_width();
    Bytes out(cw + row.fixed_size, 0);
    put(out, 0, row.column_count, cw);
    // One bit for each column that existed when the row was added, dropped ones included: ten
    // columns take two bytes.
    Bytes bitmap((row.column_count + 7) / 8, 0);
    std::vector<Bytes> variable(row.variable_count);
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        // Position i fits both lists because dropped columns keep their place in `columns` and new
        // ones go to the end.
        const auto& column = table.columns[i];
        const Value& value = row.values[i];
        // For a boolean the bit is the value itself, so null and false are written alike. For
        // other types it says that there is a value.
        const bool present = column.design.type == ColumnType::boolean
                                 ? std::get_if<bool>(&value) && std::get<bool>(value)
                                 : !jetscan::is_null(value);
        if (present) {
            bitmap[column.id / 8] |= static_cast<std::uint8_t>(1 << (column.id % 8));
        }
        if (!present || column.design.type == ColumnType::boolean) {
            continue;
        }
        if (column.fixed) {
            const Bytes bytes = encode_fixed(column, value);
            std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(cw + column.fixed_offset));
            continue;
        }
        Bytes data;
        if (const auto* text = std::get_if<std::string>(&value)) {
            data = file.text_bytes(*text, compress);
        } else {
            data = std::get<Bytes>(value);
        }
        // Variable data is collected by number first, as offsets must follow that order. A column
        // without a value leaves its entry empty, and its offset then equals the next one.
        const bool long_value = column.design.type == ColumnType::memo || column.design.type == ColumnType::ole;
        // An empty memo takes no bytes at all, like an empty text.
        variable[column.variable_number] = long_value && !data.empty() ? file.long_value(data, inline_limit) : data;
    }
    // Counted from the start of the row, one per variable column plus the end: with six bytes
    // ahead, data of 6 and 10 bytes gives 6, 12 and 22.
    std::vector<std::size_t> offsets;
    for (const auto& data : variable) {
        offsets.push_back(out.size());
        append(out, data);
    }
    offsets.push_back(out.size());  // the end of the variable data
    const std::size_t n = row.variable_count;
    if (file.version != 3) {
        // Last offset first, so the end of the data comes foremost. The test before the decrement
        // lets the unsigned index reach 0 and stop.
        for (std::size_t k = offsets.size(); k-- > 0;) {
            append(out, offsets[k], 2);
        }
        append(out, n, 2);
        append(out, bitmap);
        return out;
    }
    // Version 3 offsets are single bytes; the jump table names the first offset past each 256-byte
    // boundary. Its length depends on the row's length, which includes the jump table itself.
    std::size_t jumps = 0;
    // Repeats until the assumed table length agrees with the row length it leads to. With 252
    // bytes so far, two variable columns and a one-byte bitmap, the row is 257 bytes without a
    // table, which calls for one entry; at 258 bytes one is still right and the loop ends.
    for (;;) {
        const std::size_t length = out.size() + (n + 1) + jumps + 1 + bitmap.size();
        if ((length - 1) / 256 == jumps) {
            break;
        }
        jumps = (length - 1) / 256;
    }
    std::vector<std::size_t> jump(jumps, n);  // a boundary that no offset reaches gets a filler
    for (std::size_t k = 0; k < jumps; ++k) {
        for (std::size_t i = 0; i <= n; ++i) {
            // With offsets 2, 200 and 300, the entry for boundary 256 is 2. The offset 300 is
            // stored below as 44, and the jump entry is what restores the missing 256.
            if (offsets[i] >= 256 * (k + 1)) {
                jump[k] = i;
                break;
            }
        }
    }
    for (std::size_t k = offsets.size(); k-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(offsets[k] & 0xFF));
    }
    for (std::size_t k = jumps; k-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(jump[k]));
    }
    out.push_back(static_cast<std::uint8_t>(n));
    append(out, bitmap);
    return out;
}

// The length counts bytes, not characters: "Id" has length 2 in version 3 and 4 in version 4. The
// single length byte of version 3 limits a name there to 255 bytes.
Bytes name_bytes(const FileBuilder& file, const std::string& name) {
    Bytes out;
    if (file.version == 3) {
        append(out, name.size(), 1);
        out.insert(out.end(), name.begin(), name.end());
    } else {
        const Bytes text = utf16(name);
        append(out, text.size(), 2);
        append(out, text);
    }
    return out;
}

/// The definition body: one real index and one index on the first column, the column records and names.
Bytes definition_body(const FileBuilder& file, const JetTableWriter& table, bool compress) {
    const bool v3 = file.version == 3;
    Bytes body;
    append(body, 0, 4);  // real index entry
    append(body, table.rows.size(), 4);
    if (!v3) {
        append(body, 0, 4);
    }
    // Dropped columns get neither record nor name. Their ids and offsets are not given to others,
    // so those of the remaining columns show the gaps.
    std::vector<const JetTableWriter::ColumnState*> current;
    for (const auto& column : table.columns) {
        if (!column.dropped) {
            current.push_back(&column);
        }
    }
    // `index` is the place among the current columns, whereas the id stays as it was given. When B
    // is dropped from A, B and C, C moves up one place but keeps its id.
    for (std::size_t index = 0; index < current.size(); ++index) {
        const auto& column = *current[index];
        Bytes record(v3 ? 18 : 25, 0);
        const bool text_like = !column.fixed || column.design.type == ColumnType::binary;
        std::uint16_t flags = (column.fixed ? 0x01 : 0x00) | 0x02;
        std::size_t length = fixed_width(column.design);
        if (column.design.type == ColumnType::text) {
            // Version 4 counts the declared length in bytes, two for each character, so a text of
            // 50 is written as 100.
            length = v3 ? column.design.length : 2 * column.design.length;
            flags |= !v3 && compress ? 0x0100 : 0;
        } else if (column.design.type == ColumnType::binary) {
            length = column.design.length;
        } else if (column.design.type == ColumnType::memo || column.design.type == ColumnType::ole) {
            length = 0;
        }
        // Where the bytes begin whose meaning depends on the type: variable columns and decimals
        // fill the same place differently, and the rest leave it zero.
        const std::size_t extra = v3 ? 7 : 11;
        put(record, 0, static_cast<std::uint8_t>(column.design.type), 1);
        put(record, v3 ? 1 : 5, column.id, 2);
        put(record, v3 ? 3 : 7, column.variable_number, 2);
        put(record, v3 ? 5 : 9, index, 2);
        if (text_like) {
            put(record, extra, 0x0409, 2);
            put(record, v3 ? 9 : 14, v3 ? 1252 : 1, v3 ? 2 : 1);
        } else if (column.design.type == ColumnType::decimal) {
            put(record, extra, 18, 1);
            put(record, extra + 1, column.design.scale, 1);
        }
        put(record, v3 ? 13 : 15, flags, v3 ? 1 : 2);
        put(record, v3 ? 14 : 21, column.fixed ? column.fixed_offset : 0, 2);
        put(record, v3 ? 16 : 23, length, 2);
        append(body, record);
    }
    // A name is matched to its record only by order, so this loop must run over the same list as
    // the one above.
    for (const auto* column : current) {
        append(body, name_bytes(file, column->design.name));
    }
    Bytes real_index(v3 ? 39 : 52, 0);  // on the first column, ascending
    const std::size_t entries = v3 ? 0 : 4;
    // An index has ten column places of three bytes. Only the first is taken; 0xFFFF marks the
    // others as unused, and the first as well when the table has no current column.
    for (std::size_t k = 0; k < 10; ++k) {
        put(real_index, entries + 3 * k, k == 0 && !current.empty() ? current[0]->id : 0xFFFF, 2);
        put(real_index, entries + 3 * k + 2, k == 0 ? 1 : 0, 1);
    }
    append(body, real_index);
    Bytes index(v3 ? 20 : 28, 0);
    const std::size_t at = v3 ? 0 : 4;
    put(index, at + 9, 0xFFFFFFFF, 4);  // no related index
    put(index, at + 19, 1, 1);          // primary key
    append(body, index);
    append(body, name_bytes(file, "PrimaryKey"));
    return body;
}

// The first page loses its long header, each further page 8 bytes; adding page size - 9 rounds the
// division up. In version 4 a body of 5000 bytes puts 4033 on the first page and the remaining 967
// on a second. lay_definition splits the body the same way, so the header sizes in both must
// agree.
std::size_t definition_pages(const FileBuilder& file, std::size_t body_size) {
    const std::size_t first = file.page_size - (file.version == 3 ? 43 : 63);
    return body_size <= first ? 1 : 1 + (body_size - first + file.page_size - 9) / (file.page_size - 8);
}

// `pages` must be as many as definition_pages() gave for this same `body`; the copy ends with the
// last of them.
void lay_definition(FileBuilder& file, const std::vector<std::uint32_t>& pages, const JetTableWriter& table,
                    const Bytes& body, std::uint32_t map_pointer) {
    const bool v3 = file.version == 3;
    const std::size_t header = v3 ? 43 : 63;
    std::size_t variable = 0;
    std::size_t current = 0;
    for (const auto& column : table.columns) {
        variable += !column.dropped && !column.fixed ? 1 : 0;
        current += column.dropped ? 0 : 1;
    }
    // Deleted rows are left out; a moved row counts once, though it takes two places in the data
    // pages.
    std::size_t rows = 0;
    for (const auto& row : table.rows) {
        rows += row.placement == JetRowPlacement::deleted ? 0 : 1;
    }
    std::size_t taken = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Bytes& page = file.pages[pages[i]];
        put(page, 0, 0x0102, 2);  // 02 01
        put(page, 2, v3 ? 0x4456 : 0x4356, 2);
        // Each page names the next one, and 0 ends the list.
        put(page, 4, i + 1 < pages.size() ? pages[i + 1] : 0, 4);
        const std::size_t start = i == 0 ? header : 8;
        const std::size_t count = std::min(file.page_size - start, body.size() - taken);
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(taken), count,
                    page.begin() + static_cast<std::ptrdiff_t>(start));
        taken += count;
    }
    Bytes& page = file.pages[pages[0]];
    // The length of the definition as if it were in one piece: the 8-byte heads of the further
    // pages are not counted.
    put(page, 8, header + body.size(), 4);
    put(page, v3 ? 12 : 16, rows, 4);
    put(page, v3 ? 16 : 20, rows + 1, 4);
    if (!v3) {
        put(page, 24, 1, 4);
    }
    put(page, v3 ? 20 : 40, table.name.starts_with("MSys") ? 0x53 : 0x4E, 1);
    // All columns ever added, dropped ones included, unlike the count of current columns two lines
    // below.
    put(page, v3 ? 21 : 41, table.next_id, 2);
    put(page, v3 ? 23 : 43, variable, 2);
    put(page, v3 ? 25 : 45, current, 2);
    put(page, v3 ? 27 : 47, 1, 4);
    put(page, v3 ? 31 : 51, 1, 4);
    // Two neighbouring rows of the map page; adding 1 to a row pointer names the next row of the
    // same page.
    put(page, v3 ? 35 : 55, map_pointer, 4);
    put(page, v3 ? 39 : 59, map_pointer + 1, 4);
}

// `pages` must be in ascending order, as the first and last entries set the range. The start is
// rounded down to a multiple of 8: pages 13, 15 and 20 give start 8 and the bitmap bytes A0 10. No
// pages at all give a single zero byte. The leading 0 tells this form from the reference map,
// which begins with 1.
Bytes inline_usage_map(const std::vector<std::uint32_t>& pages) {
    const std::uint32_t start = pages.empty() ? 0 : pages.front() / 8 * 8;
    Bytes map{0};
    append(map, start, 4);
    const std::size_t bits = pages.empty() ? 8 : pages.back() - start + 1;
    map.resize(5 + (bits + 7) / 8, 0);
    for (const auto page : pages) {
        map[5 + (page - start) / 8] |= static_cast<std::uint8_t>(1 << ((page - start) % 8));
    }
    return map;
}

/// The catalog's LvProp value: a names chunk, then one block per column with its text properties.
Bytes property_blob(const FileBuilder& file, const std::map<std::string, std::map<std::string, std::string>>& props) {
    // Each property name is listed once, in the order it is first met; the column blocks refer to
    // it by its place here.
    std::vector<std::string> names;
    for (const auto& [column, values] : props) {
        for (const auto& [name, value] : values) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
    }
    Bytes blob{'M', 'R', '2', 0};
    auto chunk = [&](std::uint16_t type, const Bytes& body) {
        // The length includes the chunk's own head, four bytes for the length and two for the
        // type.
        append(blob, 6 + body.size(), 4);
        append(blob, type, 2);
        append(blob, body);
    };
    Bytes names_body;
    for (const auto& name : names) {
        const Bytes text = utf16(name);
        append(names_body, text.size(), 2);
        append(names_body, text);
    }
    chunk(0x80, names_body);
    for (const auto& [column, values] : props) {
        const Bytes column_name = utf16(column);
        Bytes body;
        append(body, 0, 4);
        append(body, column_name.size(), 2);
        append(body, column_name);
        for (const auto& [name, value] : values) {
            // Values are stored uncompressed in the file's own encoding, so as plain bytes in
            // version 3, while the names are UTF-16 in both versions.
            const Bytes text = file.text_bytes(value, false);
            const auto index = std::find(names.begin(), names.end(), name) - names.begin();
            append(body, 8 + text.size(), 2);
            append(body, 0, 1);
            append(body, static_cast<std::uint8_t>(ColumnType::text), 1);
            append(body, static_cast<std::uint64_t>(index), 2);
            append(body, text.size(), 2);
            append(body, text);
        }
        // Fills in the four bytes kept free at the front; the length counts them too.
        put(body, 0, body.size(), 4);
        chunk(1, body);
    }
    return blob;
}

}  // namespace

// ---- Tables --------------------------------------------------------------------------------------------

JetTableWriter::JetTableWriter(std::string table_name, std::vector<JetColumn> designs) : name(std::move(table_name)) {
    for (auto& design : designs) {
        add_column(std::move(design));
    }
}

// Ids rise by one with each column. A fixed column takes the next free bytes of the fixed part, so
// a column added after a long integer starts four bytes further on; any other takes the next
// variable number. Rows already added are not touched, as they carry the counts of their own time.
void JetTableWriter::add_column(JetColumn design) {
    ColumnState column{design, next_id++, 0, 0, is_fixed(design), false};
    if (column.fixed) {
        column.fixed_offset = fixed_size;
        fixed_size = static_cast<std::uint16_t>(fixed_size + fixed_width(design));
    } else {
        column.variable_number = next_variable++;
    }
    columns.push_back(std::move(column));
}

// The column is only marked: its id, offset and place are still needed to encode the rows. Columns
// already dropped are passed over, so a name can be added again and dropped again.
void JetTableWriter::drop_column(const std::string& column_name) {
    for (auto& column : columns) {
        if (column.design.name == column_name && !column.dropped) {
            column.dropped = true;
            return;
        }
    }
    throw std::invalid_argument("no column " + column_name);
}

void JetTableWriter::add_row(std::vector<Value> values, JetRowPlacement placement) {
    // Copies the table's counts as they are now, which is what lets later add_column() calls leave
    // this row in its old shape.
    PendingRow row{{}, next_id, next_variable, fixed_size, placement};
    std::size_t next = 0;
    // `values` holds one value for each column not dropped, in column order; dropped columns get
    // an empty value to keep the positions aligned. Values beyond the last column are ignored. Too
    // few throw before the row is stored, so the table's rows stay as they were.
    for (const auto& column : columns) {
        if (column.dropped) {
            row.values.emplace_back();
        } else if (next < values.size()) {
            row.values.push_back(std::move(values[next++]));
        } else {
            throw std::invalid_argument("row of table " + name + " lacks a value for " + column.design.name);
        }
    }
    rows.push_back(std::move(row));
}

void JetTableWriter::set_property(const std::string& column, const std::string& property, const std::string& value) {
    properties[column][property] = value;
}

// ---- Files ---------------------------------------------------------------------------------------------

JetWriter::JetWriter(int version) : version_(version) {
    if (version != 3 && version != 4) {
        throw std::invalid_argument("only versions 3 and 4 are written");
    }
}

JetTableWriter& JetWriter::add_table(std::string name, std::vector<JetColumn> columns) {
    return tables_.emplace_back(std::move(name), std::move(columns));
}

std::vector<std::uint8_t> JetWriter::bytes() const {
    // A fresh builder for each call, so nothing carries over from one call to the next. The
    // catalog comes first in `tables` because its definition has to start at page 2, right after
    // the two pages made here.
    FileBuilder file(version_);
    file.new_page();  // the header
    file.new_page();  // not used by readers

    JetTableWriter catalog("MSysObjects", {{"Id", ColumnType::long_integer},
                                           {"Name", ColumnType::text, 255},
                                           {"Type", ColumnType::integer},
                                           {"Flags", ColumnType::long_integer},
                                           {"LvProp", ColumnType::ole}});
    std::vector<const JetTableWriter*> tables{&catalog};
    for (const auto& table : tables_) {
        tables.push_back(&table);
    }

    // Definitions first (the catalog's at page 2), then the page of usage maps, then the data.
    std::vector<Bytes> bodies;
    std::vector<std::vector<std::uint32_t>> definition_at;
    for (const auto* table : tables) {
        bodies.push_back(definition_body(file, *table, compress_text));
        definition_at.emplace_back();
        for (std::size_t i = 0; i < definition_pages(file, bodies.back().size()); ++i) {
            definition_at.back().push_back(file.new_page());
        }
    }
    const std::uint32_t map_page = file.new_page();

    catalog.add_row(
        {std::int64_t{2}, std::string("MSysObjects"), std::int64_t{1}, std::int64_t{-2147483648LL}, std::monostate{}});
    catalog.add_row(
        {std::int64_t{3}, std::string("MSysACEs"), std::int64_t{1}, std::int64_t{-2147483648LL}, std::monostate{}});
    catalog.add_row(
        {std::int64_t{0x0F000001}, std::string("Tables"), std::int64_t{3}, std::int64_t{0}, std::monostate{}});
    // Starts at 1, as the catalog has its own row above. The id of a table is the number of its
    // first definition page, which is how a reader gets from the name to the columns.
    for (std::size_t t = 1; t < tables.size(); ++t) {
        Value props;
        if (!tables[t]->properties.empty()) {
            props = property_blob(file, tables[t]->properties);
        }
        catalog.add_row({std::int64_t{definition_at[t][0]}, tables[t]->name, std::int64_t{1}, std::int64_t{0}, props});
    }
    catalog.add_row(
        {std::int64_t{-2147483600LL}, std::string("Query1"), std::int64_t{5}, std::int64_t{0}, std::monostate{}});

    std::vector<std::vector<std::uint32_t>> data_pages;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const JetTableWriter& table = *tables[t];
        // Two packers with the same owner: the data of moved rows goes to pages of its own, while
        // `rows` keeps a four-byte pointer in the row's original place. The moved data carries the
        // same 0x8000 as a deleted row, and the pointer is marked with 0x4000.
        PagePacker rows(file, definition_at[t][0]);
        PagePacker moved(file, definition_at[t][0]);
        for (const auto& row : table.rows) {
            Bytes bytes = encode_row(file, table, row, compress_text, inline_long_value_limit);
            if (row.placement == JetRowPlacement::moved) {
                Bytes pointer;
                append(pointer, moved.add(std::move(bytes), 0x8000), 4);
                rows.add(std::move(pointer), 0x4000);
            } else {
                rows.add(std::move(bytes), row.placement == JetRowPlacement::deleted ? 0x8000 : 0);
            }
        }
        rows.finish();
        moved.finish();
        std::vector<std::uint32_t> pages = rows.pages();
        pages.insert(pages.end(), moved.pages().begin(), moved.pages().end());
        // Pages of the two packers and of long values are handed out in turn, so one table's pages
        // need not be adjacent. The usage maps rely on ascending order.
        std::sort(pages.begin(), pages.end());
        data_pages.push_back(pages);
    }
    // Once, after the last table, because all tables share these pages; earlier, later values
    // would only open a new page.
    file.lval.finish();

    auto reference_map = [&](const std::vector<std::uint32_t>& pages) {
        // Bitmap pages, each covering the next (page size - 4) * 8 pages of the file; the map row
        // names them in order, and a zero ends the list.
        const std::size_t covered = (file.pages.front().size() - 4) * 8;
        const std::size_t count = pages.empty() ? 1 : pages.back() / covered + 1;
        Bytes map{1};
        std::vector<std::uint32_t> bitmap_pages;
        // All bitmap pages are made before a bit is set, as new_page() may move the pages and the
        // reference taken below would be lost.
        for (std::size_t i = 0; i < count; ++i) {
            bitmap_pages.push_back(file.new_page());
            put(file.pages[bitmap_pages.back()], 0, 0x0105, 2);
            append(map, bitmap_pages.back(), 4);
        }
        for (const auto page : pages) {
            Bytes& bitmap = file.pages[bitmap_pages[page / covered]];
            const std::size_t bit = page % covered;
            bitmap[4 + bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
        }
        append(map, 0, 4);
        return map;
    };
    OpenPage maps{map_page, {}, 0};
    // Two map rows for each table, its data pages and an empty map, so table t has rows 2t and 2t
    // + 1. The pointer passed to lay_definition depends on this order.
    for (std::size_t t = 0; t < tables.size(); ++t) {
        maps.rows.push_back({reference_usage_maps ? reference_map(data_pages[t]) : inline_usage_map(data_pages[t]), 0});
        maps.rows.push_back({inline_usage_map({}), 0});
        lay_definition(file, definition_at[t], *tables[t], bodies[t],
                       (map_page << 8) | static_cast<std::uint32_t>(2 * t));
    }
    file.lay_page(maps, 0);

    // Taken only now, when no more pages are added.
    Bytes& header = file.pages[0];
    put(header, 0, 0x00000100, 4);
    const std::string id = "Standard Jet DB";
    std::copy(id.begin(), id.end(), header.begin() + 4);
    put(header, 0x14, version_ == 3 ? 0 : 1, 4);

    Bytes out;
    for (const auto& page : file.pages) {
        append(out, page);
    }
    return out;
}

void JetWriter::save(const std::filesystem::path& path) const {
    const Bytes data = bytes();
    // The stream is a temporary that closes at the end of the statement, so the file is written
    // out when save() returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// ---- Legacy packet tables ------------------------------------------------------------------------------

namespace {

// Kind `l` is a long integer and `t` a text of 50; any other letter gives a double.
std::vector<JetColumn> packet_columns(const std::vector<std::pair<const char*, char>>& names) {
    std::vector<JetColumn> columns;
    for (const auto& [name, kind] : names) {
        switch (kind) {
            case 'l':
                columns.push_back({name, ColumnType::long_integer});
                break;
            case 't':
                columns.push_back({name, ColumnType::text, 50});
                break;
            default:
                columns.push_back({name, ColumnType::double_});
        }
    }
    return columns;
}

}  // namespace

// Rows for a table made with these columns must list their values in this order, since add_row()
// matches by position and not by name.
std::vector<JetColumn> tarvo_010_columns() {
    return packet_columns({{"PACKET_NUM", 'l'},  {"SERIAL_NUM", 't'}, {"DATE_TXT", 't'},  {"TIME_TXT", 't'},
                           {"DEPTH", 'd'},       {"DEPTH_RAW", 'd'},  {"GAS_UNITS", 'd'}, {"O2", 'd'},
                           {"CO2", 'd'},         {"ATTEN", 'd'},      {"TEMP", 'd'},      {"MIN_FT", 'd'},
                           {"FT_HR", 'd'},       {"LPH", 'd'},        {"SAMPLEVAC", 'd'}, {"VOLTS", 'd'},
                           {"LOWGUV", 'd'},      {"HIGHGUV", 'd'},    {"CGTESTNUM", 'l'}, {"CGV", 't'},
                           {"H2SV", 'd'},        {"H2S", 'd'},        {"ERR_TXT", 't'},   {"EXT_AMPS", 'd'},
                           {"CHROM_VAC", 'd'},   {"C1", 'd'},         {"C2", 'd'},        {"C3", 'd'},
                           {"IC4", 'd'},         {"NC4", 'd'},        {"IC5", 'd'},       {"NC5", 'd'},
                           {"LAG_GU", 'd'},      {"BIT_DEPTH", 'd'},  {"TOTAL_SPM", 'd'}, {"TOTAL_STROKES", 'd'},
                           {"INCLINATION", 'd'}, {"AZIMUTH", 'd'}});
}

// Names and order differ from the 010 layout, for example METHANE and PPM in place of O2 and CO2,
// so rows made for one layout do not fit the other.
std::vector<JetColumn> tarvo_005_columns() {
    return packet_columns(
        {{"ID", 'l'},          {"SERIAL_NUM", 't'}, {"DATE", 't'},        {"TIME", 't'},      {"DEPTH", 'd'},
         {"GAS_UNITS", 'd'},   {"LEL", 'd'},        {"METHANE", 'd'},     {"PPM", 'd'},       {"TEMP", 'd'},
         {"MIN_FT", 'd'},      {"FT_HR", 'd'},      {"LPH", 'd'},         {"INLET_PRS", 'd'}, {"VOLTS", 'd'},
         {"VQ21", 'd'},        {"VQ6", 'd'},        {"CG_TEST_NUM", 'l'}, {"VQ6CG", 't'},     {"VQ101", 'd'},
         {"H2S", 'd'},         {"ERR", 't'},        {"EXT_AMPS", 'd'},    {"CHROM_VAC", 'd'}, {"C1", 'd'},
         {"C2", 'd'},          {"C3", 'd'},         {"IC4", 'd'},         {"NC4", 'd'},       {"IC5", 'd'},
         {"NC5", 'd'},         {"LAG_GU", 'd'},     {"BIT_DEPTH", 'd'},   {"TOTAL_SPM", 'd'}, {"TOTAL_STROKES", 'd'},
         {"INCLINATION", 'd'}, {"AZIMUTH", 'd'}});
}

}  // namespace vl::test
