#include "service/VL_CorvaneConvert.h"

#include "core/link/VL_PacketNumber.h"

#include "core/runtime/VL_Checksum.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/wits/VL_WitsParse.h"
#include "service/VL_CorvaneServer.h"
#include "service/VL_Persistent.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

namespace vl {

namespace {

std::string digits_of(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

std::string today_yymmdd() {
    const CivilTime t = local_civil_time(now());
    return fmt::format("{:02}{:02}{:02}", t.year % 100, t.month, t.day);
}

std::string current_hhmmss() {
    const CivilTime t = local_civil_time(now());
    return fmt::format("{:02}{:02}{:02}", t.hour, t.minute, t.second);
}

/// Date digits of forms A and C: 8 or more digits give the third to eighth, exactly 6 stay.
std::string date_digits_a(const StarPacketRow& row) {
    const std::string d = digits_of(row.PacketDate.value_or(""));
    if (d.size() >= 8) {
        return d.substr(2, 6);
    }
    return d.size() == 6 ? d : today_yymmdd();
}

std::string real_or_zero(const std::optional<double>& value) {
    return record_real(value.value_or(0.0));
}

std::string real_or(const std::optional<double>& value, const Global<double>& fallback) {
    return record_real(value ? *value : fallback.get());
}

std::string whole_or(const std::optional<std::int64_t>& value, const Global<int>& fallback) {
    return fmt::format("{}", value ? *value : static_cast<std::int64_t>(fallback.get()));
}

void append_fields(std::string& out, std::initializer_list<std::string_view> fields) {
    for (const auto f : fields) {
        out += f;
        out += ',';
    }
}

}  // namespace

std::string unit_serial_4(std::string_view text) {
    std::string d = text.empty() ? digits_of(G_UnitSerialNum.get()) : digits_of(text);
    if (d.empty()) {
        return "0000";
    }
    if (d.size() > 4) {
        d = d.substr(d.size() - 4);
    }
    return std::string(4 - d.size(), '0') + d;
}

std::int64_t sync_g_serial_num() {
    if (!digits_of(G_UnitSerialNum.get()).empty()) {
        G_SerialNum.set(parse_int(unit_serial_4()).value_or(0));
    }
    return G_SerialNum.get();
}

std::string record_real(double value) {
    return format_number(value);
}

std::string append_checksum(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 6);
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    if (out.empty() || out.back() != ',') {
        out += ',';
    }
    out += fmt::format("{},", additive_checksum_8(out));
    return out;
}

// Form A (`*`, `$`): date as above; the time's digits, or the current time with fewer than 4.
std::string pkt_datetime_from_row(const StarPacketRow& row) {
    const std::string t = digits_of(row.PacketTime.value_or(""));
    return date_digits_a(row) + (t.size() < 4 ? current_hhmmss() : t);
}

// Form B (`^`): 8 or more date digits give the third to eighth, anything else today; the time's
// digits, or the current time with none.
std::string wits_record_date(const StarPacketRow& row) {
    const std::string d = digits_of(row.PacketDate.value_or(""));
    return d.size() >= 8 ? d.substr(2, 6) : today_yymmdd();
}

std::string wits_record_time(const StarPacketRow& row) {
    const std::string t = digits_of(row.PacketTime.value_or(""));
    return t.empty() ? current_hhmmss() : t;
}

// Form C (`$$`): the date of form A; the first six time digits, or the current time with fewer than 4.
std::string extra_record_date(const StarPacketRow& row) {
    return date_digits_a(row);
}

std::string extra_record_time(const StarPacketRow& row) {
    const std::string t = digits_of(row.PacketTime.value_or(""));
    return t.size() < 4 ? current_hhmmss() : t.substr(0, 6);
}

double cg_vout_float(const StarPacketRow& row) {
    std::string_view text = row.CG_Vout ? std::string_view(*row.CG_Vout) : std::string_view();
    text = text.substr(0, text.find(','));
    text = text.substr(0, text.find('-'));
    return parse_finite(text).value_or(0.0);
}

std::string build_cv_packet_data_body(const StarPacketRow& row) {
    const std::string ser4 = unit_serial_4();
    const double hole = G_HoleDepth.get();
    std::string error = row.ErrorStr.value_or("");
    if (error.empty()) {
        error = G_CVErrors.get();
    }
    std::erase(error, '\'');
    G_CVErrors.set(error);

    std::string out = "*,";
    append_fields(out, {ser4, fmt::format("{}", row.PktKey.value_or(0)), ser4, pkt_datetime_from_row(row),
                        record_real(hole > 0.0 ? hole : row.DrillDepth.value_or(0.0))});
    // Device values: fields 7 to 23.
    append_fields(
        out, {real_or_zero(row.GasUnits), real_or_zero(row.Oxygen), real_or_zero(row.CO2), real_or_zero(row.H2Sppm),
              "0.0", real_or_zero(row.C1_GU), real_or_zero(row.C2_GU), real_or_zero(row.C3_GU),
              real_or_zero(row.IC4_GU), real_or_zero(row.NC4_GU), real_or_zero(row.IC5_GU), real_or_zero(row.NC5_GU),
              real_or_zero(row.Flow_lph), real_or_zero(row.SamVac_mmhg), record_real(cg_vout_float(row)),
              real_or_zero(row.CGPrs_mmhg), real_or_zero(row.CG_Prs_Temp)});
    // Drilling values: fields 24 to 33.
    append_fields(out, {real_or(row.TimeLagDepth, G_TimeLagDepth), real_or(row.StrokeLagDepth, G_StrokeLagDepth),
                        real_or(row.BitDepth, G_BitDepth), format_fixed(row.ROP_Min_Ft.value_or(0.0), 4),
                        real_or(row.TotalSPM, G_TotalSPM), real_or(row.TotalStrokes, G_TotalStrokes),
                        real_or(row.Inclination, G_Inclination), real_or(row.Azimuth, G_Azimuth),
                        whole_or(row.OnBottomFlag, G_OnBottomFlag), whole_or(row.PumpsOnFlag, G_PumpsOnFlag)});
    // WITS values and the error text: fields 34 to 43.
    append_fields(out, {record_real(G_RecordA.get()), record_real(G_RecordB.get()), record_real(G_RecordC.get()),
                        record_real(G_RecordD.get()), record_real(G_RecordE.get()), record_real(G_RecordF.get()),
                        record_real(G_GammaL.get()), record_real(G_Gamma.get()), "'" + error + "'"});
    out += '0';
    return out;
}

std::string build_gas_upload_key(const StarPacketRow& row) {
    return append_checksum(build_cv_packet_data_body(row));
}

std::string build_extra_dac_upload_key(const StarPacketRow& row) {
    std::string out = "$$,";
    append_fields(out, {unit_serial_4(), extra_record_date(row), extra_record_time(row),
                        fmt::format("{}", row.PktKey.value_or(0))});
    for (int i = 0; i < 6; ++i) {
        append_fields(out, {EXTRA_DAC_STATIC});
    }
    for (int i = 0; i < 6; ++i) {
        append_fields(out, {"0"});
    }
    return append_checksum(out);
}

std::optional<std::string> build_wits_upload_key(const StarPacketRow& row) {
    const auto& hooks = corvane_hooks();
    const std::vector<std::string> tokens = hooks.wits_tokens ? hooks.wits_tokens() : std::vector<std::string>{};
    if (tokens.empty()) {
        return std::nullopt;
    }
    std::string out = "^,";
    append_fields(out, {unit_serial_4(), wits_record_date(row), wits_record_time(row),
                        fmt::format("{}", row.PktKey.value_or(0))});
    for (const auto& token : tokens) {
        append_fields(out, {token});
    }
    return append_checksum(out);
}

std::string build_chromatograph_upload_key(const ChromatographRecord& r) {
    std::string out = "~,";
    append_fields(out, {unit_serial_4(), fmt::format("{}", r.PktNum.value_or(0)),
                        unit_serial_4(r.SerNo ? fmt::format("{}", *r.SerNo) : std::string()),
                        fmt::format("{}", r.PktDateTime.value_or(0))});
    const std::array<const std::optional<double>*, 23> reals{
        &r.CG_Cycle_Counter, &r.CG_Temp_f,   &r.CG_Prs_mmHg, &r.Gas_Units,   &r.He_PPM,     &r.O2_Percent,
        &r.CO2_Percent,      &r.C1_GU,       &r.C2_GU,       &r.C3_GU,       &r.IC4_GU,     &r.NC4_GU,
        &r.IC5_GU,           &r.NC5_GU,      &r.HEPeakTime,  &r.C1PeakTime,  &r.C2PeakTime, &r.C3PeakTime,
        &r.IC4PeakTime,      &r.NC4PeakTime, &r.IC5PeakTime, &r.NC5PeakTime, &r.PeakCount};
    for (const auto* value : reals) {
        append_fields(out, {real_or_zero(*value)});
    }
    append_fields(out, {"'" + r.BlockData.value_or("") + "'"});
    out += '0';
    return out;
}

std::string build_at_reply_packet(std::string_view message) {
    // Line breaks and runs of white space become one blank, then commas become blanks, so the
    // message stays one field.
    std::string cleaned;
    bool pending_blank = false;
    for (const char c : message) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            pending_blank = !cleaned.empty();
            continue;
        }
        if (pending_blank) {
            cleaned += ' ';
            pending_blank = false;
        }
        cleaned += c == ',' ? ' ' : c;
    }
    if (cleaned.empty()) {
        return {};
    }
    return append_checksum(fmt::format("@,{},{},", unit_serial_4(), cleaned));
}

