#include "core/link/VL_PacketParse.h"

#include "core/runtime/VL_Checksum.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <span>
#include <type_traits>
#include <vector>

namespace vl {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string digits_of(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (is_digit(c)) {
            digits += c;
        }
    }
    return digits;
}

std::vector<std::string_view> split_commas(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string join_commas(std::span<const std::string_view> fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += fields[i];
    }
    return out;
}

/// A decimal number in full: optional sign, digits with an optional fraction (or a fraction
/// alone), optional exponent.
bool has_decimal_syntax(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t exponent_start = i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
        if (i == exponent_start) {
            return false;
        }
    }
    return i == text.size();
}

/// A finite number truncated toward zero, when it fits in 64 bits.
std::optional<std::int64_t> truncated_int(std::string_view text) {
    if (const auto exact = parse_int(text)) {
        return exact;
    }
    const auto value = parse_finite(text);
    if (!value) {
        return std::nullopt;
    }
    return checked_int(std::trunc(*value));
}

/// A wire field trimmed, with the unit's words for an unusable reading made 0.0.
std::string wire_text(std::string_view field) {
    std::string text(trim(field));
    for (const std::string_view word : {std::string_view("NaN"), std::string_view("+INF"), std::string_view("-INF")}) {
        for (std::size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 3)) {
            text.replace(pos, word.size(), "0.0");
        }
    }
    return text;
}

std::optional<std::string> text_or_null(std::string text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

/// Converts one wire field into its member of `row` by the member's column type.
template <class Row>
void convert_field(Row& row, const FieldDef<Row>& def, std::string_view field) {
    std::string text = wire_text(field);
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::optional<std::int64_t> Row::*>) {
                row.*member = truncated_int(text);
            } else if constexpr (std::is_same_v<M, std::optional<double> Row::*>) {
                row.*member = parse_finite(text);
            } else if constexpr (std::is_same_v<M, std::optional<std::string> Row::*>) {
                if (def.column == "SerNumJobNum" && !text.empty() && text.front() == '*') {
                    text.erase(0, 1);
                }
                row.*member = text_or_null(std::move(text));
            }
        },
        def.member);
}

