/*
 * Turns runs of packets that share a cycle number into chromatograph records, one per completed
 * run, identified by the run's last packet key. Live packets pass through
 * on_star_packet_after_insert, which extends the open cycle and saves it when the number changes;
 * the backfill finds runs with no stored record and saves them in one transaction. Both go through
 * save_completed_cycle_segment, which reads the packets back from the database and has
 * build_chromatograph_record assemble the row. The open cycle is shared state, so it must be
 * seeded from a database before live packets can continue a run begun there earlier.
 */
#include "charts/VL_ChromatographStore.h"

#include "charts/VL_ChromatographHooks.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace vl {

namespace {

Guarded<OpenCgCycle>& open_cycle_state() {
    static Guarded<OpenCgCycle> state;
    return state;
}

// A missing character, a non-digit and a real '0' all come back as 0, so callers cannot tell them
// apart and treat 0 as no digit.
int digit_at(std::string_view sample, std::size_t index) {
    if (sample.size() <= index || sample[index] < '0' || sample[index] > '9') {
        return 0;
    }
    return sample[index] - '0';
}

/// A stored value as a finite number; 0 for NULL, empty text or text that is no number.
double number_or_zero(const Statement& st, int column) {
    const SqlValue v = st.column_value(column);
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return std::isfinite(*d) ? *d : 0.0;
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        return parse_finite(*s).value_or(0.0);
    }
    return 0.0;
}

std::string text_or_empty(const Statement& st, int column) {
    return st.is_null(column) ? std::string() : st.column_text(column);
}

/// A real read as the record's whole-number text when whole ("5"), else in full ("5.5").
std::string cycle_text(double cycle) {
    return format_shortest(cycle);
}

// The order is a contract with read_cycle_packet, which reads by position: PktKey is column 0 and
// the seven component gases fill columns 11 to 17. A column added or moved here needs the same
// change there.
constexpr std::string_view CYCLE_PACKET_COLUMNS =
    "PktKey, SerNumJobNum, PacketDate, PacketTime, GasUnits, Oxygen, CO2, CG_cycle_num, CG_Vout, CGPrs_mmhg, "
    "CG_Prs_Temp, C1_GU, C2_GU, C3_GU, IC4_GU, NC4_GU, IC5_GU, NC5_GU";

CyclePacket read_cycle_packet(const Statement& st) {
    CyclePacket p;
    p.pkt_key = st.is_null(0) ? 0 : st.column_int(0);
    p.SerNumJobNum = text_or_empty(st, 1);
    p.PacketDate = text_or_empty(st, 2);
    p.PacketTime = text_or_empty(st, 3);
    p.GasUnits = number_or_zero(st, 4);
    p.Oxygen = number_or_zero(st, 5);
    p.CO2 = number_or_zero(st, 6);
    p.CG_cycle_num = number_or_zero(st, 7);
    p.CG_Vout = text_or_empty(st, 8);
    p.CGPrs_mmhg = number_or_zero(st, 9);
    p.CG_Prs_Temp = number_or_zero(st, 10);
    for (int k = 0; k < 7; ++k) {
        p.gas_units[static_cast<std::size_t>(k)] = number_or_zero(st, 11 + k);
    }
    return p;
}

