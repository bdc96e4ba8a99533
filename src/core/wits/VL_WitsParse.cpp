/*
 * Splits WITS lines into channel values and uses them in two ways: to refresh the live drilling
 * globals, and to fill the six record columns of a stored row. Both ways start from the same
 * parser, so a token dropped there is missing from both. For the columns, a record letter leads to
 * a code text, which is normalised and looked up in the line's channel map. The backfill sends
 * stored lines down that same path in one transaction, so old rows get the values the current
 * codes select.
 */
#include "core/wits/VL_WitsParse.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "core/store/VL_Wits.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace vl {

namespace {

// Read without a lock from several threads. Replacing a std::function while another thread calls
// it is a data race, so this may change only while no such thread runs.
WitsHooks g_hooks;

// Accepts ASCII digits only, whatever the locale, and takes negative char values, which
// std::isdigit does not allow without a cast.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The length test has to come first: it keeps the four index reads inside the text.
bool starts_with_four_digits(std::string_view text) {
    return text.size() >= 4 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]) && is_digit(text[3]);
}

std::string optional_text(std::optional<double> value) {
    return value ? format_number(*value) : std::string("none");
}

// Pairs by position: values[i] must belong to G_WITS_PUMP_SPM_CHANNELS[i]. A missing channel shows
// as "none", so the log tells it apart from a reported zero.
std::string spm_channels_text(const std::array<std::optional<double>, 3>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        text += fmt::format("{}{}={}", i ? " " : "", G_WITS_PUMP_SPM_CHANNELS[i], optional_text(values[i]));
    }
    return text;
}

/// Sets a drilling value when it differs and logs the change with `what` after the numbers.
void replace_if_different(Global<double>& global, std::string_view name, double value, std::string_view what) {
    // The comparison is exact, so a value repeated line after line is neither set nor logged
    // again. It relies on `value` not being NaN, which differs from itself and would be logged on
    // every line.
    const double old = global.get();
    if (old != value) {
        global.set(value);
        log_info(fmt::format("{} {} -> {} {}", name, format_number(old), format_number(value), what));
    }
}

// Decides flag and total separately. With 60 on one pump and the other two missing, the flag
// becomes 1 and the total 60; with 0 on two pumps and the third missing, the flag stays and the
// total becomes 0.
void mine_pumps(const WitsChannelMap& channels) {
    std::array<std::optional<double>, 3> spm;
    int present = 0;
    bool any_running = false;
    bool all_zero = true;
    for (size_t i = 0; i < spm.size(); ++i) {
        if (const auto it = channels.find(G_WITS_PUMP_SPM_CHANNELS[i]); it != channels.end()) {
            spm[i] = it->second;
        }
        if (spm[i]) {
            ++present;
            any_running = any_running || *spm[i] > 0.0;
            all_zero = all_zero && *spm[i] == 0.0;
        }
    }
    // Without this return, a line that carries no pump channel would sum to 0 and overwrite the
    // last known total.
    if (present == 0) {
        return;
    }
    // Pumps count as stopped only when every pump reports exactly zero; a partial or negative
    // report leaves the flag as it was.
    std::optional<int> flag;
    if (any_running) {
        flag = 1;
    } else if (present == 3 && all_zero) {
        flag = 0;
    }
    if (flag) {
        // exchange hands back the value it replaced, so the log line names the flag that was
        // really there.
        const int old = G_PumpsOnFlag.exchange(*flag);
        if (old != *flag) {
            log_info(
                fmt::format("G_PumpsOnFlag {} -> {} from WITS SPM channels {}", old, *flag, spm_channels_text(spm)));
        }
    }
    double total = 0.0;
    for (const auto& v : spm) {
        total += v.value_or(0.0);
    }
    // Finite values can still add up past the largest double.
    if (std::isfinite(total)) {
        replace_if_different(G_TotalSPM, "G_TotalSPM", total, "from WITS SPM channels " + spm_channels_text(spm));
    }
}