/// The fields of a normalised line that begins with `prefix`, once its checksum has passed and
/// it has exactly `count` fields; nothing otherwise (logged, except for a line without the prefix
/// or a comma).
std::optional<std::vector<std::string_view>> validated_fields(std::string_view line, char prefix, std::size_t count) {
    const std::size_t last_comma = line.rfind(',');
    if (line.empty() || line.front() != prefix || last_comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view wire = line.substr(last_comma + 1);
    const std::optional<int> received = parse_received_checksum(wire);
    if (!received) {
        log_warning(fmt::format("Vesperline {} checksum field not parseable: {} line={}", prefix, single_quoted(wire),
                                log_excerpt(line)));
        return std::nullopt;
    }
    const int computed = compute_vesperline_checksum(line);
    if (computed != *received) {
        log_warning(fmt::format("Vesperline {} checksum fail: computed={} received={} wire={} line={}", prefix,
                                computed, *received, single_quoted(wire), log_excerpt(line)));
        return std::nullopt;
    }
    std::vector<std::string_view> fields = split_commas(line);
    if (fields.size() != count) {
        log_warning(fmt::format("Vesperline {} field count wrong: got {} expected {} line={}", prefix, fields.size(),
                                count, log_excerpt(line)));
        return std::nullopt;
    }
    return fields;
}

/// Validates and converts a line whose fields follow `defs` from wire field `first`.
template <class Row, std::size_t N>
std::optional<Row> parse_validated_line(std::string_view line, char prefix, const std::array<FieldDef<Row>, N>& defs,
                                        std::size_t count, std::size_t first) {
    const auto fields = validated_fields(line, prefix, count);
    if (!fields) {
        return std::nullopt;
    }
    Row row{};
    for (std::size_t i = 0; i < N; ++i) {
        convert_field(row, defs[i], (*fields)[first + i]);
    }
    return row;
}

// --- Standard layout ------------------------------------------------------------------------

enum class StandardRule { Value, SerialAsReceived, Date, Time };

struct StandardField {
    std::size_t wire;
    PacketFieldDef def;
    StandardRule rule = StandardRule::Value;
};

constexpr PacketFieldDef wire_def(std::string_view column) {
    for (const auto& def : VL_PACKET_WIRE_FIELD_DEFS) {
        if (def.column == column) {
            return def;
        }
    }
    throw "no such gas packet column";  // a compile-time error: the table below is constexpr
}

/// Wire fields of a standard packet: field 0 is a bare "*", field 10 is not read, field 23 is the
/// checksum. Every column not listed here stays empty and is stored as NULL.
constexpr std::array<StandardField, 21> kStandardFields{{
    {1, wire_def("SerNumJobNum"), StandardRule::SerialAsReceived},
    {2, wire_def("PacketDate"), StandardRule::Date},
    {3, wire_def("PacketTime"), StandardRule::Time},
    {4, wire_def("packet_number")},
    {5, wire_def("DrillDepth")},
    {6, wire_def("GasUnits")},
    {7, wire_def("Oxygen")},
    {8, wire_def("CO2")},
    {9, wire_def("H2Sppm")},
    {11, wire_def("C1_GU")},
    {12, wire_def("C2_GU")},
    {13, wire_def("C3_GU")},
    {14, wire_def("IC4_GU")},
    {15, wire_def("NC4_GU")},
    {16, wire_def("IC5_GU")},
    {17, wire_def("NC5_GU")},
    {18, wire_def("Flow_lph")},
    {19, wire_def("SamVac_mmhg")},
    {20, wire_def("CG_Vout")},
    {21, wire_def("CGPrs_mmhg")},
    {22, wire_def("CG_Prs_Temp")},
}};

void set_text(StarPacketRow& row, const PacketFieldDef& def, std::optional<std::string> value) {
    row.*std::get<std::optional<std::string> StarPacketRow::*>(def.member) = std::move(value);
}

std::optional<StarPacketRow> parse_standard_star_packet(std::string_view line) {
    const auto fields = validated_fields(line, '*', VL_STANDARD_PACKET_WIRE_FIELD_COUNT);
    if (!fields || trim((*fields)[0]) != "*") {
        return std::nullopt;
    }
    const std::string_view serial = trim((*fields)[1]);
    const int serial_number = unit_serial_from_wire(serial);
    if (serial_number > VL_STANDARD_SERIAL_MAX) {
        log_info(fmt::format("Standard-layout * packet serial {:04d} outside 0000-0999 (accepted)", serial_number));
    }
    StarPacketRow row{};
    for (const StandardField& f : kStandardFields) {
        const std::string_view field = (*fields)[f.wire];
        switch (f.rule) {
            case StandardRule::Value:
                convert_field(row, f.def, field);
                break;
            case StandardRule::SerialAsReceived:
                set_text(row, f.def, text_or_null(std::string(trim(field))));
                break;
            case StandardRule::Date:
                set_text(row, f.def, standard_wire_date_to_vl(field));
                break;
            case StandardRule::Time:
                set_text(row, f.def, standard_wire_time_to_vl(field));
                break;
        }
    }
    if (!row.PacketDate || !row.PacketTime) {
        log_warning(fmt::format("Standard * packet missing date/time: serial={} line={}", single_quoted(serial),
                                log_excerpt(line)));
        return std::nullopt;
    }
    write_debug(fmt::format("Parsed Standard Vesperline * packet serial={:04d} pkt={}",
                            serial_number < 0 ? 0 : serial_number,
                            row.packet_number ? std::to_string(*row.packet_number) : "?"));
    return row;
}

}  // namespace

std::string_view normalize_packet_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && line.back() == ',') {
        line.remove_suffix(1);
    }
    return line;
}

int compute_vesperline_checksum(std::string_view line) {
    const std::size_t last_comma = line.rfind(',');
    if (last_comma == std::string_view::npos) {
        return 0;
    }
    return additive_checksum_8(line.substr(0, last_comma + 1));
}