/// The record of the cycle first..last read from the open connection; none without packets.
std::optional<ChromatographRecord> read_cycle_record(Database& conn, double cycle, std::int64_t first,
                                                     std::int64_t last) {
    // The range is taken by key alone, so packets inside it whose cycle number is NULL or zero are
    // read as part of the cycle too.
    static const std::string range_sql =
        fmt::format("SELECT {} FROM VLPackets WHERE PktKey >= ? AND PktKey <= ? ORDER BY PktKey", CYCLE_PACKET_COLUMNS);
    static const std::string next_sql =
        fmt::format("SELECT {} FROM VLPackets WHERE PktKey > ? ORDER BY PktKey LIMIT 1", CYCLE_PACKET_COLUMNS);
    std::vector<CyclePacket> packets;
    {
        Statement st = conn.prepare(range_sql);
        st.bind_all(first, last);
        while (st.step()) {
            packets.push_back(read_cycle_packet(st));
        }
    }
    if (packets.empty() || packets.back().pkt_key <= 0) {
        return std::nullopt;
    }
    // The component gases come from the first packet after the cycle, not from the cycle itself.
    // For a cycle with keys 101..150 that is packet 151, or the next higher key stored; when
    // nothing follows yet, packet 150 stands in.
    CyclePacket component_gas = packets.back();
    {
        Statement st = conn.prepare(next_sql);
        st.bind(1, last);
        if (st.step()) {
            component_gas = read_cycle_packet(st);
        }
    }
    return build_chromatograph_record(packets, component_gas, cycle, G_STAR_PACKET_INTERVAL_SEC.get(),
                                      G_UnitSerialNum.get());
}

bool record_stored(Database& conn, std::int64_t pkt_num) {
    Statement st = conn.prepare("SELECT 1 FROM VLChromatograph WHERE PktNum = ? LIMIT 1");
    st.bind(1, pkt_num);
    return st.step();
}

std::size_t waveform_points(const ChromatographRecord& record) {
    const std::string& block = record.BlockData.value_or(std::string());
    return block.empty() ? 0 : static_cast<std::size_t>(std::count(block.begin(), block.end(), ',')) + 1;
}

void schedule_tab_refresh(std::string_view context) {
    if (const auto& schedule = chromatograph_hooks().schedule_show_latest_cg_record) {
        logged(context, [&] { schedule(); });
    }
}

/// Passes on counted reports, dropping those that would repeat the last percentage shown.
class ProgressFilter {
public:
    explicit ProgressFilter(const ProgressCallback& sink) : sink_(sink) {}

    void operator()(std::string_view message, std::int64_t current, std::int64_t total) {
        if (!sink_) {
            return;
        }
        if (current >= 0 && total > 0) {
            // Percentages are compared to a tenth. With 3000 segments, report 1 gives 0.03,
            // rounded to 0.0, and is dropped after the opening 0; report 2 gives 0.07, rounded to
            // 0.1, and passes. The final report, where current reaches total, is passed on even if
            // the figure repeats.
            const double percent =
                round_half_even(static_cast<double>(current) * 100.0 / static_cast<double>(total) * 10.0) / 10.0;
            if (last_percent_ == percent && current < total) {
                return;
            }
            last_percent_ = percent;
        }
        try {
            sink_(ProgressReport{message, current, total, -1});
        } catch (...) {
            // The sink's failures are its own; the backfill goes on.
        }
    }

private:
    // Held by reference, so the callback must outlive the filter. The last percentage starts at -1
    // so that a first report of 0 percent is not taken for a repeat.
    const ProgressCallback& sink_;
    double last_percent_ = -1;
};

// SQLite casts text that does not begin with a number to 0, so such rows drop out together with
// NULL, zero and negative cycle numbers. Since dropped rows are not seen at all, they do not split
// a run in two.
constexpr std::string_view SEGMENT_FILTER =
    "CG_cycle_num IS NOT NULL AND CAST(CG_cycle_num AS REAL) > 0 AND PktKey > 0";

constexpr std::int64_t SECONDS_PER_DAY = 86400;

/// Seconds that passed between two samples `gap` packets apart whose readings of the time of day
/// lie `advance` seconds apart, counted forward through midnight (0 up to a day less a second).
///
/// The date is left out of it: a date field that lags behind the time at midnight, or catches up,
/// and a setting of the year, month or day, all move the reading by whole days. The time of day
/// moves on by the time that passed unless its hours or minutes were set: the program does so,
/// field by field, whenever the unit is more than 300 s off, at whatever point of a cycle, and an
/// operator may at any moment. Such a setting moves the time of day by whole minutes, so that,
/// counted forward, it comes out at least a minute past the packets' nominal time (a setting back
/// comes out as most of a day); there the samples count on by the packet interval. Anything less
/// is time that passed, lost packets included; half an interval is the slack for a reading in
/// whole seconds.
double seconds_between_samples(std::int64_t advance, std::size_t gap, double interval_sec) {
    const double nominal = static_cast<double>(gap) * interval_sec;
    // With a 5 s interval and neighbouring packets, nominal is 5 and the threshold 62.5: an
    // advance of 62 counts as 62 s passed, while 63 is taken as a clock setting and counts as 5.
    const double setting_from = nominal + 60.0 - interval_sec / 2;
    return static_cast<double>(advance) < setting_from ? static_cast<double>(advance) : nominal;
}

