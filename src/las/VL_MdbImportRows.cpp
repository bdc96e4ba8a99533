/*
 * Turns the loosely typed values of a legacy row into numbers and texts, then into a packet row.
 * legacy_row_of finds each column through the sources table and converts it once;
 * MultiplexDecoder::feed then splits the four shared columns, and map_row joins the row with the
 * decoder's state. The decoder keeps its channels from row to row, so rows have to be fed in
 * sequence, each one before it is mapped. Bad values become 0.0 or empty text instead of stopping
 * the import.
 */
#include "las/VL_MdbImportRows.h"

#include "las/VL_MdbImport.h"

#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <cmath>
#include <type_traits>
#include <variant>

namespace vl::mdb {

namespace {

using jetscan::Value;

// A text of blanks alone must return early: substr with npos as its start would throw. Once a
// first character is found, a last one exists too.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// The text is compared untrimmed, so a single space counts as a value here although text_of would
// make it empty.
bool is_empty_value(const Value& value) {
    if (jetscan::is_null(value)) {
        return true;
    }
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr && text->empty();
}

// Drops one trailing " *" mark. text_of has already trimmed the end, so "Low flow * " becomes "Low
// flow *" and then "Low flow"; a lone "*" stays, as its leading space is gone before the test.
std::string error_text(const Value& value) {
    std::string text = text_of(value);
    if (text.ends_with(" *")) {
        text = trimmed(std::string_view(text).substr(0, text.size() - 2));
    }
    return text;
}

// Changes one channel and leaves the other at its last value. With the limits 8000 and 10000,
// 10025 sets second to 25, while 9990 sets it to -10: the gap between the two limits leaves room
// for negative readings.
void feed_pair(MultiplexDecoder::Pair& pair, double v) {
    if (v > MDB_MULTIPLEX_THRESHOLD) {
        pair.second = v - MDB_MULTIPLEX_OFFSET;
    } else {
        pair.first = v;
    }
}

}  // namespace

double number_of(const Value& value) {
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v ? 1.0 : 0.0;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return static_cast<double>(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // NaN and infinities stop here, so later arithmetic sees finite numbers only.
                return std::isfinite(v) ? v : 0.0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return parse_finite(trimmed(v)).value_or(0.0);
            } else {
                // Null and raw bytes have no number.
                return 0.0;
            }
        },
        value);
}

std::string text_of(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return fmt::format("{}", v);
            } else if constexpr (std::is_same_v<T, double>) {
                return format_number(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return trimmed(v);
            } else {
                // The alternative left is a run of bytes; it is viewed as characters and repaired
                // to UTF-8 before trimming.
                return trimmed(repair_utf8(std::string_view(reinterpret_cast<const char*>(v.data()), v.size())));
            }
        },
        value);
}

LegacyRow legacy_row_of(const std::vector<Value>& values, const ColumnSources& sources) {
    // Static because the lambda returns a reference, which must outlive the call.
    static const Value none;
    const auto value = [&](std::size_t c) -> const Value& {
        // A column without a source, or a row shorter than the source position, reads as null.
        return sources[c] && *sources[c] < values.size() ? values[*sources[c]] : none;
    };
    LegacyRow row;
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
        // The text columns are only read as text.
        if (c != SERIAL_NUM && c != DATE_TXT && c != TIME_TXT && c != CGV && c != ERR_TXT) {
            row.number[c] = number_of(value(c));
        }
    }
    row.serial = text_of(value(SERIAL_NUM));
    row.date = text_of(value(DATE_TXT));
    row.time = text_of(value(TIME_TXT));
    row.cg_vout = text_of(value(CGV));
    row.error = error_text(value(ERR_TXT));
    // Kept apart from the number, since number_of gives 0.0 for null and for a true zero alike. A
    // stored 0 must stay the depth, while null falls back to DEPTH.
    row.depth_raw_empty = is_empty_value(value(DEPTH_RAW));
    return row;
}