std::optional<int> parse_received_checksum(std::string_view field) {
    const std::string_view text = trim(field);
    if (text.empty()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> value;
    if (has_decimal_syntax(text)) {
        value = truncated_int(text);
    } else {
        value = parse_int(digits_of(text));
    }
    if (!value) {
        return std::nullopt;
    }
    // Two's complement low byte: -1 gives 255.
    return static_cast<int>(static_cast<std::uint64_t>(*value) & 0xFFu);
}

std::optional<StarPacketRow> parse_validated_packet(std::string_view line) {
    line = normalize_packet_line(line);
    if (line.empty() || line.front() != '*') {
        return std::nullopt;
    }
    const std::size_t count = split_commas(line).size();
    if (count == VL_PACKET_WIRE_FIELD_COUNT) {
        auto row = parse_validated_line(line, '*', VL_PACKET_WIRE_FIELD_DEFS, VL_PACKET_WIRE_FIELD_COUNT, 0);
        // A serial outside the enhanced range is accepted as it is: the field count decides.
        if (const int serial = row ? unit_serial_from_wire(row->SerNumJobNum.value_or("")) : -1;
            serial >= 0 && !is_enhanced_vesperline_serial(serial)) {
            log_debug(fmt::format("Enhanced-layout * packet serial {:04d} outside 5000-5999 (accepted)", serial));
        }
        return row;
    }
    if (count == VL_STANDARD_PACKET_WIRE_FIELD_COUNT) {
        return parse_standard_star_packet(line);
    }
    log_warning(fmt::format("Vesperline * field count wrong: got {} expected {} (enhanced) or {} (standard) line={}",
                            count, VL_PACKET_WIRE_FIELD_COUNT, VL_STANDARD_PACKET_WIRE_FIELD_COUNT, log_excerpt(line)));
    return std::nullopt;
}

std::optional<SensorPacketRow> parse_validated_sensor_packet(std::string_view line) {
    return parse_validated_line(normalize_packet_line(line), '&', VL_SENSOR_FIELD_DEFS, VL_SENSOR_WIRE_FIELD_COUNT, 1);
}

std::optional<WitsPacketRow> parse_validated_wits_packet(std::string_view line) {
    line = normalize_packet_line(line);
    if (line.empty() || line.front() != '^') {
        return std::nullopt;
    }
    const std::vector<std::string_view> fields = split_commas(line);
    // "^,serial,date,time,number,channels..." or "^serial,date,time,number,channels...".
    const bool separate = trim(fields[0]) == "^";
    const std::size_t date_index = separate ? 2 : 1;
    const std::size_t minimum = separate ? VL_WITS_MIN_FIELD_COUNT : VL_WITS_MIN_FIELD_COUNT - 1;
    if (fields.size() < minimum) {
        log_warning(
            fmt::format("Vesperline ^ field layout invalid: got {} fields line={}", fields.size(), log_excerpt(line)));
        return std::nullopt;
    }
    WitsPacketRow row{};
    row.PacketDate = text_or_null(wire_text(fields[date_index]));
    row.PacketTime = text_or_null(wire_text(fields[date_index + 1]));
    if (!row.PacketDate || !row.PacketTime) {
        log_warning(fmt::format("Vesperline ^ packet missing date/time: line={}", log_excerpt(line)));
        return std::nullopt;
    }
    row.witsdata = text_or_null(join_commas(std::span(fields).subspan(date_index + 3)));
    return row;
}

int unit_serial_from_wire(std::string_view field) {
    const std::string digits = digits_of(serial_from_packet_field(field));
    if (digits.empty()) {
        return -1;
    }
    return static_cast<int>(
        parse_int(std::string_view(digits).substr(digits.size() > 4 ? digits.size() - 4 : 0)).value_or(-1));
}

std::optional<std::string> standard_wire_date_to_vl(std::string_view field) {
    const std::string d = digits_of(field);
    if (d.size() >= 8) {
        return fmt::format("{}/{}/{}", d.substr(0, 4), d.substr(4, 2), d.substr(6, 2));
    }
    if (d.size() == 6) {
        return fmt::format("20{}/{}/{}", d.substr(0, 2), d.substr(2, 2), d.substr(4, 2));
    }
    return text_or_null(wire_text(field));
}

std::optional<std::string> standard_wire_time_to_vl(std::string_view field) {
    const std::string d = digits_of(field);
    if (d.size() >= 6) {
        return fmt::format("{}:{}:{}", d.substr(0, 2), d.substr(2, 2), d.substr(4, 2));
    }
    if (d.size() == 4) {
        return fmt::format("{}:{}:00", d.substr(0, 2), d.substr(2, 2));
    }
    return text_or_null(wire_text(field));
}

std::string_view log_excerpt(std::string_view text, std::size_t count) {
    if (text.size() <= count) {
        return text;
    }
    const std::string_view head = text.substr(0, count);
    return head.substr(0, complete_utf8_prefix(head));
}

std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace vl