std::int64_t second_of_day(const CivilTime& t) {
    return std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 + t.second;
}

/// Each sample's seconds after the first sample's (the injection) by the unit's clock, summed
/// step by step from one sample with a time to the next; no value where the sample's or the first
/// sample's time does not parse. A cycle across midnight counts on past it, whatever its date
/// field does, and a setting of the clock during the cycle, of any size, moves no later sample.
std::vector<std::optional<double>> clock_seconds_after_injection(std::span<const CyclePacket> packets,
                                                                 double interval_sec) {
    std::vector<std::optional<double>> seconds(packets.size());
    // The span must hold at least one packet, as the first is read without a check. If its time
    // does not parse there is no zero point, and the whole result stays without values.
    const auto t0 = parse_packet_datetime(packets[0].PacketDate, packets[0].PacketTime);
    if (!t0) {
        return seconds;
    }
    seconds[0] = 0.0;
    std::int64_t last_of_day = second_of_day(*t0);
    std::size_t last_index = 0;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        const auto t = parse_packet_datetime(packets[i].PacketDate, packets[i].PacketTime);
        if (!t) {
            // last_of_day and last_index stay on the last readable sample, so the next one that
            // parses is measured across the gap, with a nominal time that covers the skipped
            // packets.
            continue;
        }
        const std::int64_t of_day = second_of_day(*t);
        // floor_mod carries the count through midnight: from 23:59:50 (86390) to 00:00:10 (10) the
        // difference is -86380, which becomes 20.
        const std::int64_t advance = floor_mod(of_day - last_of_day, SECONDS_PER_DAY);
        seconds[i] = *seconds[last_index] + seconds_between_samples(advance, i - last_index, interval_sec);
        last_of_day = of_day;
        last_index = i;
    }
    return seconds;
}

}  // namespace

OpenCgCycle open_cg_cycle() {
    return open_cycle_state().get();
}

void set_open_cg_cycle(const OpenCgCycle& cycle) {
    // The cycle number is kept twice, here and in G_LastCGCycleNum; changing the open cycle
    // through this function keeps the two in step.
    open_cycle_state().set(cycle);
    G_LastCGCycleNum.set(cycle.cycle_num);
}

int cg_vout_peak_digit(std::string_view sample) {
    return digit_at(sample, 7);
}

int cg_vout_window_digit(std::string_view sample) {
    return digit_at(sample, 8);
}

std::int64_t serial_number_from_field(std::string_view ser_num_job_num, std::string_view unit_serial) {
    std::string_view text = trim(ser_num_job_num);
    if (text.empty()) {
        text = trim(unit_serial);
        if (text.empty()) {
            text = "0";
        }
    }
    // One leading asterisk goes, then the text is cut at the first underscore and the first
    // hyphen, so "*1234_7-2" gives 1234. With no separator, find returns npos and substr keeps the
    // text whole.
    if (!text.empty() && text.front() == '*') {
        text.remove_prefix(1);
    }
    text = text.substr(0, text.find('_'));
    text = text.substr(0, text.find('-'));
    const auto value = parse_finite(text);
    if (!value) {
        return 0;
    }
    return checked_int(std::trunc(*value)).value_or(0);
}

