/*
 * Turns a row of well data into the text lines a simulated unit sends: gas packets, sensor-module
 * lines, WITS lines and the identity reply. Constant tables fix the order and the decimals of the
 * gas and WITS fields, and gas_field_text() renders one gas entry through its member pointer. The
 * gas and sensor encoders build a record that ends in a comma and pass it to with_checksum(); WITS
 * lines go without a sum. The functions keep no state, so they can be called in any order.
 */
#include "simunit/VL_SimWire.h"

#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

namespace vl::sim {

namespace {

using K = GasWireField::Kind;
using G = GasFields;

constexpr GasWireField value(std::string_view column, double G::*member, int decimals) {
    return {column, K::Value, member, decimals};
}
// The decimals stay at 0 and have no effect, because gas_field_text() returns a string member
// unchanged.
constexpr GasWireField text(std::string_view column, std::string G::*member) {
    return {column, K::Value, member, 0};
}

// Drops whatever separators the text has: "12:34:56" gives "123456", and a text without digits
// gives an empty string.
std::string digits_only(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            out += c;
        }
    }
    return out;
}

}  // namespace

// The position here is the position on the wire: encode_gas_packet() walks the table from front to
// back and does not send the column names. Moving, adding or removing a row shifts the fields
// behind it.
const std::array<GasWireField, 40> ENHANCED_GAS_FIELDS{{
    {"SerNumJobNum", K::SerialStar, &G::SerNumJobNum, 0},
    text("PacketDate", &G::PacketDate),
    text("PacketTime", &G::PacketTime),
    value("DrillDepth", &G::DrillDepth, 1),
    value("GasUnits", &G::GasUnits, 1),
    value("Oxygen", &G::Oxygen, 2),
    value("CO2", &G::CO2, 3),
    value("attenuation", &G::attenuation, 0),
    value("BdTemp", &G::BdTemp, 1),
    value("ROP_Min_Ft", &G::ROP_Min_Ft, 2),
    value("ROP_Ft_Hr", &G::ROP_Ft_Hr, 1),
    value("Flow_lph", &G::Flow_lph, 1),
    value("SamVac_mmhg", &G::SamVac_mmhg, 1),
    value("DC_Volts", &G::DC_Volts, 2),
    value("GU_low_V", &G::GU_low_V, 3),
    value("GU_high_V", &G::GU_high_V, 3),
    value("CG_cycle_num", &G::CG_cycle_num, 0),
    text("CG_Vout", &G::CG_Vout),
    value("H2SVolts", &G::H2SVolts, 3),
    value("H2Sppm", &G::H2Sppm, 1),
    text("ErrorStr", &G::ErrorStr),
    value("SampPumpSpeed", &G::SampPumpSpeed, 0),
    value("RSSI", &G::RSSI, 0),
    value("ACVolts", &G::ACVolts, 1),
    value("ACFreq", &G::ACFreq, 2),
    value("P12VAmps", &G::P12VAmps, 2),
    value("KTXTemp", &G::KTXTemp, 1),
    value("CGPrs_mmhg", &G::CGPrs_mmhg, 1),
    {"packet_number", K::Value, &G::packet_number, 0},
    value("C1_GU", &G::C1_GU, 2),
    value("C2_GU", &G::C2_GU, 2),
    value("C3_GU", &G::C3_GU, 2),
    value("IC4_GU", &G::IC4_GU, 2),
    value("NC4_GU", &G::NC4_GU, 2),
    value("Exh_Prs_mmhg", &G::Exh_Prs_mmhg, 1),
    value("CG_Prs_Temp", &G::CG_Prs_Temp, 1),
    value("TimeLagDepth", &G::TimeLagDepth, 1),
    value("HobbsUse", &G::HobbsUse, 1),
    value("IC5_GU", &G::IC5_GU, 2),
    value("NC5_GU", &G::NC5_GU, 2),
}};

// Here the star is a field of its own and the serial text follows as field 1. The BareStar row
// still names a member, but gas_field_text() returns before it looks at it.
const std::array<GasWireField, 23> STANDARD_GAS_FIELDS{{
    {"", K::BareStar, &G::SerNumJobNum, 0},
    text("SerNumJobNum", &G::SerNumJobNum),
    {"PacketDate", K::DateDigits, &G::PacketDate, 0},
    {"PacketTime", K::TimeDigits, &G::PacketTime, 0},
    {"packet_number", K::Value, &G::packet_number, 0},
    value("DrillDepth", &G::DrillDepth, 1),
    value("GasUnits", &G::GasUnits, 1),
    value("Oxygen", &G::Oxygen, 2),
    value("CO2", &G::CO2, 3),
    value("H2Sppm", &G::H2Sppm, 1),
    // Not read by the program; the unit sends its H2S cell voltage here.
    value("", &G::H2SVolts, 3),
    value("C1_GU", &G::C1_GU, 2),
    value("C2_GU", &G::C2_GU, 2),
    value("C3_GU", &G::C3_GU, 2),
    value("IC4_GU", &G::IC4_GU, 2),
    value("NC4_GU", &G::NC4_GU, 2),
    value("IC5_GU", &G::IC5_GU, 2),
    value("NC5_GU", &G::NC5_GU, 2),
    value("Flow_lph", &G::Flow_lph, 1),
    value("SamVac_mmhg", &G::SamVac_mmhg, 1),
    text("CG_Vout", &G::CG_Vout),
    value("CGPrs_mmhg", &G::CGPrs_mmhg, 1),
    value("CG_Prs_Temp", &G::CG_Prs_Temp, 1),
}};

