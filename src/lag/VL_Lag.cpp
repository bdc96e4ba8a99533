/*
 * Computes a time-based and a stroke-based lag depth for the packet rows of a job database, stores
 * them and publishes the newest row's values in globals, from which the instrument command is
 * built. A partial run recalculates the newest rows; a full run also renumbers the stroke totals
 * and rewrites the pump and on-bottom flags. Both run inside guarded_run, share one admission
 * object and pass newest-first columns to compute_run. Results are published only after the
 * database write has returned. A remembered answer on whether a job has stroke data spares partial
 * runs from searching all rows again.
 */
#include "lag/VL_Lag.h"

#include "core/link/VL_PacketStore.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_Sqlite.h"
#include "core/store/VL_Wits.h"
#include "lag/VL_LagRules.h"
#include "lag/VL_LagStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

namespace vl {

namespace {

// Shared by both kinds of run. A partial run checks whether it was admitted and gives up with
// Skipped if not; a full run makes no such check.
LagRunAdmission g_admission;

/// What `stroke_lag_source_available` knows of one database: whether a source was found among the
/// rows up to `checked_through`, and the mark of that row when it was looked at. The memo holds
/// only while that row still shows the same mark, so a job made anew under the same name, or
/// renumbered since, is looked at whole again. A full run and a database switch start a new
/// `generation`: an answer read from the database before that is not kept.
struct StrokeSourceMemo {
    // Compared as written, without resolving it, so the same file under another spelling counts as
    // another job and is searched from the start.
    std::filesystem::path db;
    // 0 means that nothing is known yet.
    std::int64_t checked_through = 0;
    std::optional<std::string> mark;
    // True settles the question while the mark holds; false speaks only for rows up to
    // `checked_through`, so newer ones must still be searched.
    bool found = false;
    std::uint64_t generation = 0;
};
Guarded<StrokeSourceMemo> g_stroke_source;

/// Keeps `memo` unless a newer answer has replaced the one it was read from.
void keep_stroke_source(const StrokeSourceMemo& memo) {
    // Comparison and store share one lock. If a reader copied the memo at generation 3 and a full
    // run has since stored generation 4, the reader's answer still carries 3 and is dropped.
    g_stroke_source.with([&](StrokeSourceMemo& kept) {
        if (kept.generation == memo.generation) {
            kept = memo;
        }
    });
}

/// Replaces whatever was known with what a full run found in its rows, read after its write.
void replace_stroke_source(Database& conn, const std::filesystem::path& db, std::int64_t checked_through, bool found) {
    // The mark is read before the lock is taken, so no database access happens under it. The
    // generation is set inside the lock, so two replacements cannot end up with the same number.
    StrokeSourceMemo memo;
    memo.db = db;
    memo.checked_through = checked_through;
    memo.mark = stroke_source_row_mark(conn, checked_through);
    memo.found = found;
    g_stroke_source.with([&](StrokeSourceMemo& kept) {
        memo.generation = kept.generation + 1;
        kept = std::move(memo);
    });
}

void report(const ProgressCallback& progress, std::string_view message, double percent) {
    if (progress) {
        progress(ProgressReport{message, -1, -1, percent});
    }
}

// Turns NaN, infinity and negative settings into 0, the one value the runs test for as "no usable
// rate".
double positive_or_zero(double value) {
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// Read once per run, so a setting changed midway does not mix two calibrations. Without ft_per_min
// no run goes ahead, while ft_per_stroke may be 0. Each run sets `mirror` itself, once it knows
// whether there is stroke data.
LagCalibration read_calibration() {
    LagCalibration calibration;
    calibration.ft_per_min = positive_or_zero(G_Supplied_LagFtPerMin.get());
    calibration.ft_per_stroke = positive_or_zero(G_Supplied_LagFtPerStrokes.get());
    calibration.packet_interval_sec = lag_packet_interval(G_STAR_PACKET_INTERVAL_SEC.get());
    return calibration;
}

std::string db_text(const std::filesystem::path& db) {
    return path_to_utf8(db);
}

/// Runs one step that owns a transaction; a failure is logged under the step's name and passed on.
template <class F>
decltype(auto) step(std::string_view name, const std::filesystem::path& db, F&& fn) {
    // The bare throw passes the same exception on, so guarded_run logs it a second time under the
    // run's name: the first entry tells the step, the second the run. decltype(auto) lets the same
    // wrapper serve steps with and without a result.
    try {
        return std::forward<F>(fn)();
    } catch (...) {
        log_exception(fmt::format("{} failed for {}", name, db_text(db)));
        throw;
    }
}

/// The live stroke total belongs to the active job: only a run over it moves the total.
bool is_active_database(const std::filesystem::path& db) {
    // Both paths are resolved first, so a relative path or a link to the active job still matches.
    // If either cannot be resolved, the answer is no and the live total stays untouched.
    std::error_code ec;
    const auto a = std::filesystem::weakly_canonical(db, ec);
    if (ec) {
        return false;
    }
    const auto b = std::filesystem::weakly_canonical(get_database_path(), ec);
    return !ec && a == b;
}

void set_reason(std::string_view reason) {
    G_LagUnavailableReason.set(std::string(reason));
}

// Only the reason changes; the lag depths published earlier stay as they are.
LagRunResult refuse_without_rate() {
    set_reason(LAG_REASON_RATE_NOT_SET);
    log_warning("calculate_and_save_lag skipped: invalid ft/min");
    return LagRunResult::Unavailable;
}

/// Steps common to both runs once the rows are loaded newest first: times, sections, TBL and
/// SBL, the debug line of the newest row and the smoothing.
LagDepths compute_run(std::span<const std::int64_t> keys, std::span<const double> held,
                      std::span<const double> total_strokes, std::vector<double>& seconds,
                      const LagCalibration& calibration, const ProgressCallback& progress) {
    // Index 0 is the newest row in every column, and all columns must have the same length.
    // `seconds` belongs to the caller and is changed in place.
    report(progress, "Computing time and stroke lag", 35.0);
    fill_row_seconds(seconds, calibration.packet_interval_sec);
    const std::vector<std::uint32_t> limits = build_section_limits_newest_first(held);
    LagDepths lag = compute_lag_depths(held, limits, total_strokes, seconds, calibration);
    // Written before the smoothing, so these figures can differ from the ones saved. The division
    // relies on both runs having refused a rate of 0 beforehand.
    if (!held.empty() && held[0] > 0.0) {
        write_debug(fmt::format("Lag TD PktKey={} hole={:.1f} TBL={:.1f} SBL={:.1f} BUmin={:.1f} sec_lim={}", keys[0],
                                held[0], lag.tbl[0], lag.sbl[0], held[0] / calibration.ft_per_min, limits[0]));
    }
    enforce_lag_smoothness(held, lag.tbl, lag.sbl);
    return lag;
}

/// Publishes the newest row's results of a run that saved.
void publish(double held0, double tbl0, double sbl0, const LagCalibration& calibration, std::size_t loaded,
             std::size_t written, const ProgressCallback& progress) {
    // With 5000 ft held, 100 ft/min gives 50.0 minutes and 2 ft per stroke gives 2500.0 strokes;
    // at 50 strokes a minute that is 5000 / (50 x 2) = 50.0 minutes again. A figure whose inputs
    // are missing keeps its previous value.
    G_TimeLagDepth.set(round_to_decimals(tbl0, 1));
    G_StrokeLagDepth.set(round_to_decimals(sbl0, 1));
    if (held0 > 0.0) {
        G_BottomsUpMinutes.set(round_to_decimals(held0 / calibration.ft_per_min, 1));
        if (calibration.ft_per_stroke > 0.0) {
            G_BottomsUpStrokes.set(round_to_decimals(held0 / calibration.ft_per_stroke, 1));
            const double spm = G_TotalSPM.get();
            // Keeps zero and non-finite pump rates out of the divisor. A mirrored run has no
            // stroke figures of its own, so it leaves this value alone.
            if (std::isfinite(spm) && spm > 0.0 && !calibration.mirror) {
                G_BotUpMinUsingStrokes.set(round_to_decimals(held0 / (spm * calibration.ft_per_stroke), 1));
            }
        }
    }
    // An empty reason lets lag_status_label_text fall through to the pullback notice.
    set_reason("");
    write_debug(fmt::format("Lag saved: rows_loaded={} rows_updated={} TBL={:.1f} SBL={:.1f} mirror={}", loaded,
                            written, G_TimeLagDepth.get(), G_StrokeLagDepth.get(),
                            calibration.mirror ? "True" : "False"));
    report(progress, "Lag calculation complete", 100.0);
}

template <class T>
void reverse_all(std::vector<T>& v) {
    std::reverse(v.begin(), v.end());
}

// Calculates over more rows than it writes: the older ones serve only as history for the newer
// ones. The calibration is checked before the database is opened.
LagRunResult run_partial(const std::filesystem::path& db, double records_back, const ProgressCallback& progress) {
    PartialRunScope admission(g_admission);
    if (!admission.admitted()) {
        return LagRunResult::Skipped;
    }
    LagCalibration calibration = read_calibration();
    if (calibration.ft_per_min <= 0.0) {
        return refuse_without_rate();
    }
    // The cap at 1e15 comes before the cast, because converting a double beyond the integer range
    // is undefined. 2500.7 counts as 2500, and small requests are raised to
    // LAG_PARTIAL_UPDATE_LIMIT.
    const std::int64_t count = std::max<std::int64_t>(
        static_cast<std::int64_t>(std::min(std::floor(records_back), 1e15)), LAG_PARTIAL_UPDATE_LIMIT);

    Database conn = open_job_database(db, LAG_BUSY_TIMEOUT_SEC);
    // The buffer is at least 2000 rows: load that much at once, and more only for a deep hole.
    std::int64_t wanted = count + LAG_WALKBACK_BUFFER_PACKETS;
    LagRowSet rows = load_newest_rows(conn, wanted);
    double max_depth = 0.0;
    // Only the rows asked for set the depth that decides how much history is needed; the buffer
    // rows behind them do not count.
    for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(count); ++i) {
        if (rows.drill_depth[i] > max_depth) {
            max_depth = rows.drill_depth[i];
        }
    }
    const std::int64_t needed =
        count + walkback_buffer_packets(max_depth, calibration.ft_per_min, calibration.packet_interval_sec);
    // Loads again only if the first load came back full. Fewer rows than asked for means the table
    // holds no more, so a larger request would bring the same rows.
    if (needed > wanted && static_cast<std::int64_t>(rows.size()) == wanted) {
        rows = load_newest_rows(conn, needed);
    }
    const std::size_t n = rows.size();
    // Returns before anything is written, which also guarantees that index 0 exists further down.
    if (n < 2) {
        set_reason(LAG_REASON_TOO_FEW);
        return LagRunResult::Unavailable;
    }

    report(progress, "Sanitizing DrillDepth for lag", 20.0);
    const std::vector<double> held = build_lag_drill_depths(rows.drill_depth, rows.bit_depth, rows.on_bottom_flag);
    // When the setting already forces mirroring, the || skips the source search and the extra
    // connection it opens.
    calibration.mirror = G_LagMirrorStrokeToTime.get() || !stroke_lag_source_available(db);

    // The notice is set on every run that gets this far, so it disappears once no section start is
    // found.
    const std::optional<std::size_t> section_start = section_start_ptr_newest_first(held);
    G_LagSectionPullbackNotice.set(section_start ? fmt::format(LAG_PULLBACK_NOTICE, LAG_SECTION_PULLBACK_FT)
                                                 : std::string());

    const LagDepths lag = compute_run(rows.key, held, rows.total_strokes, rows.seconds, calibration, progress);
    // `to_write` must not exceed n, since span::first has no defined result past the end. The
    // newest rows are at the front, so first() picks exactly those.
    const std::size_t to_write = partial_rows_to_write(n, section_start);
    step("_write_lag_updates", db, [&] {
        write_lag_depths(conn, std::span(rows.key).first(to_write), std::span(lag.tbl).first(to_write),
                         std::span(lag.sbl).first(to_write), progress);
    });
    publish(held[0], lag.tbl[0], lag.sbl[0], calibration, n, to_write, progress);
    return LagRunResult::Saved;
}

/// Reports `message` at every positive multiple of 50,000 rows: `from` + 5 x done / rows percent.
void report_every_block(const ProgressCallback& progress, std::string_view message, double from, std::size_t done,
                        std::size_t rows) {
    // With 200,000 rows and `from` at 10, row 100,000 reports 12.5 percent. Row 0 is left out
    // because it is a multiple too.
    if (done > 0 && done % LAG_PROGRESS_ROWS == 0) {
        report(progress, message, from + 5.0 * static_cast<double>(done) / static_cast<double>(rows));
    }
}

// Works in two directions: totals and flags are derived oldest first, because the stroke total
// accumulates; the columns are then reversed for the lag calculation and reversed back for the
// write.
LagRunResult run_full(const std::filesystem::path& db, const ProgressCallback& progress) {
    FullRunScope admission(g_admission);
    LagCalibration calibration = read_calibration();
    if (calibration.ft_per_min <= 0.0) {
        return refuse_without_rate();
    }
    // Read once, so the totals are renumbered with the same interval that is handed to the write.
    // This is the raw setting, not the one lag_packet_interval returns for the calibration.
    const double stroke_interval = G_STAR_PACKET_INTERVAL_SEC.get();
    const double tolerance = on_bottom_depth_tolerance_ft();

    Database conn = open_job_database(db, LAG_BUSY_TIMEOUT_SEC);
    LagRowSet rows = load_all_rows_for_full_run(conn);
    const std::size_t n = rows.size();

    // The renumbered stroke totals and the rewritten flags, oldest first.
    constexpr std::string_view kRenumbering = "Renumbering TotalStrokes";
    std::vector<double> totals(n);
    double running = 0.0;
    // The blocks exist only for progress reports. `running` carries the total from one block into
    // the next, so 120,000 rows done as 50,000, 50,000 and 20,000 form one continuous count.
    for (std::size_t from = 0; from < n; from += LAG_PROGRESS_ROWS) {
        report_every_block(progress, kRenumbering, 0.0, from, n);
        const std::size_t count = std::min<std::size_t>(LAG_PROGRESS_ROWS, n - from);
        running = renumber_total_strokes(std::span(rows.total_spm).subspan(from, count), stroke_interval,
                                         std::span(totals).subspan(from, count), running);
    }
    constexpr std::string_view kFlags = "Updating pump and on-bottom flags";
    std::vector<std::uint8_t> pumps_on(n);
    std::vector<std::uint8_t> on_bottom(n);
    std::vector<double> on_bottom_number(n);
    for (std::size_t i = 0; i < n; ++i) {
        report_every_block(progress, kFlags, 10.0, i, n);
        pumps_on[i] = static_cast<std::uint8_t>(compute_pumps_on_flag_from_total_spm(rows.total_spm[i]));
        on_bottom[i] = static_cast<std::uint8_t>(
            compute_on_bottom_flag_from_depths(rows.drill_depth[i], rows.bit_depth[i], tolerance));
        // A second copy as double, because build_lag_drill_depths gets its flags as numbers while
        // the write takes the byte version.
        on_bottom_number[i] = on_bottom[i];
    }
    if (n > 0) {
        write_debug(fmt::format("Lag renumber TotalStrokes: rows={} final={}", n, checked_int(running).value_or(0)));
        report(progress, kRenumbering, 10.0);
        write_debug(fmt::format("Lag populate flags: rows={}", n));
        report(progress, kFlags, 15.0);
    }

    // A stroke source is a positive renumbered total or pump rate (or a WITS feed).
    bool rows_have_source = false;
    for (std::size_t i = 0; i < n && !rows_have_source; ++i) {
        rows_have_source = totals[i] > 0.0 || rows.total_spm[i] > 0.0;
    }
    // Judged from the totals just calculated, not through stroke_lag_source_available, which would
    // still see the old ones in the database.
    calibration.mirror = G_LagMirrorStrokeToTime.get() || !(rows_have_source || wits_feed_available());
    // Must be taken while the keys are oldest first; after the reversal below, back() would be the
    // oldest row.
    const std::int64_t newest_loaded = n > 0 ? rows.key.back() : 0;

    // The two empty fields are the lag columns. They are filled after the calculation, and stay
    // empty when there are too few rows for one.
    FullRunWrite write{rows.key, totals, pumps_on, on_bottom, {}, {}, running, stroke_interval};
    const bool live_job = is_active_database(db);
    // Once the write is committed, what the run found is the answer for its rows.
    const auto written = [&](double renumbered_total) {
        if (live_job) {
            G_TotalStrokes.set(renumbered_total);
        }
        replace_stroke_source(conn, db, newest_loaded, rows_have_source);
    };

    // Too few rows for a lag still get their new totals and flags saved; only the lag columns are
    // left out. An empty table takes this way too.
    if (static_cast<std::int64_t>(n) < LAG_MIN_RECORDS_TO_PROCESS) {
        written(step("renumber_total_strokes", db, [&] { return write_full_run(conn, write, {}); }));
        set_reason(fmt::format(LAG_REASON_TOO_FEW_FOR_FULL, LAG_MIN_RECORDS_TO_PROCESS, n));
        return LagRunResult::Unavailable;
    }

    report(progress, "Sanitizing DrillDepth for lag", 20.0);
    reverse_all(rows.key);
    reverse_all(rows.drill_depth);
    reverse_all(rows.bit_depth);
    reverse_all(rows.seconds);
    reverse_all(on_bottom_number);
    // A reversed copy, because `totals` itself has to stay oldest first for the write.
    std::vector<double> totals_newest_first(totals.rbegin(), totals.rend());
    const std::vector<double> held = build_lag_drill_depths(rows.drill_depth, rows.bit_depth, on_bottom_number);
    rows.drill_depth = {};
    rows.bit_depth = {};
    on_bottom_number = {};

    LagDepths lag = compute_run(rows.key, held, totals_newest_first, rows.seconds, calibration, progress);
    // Taken before the lag columns are reversed, while index 0 is still the newest row.
    const double held0 = held[0];
    const double tbl0 = lag.tbl[0];
    const double sbl0 = lag.sbl[0];
    totals_newest_first = {};
    rows.seconds = {};
    // Lag columns and keys return to oldest first together, the order that totals and flags never
    // left. Index i must mean the same row in every column of the write.
    reverse_all(lag.tbl);
    reverse_all(lag.sbl);
    reverse_all(rows.key);

    write.keys = rows.key;
    write.tbl = lag.tbl;
    write.sbl = lag.sbl;
    written(step("_write_lag_updates", db, [&] { return write_full_run(conn, write, progress); }));
    publish(held0, tbl0, sbl0, calibration, n, n, progress);
    return LagRunResult::Saved;
}

/// The edge of every run: nothing escapes, a failure is logged and becomes the reason.
LagRunResult guarded_run(const std::filesystem::path& db, double records_back, const ProgressCallback& progress) {
    // Only a finite, positive records_back selects the partial run; 0, negative numbers, NaN and
    // infinity all lead to a full run. By the time a failure is caught here, the run's connection
    // and admission scope have already been destroyed.
    try {
        if (std::isfinite(records_back) && records_back > 0.0) {
            return run_partial(db, records_back, progress);
        }
        return run_full(db, progress);
    } catch (...) {
        log_exception(fmt::format("calculate_and_save_lag failed for {}", db_text(db)));
        set_reason(LAG_REASON_FAILED);
        return LagRunResult::Failed;
    }
}

}  // namespace

LagRunResult calculate_and_save_lag(const std::filesystem::path& db, double records_back,
                                    const ProgressCallback& progress) {
    return guarded_run(db, records_back, progress);
}

LagRunResult calculate_all_lag(const std::filesystem::path& db, const ProgressCallback& progress) {
    // run_full never touches this notice, so one left by an earlier partial run would otherwise
    // stay in the status label.
    G_LagSectionPullbackNotice.set("");
    return guarded_run(db, 0.0, progress);
}

// The run's outcome is not looked at: after a skipped, refused or failed run this returns the
// depth published before.
double lag_after_stored_packet(const std::filesystem::path& db) {
    calculate_and_save_lag(db);
    return active_lag_depth_for_instrument();
}

// A WITS feed answers yes without opening the database. Otherwise the remembered answer is
// extended by the newer rows only: with none found up to key 800 and a newest key of 805, the
// search is given 800 and 805. A missing table or a failure counts as no source and is not
// remembered.
bool stroke_lag_source_available(const std::filesystem::path& db) {
    if (wits_feed_available()) {
        return true;
    }
    try {
        StrokeSourceMemo memo = g_stroke_source.get();
        Database conn = open_job_database(db, LAG_STROKE_SOURCE_BUSY_TIMEOUT_SEC);
        if (!conn.table_exists(VL_PACKETS_TABLE)) {
            return false;
        }
        // All three must hold: same job, something already checked, and an unchanged mark on the
        // last checked row. If one fails, the search starts again from key 0.
        const bool known = memo.db == db && memo.checked_through > 0 &&
                           stroke_source_row_mark(conn, memo.checked_through) == memo.mark;
        if (known && memo.found) {
            return true;
        }
        // Only the rows stored since the last answer are looked at, all of them for another job.
        const std::int64_t newest = newest_packet_key(conn).value_or(0);
        const bool found = has_stroke_source_between(conn, known ? memo.checked_through : 0, newest);
        memo.db = db;
        memo.checked_through = newest;
        memo.mark = stroke_source_row_mark(conn, newest);
        memo.found = found;
        keep_stroke_source(memo);
        return found;
    } catch (...) {
        log_exception(fmt::format("stroke_lag_source_available failed for {}", db_text(db)));
        return false;
    }
}

// Raises the generation instead of just clearing, so a search still under way cannot put its old
// answer back.
void forget_stroke_source_cache() {
    g_stroke_source.with([](StrokeSourceMemo& kept) {
        StrokeSourceMemo fresh;
        fresh.generation = kept.generation + 1;
        kept = std::move(fresh);
    });
}

// The reason for a missing lag comes before the pullback notice, and a reason of blanks counts as
// none. The text is copied into a new string because the trimmed view points into a local one.
std::string lag_status_label_text() {
    const std::string reason = G_LagUnavailableReason.get();
    if (const std::string_view trimmed = trim(reason); !trimmed.empty()) {
        return std::string(trimmed);
    }
    return std::string(trim(G_LagSectionPullbackNotice.get()));
}

// Mode 2 alone selects the stroke depth; any other value gives the time depth.
double active_lag_depth_for_instrument() {
    return G_LagWitsDepthMode.get() == 2 ? G_StrokeLagDepth.get() : G_TimeLagDepth.get();
}

// One decimal, matching the rounding in publish: 5012.34 is sent as "LAGDEPTH 5012.3".
std::string lagdepth_command(double depth) {
    return fmt::format("LAGDEPTH {:.1f}", depth);
}

// Sends nothing and returns false without a port or while G_YModemMode is not 0. Otherwise the
// result is that of send_command.
bool send_lagdepth_to_instrument(PortHandle* port) {
    if (port == nullptr || G_YModemMode.get() != 0) {
        return false;
    }
    const double depth = active_lag_depth_for_instrument();
    const bool sent = port->send_command(lagdepth_command(depth), "tx");
    // This text only labels the debug line; the depth sent was already chosen through
    // G_LagWitsDepthMode.
    std::string mode(trim(G_WITS139LagMode.get()));
    if (mode.empty()) {
        const std::int64_t depth_mode = G_LagWitsDepthMode.get();
        mode = depth_mode == 0 || depth_mode == 1 ? "TBL" : "SBL";
    }
    log_debug(fmt::format("LAGDEPTH TX: {:.1f} ft ({})", depth, mode));
    return sent;
}

// Hands out the object itself, so whatever a caller does with it acts on the admission that the
// runs here use.
LagRunAdmission& lag_run_admission() {
    return g_admission;
}

}  // namespace vl
