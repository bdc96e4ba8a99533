#pragma once
// Bounds-checked little-endian reads over the bytes of a Jet file, and the field tables that describe
// each of its fixed-layout records. Every read of the file goes through ByteView, so a file that is cut
// short or damaged ends in a JetError, never in a read outside the buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vl::jetscan {

/// A file that cannot be read as a Jet database, or a structure in it that does not parse.
class JetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Bytes = std::vector<std::uint8_t>;

/// A read-only window on bytes owned elsewhere (the file buffer, or a row assembled from it).
class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    ByteView(const Bytes& bytes) : data_(bytes.data()), size_(bytes.size()) {}  // NOLINT: views convert freely

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* data() const { return data_; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }

    bool holds(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }

    /// `count` bytes from `offset`; a range that leaves the view throws.
    ByteView sub(std::size_t offset, std::size_t count) const {
        require(offset, count);
        return {data_ + offset, count};
    }
    ByteView from(std::size_t offset) const {
        require(offset, 0);
        return {data_ + offset, size_ - offset};
    }

    /// Unsigned little-endian number of 1 to 8 bytes at `offset`.
    std::uint64_t uint(std::size_t offset, std::size_t width) const {
        require(offset, width);
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) {
            value = (value << 8) | data_[offset + i];
        }
        return value;
    }
    std::uint8_t u8(std::size_t offset) const { return static_cast<std::uint8_t>(uint(offset, 1)); }
    std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(uint(offset, 2)); }
    std::uint32_t u32(std::size_t offset) const { return static_cast<std::uint32_t>(uint(offset, 4)); }

    bool starts_with(std::initializer_list<std::uint8_t> prefix) const {
        if (prefix.size() > size_) {
            return false;
        }
        std::size_t i = 0;
        for (const auto byte : prefix) {
            if (data_[i++] != byte) {
                return false;
            }
        }
        return true;
    }

    Bytes copy() const { return {begin(), end()}; }

private:
    void require(std::size_t offset, std::size_t count) const {
        if (!holds(offset, count)) {
            throw JetError("read of " + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
                           " runs past the end of " + std::to_string(size_) + " bytes");
        }
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

/// One field of a fixed-layout record: where it sits, how wide it is, and the member it fills.
template <class Record>
struct Field {
    std::string_view name;
    std::size_t offset;
    std::size_t width;  // bytes, unsigned little-endian
    std::uint32_t Record::*member;
};

/// A record layout: its name (for errors), the bytes it takes, and its fields.
template <class Record>
struct Layout {
    std::string_view name;
    std::size_t size;
    std::span<const Field<Record>> fields;
};

/// Fills a record's fields from the start of `bytes`; a record that does not fit throws.
template <class Record>
void read_into(const Layout<Record>& layout, ByteView bytes, Record& record) {
    if (bytes.size() < layout.size) {
        throw JetError(std::string(layout.name) + " is cut short: " + std::to_string(bytes.size()) + " of " +
                       std::to_string(layout.size) + " bytes");
    }
    for (const auto& field : layout.fields) {
        record.*field.member = static_cast<std::uint32_t>(bytes.uint(field.offset, field.width));
    }
}

template <class Record>
Record read_record(const Layout<Record>& layout, ByteView bytes) {
    Record record{};
    read_into(layout, bytes, record);
    return record;
}

}  // namespace vl::jetscan
