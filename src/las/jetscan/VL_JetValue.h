#pragma once
// Column types and the decoding of one stored value into a typed value.

#include "las/jetscan/VL_JetBytes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

namespace vl::jetscan {

/// The type code of a column record. Codes outside this list decode to the empty text.
enum class ColumnType : std::uint8_t {
    boolean = 1,
    byte = 2,
    integer = 3,
    long_integer = 4,
    currency = 5,
    single = 6,
    double_ = 7,
    date_time = 8,
    binary = 9,
    text = 10,
    ole = 11,
    memo = 12,
    guid = 15,
    decimal = 16,
    complex = 18,
};

/// One decoded value. `monostate` is a null; integers of every width, the currency count and complex
/// ids are `int64_t`; single and double are `double`; texts, date texts, formatted currency, decimals
/// and GUIDs are UTF-8 `std::string`; binary and OLE data are `Bytes`.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes>;

inline bool is_null(const Value& value) {
    return std::holds_alternative<std::monostate>(value);
}

/// A column's properties from the catalog ("Format", "Caption", ...), by property name.
using Properties = std::map<std::string, Value>;

enum class Severity { debug, info, warning, error };

/// Where the reader tells of what it skipped or repaired. The texts are meant for the program's log.
using DiagnosticSink = std::function<void(Severity, const std::string&)>;

/// The reader's own notes: a thin wrapper that tolerates an empty sink.
class Diagnostics {
public:
    explicit Diagnostics(DiagnosticSink sink = {}) : sink_(std::move(sink)) {}
    void operator()(Severity severity, const std::string& text) const {
        if (sink_) {
            sink_(severity, text);
        }
    }

private:
    DiagnosticSink sink_;
};

/// What a value's decoding needs to know of its column and file.
struct ValueContext {
    int version = 4;                         // 3, 4, 5 or 2010
    int scale = 6;                           // digits after the point of a decimal
    const Properties* properties = nullptr;  // the column's, for the currency "Format"
    const Diagnostics* diagnostics = nullptr;
};

/// Decodes the bytes of a value of the given type. Booleans live in the null bitmap and are not decoded
/// here (a boolean property is its first byte). Too few bytes for the type give the raw bytes.
Value decode_value(ColumnType type, ByteView bytes, const ValueContext& context);

/// Bytes a value of a fixed-width type takes (a boolean's one byte included); 0 for the types
/// whose width is the column's own (texts, binaries, decimals, unknown codes).
std::size_t natural_width(ColumnType type);

/// Text of a version 3 file (UTF-8, else Latin-1) or a version 4 one (UTF-16 little-endian, or the
/// compressed form marked by FF FE, one byte per character); NUL characters are removed.
std::string decode_text(ByteView bytes, int version, const Diagnostics* diagnostics = nullptr);

/// Days since 1899-12-30 as "YYYY-MM-DD HH:MM:SS[.ffffff]", "(Empty Date)" or "(Invalid Date)".
std::string date_text(double days);

/// A currency count of ten-thousandths written in the column's "Format" (see the table in the .cpp).
std::string currency_text(std::int64_t count, const std::string& format, const Diagnostics* diagnostics = nullptr);

/// The 17-byte decimal value (sign byte, four 32-bit words most significant first) with `scale` decimals.
std::string decimal_text(ByteView bytes, int scale);

/// 16 bytes in stored order as 8-4-4-4-12 lowercase hexadecimal digits.
std::string guid_text(ByteView bytes);

}  // namespace vl::jetscan
