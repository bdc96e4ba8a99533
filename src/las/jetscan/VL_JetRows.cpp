// Rows: the walk over a table's data pages, rows moved to other pages, long values, and the decoding of
// one row's fixed and variable columns through its null bitmap and trailer.
#include "las/jetscan/VL_JetFile.h"

#include <set>

namespace vl::jetscan::detail {
namespace {

constexpr std::uint16_t slot_offset_mask = 0x0FFF;
constexpr std::uint16_t slot_overflow = 0x4000;
constexpr std::uint16_t slot_deleted = 0x8000;

std::string pointer_text(std::uint32_t pointer) {
    return std::to_string(pointer) + " (page " + std::to_string(pointer >> 8) + ", row " +
           std::to_string(pointer & 0xFF) + ")";
}

/// Bytes a value in the fixed area takes: the type's own width, or the column's length for texts and
/// binaries (and for codes this reader does not know).
std::size_t fixed_width(const Column& column) {
    if (column.type == ColumnType::decimal) {
        return 17;
    }
    // A boolean lives in the null bitmap: it takes no fixed bytes of its own.
    const std::size_t width = column.type == ColumnType::boolean ? 0 : natural_width(column.type);
    return width != 0 ? width : column.length;
}

/// Where each variable value starts, found in the row's trailer. Entry n is the end of the variable data.
struct Trailer {
    std::vector<std::size_t> offsets;
    std::size_t start = 0;  // first byte of the trailer: no value reaches past it
    std::size_t variable_count() const { return offsets.size() - 1; }
};

/// Version 4: two bytes per offset, the variable column count just before the null bitmap.
std::optional<Trailer> read_trailer_v4(ByteView row, std::size_t bitmap_at, std::size_t fixed_at) {
    if (bitmap_at < fixed_at + 2) {
        return std::nullopt;
    }
    const std::size_t count = row.u16(bitmap_at - 2);
    const std::size_t entries = count + 1;
    if (bitmap_at - 2 < fixed_at + 2 * entries) {
        return std::nullopt;
    }
    Trailer trailer;
    trailer.start = bitmap_at - 2 - 2 * entries;
    for (std::size_t k = 0; k < entries; ++k) {
        trailer.offsets.push_back(row.u16(bitmap_at - 2 - 2 * (k + 1)));
    }
    return trailer;
}

/// Version 3: one byte per offset, so every offset takes its own jump addition: 256 for each jump entry
/// (the first variable entry at or past a 256-byte boundary) that names it or an earlier entry. A jump
/// for a boundary beyond the trailer's start is a filler: no offset can lie past the trailer.
std::optional<Trailer> read_trailer_v3(ByteView row, std::size_t bitmap_at, std::size_t fixed_at) {
    if (bitmap_at < fixed_at + 1) {
        return std::nullopt;
    }
    const std::size_t count = row.u8(bitmap_at - 1);
    const std::size_t jumps = (row.size() - 1) / 256;
    const std::size_t entries = count + 1;
    if (bitmap_at - 1 < fixed_at + jumps + entries) {
        return std::nullopt;
    }
    Trailer trailer;
    trailer.start = bitmap_at - 1 - jumps - entries;
    const std::size_t usable = std::min(jumps, trailer.start / 256);
    for (std::size_t k = 0; k < entries; ++k) {
        std::size_t addition = 0;
        for (std::size_t m = 0; m < usable; ++m) {
            if (row.u8(bitmap_at - 2 - m) <= k) {
                addition += 256;
            }
        }
        trailer.offsets.push_back(row.u8(bitmap_at - 1 - jumps - 1 - k) + addition);
    }
    return trailer;
}

/// A memo or OLE value: inline, in one row elsewhere, or in a chain of rows each led by the pointer to
/// the next. The length word gives the whole value's length; a chain that loops or breaks fails the value.
std::optional<Bytes> long_value_data(const File& file, ByteView bytes) {
    if (bytes.size() < long_value_layout.size) {
        return std::nullopt;
    }
    const LongValueHeader header = read_record(long_value_layout, bytes);
    const std::size_t length = header.length_word & 0x3FFFFFFF;
    if ((header.length_word & 0x80000000) != 0) {
        const ByteView inline_data = bytes.from(long_value_layout.size);
        if (inline_data.size() < length) {
            file.note(Severity::warning, "Inline memo field has invalid length using full data");
            return inline_data.copy();
        }
        return inline_data.sub(0, length).copy();
    }
    Bytes data;
    if ((header.length_word & 0x40000000) != 0) {
        const auto row = fetch_row(file, header.row_pointer);
        if (!row) {
            return std::nullopt;
        }
        data = row->copy();
    } else {
        std::set<std::uint32_t> visited;
        for (std::uint32_t pointer = header.row_pointer; pointer != 0;) {
            if (!visited.insert(pointer).second) {
                file.note(Severity::warning, "Long value chain returns to row " + pointer_text(pointer));
                return std::nullopt;
            }
            const auto row = fetch_row(file, pointer);
            if (!row || row->size() < 4) {
                return std::nullopt;
            }
            pointer = row->u32(0);
            data.insert(data.end(), row->begin() + 4, row->end());
        }
    }
    if (data.size() > length) {
        data.resize(length);
    }
    return data;
}

Value long_value(const File& file, const Column& column, ByteView bytes) {
    const bool memo = column.type == ColumnType::memo;
    const auto data = long_value_data(file, bytes);
    if (!data) {
        file.note(Severity::warning, memo ? "Failed to parse memo field. Using data as bytes"
                                          : "Failed to parse OLE field. Using data as bytes");
        return bytes.copy();
    }
    if (data->empty()) {
        return std::monostate{};
    }
    if (memo) {
        return decode_text(*data, file.version, &file.diagnostics);
    }
    return *data;
}

}  // namespace

std::size_t row_end(const DataPage& page, std::size_t slot, std::size_t page_size) {
    // Rows fill the page from its end down, each ending where an earlier one starts. A freed slot at
    // offset 0 holds no row and bounds nothing. The end is that of a whole page, also on the last
    // page of a file cut short: a row that ran past the cut is lost, not read from what is left.
    while (slot-- > 0) {
        if (const std::size_t start = page.slot(slot) & slot_offset_mask; start != 0) {
            return start;
        }
    }
    return page_size;
}

FoundRow find_row(const File& file, std::uint32_t pointer) {
    const std::uint32_t page_number = pointer >> 8;
    const std::size_t slot = pointer & 0xFF;
    if (file.kind(page_number) != PageKind::data) {
        return {std::nullopt, "Could not find overflow record data page overflow pointer: " + pointer_text(pointer)};
    }
    const DataPage page = read_data_page(file.page(page_number), file.version);
    if (slot >= page.header.row_count) {
        return {std::nullopt, "Failed parsing overflow record offset"};
    }
    const std::uint16_t value = page.slot(slot);
    const std::size_t start = value & slot_offset_mask;
    const std::size_t end = row_end(page, slot, file.page_size);
    if (start >= end || end > page.bytes.size()) {
        return {std::nullopt, "Row " + pointer_text(pointer) + " lies outside its page"};
    }
    return {page.bytes.sub(start, end - start), {}, (value & slot_deleted) != 0};
}

std::optional<ByteView> fetch_row(const File& file, std::uint32_t pointer) {
    const FoundRow found = find_row(file, pointer);
    if (!found.row) {
        file.note(Severity::warning, found.problem);
    } else if (!found.marked) {
        // The row a pointer leads to is normally marked, so that the walk of its own page passes it by.
        file.note(Severity::debug, "Overflow record flag is not present " + pointer_text(pointer));
    }
    return found.row;
}

bool decode_row(const TableData& table, ByteView row, Row& out) {
    const File& file = *table.file;
    const std::vector<Column>& columns = table.definition.columns;
    const std::size_t count_width = layouts(file.version).count_width;

    // The null bitmap is as long as the row's own column count: a row written before columns were
    // added or removed keeps the bitmap and offsets of its time. A column it did not have is null.
    const std::size_t stored_columns = row.size() >= count_width ? row.uint(0, count_width) : 0;
    const std::size_t bitmap_length = (stored_columns + 7) / 8;
    if (stored_columns == 0 || bitmap_length + count_width >= row.size()) {
        file.note(Severity::error, "Failed to parse null table column count " + std::to_string(stored_columns));
        return false;
    }
    const std::size_t bitmap_at = row.size() - bitmap_length;
    auto present = [&](std::size_t id) {
        return id < stored_columns && ((row.u8(bitmap_at + id / 8) >> (id % 8)) & 1) != 0;
    };

    const bool has_variable = std::any_of(columns.begin(), columns.end(), [](const Column& column) {
        return !column.fixed_length() && column.type != ColumnType::boolean;
    });
    std::optional<Trailer> trailer;
    if (has_variable) {
        trailer =
            file.v3() ? read_trailer_v3(row, bitmap_at, count_width) : read_trailer_v4(row, bitmap_at, count_width);
        if (!trailer) {
            file.note(Severity::error, "Failed parsing record: its variable column offsets do not fit the row");
            return false;
        }
    }
    const std::size_t fixed_end = trailer ? trailer->start : bitmap_at;

    out.assign(columns.size(), std::monostate{});
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        if (column.type == ColumnType::boolean) {
            if (column.id < stored_columns) {
                out[i] = present(column.id);
            }
            continue;
        }
        if (!present(column.id)) {
            continue;
        }
        const ValueContext context{file.version, static_cast<int>(column.scale), &column.properties, &file.diagnostics};
        if (column.fixed_length()) {
            const std::size_t start = count_width + column.fixed_offset;
            const std::size_t width = fixed_width(column);
            if (start > fixed_end || width > fixed_end - start) {
                file.note(Severity::error, "Column offset is bigger than the length of the record " +
                                               std::to_string(column.fixed_offset));
                return false;
            }
            out[i] = decode_value(column.type, row.sub(start, width), context);
            continue;
        }
        // A variable column made has_variable true, so the trailer was read and checked above.
        const Trailer& offsets = *trailer;  // NOLINT(bugprone-unchecked-optional-access)
        if (column.variable_number >= offsets.variable_count()) {
            file.note(Severity::debug, "Row holds no offset for variable column " + column.name);
            continue;
        }
        const std::size_t start = offsets.offsets[column.variable_number];
        const std::size_t end = offsets.offsets[column.variable_number + 1];
        if (start < count_width || start > end || end > offsets.start) {
            file.note(Severity::error, "Failed parsing record: column " + column.name + " runs from " +
                                           std::to_string(start) + " to " + std::to_string(end) + " in a row of " +
                                           std::to_string(row.size()) + " bytes");
            return false;
        }
        const ByteView bytes = row.sub(start, end - start);
        if (bytes.empty()) {
            out[i] = std::string{};
        } else if (column.type == ColumnType::memo || column.type == ColumnType::ole) {
            out[i] = long_value(file, column, bytes);
        } else {
            out[i] = decode_value(column.type, bytes, context);
        }
    }
    return true;
}

}  // namespace vl::jetscan::detail