// The fallback goes by presence, not by value: a 0108 of 0 still wins over a 0410 of 5000.
void mine_depths(const WitsChannelMap& channels) {
    const auto bit = first_wits_channel(channels, G_WITS_BIT_DEPTH_CHANNELS);
    const auto hole = first_wits_channel(channels, G_WITS_HOLE_DEPTH_CHANNELS);
    if (!bit && !hole) {
        return;
    }
    if (bit) {
        replace_if_different(G_BitDepth, "G_BitDepth", *bit, "from WITS");
    }
    if (hole) {
        replace_if_different(G_HoleDepth, "G_HoleDepth", *hole, "from WITS");
    }
    // Read back from the globals, not from the line, so a line with one depth is compared with the
    // last known other one. With hole depth 5012 from before and a new bit depth of 5011.5, the
    // difference is 0.5 ft.
    const double bit_ft = G_BitDepth.get();
    const double hole_ft = G_HoleDepth.get();
    // A depth of zero or below gives no basis for comparison, so the flag keeps its last value
    // until both are positive.
    if (bit_ft > 0.0 && hole_ft > 0.0) {
        const double diff = std::abs(hole_ft - bit_ft);
        const int flag = diff <= G_ON_BOTTOM_DEPTH_TOLERANCE_FT.get() ? 1 : 0;
        const int old = G_OnBottomFlag.exchange(flag);
        if (old != flag) {
            log_info(fmt::format("G_OnBottomFlag {} -> {} (G_BitDepth={} G_HoleDepth={} diff={} ft)", old, flag,
                                 format_number(bit_ft), format_number(hole_ft), format_fixed(diff, 2)));
        }
    }
}

// Inclination comes from one configurable code, so it is normalised first and skipped when it is
// no valid code. Azimuth uses a fixed list in order of preference.
void mine_survey(const WitsChannelMap& channels) {
    const std::string inclination_code = normalize_wits_channel_code(G_WITS_CHANNEL_INCLINATION.get());
    if (!inclination_code.empty()) {
        if (const auto it = channels.find(inclination_code); it != channels.end()) {
            replace_if_different(G_Inclination, "G_Inclination", it->second, "from WITS " + inclination_code);
        }
    }
    if (const auto azimuth = first_wits_channel(channels, G_WITS_AZIMUTH_CHANNELS)) {
        replace_if_different(G_Azimuth, "G_Azimuth", *azimuth, "from WITS");
    }
}

// Does no range check: any letter outside 'A' to 'F' would index past the array.
// wits_record_code_text tests the letter before it gets here.
Global<std::string>& record_entry1_global(char letter) {
    static const std::array<Global<std::string>*, 6> globals{&G_RecordAEntry1, &G_RecordBEntry1, &G_RecordCEntry1,
                                                             &G_RecordDEntry1, &G_RecordEEntry1, &G_RecordFEntry1};
    return *globals[static_cast<size_t>(letter - 'A')];
}

void write_debug(const std::string& text) {
    if (g_hooks.write_debug) {
        g_hooks.write_debug(text);
    } else {
        log_info("[note] " + text);
    }
}

/// Rows with WITS data: witsdata present and holding more than blanks.
constexpr std::string_view kHasWitsData = "witsdata IS NOT NULL AND TRIM(witsdata, char(9,10,13,32)) <> ''";
/// Rows read per step, so that a long job is not held in memory at once.
constexpr int kBackfillBatchRows = 500;