void peak_fields_from_cycle(std::span<const CyclePacket> packets, double interval_sec, ChromatographRecord& record) {
    const std::size_t n = packets.size();
    // The count is the peak digit of the final packet, not a tally of the peaks timed below, so
    // the two can differ.
    record.PeakCount = n == 0 ? 0.0 : static_cast<double>(cg_vout_peak_digit(packets[n - 1].CG_Vout));
    std::array<double, 8> peak{};  // helium first, then C1 ... NC5
    if (n > 0) {
        const std::vector<std::optional<double>> clock = clock_seconds_after_injection(packets, interval_sec);
        auto seconds_after_injection = [&](std::size_t i) {
            return clock[i].value_or(static_cast<double>(i) * interval_sec);
        };
        double duration = static_cast<double>(n - 1) * interval_sec;
        if (n >= 2 && clock[n - 1]) {
            // The shorter of the nominal and the clock length bounds the peak times. For 61
            // packets at 5 s the nominal length is 300 s; a clock that shows 290 lowers the limit
            // to 290, one that shows 320 leaves it at 300.
            duration = std::min(duration, *clock[n - 1]);
        }
        int remembered = 0;
        for (std::size_t i = 1; i < n; ++i) {
            const std::string_view sample = packets[i].CG_Vout;
            if (sample.size() < 8) {
                continue;
            }
            const int d = cg_vout_peak_digit(sample);
            // A peak is timed where its digit appears after a different one. Zeros are skipped
            // without being remembered, so the digits 1, 1, 0, 1, 2 give one time for peak 1, at
            // the first 1, and one for peak 2. If a digit returns after another non-zero digit,
            // its later time replaces the earlier.
            if (d == 0 || d == remembered) {
                continue;
            }
            remembered = d;
            // Digits 8 and 9 have no slot, yet they count as a change. Slot 0 is not written here,
            // so HEPeakTime comes out as 0.
            if (d >= 1 && d <= 7) {
                peak[static_cast<std::size_t>(d)] = seconds_after_injection(i);
            }
        }
        const double limit = std::max(0.0, duration);
        for (auto& p : peak) {
            p = std::clamp(p, 0.0, limit);
        }
    }
    record.HEPeakTime = peak[0];
    record.C1PeakTime = peak[1];
    record.C2PeakTime = peak[2];
    record.C3PeakTime = peak[3];
    record.IC4PeakTime = peak[4];
    record.NC4PeakTime = peak[5];
    record.IC5PeakTime = peak[6];
    record.NC5PeakTime = peak[7];
}

ChromatographRecord build_chromatograph_record(std::span<const CyclePacket> packets, const CyclePacket& component_gas,
                                               double cycle_num, double interval_sec, std::string_view unit_serial) {
    ChromatographRecord r;
    // The span must not be empty: front and back are read unchecked, and read_cycle_record returns
    // before this call when it found no rows. The first packet marks the injection and supplies
    // the serial number, time, pressure, temperature, gas units, oxygen and CO2.
    const CyclePacket& first = packets.front();
    r.PktNum = packets.back().pkt_key;
    r.SerNo = serial_number_from_field(first.SerNumJobNum, unit_serial);
    const auto injection = parse_packet_datetime(first.PacketDate, first.PacketTime);
    r.PktDateTime = injection ? to_yymmddhhmmss(*injection) : 0;
    r.CG_Cycle_Counter = cycle_num;
    r.CG_Temp_f = first.CG_Prs_Temp;
    r.CG_Prs_mmHg = first.CGPrs_mmhg;
    r.Gas_Units = first.GasUnits;
    r.He_PPM = 0.0;
    r.O2_Percent = first.Oxygen;
    r.CO2_Percent = first.CO2;
    const auto& g = component_gas.gas_units;
    r.C1_GU = g[0];
    r.C2_GU = g[1];
    r.C3_GU = g[2];
    r.IC4_GU = g[3];
    r.NC4_GU = g[4];
    r.IC5_GU = g[5];
    r.NC5_GU = g[6];
    peak_fields_from_cycle(packets, interval_sec, r);
    std::string block;
    for (const auto& p : packets) {
        const std::string_view sample = trim(p.CG_Vout);
        // Blank samples add no entry, so the block can hold fewer values than the cycle has
        // packets, and a position in it is not a packet index.
        if (sample.empty()) {
            continue;
        }
        if (!block.empty()) {
            block += ',';
        }
        block += sample;
    }
    r.BlockData = std::move(block);
    return r;
}

