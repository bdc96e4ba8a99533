#pragma once
// The unit's packet lines: the 8-bit additive checksum, the received checksum field, and the
// parsers of the `*` gas packet (enhanced 41-field and standard 24-field layouts), the `&` sensor
// packet and the `^` WITS line. Parsing stores nothing and sends nothing: a line is either a row
// or refused with a log record, and a field that does not convert is no value.
//
// A value from the unit that is not finite, or too large for its integer, is no value; the texts
// "NaN", "+INF" and "-INF" read as 0.0.
//
// Threads: the acquisition thread; the checksum functions are pure and serve any thread.

#include "core/store/VL_Packets.h"
#include "core/store/VL_Sensors.h"
#include "core/store/VL_Wits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

/// The line without its trailing CRs and LFs, then without its trailing commas. Parsing and the
/// checksum work on this.
std::string_view normalize_packet_line(std::string_view line);

/// Low 8 bits of the sum of the character codes (Unicode code points) of `line` from its first
/// character up to and including its last comma; 0 without a comma. A received line is
/// normalised first; a record being built ends in the comma before its checksum.
int compute_vesperline_checksum(std::string_view line);

/// The received checksum: a decimal number truncated toward zero and reduced to its low 8 bits
/// ("-1" gives 255, "300" gives 44, "25.9" gives 25); else the digits it holds, joined ("x25"
/// gives 25). Nothing when empty, without digits, not finite, or too large for a 64-bit integer.
std::optional<int> parse_received_checksum(std::string_view field);

/// A gas packet of either layout, chosen by its field count, with `packet_number` set when the
/// unit sent a usable one. Nothing when refused (logged).
std::optional<StarPacketRow> parse_validated_packet(std::string_view line);

/// A sensor-module packet. Nothing when refused (logged).
std::optional<SensorPacketRow> parse_validated_sensor_packet(std::string_view line);

/// A WITS line of either form, with date, time and the channel text (`WITSA`..`WITSF` are left
/// to the pipeline). Nothing when refused (logged).
std::optional<WitsPacketRow> parse_validated_wits_packet(std::string_view line);

/// The unit serial of a serial-and-job or serial field: the value of the last four digits of the
/// serial; -1 when it has no digit.
int unit_serial_from_wire(std::string_view field);

/// The date of a standard packet from the digits of its field: 8 or more give "YYYY/MM/DD", 6
/// give "20YY/MM/DD"; any other field is read as text.
std::optional<std::string> standard_wire_date_to_vl(std::string_view field);
/// The time of a standard packet: 6 or more digits give "HH:MM:SS", 4 give "HH:MM:00"; any other
/// field is read as text.
std::optional<std::string> standard_wire_time_to_vl(std::string_view field);

/// At most the first `count` bytes of `text`, not cutting a UTF-8 character (log excerpts).
std::string_view log_excerpt(std::string_view text, std::size_t count = 120);

/// The text in single quotes with backslashes and quotes escaped (log records).
std::string single_quoted(std::string_view text);

}  // namespace vl