// `total` is an output reference, not part of the result, so the row count is still known to the
// caller when a later step throws.
WitsBackfillResult run_backfill(const std::filesystem::path& db, std::int64_t& total) {
    Database conn = open_job_database(db, VL_WITS_BACKFILL_BUSY_TIMEOUT_SEC);
    Transaction tx(conn);
    ensure_vl_wits_table(conn);
    total = conn.query_int(fmt::format("SELECT COUNT(*) FROM VLWits WHERE {}", kHasWitsData)).value_or(0);
    // Commits although no row is rewritten, so that anything ensure_vl_wits_table changed is kept
    // and not rolled back.
    if (total == 0) {
        tx.commit();
        log_info(fmt::format("WITS backfill: no VLWits rows with witsdata in {}", path_to_utf8(db)));
        write_debug("WITS backfill: no VLWits rows with witsdata");
        return {};
    }
    write_debug(fmt::format("WITS backfill: re-mining WITSA\u2013F for {} VLWits row(s)", total));

    // Builds a list of the form "WITSA=?,WITSB=?". The placeholders are bound by position from
    // VL_WITS_RECORD_FIELD_DEFS, so both lists must keep the same column order.
    std::string assignments;
    for (const auto column : VL_WITS_RECORD_COLUMN_NAMES) {
        assignments += fmt::format("{}{}=?", assignments.empty() ? "" : ",", column);
    }
    Statement update = conn.prepare(fmt::format("UPDATE VLWits SET {} WHERE PktKey=?", assignments));
    // Pages by key: each batch begins after the last key done. 1200 matching rows come as 500, 500
    // and 200; with exactly 1000, a third, empty batch ends the loop.
    Statement select =
        conn.prepare(fmt::format("SELECT PktKey, witsdata FROM VLWits WHERE PktKey > ? AND {} ORDER BY PktKey LIMIT {}",
                                 kHasWitsData, kBackfillBatchRows));

    std::int64_t updated = 0;
    // Starting at the smallest integer lets zero and negative keys match the "greater than" test
    // too.
    std::int64_t last_key = std::numeric_limits<std::int64_t>::min();
    for (bool more = true; more;) {
        // The batch is read to its end before any update, so the table is not rewritten under a
        // SELECT that is still stepping through it.
        std::vector<std::pair<std::int64_t, std::string>> batch;
        select.reset();
        select.bind(1, last_key);
        while (select.step()) {
            batch.emplace_back(select.column_int(0), select.column_text(1));
        }
        more = batch.size() == static_cast<size_t>(kBackfillBatchRows);
        for (const auto& [key, witsdata] : batch) {
            // Leaves both loops but still reaches the commit below, which is what keeps the rows
            // already rewritten.
            if (shutdown_requested()) {
                log_info(fmt::format("WITS backfill stopped early at {}/{} row(s)", updated, total));
                more = false;
                break;
            }
            WitsPacketRow row;
            populate_wits_record_columns(row, witsdata);
            update.reset();
            // bind_fields returns the next parameter number: six columns from 1 leave 7 for
            // PktKey.
            const int key_parameter = bind_fields<WitsPacketRow>(update, 1, VL_WITS_RECORD_FIELD_DEFS, row);
            update.bind(key_parameter, key);
            update.run();
            ++updated;
            last_key = key;
        }
    }
    tx.commit();
    write_debug(fmt::format("WITS backfill complete: {} of {} VLWits row(s) updated", updated, total));
    return {updated, total};
}

}  // namespace

// "01085012.5,012360,0110" gives 0108 = 5012.5 and 0123 = 60; the last piece has only four
// characters, so no value, and is skipped.
WitsChannelMap parse_wits_channel_csv(std::string_view witsdata) {
    WitsChannelMap channels;
    size_t start = 0;
    while (start <= witsdata.size()) {
        // When no comma is left, find returns npos; the clamp to the text length makes the rest
        // the last piece, and `start` then moves past the end and stops the loop.
        const size_t comma = std::min(witsdata.find(',', start), witsdata.size());
        const std::string_view piece = trim(witsdata.substr(start, comma - start));
        start = comma + 1;
        if (piece.size() < 5 || !starts_with_four_digits(piece)) {
            continue;
        }
        if (const auto value = parse_finite(piece.substr(4))) {
            channels.insert_or_assign(std::string(piece.substr(0, 4)), *value);
        }
    }
    return channels;
}