std::vector<CycleSegment> enumerate_cycle_segments(Database& conn) {
    static const std::string sql = fmt::format(
        "SELECT PktKey, CAST(CG_cycle_num AS REAL) FROM VLPackets WHERE {} ORDER BY PktKey", SEGMENT_FILTER);
    std::vector<CycleSegment> segments;
    Statement st = conn.prepare(sql);
    while (st.step()) {
        const std::int64_t key = st.column_int(0);
        const double cycle = st.column_double(1);
        if (key <= 0 || !(cycle > 0)) {
            continue;
        }
        // A segment opens where the number differs from the previous row's. Cycle numbers 5, 5, 6,
        // 5 give three segments, so a number reused after a counter reset does not merge with its
        // earlier run.
        if (segments.empty() || segments.back().cycle_num != cycle) {
            segments.push_back({cycle, key, key});
        } else {
            segments.back().end_pkt_key = key;
        }
    }
    return segments;
}

std::optional<CycleSegment> last_cycle_segment(Database& conn) {
    // Three walks of the key index from the newest packet back, none further than the last run.
    static const std::string newest_sql =
        fmt::format("SELECT PktKey, CAST(CG_cycle_num AS REAL) FROM VLPackets WHERE {} ORDER BY PktKey DESC LIMIT 1",
                    SEGMENT_FILTER);
    static const std::string before_sql = fmt::format(
        "SELECT PktKey FROM VLPackets WHERE PktKey < ? AND {} AND CAST(CG_cycle_num AS REAL) <> ? "
        "ORDER BY PktKey DESC LIMIT 1",
        SEGMENT_FILTER);
    static const std::string first_sql = fmt::format(
        "SELECT PktKey FROM VLPackets WHERE PktKey > ? AND {} AND CAST(CG_cycle_num AS REAL) = ? "
        "ORDER BY PktKey LIMIT 1",
        SEGMENT_FILTER);
    // For keys 1..3 in cycle 7 and 4..9 in cycle 8, the first query finds 9, the second finds 3 as
    // the newest key of another cycle, and the third finds 4 as the first key of cycle 8 after it.
    CycleSegment segment;
    {
        Statement st = conn.prepare(newest_sql);
        if (!st.step()) {
            return std::nullopt;
        }
        segment.end_pkt_key = st.column_int(0);
        segment.cycle_num = st.column_double(1);
    }
    std::int64_t before = 0;
    {
        Statement st = conn.prepare(before_sql);
        st.bind_all(segment.end_pkt_key, segment.cycle_num);
        if (st.step()) {
            before = st.column_int(0);
        }
    }
    Statement st = conn.prepare(first_sql);
    st.bind_all(before, segment.cycle_num);
    segment.start_pkt_key = st.step() ? st.column_int(0) : segment.end_pkt_key;
    return segment;
}