void MultiplexDecoder::feed(const LegacyRow& row) {
    feed_pair(temp, row.number[TEMP]);
    feed_pair(sample_vac, row.number[SAMPLEVAC]);
    feed_pair(volts, row.number[VOLTS]);
    feed_pair(chrom_vac, row.number[CHROM_VAC]);
}

// Reads the multiplexed channels from the decoder, not from the row: the raw number may belong to
// either channel. A channel not yet seen is 0.0.
StarPacketRow map_row(const LegacyRow& r, const MultiplexDecoder& d) {
    const auto& n = r.number;
    StarPacketRow p;
    p.SerNumJobNum = r.serial;
    p.PacketDate = r.date;
    p.PacketTime = r.time;
    p.DrillDepth = r.depth_raw_empty ? n[DEPTH] : n[DEPTH_RAW];
    p.GasUnits = n[GAS_UNITS];
    p.Oxygen = n[O2];
    p.CO2 = n[CO2];
    p.attenuation = n[ATTEN];
    p.BdTemp = d.temp.first;
    p.ROP_Min_Ft = n[MIN_FT];
    p.ROP_Ft_Hr = n[FT_HR];
    p.Flow_lph = n[LPH];
    p.SamVac_mmhg = d.sample_vac.first;
    p.DC_Volts = d.volts.first;
    p.GU_low_V = n[LOWGUV];
    p.GU_high_V = n[HIGHGUV];
    p.CG_cycle_num = n[CGTESTNUM];
    p.CG_Vout = r.cg_vout;
    p.H2SVolts = n[H2SV];
    p.H2Sppm = n[H2S];
    p.ErrorStr = r.error;
    // LEGACY_COLUMNS has no source for this field, nor for the others set to a constant zero
    // below.
    p.SampPumpSpeed = 0.0;
    p.RSSI = 0.0;
    p.ACVolts = d.volts.second;
    p.ACFreq = 0.0;
    p.P12VAmps = n[EXT_AMPS];
    p.KTXTemp = d.temp.second;
    p.CGPrs_mmhg = d.chrom_vac.first;
    p.C1_GU = n[C1];
    p.C2_GU = n[C2];
    p.C3_GU = n[C3];
    p.IC4_GU = n[IC4];
    p.NC4_GU = n[NC4];
    p.Exh_Prs_mmhg = d.sample_vac.second;
    p.CG_Prs_Temp = d.chrom_vac.second;
    p.HobbsUse = 0.0;
    p.IC5_GU = n[IC5];
    p.NC5_GU = n[NC5];
    p.PumpsOnFlag = 0;
    p.OnBottomFlag = 0;
    p.Azimuth = n[AZIMUTH];
    p.Inclination = n[INCLINATION];
    p.TotalStrokes = n[TOTAL_STROKES];
    p.TotalSPM = n[TOTAL_SPM];
    p.BitDepth = n[BIT_DEPTH];
    p.StrokeLagDepth = 0.0;
    // The sign of LAG_GU is dropped: -5230 gives a lag depth of 5230.
    p.TimeLagDepth = std::abs(n[LAG_GU]);
    return p;
}

// Swallows whatever the callback throws, so a callback cannot stop the import by throwing;
// cancel_test is the way to do that.
void report(const ProgressCallback& progress, std::string_view message, std::int64_t current, std::int64_t total) {
    if (!progress) {
        return;
    }
    try {
        progress(ProgressReport{message, current, total});
    } catch (...) {
        log_exception("MDB import progress callback failed");
    }
}

void cancel_test() {
    if (import_cancel_requested()) {
        // shutdown_requested only picks the wording; the throw depends on the import's cancel
        // flag.
        throw MdbImportError(shutdown_requested() ? "MDB import cancelled (program shutting down)."
                                                  : "MDB import cancelled by user.");
    }
}

}  // namespace vl::mdb