void upload_after_star_packet(const StarPacketRow& row, std::optional<std::int64_t> packet_number) {
    logged("upload_after_star_packet failed", [&] {
        if (!wire_packet_number_matches_pkt_key(packet_number, row.PktKey.value_or(0))) {
            write_debug(fmt::format("Corvane upload skipped: wire packet_number {} != PktKey {}",
                                    packet_number ? fmt::format("{}", *packet_number) : "?",
                                    row.PktKey ? fmt::format("{}", *row.PktKey) : "?"));
            return;
        }
        send_data_to_corvane(build_gas_upload_key(row));
        upload_persistent_after_star_packet(row);
        send_data_to_corvane(build_extra_dac_upload_key(row));
        write_debug(fmt::format("Corvane $$ extra DAC queued: PktKey={}", *row.PktKey));
        if (const auto wits = build_wits_upload_key(row)) {
            send_data_to_corvane(*wits);
        }
    });
}

void upload_chromatograph_record(const ChromatographRecord& record) {
    logged("upload_chromatograph_record failed", [&] { send_data_to_corvane(build_chromatograph_upload_key(record)); });
}

void update_record_globals_from_witsdata(std::string_view witsdata) {
    const WitsChannelMap channels = parse_wits_channel_csv(witsdata);
    const std::array<std::pair<const Global<std::string>*, Global<double>*>, 6> records{{
        {&G_RecordAEntry1, &G_RecordA},
        {&G_RecordBEntry1, &G_RecordB},
        {&G_RecordCEntry1, &G_RecordC},
        {&G_RecordDEntry1, &G_RecordD},
        {&G_RecordEEntry1, &G_RecordE},
        {&G_RecordFEntry1, &G_RecordF},
    }};
    for (const auto& [code_setting, value] : records) {
        const std::string code = normalize_wits_channel_code(code_setting->get());
        const auto it = code.empty() ? channels.end() : channels.find(code);
        value->set(it == channels.end() ? 0.0 : it->second);
    }
    if (const auto it = channels.find("0821"); it != channels.end()) {
        G_GammaL.set(it->second);
    }
    if (const auto it = channels.find("0824"); it != channels.end()) {
        G_Gamma.set(it->second);
    }
}

}  // namespace vl