// Code and value are sent with nothing between them, so the fixed four-character width of the
// codes marks where the value starts.
const std::array<WitsChannel, 9> WITS_CHANNELS{{
    {"0108", &WitsFields::BitDepth, 1},
    {"0110", &WitsFields::HoleDepth, 1},
    {"0123", &WitsFields::Pump1Spm, 1},
    {"0124", &WitsFields::Pump2Spm, 1},
    {"0125", &WitsFields::Pump3Spm, 1},
    {"0713", &WitsFields::Inclination, 2},
    {"0715", &WitsFields::Azimuth, 2},
    {"0821", &WitsFields::GammaDepth, 1},
    {"0824", &WitsFields::Gamma, 1},
}};

// Serial 999 is still standard and 1000 is already enhanced. A negative serial also falls to
// enhanced, because the test needs both bounds.
GasLayout layout_for_serial(int serial) {
    return serial >= 0 && serial <= 999 ? GasLayout::Standard : GasLayout::Enhanced;
}

int line_checksum(std::string_view record) {
    const auto last_comma = record.rfind(',');
    if (last_comma == std::string_view::npos) {
        return 0;
    }
    unsigned sum = 0;
    for (const char c : record.substr(0, last_comma + 1)) {
        // The cast keeps bytes above 127 positive where char is signed. For "*," the sum is 42 +
        // 44 = 86; a sum of 410 would come out below as 410 - 256 = 154.
        sum += static_cast<unsigned char>(c);
    }
    return static_cast<int>(sum & 0xFFu);
}

// The sum is taken before anything is appended, so it does not cover its own digits. It is written
// in decimal without padding: "*," becomes "*,86".
std::string with_checksum(std::string record) {
    const int sum = line_checksum(record);
    record += fmt::format("{}", sum);
    return record;
}

std::string gas_field_text(const GasWireField& field, const GasFields& gas) {
    switch (field.kind) {
        case K::BareStar:
            return "*";
        case K::SerialStar:
            return "*" + gas.SerNumJobNum;
        // "2024-05-06" shrinks to "20240506" and then to "240506". The date must start with a
        // four-digit year; with fewer than two digits substr() throws.
        case K::DateDigits:
            // YYMMDD: the program reads six digits as a year of this century.
            return digits_only(gas.PacketDate).substr(2);
        case K::TimeDigits:
            return digits_only(gas.PacketTime);
        case K::Value:
            break;
    }
    // The lambda is compiled once for each member type in the variant, and `if constexpr` keeps
    // just the branch that fits, so that each version returns a string.
    return std::visit(
        [&](auto member) -> std::string {
            const auto& v = gas.*member;
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                return format_fixed(v, field.decimals);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return fmt::format("{}", v);
            } else {
                return v;
            }
        },
        field.ref);
}

std::string encode_gas_packet(const GasFields& gas, GasLayout layout) {
    std::string record;
    // Generic because the two tables are arrays of different length, hence of different types. The
    // comma also follows the last field, so that the checksum covers the whole record.
    auto add = [&](const auto& fields) {
        for (const auto& f : fields) {
            record += gas_field_text(f, gas);
            record += ',';
        }
    };
    if (layout == GasLayout::Enhanced) {
        add(ENHANCED_GAS_FIELDS);
    } else {
        add(STANDARD_GAS_FIELDS);
    }
    return with_checksum(std::move(record));
}

// The comma that ends the format is needed: without it the sum would leave out the last value, and
// its digits would run into that value.
std::string encode_sensor_packet(const SensorFields& s) {
    return with_checksum(
        fmt::format("&KTX04,{},{},{},{},{},{},{},{},", format_fixed(s.IR1CO2ADC, 0), format_fixed(s.IR1RefADC, 0),
                    format_fixed(s.IR2C1ADC, 0), format_fixed(s.IR2RefADC, 0), format_fixed(s.CG_adc, 0),
                    format_fixed(s.CG_Temp, 1), format_fixed(s.O2_adc, 0), format_fixed(s.H2S_adc, 0)));
}

std::string wits_channel_text(const WitsFields& wits) {
    std::string text;
    for (const auto& channel : WITS_CHANNELS) {
        // The separator goes in front of each channel but the first, so the text ends without a
        // comma.
        if (!text.empty()) {
            text += ',';
        }
        text += channel.code;
        text += format_fixed(wits.*channel.value, channel.decimals);
    }
    return text;
}

std::string encode_wits_line(const WitsFields& wits, std::string_view serial, std::string_view date,
                             std::string_view time, std::int64_t packet_number, bool joined_caret) {
    const std::string head = joined_caret ? fmt::format("^{},{},{},{}", serial, date, time, packet_number)
                                          : fmt::format("^,{},{},{},{}", serial, date, time, packet_number);
    return head + "," + wits_channel_text(wits);
}

// The modulo holds the width at four digits: 7 gives "0007" and 12345 gives "2345". A negative
// serial is written as "0000".
std::string serial_text(int serial) {
    return fmt::format("{:04d}", serial < 0 ? 0 : serial % 10000);
}

std::string identity_line(Identity identity, int serial) {
    if (identity == Identity::Ktx) {
        return fmt::format("KTX04 SENSOR MODULE SN {} FW 2.14 READY", serial_text(serial));
    }
    return fmt::format("VESPERLINE GAS DETECTOR SN {} FW 7.31 READY", serial_text(serial));
}

}  // namespace vl::sim