// Length is judged after leading zeros are removed, so "000123" is accepted and becomes "0123".
std::string normalize_wits_channel_code(std::string_view code) {
    std::string digits;
    for (const char c : code) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        if (!is_digit(c)) {
            return {};
        }
        digits += c;
    }
    if (digits.empty()) {
        return {};
    }
    const size_t significant = digits.find_first_not_of('0');
    // A text of zeros only has no significant digit and is erased whole; the fill below then gives
    // "0000".
    digits.erase(0, significant == std::string::npos ? digits.size() : significant);
    if (digits.size() > 4) {
        return {};
    }
    return std::string(4 - digits.size(), '0') + digits;
}

void mine_witsdata_globals(std::string_view witsdata) {
    const WitsChannelMap channels = parse_wits_channel_csv(witsdata);
    if (channels.empty()) {
        return;
    }
    mine_pumps(channels);
    mine_depths(channels);
    mine_survey(channels);
}

void set_wits_hooks(WitsHooks hooks) {
    g_hooks = std::move(hooks);
}

namespace {

/// The code the operator set for a record letter: the LAS panel's, else the setting; blank when
/// neither holds one.
std::string entered_record_code_text(char letter) {
    // Only the blank test trims; the text is returned as entered, since normalisation drops the
    // blanks later.
    if (g_hooks.record_entry1_text) {
        std::string panel = g_hooks.record_entry1_text(letter);
        if (!trim(panel).empty()) {
            return panel;
        }
    }
    return record_entry1_global(letter).get();
}

}  // namespace

// The default replaces a blank entry only. An entry such as "8a" is returned as it is, fails
// normalisation, and leaves that letter without a value.
std::string wits_record_code_text(char letter) {
    if (letter < 'A' || letter > 'F') {
        return {};
    }
    std::string entered = entered_record_code_text(letter);
    if (!trim(entered).empty()) {
        return entered;
    }
    return std::string(G_WITS_RECORD_AF_DEFAULTS[static_cast<size_t>(letter - 'A')].code);
}

// The index ties letter, value and column definition together, so their order must agree. Codes
// are looked up anew on each call, and two letters may share one channel.
WitsRecordValues wits_record_values(std::string_view witsdata) {
    const WitsChannelMap channels = parse_wits_channel_csv(witsdata);
    WitsRecordValues values;
    for (size_t i = 0; i < VL_WITS_RECORD_LETTERS.size(); ++i) {
        const std::string code = normalize_wits_channel_code(wits_record_code_text(VL_WITS_RECORD_LETTERS[i]));
        if (code.empty()) {
            continue;
        }
        if (const auto it = channels.find(code); it != channels.end()) {
            values[i] = it->second;
        }
    }
    return values;
}

bool any_wits_record_channels_configured() {
    // A blank code stands for the letter's built-in default, as when lines are stored: nothing is
    // configured only when every letter holds a text that is no code.
    for (const char letter : VL_WITS_RECORD_LETTERS) {
        if (!normalize_wits_channel_code(wits_record_code_text(letter)).empty()) {
            return true;
        }
    }
    return false;
}

// Assigns all six members, so a channel the line lacks clears what the row held. Each definition
// must point to an optional<double> member, or std::get throws.
void populate_wits_record_columns(WitsPacketRow& row, std::string_view witsdata) {
    const WitsRecordValues values = wits_record_values(witsdata);
    for (size_t i = 0; i < values.size(); ++i) {
        row.*std::get<std::optional<double> WitsPacketRow::*>(VL_WITS_RECORD_FIELD_DEFS[i].member) = values[i];
    }
}

WitsBackfillResult backfill_vl_wits_record_columns(const std::filesystem::path& db) {
    std::int64_t total = 0;
    WitsBackfillResult result;
    // The transaction rolls back and the connection closes on the way out of a failure.
    if (!logged(fmt::format("backfill_vl_wits_record_columns failed for {}", path_to_utf8(db)),
                [&] { result = run_backfill(db, total); })) {
        // The rows counted before the failure are still reported, but the updated count is 0
        // because the rollback undid those updates.
        return {0, total, true};
    }
    return result;
}

}  // namespace vl