bool save_completed_cycle_segment(const std::filesystem::path& db, double cycle_num, std::int64_t first_key,
                                  std::int64_t last_key, Database* conn, bool bulk_backfill) {
    if (!(cycle_num > 0) || first_key <= 0 || last_key < first_key) {
        return false;
    }
    // The record as stored, or nothing when there is nothing to store.
    auto store_on = [&](Database& c) -> std::optional<ChromatographRecord> {
        ensure_vl_chromatograph_table(c);
        // A live save first looks for an existing record, so a repeated call stores, uploads and
        // refreshes nothing. The backfill has already left out stored segments and skips the
        // query.
        if (!bulk_backfill && record_stored(c, last_key)) {
            return std::nullopt;
        }
        std::optional<ChromatographRecord> read = read_cycle_record(c, cycle_num, first_key, last_key);
        if (!read) {
            if (!bulk_backfill) {
                log_warning(fmt::format("Chromatograph save skipped: no VLPackets rows for cycle={} PktKey {}..{}",
                                        format_number(cycle_num), first_key, last_key));
            }
            return std::nullopt;
        }
        if (!insert_vl_chromatograph(db, *read, &c)) {
            return std::nullopt;
        }
        return read;
    };
    std::optional<ChromatographRecord> record;
    try {
        // On a connection passed in, no transaction is begun or committed here; that stays with
        // the caller. Without one, this opens its own and commits if a record was stored.
        if (conn != nullptr) {
            record = store_on(*conn);
        } else {
            Database own = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
            Transaction tx(own);
            record = store_on(own);
            if (record) {
                tx.commit();
            }
        }
    } catch (...) {
        log_exception(fmt::format("save_completed_cycle_segment failed cycle {} PktKey {}..{} db {}",
                                  format_number(cycle_num), first_key, last_key, path_to_utf8(db)));
        return false;
    }
    if (!record) {
        return false;
    }
    // The backfill leaves here for each stored segment, so old cycles cause no upload and no
    // refresh of their own; it refreshes the tab once after its commit.
    if (bulk_backfill) {
        return true;
    }
    const std::size_t points = waveform_points(*record);
    // A record read from a cycle always has its number; the segment's last key stands in otherwise.
    const std::int64_t pkt_num = record->PktNum.value_or(last_key);
    log_info(fmt::format("Chromatograph saved: cycle {}, PktNum {}, PktKey {}..{}, {} waveform points",
                         cycle_text(cycle_num), pkt_num, first_key, last_key, points));
    write_debug(fmt::format("Chromatograph saved: cycle {} PktNum {} (PktKey {}..{}, {} points)",
                            format_number(cycle_num), pkt_num, first_key, last_key, points));
    if (const auto& upload = chromatograph_hooks().upload_chromatograph_record) {
        logged("Corvane upload after chromatograph save failed", [&] { upload(*record); });
    }
    schedule_tab_refresh("Chromatograph UI refresh after save_completed_cycle_segment");
    return true;
}

void on_star_packet_after_insert(const std::filesystem::path& db, const StarPacketRow& row, std::int64_t key) {
    // A missing or non-finite number counts as 0, which ends an open cycle but is not itself saved
    // as one, because saving needs a number above 0.
    const double current = row.CG_cycle_num && std::isfinite(*row.CG_cycle_num) ? *row.CG_cycle_num : 0.0;
    OpenCgCycle state = open_cg_cycle();
    // Suppose cycle 12 is open with keys 100..149 and packet 150 arrives with cycle 13. Segment
    // 100..149 is saved while the state still describes it, then the state becomes cycle 13 with
    // start and end 150. The new packet must already be in the table, since its component gases go
    // into the old cycle's record.
    if (state.cycle_num > 0 && current != state.cycle_num && state.start_pkt_key > 0 &&
        state.end_pkt_key >= state.start_pkt_key) {
        if (current < state.cycle_num) {
            write_debug(fmt::format("CG cycle counter reset: {:.0f} -> {:.0f} at PktKey {} (storing segment {}..{})",
                                    state.cycle_num, current, key, state.start_pkt_key, state.end_pkt_key));
        }
        // The result is not checked: after a failed save the state still moves on, and the
        // backfill can store the segment later.
        save_completed_cycle_segment(db, state.cycle_num, state.start_pkt_key, state.end_pkt_key);
    }
    if (current != state.cycle_num || state.start_pkt_key <= 0) {
        state.start_pkt_key = key;
    }
    if (key > 0) {
        state.end_pkt_key = key;
    }
    state.cycle_num = current;
    set_open_cg_cycle(state);
}

void load_last_cg_cycle_num_on_boot(const std::filesystem::path& db) {
    OpenCgCycle seeded;
    try {
        Database conn = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
        ensure_vl_packets_table(conn);
        if (const auto segment = last_cycle_segment(conn)) {
            seeded = {segment->cycle_num, segment->start_pkt_key, segment->end_pkt_key};
        }
    } catch (...) {
        log_exception(fmt::format("load_last_cg_cycle_num_on_boot failed for {}", path_to_utf8(db)));
        seeded = {};
    }
    set_open_cg_cycle(seeded);
    log_info(fmt::format("G_LastCGCycleNum loaded on boot: {} PktKey {}..{} (db={})", format_number(seeded.cycle_num),
                         seeded.start_pkt_key, seeded.end_pkt_key, path_to_utf8(db)));
}