// ---- Row walk ------------------------------------------------------------------------------------------

namespace vl::jetscan {

using detail::DataPage;
using detail::File;
using detail::read_data_page;
using detail::slot_deleted;
using detail::slot_offset_mask;
using detail::slot_overflow;

RowCursor::RowCursor(std::shared_ptr<const detail::TableData> table) : table_(std::move(table)) {}

std::size_t RowCursor::page_count() const {
    return table_->data_pages.size();
}

bool RowCursor::next(Row& row) {
    const File& file = *table_->file;
    while (page_ < table_->data_pages.size()) {
        const std::uint32_t number = table_->data_pages[page_];
        const DataPage page = read_data_page(file.page(number), file.version);
        if (!page_open_) {
            page_open_ = true;
            slot_ = 0;
            slot_count_ = page.header.row_count;
            previous_start_ = 0;
        }
        while (slot_ < slot_count_) {
            const std::uint16_t value = page.slot(slot_++);
            const std::size_t start = value & slot_offset_mask;
            if ((value & slot_deleted) != 0) {
                previous_start_ = start != 0 ? start : previous_start_;
                continue;
            }
            if ((value & slot_overflow) != 0) {
                previous_start_ = start != 0 ? start : previous_start_;
                if (!page.bytes.holds(start, 4)) {
                    file.note(Severity::warning,
                              "Overflow row pointer of page " + std::to_string(number) + " lies outside its page");
                    continue;
                }
                const auto moved = detail::fetch_row(file, page.bytes.u32(start));
                if (moved && !moved->empty() && detail::decode_row(*table_, *moved, row)) {
                    ++rows_read_;
                    return true;
                }
                continue;
            }
            // The first row runs to the end of a whole page: on a page that the end of the file cuts
            // short, it ran past the cut and is lost.
            const std::size_t end = previous_start_ == 0 ? file.page_size : previous_start_;
            previous_start_ = start;
            if (start >= end || end > page.bytes.size()) {
                if (start != end) {
                    file.note(Severity::warning, "Row slot " + std::to_string(slot_ - 1) + " of page " +
                                                     std::to_string(number) + " lies outside its page");
                }
                continue;
            }
            if (detail::decode_row(*table_, page.bytes.sub(start, end - start), row)) {
                ++rows_read_;
                return true;
            }
        }
        ++page_;
        page_open_ = false;
    }
    return false;
}

}  // namespace vl::jetscan
