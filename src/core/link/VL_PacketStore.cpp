/*
 * Turns one framed packet line into at most one stored row. The first character selects a gas,
 * sensor or WITS path; each parses the line, inserts the row and returns its key. The gas path
 * does the most: its number gate runs before anything is counted or stored, and steps that need
 * the row's key follow the insert. The paths share the G_ values: WITS mining runs before the WITS
 * insert, and gas rows copy the live drilling values as they stand when the packet arrives. An
 * exception inside a path is logged at the dispatcher and becomes an empty result.
 */
#include "core/link/VL_PacketStore.h"

#include "core/link/VL_PacketNumber.h"
#include "core/link/VL_PacketParse.h"
#include "core/link/VL_PipelineHooks.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/store/VL_Database.h"
#include "core/wits/VL_WitsDisplay.h"
#include "core/wits/VL_WitsParse.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace vl {

namespace {

// Absent values print as NULL, so the log keeps a missing reading apart from a real 0.
std::string shown(const std::optional<double>& value) {
    return value ? format_number(*value) : "NULL";
}
std::string shown(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "NULL";
}
std::string shown(const std::optional<std::string>& value) {
    return value ? *value : "NULL";
}

/// The program's own columns of a gas row, from the live drilling values and lag depths. The
/// unit's lag depth is replaced by the program's.
void complete_from_live_values(StarPacketRow& row) {
    // Each assignment replaces what the parser put in that column. TotalStrokes is copied here, so
    // the running total must already include this packet.
    row.PumpsOnFlag = G_PumpsOnFlag.get();
    row.OnBottomFlag = G_OnBottomFlag.get();
    row.BitDepth = G_BitDepth.get();
    row.TimeLagDepth = G_TimeLagDepth.get();
    row.StrokeLagDepth = G_StrokeLagDepth.get();
    row.Azimuth = G_Azimuth.get();
    row.Inclination = G_Inclination.get();
    row.TotalStrokes = G_TotalStrokes.get();
    row.TotalSPM = G_TotalSPM.get();
}

/// The packet-number gate. False when the packet is refused: its number is not the job's next
/// key, and the unit has been told that key. `expected` receives the key asked for, when the
/// database could be read; when it could not, the gate has failed and the packet goes on.
bool passes_packet_number_gate(const std::filesystem::path& db, std::optional<std::int64_t> number, PortHandle* port,
                               std::optional<std::int64_t>& expected) {
    // Starts as false so that a check that throws before reaching a verdict lets the packet
    // through. Only a completed mismatch refuses it.
    bool refused = false;
    logged("star packet PktKey alignment check failed", [&] {
        expected = expected_next_pkt_key(db);
        if (!expected) {
            log_error("star packet PktKey alignment check failed: the job database could not be read");
            return;
        }
        if (wire_packet_number_matches_pkt_key(number, *expected)) {
            return;
        }
        // Set before the logging and the sync, so a failure in either of them cannot turn a
        // refusal into an acceptance.
        refused = true;
        // A packet without a usable number appears as "?" in the log.
        const std::string wire = number ? std::to_string(*number) : "?";
        write("warning", fmt::format("Star packet rejected (not saved): wire packet_number {} != "
                                     "expected PktKey {}",
                                     wire, *expected));
        write_debug(fmt::format("Star packet DB skip: wire={} expected PktKey={}", wire, *expected));
        sync_wire_packet_number_to_pkt_key(number, *expected, port);
    });
    return !refused;
}

std::optional<std::int64_t> parse_and_store_star_packet(const std::filesystem::path& db, std::string_view line,
                                                        PortHandle* port) {
    const PipelineHooks& hooks = pipeline_hooks();

    std::optional<StarPacketRow> parsed = parse_validated_packet(line);
    if (!parsed) {
        return std::nullopt;
    }
    StarPacketRow& row = *parsed;
    // The unit's number is moved out of the row: the insert and the live-store hook see
    // packet_number empty, while the gate, the roll-back check, the sync and the upload use this
    // copy.
    const std::optional<std::int64_t> number = row.packet_number;
    row.packet_number.reset();

    std::optional<std::int64_t> expected;
    if (!passes_packet_number_gate(db, number, port, expected)) {
        return std::nullopt;
    }
    // Here `expected` is either the matched key or empty, the latter when the gate could not find
    // it out.
    logged("packet number rollback check failed", [&] { check_incoming_packet_number(number, port, expected); });

    if (port != nullptr && hooks.send_lagdepth_to_instrument) {
        logged("send_lagdepth_to_instrument failed", [&] { hooks.send_lagdepth_to_instrument(*port); });
    }
    // Must stay between the gate and the row completion. A refused packet has already returned and
    // adds no strokes, and the row then picks up the total with this packet's share included.
    accumulate_g_total_strokes_for_star_packet();
    complete_from_live_values(row);
    if (hooks.update_from_star_packet) {
        logged("Real Time Data star packet snapshot failed", [&] { hooks.update_from_star_packet(row); });
    }

    // The key exists only from here on, which is why the live store is called a second time below.
    const std::optional<std::int64_t> key = insert_vl_packet(db, row);
    if (!key) {
        return std::nullopt;
    }
    row.PktKey = key;
    if (hooks.update_from_star_packet) {
        logged("Real Time Data PktKey refresh failed", [&] { hooks.update_from_star_packet(row); });
    }

    // These steps catch their own failures; one that still escapes ends this packet's steps,
    // while its row stays stored.
    const bool settled = logged("_parse_and_store_star_packet failed", [&] {
        // A packet without this field goes on as empty text, so both updates still run.
        const std::string field = row.SerNumJobNum.value_or("");
        update_unit_serial_from_packet(field);
        update_job_number_from_packet(field);
        if (port != nullptr) {
            settime::check_packet_datetime(port, row);
        }
        if (hooks.on_star_packet_after_insert) {
            hooks.on_star_packet_after_insert(db, row, *key);
        }
    });
    // The row is already in the database, so an empty result here does not mean that nothing was
    // stored. Alarms, number sync, lag recalculation and upload are skipped for this packet.
    if (!settled) {
        return std::nullopt;
    }

    if (hooks.check_on_star_packet) {
        logged("check_on_star_packet failed", [&] { hooks.check_on_star_packet(); });
    }
    logged("sync_wire_packet_number_to_pkt_key failed",
           [&] { sync_wire_packet_number_after_store(number, *key, port); });
    if (hooks.calculate_and_save_lag) {
        logged("calculate_and_save_lag after star packet failed", [&] { hooks.calculate_and_save_lag(db); });
    }
    log_info(fmt::format(
        "Stored Vesperline packet PktKey={} serial={} date={} time={} PumpsOnFlag={} OnBottomFlag={} BitDepth={} "
        "TimeLagDepth={} StrokeLagDepth={} Azimuth={} Inclination={} TotalStrokes={} TotalSPM={}",
        *key, shown(row.SerNumJobNum), shown(row.PacketDate), shown(row.PacketTime), shown(row.PumpsOnFlag),
        shown(row.OnBottomFlag), shown(row.BitDepth), shown(row.TimeLagDepth), shown(row.StrokeLagDepth),
        shown(row.Azimuth), shown(row.Inclination), shown(row.TotalStrokes), shown(row.TotalSPM)));
    // The upload gets the row held in memory. The lag recalculation above received only the
    // database path, so nothing it computes shows up in this row.
    if (hooks.upload_after_star_packet) {
        logged("Corvane upload after * packet failed", [&] { hooks.upload_after_star_packet(row, number); });
    }
    return key;
}

std::optional<std::int64_t> parse_and_store_sensor_packet(const std::filesystem::path& db, std::string_view line) {
    const std::optional<SensorPacketRow> row = parse_validated_sensor_packet(line);
    if (!row) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> key = insert_vl_sensor(db, *row);
    if (!key) {
        return std::nullopt;
    }
    // Set only after a successful insert; a row that could not be stored leaves the previous one
    // in place.
    G_LatestSensorRow.set(*row);
    if (const PipelineHooks& hooks = pipeline_hooks(); hooks.update_from_sensor_packet) {
        logged("All Data sensor snapshot update failed", [&] { hooks.update_from_sensor_packet(*row); });
    }
    log_info(fmt::format("Stored KTX sensor packet PktKey={} IR1CO2ADC={} O2_adc={} H2S_adc={}", *key,
                         shown(row->IR1CO2ADC), shown(row->O2_adc), shown(row->H2S_adc)));
    return key;
}

/// What a WITS line tells the rest of the program, before it is stored: drilling values, upload
/// records, record columns, live channels, display data, the port-8888 text and the WITS tab.
void mine_wits_line(WitsPacketRow& row, const std::string& witsdata) {
    const PipelineHooks& hooks = pipeline_hooks();
    // Apart from the last one, these steps have no guard of their own. An exception in one skips
    // those after it and ends in the caller's guard, and the row is then inserted with the columns
    // filled so far.
    mine_witsdata_globals(witsdata);
    if (hooks.update_record_globals_from_witsdata) {
        hooks.update_record_globals_from_witsdata(witsdata);
    }
    // Writes into the row itself, so it has to run before the insert.
    populate_wits_record_columns(row, witsdata);
    if (hooks.update_wits_channels) {
        hooks.update_wits_channels(witsdata);
    }
    ingest_witsdata(witsdata);
    queue_tcp_wits_from_witsdata(witsdata, wits_tcp_format_setting());
    if (hooks.notify_wits_packet) {
        logged("notify_wits_packet failed", hooks.notify_wits_packet);
    }
}

std::optional<std::int64_t> parse_and_store_wits_packet(const std::filesystem::path& db, std::string_view line) {
    std::optional<WitsPacketRow> row = parse_validated_wits_packet(line);
    if (!row) {
        return std::nullopt;
    }
    // A separate copy, because mining changes the row while it reads this text.
    const std::string witsdata = row->witsdata.value_or("");
    logged("WITS global mining failed before VLWits insert", [&] { mine_wits_line(*row, witsdata); });
    const std::optional<std::int64_t> key = insert_vl_wits(db, *row);
    if (!key) {
        return std::nullopt;
    }
    // Reached only when the WITS row was stored; a refused line or a failed insert does not mark
    // the feed active.
    mark_wits_feed_active();
    log_info(fmt::format("Stored WITS packet PktKey={} date={} time={} wits_len={}", *key, shown(row->PacketDate),
                         shown(row->PacketTime), witsdata.size()));
    return key;
}

}  // namespace