void reseed_cg_cycle_after_database_switch(const std::filesystem::path& db) {
    // The open keys belong to the old database, so they are replaced by those of the new one;
    // kept, they would make the next save read the wrong packets.
    load_last_cg_cycle_num_on_boot(db);
}

std::int64_t backfill_vl_chromatograph_from_packets(const std::filesystem::path& db, const ProgressCallback& progress) {
    ProgressFilter report(progress);
    constexpr std::string_view scanning = "Chromatograph backfill: scanning VLPackets";
    constexpr std::string_view storing = "Chromatograph backfill: storing segments";
    std::int64_t inserted = 0;
    try {
        report(scanning, 0, 1);
        Database conn = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
        ensure_vl_packets_table(conn);
        ensure_vl_chromatograph_table(conn);
        const std::vector<CycleSegment> segments = enumerate_cycle_segments(conn);
        std::vector<CycleSegment> missing;
        // A single run is still open, so there is nothing completed to look for. With four runs,
        // total is 3 and the fourth is left alone.
        if (segments.size() >= 2) {
            std::unordered_set<std::int64_t> stored;
            Statement st = conn.prepare("SELECT PktNum FROM VLChromatograph WHERE PktNum > 0");
            while (st.step()) {
                stored.insert(st.column_int(0));
            }
            // The newest run is the open cycle: the live hook stores it once it ends.
            const auto total = static_cast<std::int64_t>(segments.size()) - 1;
            for (std::int64_t i = 1; i <= total; ++i) {
                const CycleSegment& segment = segments[static_cast<std::size_t>(i - 1)];
                if (!stored.contains(segment.end_pkt_key)) {
                    missing.push_back(segment);
                }
                if (i == 1 || i == total || i % 100 == 0) {
                    report(scanning, i, total);
                }
            }
        }
        if (missing.empty()) {
            log_info("Chromatograph backfill: nothing to do (all completed segments stored)");
            report("Chromatograph backfill: nothing to do", 0, 0);
            return 0;
        }
        const auto m = static_cast<std::int64_t>(missing.size());
        log_info(fmt::format("Chromatograph backfill: {} missing segment(s) to store", m));
        write_debug(fmt::format("Chromatograph backfill: {} missing segment(s) to store", m));
        report(storing, 0, m);
        Transaction tx(conn);
        for (std::int64_t j = 1; j <= m; ++j) {
            // Checked before each segment. Leaving the loop still reaches the commit, so segments
            // stored so far are kept and a later run has just the rest to store.
            const auto& cancel = chromatograph_hooks().import_cancel_requested;
            if ((cancel && cancel()) || shutdown_requested()) {
                log_info(fmt::format("Chromatograph backfill stopped early at {}/{} segment(s)", j - 1, m));
                break;
            }
            const CycleSegment& s = missing[static_cast<std::size_t>(j - 1)];
            if (save_completed_cycle_segment(db, s.cycle_num, s.start_pkt_key, s.end_pkt_key, &conn, true)) {
                ++inserted;
            }
            report(storing, j, m);
        }
        tx.commit();
        log_info(fmt::format("Chromatograph backfill complete: {} new row(s) in {}", inserted, path_to_utf8(db)));
        if (inserted > 0) {
            write_debug(fmt::format("Chromatograph backfill: {} new segment(s) stored", inserted));
            schedule_tab_refresh("Chromatograph UI refresh after backfill");
        }
        report("Chromatograph backfill complete", m, m);
    } catch (...) {
        log_exception(fmt::format("backfill_vl_chromatograph_from_packets failed for {}", path_to_utf8(db)));
    }
    return inserted;
}

}  // namespace vl
