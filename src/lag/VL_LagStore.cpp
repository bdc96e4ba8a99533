/*
 * Moves lag data between the packet table and the parallel vectors used by the lag arithmetic. The
 * loaders turn each column into a number or NaN, and the writers put results back by PktKey, each
 * inside one transaction. A full run reads and writes oldest first, so the last key it holds marks
 * where rows stored in the meantime begin. The remaining queries tell whether stroke data exists
 * in a key range, what a row's source values were, and which key is newest.
 */
#include "lag/VL_LagStore.h"

#include "core/link/VL_PacketStore.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Numbers.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_Sqlite.h"
#include "lag/VL_LagMath.h"
#include "lag/VL_LagRules.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

namespace vl {

namespace {

constexpr std::string_view kWritingLagDepths = "Writing lag depths";

// A missing or malformed date or time gives NaN, the mark by which fill_row_seconds finds the rows
// it has to fill.
double row_seconds(const Statement& st, int date_column, int time_column) {
    if (st.is_null(date_column) || st.is_null(time_column)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const std::optional<CivilTime> t = parse_packet_date_time(st.column_text(date_column), st.column_text(time_column));
    return t ? static_cast<double>(civil_seconds(*t)) : std::numeric_limits<double>::quiet_NaN();
}

void report(const ProgressCallback& progress, std::string_view message, double percent) {
    if (progress) {
        progress(ProgressReport{message, -1, -1, percent});
    }
}

/// A positive finite number of a column, in SQL.
std::string positive_number_sql(std::string_view column) {
    // The type test is needed because SQLite ranks any text above every number, so text would pass
    // the > 0 test. The upper bound keeps out infinity.
    return fmt::format("(typeof({0}) IN ('integer','real') AND {0} > 0 AND {0} < 1e308)", column);
}

}  // namespace

// Rows come oldest first, the order renumber_total_strokes needs. The stroke totals and on-bottom
// flags are not loaded, since write_full_run replaces both.
LagRowSet load_all_rows_for_full_run(Database& conn) {
    static const std::string sql = fmt::format(
        "SELECT PktKey,DrillDepth,BitDepth,PacketDate,PacketTime,TotalSPM FROM {} ORDER BY PktKey", VL_PACKETS_TABLE);
    LagRowSet rows;
    Statement st = conn.prepare(sql);
    while (st.step()) {
        rows.key.push_back(st.column_int(0));
        rows.drill_depth.push_back(rule_number(st.column_value(1)));
        rows.bit_depth.push_back(rule_number(st.column_value(2)));
        rows.seconds.push_back(row_seconds(st, 3, 4));
        rows.total_spm.push_back(rule_number(st.column_value(5)));
    }
    return rows;
}

// Rows come newest first, so index 0 is the newest, as the walk-backs expect. Here the stored
// totals and flags are read, and total_spm stays empty.
LagRowSet load_newest_rows(Database& conn, std::int64_t count) {
    static const std::string sql = fmt::format(
        "SELECT PktKey,DrillDepth,BitDepth,PacketDate,PacketTime,TotalStrokes,OnBottomFlag FROM {} "
        "ORDER BY PktKey DESC LIMIT ?",
        VL_PACKETS_TABLE);
    LagRowSet rows;
    Statement st = conn.prepare(sql);
    st.bind(1, count);
    while (st.step()) {
        rows.key.push_back(st.column_int(0));
        rows.drill_depth.push_back(rule_number(st.column_value(1)));
        rows.bit_depth.push_back(rule_number(st.column_value(2)));
        rows.seconds.push_back(row_seconds(st, 3, 4));
        rows.total_strokes.push_back(rule_number(st.column_value(5)));
        rows.on_bottom_flag.push_back(rule_number(st.column_value(6)));
    }
    return rows;
}

double write_full_run(Database& conn, const FullRunWrite& write, const ProgressCallback& progress) {
    // An empty tbl means the run has no lag; the statement then leaves the lag columns as they are
    // instead of clearing them.
    const bool with_lag = !write.tbl.empty();
    const std::size_t n = write.keys.size();
    Transaction tx(conn);
    {
        Statement st = conn.prepare(
            with_lag ? fmt::format("UPDATE {} SET TotalStrokes=?,PumpsOnFlag=?,OnBottomFlag=?,TimeLagDepth=?,"
                                   "StrokeLagDepth=? WHERE PktKey=?",
                                   VL_PACKETS_TABLE)
                     : fmt::format("UPDATE {} SET TotalStrokes=?,PumpsOnFlag=?,OnBottomFlag=? WHERE PktKey=?",
                                   VL_PACKETS_TABLE));
        for (std::size_t i = 0; i < n; ++i) {
            // The binds follow the order of the question marks, so the key is number 6 with lag
            // and number 4 without.
            st.bind(1, write.total_strokes[i]);
            st.bind(2, static_cast<std::int64_t>(write.pumps_on[i]));
            st.bind(3, static_cast<std::int64_t>(write.on_bottom[i]));
            if (with_lag) {
                st.bind(4, round_to_decimals(write.tbl[i], 1));
                st.bind(5, round_to_decimals(write.sbl[i], 1));
                st.bind(6, write.keys[i]);
            } else {
                st.bind(4, write.keys[i]);
            }
            st.run();
            // SQLite refuses new binds on a statement that has been stepped and not reset.
            st.reset();
            const std::size_t done = i + 1;
            // For 12000 rows this reports after 5000, 10000 and 12000, the first at about 94.2
            // percent.
            if (with_lag && (done % LAG_UPDATE_BATCH == 0 || done == n)) {
                report(progress, kWritingLagDepths, 90.0 + 10.0 * static_cast<double>(done) / static_cast<double>(n));
            }
        }
    }

    // Rows the store pipeline added while the run worked continue the renumbered total, so that
    // the live total and the stroke lag of the next rows carry on without a jump.
    double running = write.running_strokes;
    // The keys must ascend, as the last one is taken as the highest. With no rows the 0 makes
    // every positive key count as later.
    const std::int64_t last_key = n == 0 ? 0 : write.keys[n - 1];
    std::vector<std::pair<std::int64_t, double>> later;
    {
        Statement st = conn.prepare(
            fmt::format("SELECT PktKey,TotalSPM FROM {} WHERE PktKey > ? ORDER BY PktKey", VL_PACKETS_TABLE));
        st.bind(1, last_key);
        // All later rows are read before the first is updated, so no query is still walking the
        // table while it changes.
        while (st.step()) {
            later.emplace_back(st.column_int(0), rule_number(st.column_value(1)));
        }
    }
    if (!later.empty()) {
        Statement st = conn.prepare(fmt::format("UPDATE {} SET TotalStrokes=? WHERE PktKey=?", VL_PACKETS_TABLE));
        for (const auto& [key, spm] : later) {
            // Each row stores the sum before its own strokes, as in renumber_total_strokes. From
            // 1200.7, a row worth 6 strokes stores 1200 and leaves 1206.7.
            st.bind(1, std::floor(running));
            st.bind(2, key);
            st.run();
            st.reset();
            running += strokes_increment_from_spm(spm, write.packet_interval_sec);
        }
    }
    tx.commit();
    // Returned with its fraction and including the later rows, so that numbering can continue from
    // it.
    return running;
}

void write_lag_depths(Database& conn, std::span<const std::int64_t> keys, std::span<const double> tbl,
                      std::span<const double> sbl, const ProgressCallback& progress) {
    if (keys.empty()) {
        return;
    }
    Transaction tx(conn);
    Statement st =
        conn.prepare(fmt::format("UPDATE {} SET TimeLagDepth=?,StrokeLagDepth=? WHERE PktKey=?", VL_PACKETS_TABLE));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Rounded to one decimal only on the way into the table; the caller's vectors keep full
        // precision. Both must be at least as long as keys.
        st.bind(1, round_to_decimals(tbl[i], 1));
        st.bind(2, round_to_decimals(sbl[i], 1));
        st.bind(3, keys[i]);
        st.run();
        st.reset();
        const std::size_t done = i + 1;
        if (done % LAG_UPDATE_BATCH == 0 || done == keys.size()) {
            report(progress, kWritingLagDepths,
                   90.0 + 10.0 * static_cast<double>(done) / static_cast<double>(keys.size()));
        }
    }
    tx.commit();
}

// The lower key is excluded and the upper included, so adjoining ranges neither overlap nor leave
// a gap. One positive total or pump rate is enough.
bool has_stroke_source_between(Database& conn, std::int64_t after, std::int64_t through) {
    static const std::string sql =
        fmt::format("SELECT EXISTS(SELECT 1 FROM {} WHERE PktKey > ? AND PktKey <= ? AND ({} OR {}))", VL_PACKETS_TABLE,
                    positive_number_sql("TotalStrokes"), positive_number_sql("TotalSPM"));
    Statement st = conn.prepare(sql);
    st.bind(1, after);
    st.bind(2, through);
    return st.step() && st.column_int(0) != 0;
}

std::optional<std::string> stroke_source_row_mark(Database& conn, std::int64_t key) {
    // In SQL, joining with NULL makes the whole result NULL; quote() turns it into the word NULL
    // instead. It also keeps the number 5 and the text '5' apart, so a change of type changes the
    // mark too.
    static const std::string sql = fmt::format(
        "SELECT quote(PacketDate)||'|'||quote(PacketTime)||'|'||quote(TotalStrokes)||'|'||quote(TotalSPM) FROM {} "
        "WHERE PktKey = ?",
        VL_PACKETS_TABLE);
    Statement st = conn.prepare(sql);
    st.bind(1, key);
    return st.step() ? std::optional<std::string>(st.column_text(0)) : std::nullopt;
}

std::optional<std::int64_t> newest_packet_key(Database& conn) {
    // On an empty table MAX yields one row holding NULL, not an empty result.
    return conn.query_int(fmt::format("SELECT MAX(PktKey) FROM {}", VL_PACKETS_TABLE));
}

}  // namespace vl
