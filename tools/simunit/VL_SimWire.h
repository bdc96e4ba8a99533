#pragma once
// The unit's side of the serial protocol: the text of its gas, sensor and WITS lines, built from a
// well row. Independent of the program's own parser, so that the two check each other.

#include "simunit/VL_SimWell.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vl::sim {

/// 41 fields for enhanced units (serials 5000-5999), 24 for standard ones (0000-0999).
enum class GasLayout { Enhanced, Standard };

/// The layout a unit of this serial sends: standard below 1000, enhanced otherwise.
GasLayout layout_for_serial(int serial);

/// Low 8 bits of the sum of the character codes up to and including the last comma.
int line_checksum(std::string_view record);

/// `record` (which ends in a comma) followed by its checksum.
std::string with_checksum(std::string record);

using GasFieldRef = std::variant<double GasFields::*, std::string GasFields::*, std::int64_t GasFields::*>;

/// How one field of a gas packet is written.
struct GasWireField {
    enum class Kind {
        Value,       ///< the referenced value, with `decimals` digits for a real
        SerialStar,  ///< "*" and the serial-and-job text
        BareStar,    ///< "*" alone
        DateDigits,  ///< YYMMDD of the packet date
        TimeDigits,  ///< HHMMSS of the packet time
    };
    std::string_view column;
    Kind kind;
    GasFieldRef ref;
    int decimals = 0;
};

/// Fields 0 to 39 of an enhanced packet; the checksum follows as field 40.
extern const std::array<GasWireField, 40> ENHANCED_GAS_FIELDS;
/// Fields 0 to 22 of a standard packet; the checksum follows as field 23.
extern const std::array<GasWireField, 23> STANDARD_GAS_FIELDS;

struct WitsChannel {
    std::string_view code;
    double WitsFields::*value;
    int decimals;
};
/// The channels of every `^` line, in the order sent.
extern const std::array<WitsChannel, 9> WITS_CHANNELS;

/// Text of a gas field of `gas` as the unit writes it.
std::string gas_field_text(const GasWireField& field, const GasFields& gas);

/// A gas packet line with its checksum, without line end.
std::string encode_gas_packet(const GasFields& gas, GasLayout layout);

/// A sensor-module line: "&", the module name, the eight values and the checksum.
std::string encode_sensor_packet(const SensorFields& sensor);

/// The channel tokens of a WITS line ("01085012.5,0110..."), joined by commas.
std::string wits_channel_text(const WitsFields& wits);

/// A WITS line (no checksum): "^,serial,date,time,packet number,channels..." or, joined, "^serial,...".
std::string encode_wits_line(const WitsFields& wits, std::string_view serial, std::string_view date,
                             std::string_view time, std::int64_t packet_number, bool joined_caret = false);

/// "VESPERLINE" and "KTX" identities answer the probe differently.
enum class Identity { Vesperline, Ktx };

/// The line the unit answers "?" with.
std::string identity_line(Identity identity, int serial);

/// The serial as the unit writes it: four digits.
std::string serial_text(int serial);

}  // namespace vl::sim