std::optional<std::int64_t> parse_and_store_packet(const std::filesystem::path& db, std::string_view line,
                                                   PortHandle* port) {
    // Calling front() on an empty view is undefined, so this test has to come first.
    if (line.empty()) {
        return std::nullopt;
    }
    switch (line.front()) {
        case '*':
            return logged_or("_parse_and_store_star_packet failed", std::optional<std::int64_t>{},
                             [&] { return parse_and_store_star_packet(db, line, port); });
        case '&':
            return logged_or("_parse_and_store_sensor_packet failed", std::optional<std::int64_t>{},
                             [&] { return parse_and_store_sensor_packet(db, line); });
        case '^':
            return logged_or("_parse_and_store_wits_packet failed", std::optional<std::int64_t>{},
                             [&] { return parse_and_store_wits_packet(db, line); });
        // Lines of other kinds are dropped here without a log record.
        default:
            return std::nullopt;
    }
}

double strokes_increment_from_spm(double spm) {
    return strokes_increment_from_spm(spm, G_STAR_PACKET_INTERVAL_SEC.get());
}

double strokes_increment_from_spm(double spm, double packet_interval_sec) {
    if (!std::isfinite(spm)) {
        spm = 0.0;
    }
    // Exactly 3600 is still taken as it is. With a 10 s interval, 120 SPM gives 120 / 60 * 10 = 20
    // strokes, 3600 gives 600, and 4000 counts as 1500 and gives 250. A negative SPM passes
    // through and gives a negative increment.
    if (spm > 3600.0) {
        spm = 1500.0;
    }
    const double increment = spm / 60.0 * packet_interval_sec;
    // Covers an interval that is not finite, or a product that overflows. Without it a single NaN
    // would stay in the running total, since every later sum would be NaN too.
    return std::isfinite(increment) ? increment : 0.0;
}

double accumulate_g_total_strokes_for_star_packet() {
    const double spm = G_TotalSPM.get();
    const double increment = strokes_increment_from_spm(spm);
    // Reading and writing the total are two separate steps, so calls must not overlap; the
    // pipeline handles one line at a time on one thread.
    const double total = G_TotalStrokes.get() + increment;
    G_TotalStrokes.set(total);
    log_debug(fmt::format("G_TotalStrokes +{} (SPM={} interval={} s -> total={})", format_number(increment),
                          format_number(spm), format_number(G_STAR_PACKET_INTERVAL_SEC.get()), format_number(total)));
    return increment;
}

}  // namespace vl
