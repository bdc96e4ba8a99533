/*
 * Produces the primary LAS file from the job database on a thread of its own and feeds the
 * periodic second copy. regenerate_las_file starts at most one run under las_request_mutex;
 * generate_las then collects the entries, settles the depth range, writes header and rows to a
 * ".partial" file, repairs it if asked and puts it over the primary one. Until that last step the
 * earlier file stays untouched, so each early return only has to clean up and report.
 * G_LASLastRegenProducedPrimaryFile carries the result to the copy worker, which waits for the run
 * to end before reading it.
 */
#include "las/VL_LasGenerate.h"

#include "las/VL_LasFiles.h"
#include "las/VL_LasInfo.h"
#include "las/VL_LasRules.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "platform/VL_ErrorText.h"
#include "platform/VL_Files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace vl {

namespace {

/// Busy time-out of the generation's connections, seconds.
constexpr double LAS_BUSY_TIMEOUT_SEC = 5.0;
constexpr std::string_view RANGE_LABEL = "\"Only generate LAS between\"";
/// Bytes gathered before they are written to the file.
constexpr std::size_t WRITE_CHUNK_BYTES = 1 << 16;
/// Feet between two looks at the stop flag while writing.
constexpr std::int64_t STOP_CHECK_FEET = 512;
/// The copy worker's wait for the generation: this many joins of half a second.
constexpr int SECOND_COPY_JOINS = 60;
// With the sixty joins this makes a wait of about 30 seconds, cut into short pieces so that the
// stop flag is seen between them.
constexpr double SECOND_COPY_JOIN_SEC = 0.5;

/// Guards the request and the thread's own end, so that at most one generation runs.
std::mutex las_request_mutex;

/// Printed on the console window, outside the console's buffer and mirrors.
void print_plain(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string whole(double feet) {
    // Cuts towards zero and does not round: 8123.9 gives "8123".
    return fmt::format("{}", static_cast<std::int64_t>(std::trunc(feet)));
}

/// The box's note for a generation that did not replace the file.
void note_old_file_kept(const LasBoxHooks& hooks, const std::filesystem::path& primary) {
    if (!hooks.append) {
        return;
    }
    std::error_code ec;
    if (std::filesystem::exists(primary, ec)) {
        hooks.append(fmt::format("\nThe earlier LAS file was left as it was:\n{}\n", path_to_utf8(primary)));
    } else {
        hooks.append("\nNo LAS file was written.\n");
    }
}

void box_append(const LasBoxHooks& hooks, const std::string& text) {
    // A hook may be left unset, so it is tested before each call.
    if (hooks.append) {
        hooks.append(text);
    }
}

/// Finds, for a foot, the first lag entry of that foot that has not been withdrawn.
class LagIndex {
public:
    // Sorts positions, not entries, and keeps a reference to the list, which must outlive the
    // index and stay unchanged.
    explicit LagIndex(const std::vector<LasEntry>& lag) : lag_(lag) {
        order_.reserve(lag.size());
        for (std::size_t i = 0; i < lag.size(); ++i) {
            order_.push_back(i);
        }
        // The sort has to be stable: entries of one foot keep their list order, and that order
        // decides which of them is matched first.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return lag[a].foot < lag[b].foot; });
        // One counter per sorted position, though only the one at the start of each group of equal
        // feet is used.
        taken_.assign(order_.size(), 0);
    }

    /// The entry matched to `foot`, withdrawn when `withdraw` so that it never matches again.
    const LasEntry* match(double foot, bool withdraw) {
        const auto group = std::lower_bound(order_.begin(), order_.end(), foot,
                                            [&](std::size_t i, double f) { return lag_[i].foot < f; });
        if (group == order_.end()) {
            return nullptr;
        }
        const auto g = static_cast<std::size_t>(group - order_.begin());
        const std::size_t at = g + taken_[g];
        // The foot is compared again because lower_bound may stop at a larger foot, and because
        // taken_ may have led past the end of the group.
        if (at >= order_.size() || lag_[order_[at]].foot != foot) {
            return nullptr;
        }
        if (withdraw) {
            ++taken_[g];
        }
        return &lag_[order_[at]];
    }

private:
    const std::vector<LasEntry>& lag_;
    std::vector<std::size_t> order_;
    std::vector<std::size_t> taken_;
};

// Gives the text of one cell. A gas curve reads the matched gas entry and any other curve the hole
// entry; a missing entry or value becomes the null text, so each row keeps its full number of
// columns.
std::string value_text(const LasCurve& curve, const LasEntry& hole, const LasEntry* gas,
                       const LasExportOptions& options, const std::string& null_text) {
    const LasEntry* entry = curve.source == LasSource::Gas ? gas : &hole;
    if (entry == nullptr) {
        return null_text;
    }
    // Date and time are texts of the entry, so they are answered before the numeric lookup.
    if (curve.form == LasForm::Date) {
        return std::string(entry->date_text());
    }
    if (curve.form == LasForm::Time) {
        return std::string(entry->time_text());
    }
    const std::optional<double> value = entry->value(curve.position);
    if (!value) {
        return null_text;
    }
    const double v = *value;
    // Gas units times 100, to the nearest whole number (a negative zero written as 0).
    const auto ppm = [](double x) { return fmt::format("{:.0f}", round_half_even(x * 100.0) + 0.0); };
    switch (curve.form) {
        case LasForm::Rop:
            if (options.rop_unit == 2) {
                // The stored value is minutes per foot, so 2.5 becomes 60 / 2.5 = 24 feet per
                // hour. Zero or less is replaced by a tiny number to avoid dividing by zero, and
                // the result is then held at 1200.
                const double minutes = v <= 0.0 ? 0.000001 : v;
                return format_fixed(std::min(1200.0, las_round(60.0 / minutes, 4)), 4);
            }
            return format_fixed(v, 4);
        case LasForm::TotalGas:
            return options.gas_ppm == 1 ? ppm(v) : format_number(v);
        case LasForm::CValue:
            return options.c_unit == 2 ? ppm(v) : format_number(v);
        case LasForm::H2S:
            return format_number(las_round(v, 2));
        default:
            return format_number(v);
    }
}

/// Writes the file: buffered, and the first failure remembered.
class LasFileOut {
public:
    // A failed open is kept as the error, so ok() is false and the row loop does not start;
    // appending to the buffer stays harmless.
    explicit LasFileOut(const std::filesystem::path& path) : file_(platform::open_file(path, "wb")) {
        if (file_ == nullptr) {
            error_ = platform::errno_text(errno);
        }
    }
    // Closes the file when an exception skips close(); after close() the pointer is null and
    // nothing happens here.
    ~LasFileOut() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    LasFileOut(const LasFileOut&) = delete;
    LasFileOut& operator=(const LasFileOut&) = delete;

    std::string& buffer() { return buffer_; }
    void flush_if_full() {
        if (buffer_.size() >= WRITE_CHUNK_BYTES) {
            flush();
        }
    }
    // After the first failure nothing more is written, yet the buffer is still emptied so that it
    // cannot grow without limit.
    void flush() {
        if (file_ != nullptr && error_.empty() && !buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            error_ = platform::errno_text(errno);
        }
        buffer_.clear();
    }
    /// Flushes to the disk and closes; false when anything failed on the way.
    bool close() {
        flush();
        if (file_ == nullptr) {
            return false;
        }
        // The data is forced to disk before the file replaces the primary one. fclose below runs
        // even after an error, so the handle is not leaked.
        if (error_.empty() && !platform::flush_to_disk(file_)) {
            error_ = platform::errno_text(errno);
        }
        if (std::fclose(file_) != 0 && error_.empty()) {
            error_ = platform::errno_text(errno);
        }
        file_ = nullptr;
        return error_.empty();
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::FILE* file_;
    std::string buffer_;
    std::string error_;
};

struct RowsOutcome {
    bool cancelled = false;
    // The index in the hole list of the entry last looked at, not a depth; it goes into the
    // write-failure message.
    std::int64_t foot_position = 0;
};

/// The column-name line, the first data-section line and one row per foot.
RowsOutcome write_rows(LasFileOut& out, const LasDialect& dialect, const LasExportOptions& options,
                       const LasCollection& data, const LasDepthTexts& depth, const std::string& null_text,
                       const LasBoxHooks& hooks) {
    const std::string_view delimiter = options.delimiter_text();
    std::vector<const LasCurve*> curves;
    // Refers to the writer's own buffer. flush() clears that string but does not exchange it, so
    // the reference stays good across flushes.
    std::string& buf = out.buffer();
    // No line end comes first, because the header already ends with one. Later lines each begin
    // with a line end instead, so the last row has none after it.
    buf += fmt::format("{:<8}", "# DEPT");
    for (const LasCurve& curve : LAS_CURVES) {
        if (options.curve_on(curve)) {
            // Rows use this list, so their cells follow the order of the names just written.
            curves.push_back(&curve);
            buf += delimiter;
            buf += fmt::format("{:<8}", las_column_name(curve, options));
        }
    }
    int section = 1;
    // Each call uses up one section number, starting at 1.
    const auto section_line = [&] {
        buf += LAS_LINE_END;
        buf += fmt::format("~Log_Data[{}] | ~Log_Definition[1]", section++);
    };
    if (dialect.sections) {
        section_line();
    } else if (options.header == 2) {
        buf += LAS_LINE_END;
        buf += "~ASCII";
    }

    const auto row = [&](double foot, const LasEntry* hole, const LasEntry* gas) {
        buf += LAS_LINE_END;
        buf += fmt::format("{:<8}", format_number(foot));
        for (const LasCurve* curve : curves) {
            buf += delimiter;
            // A row without a hole entry is a filler: its depth is real and all its other columns
            // hold the null text.
            buf +=
                fmt::format("{:<8}", hole != nullptr ? value_text(*curve, *hole, gas, options, null_text) : null_text);
        }
        out.flush_if_full();
    };

    const bool range = options.range();
    // The settled texts are used here, not those in the options, so the rows agree with the depths
    // the header gives.
    const double start = range ? parse_finite(depth.start).value_or(0.0) : 0.0;
    const double end = range ? parse_finite(depth.end).value_or(0.0) : 0.0;
    LagIndex lag(data.lag);
    const std::vector<LasEntry>& hole = data.hole;
    int dot_count = 0;
    int dots = 0;
    // Progress for the box: one dot for every dot_feet counted, and a line break after every
    // dots_per_line dots when that is above zero.
    const auto count_foot = [&] {
        if (++dot_count >= dialect.dot_feet) {
            dot_count = 0;
            ++dots;
            std::string dot = ".";
            if (dialect.dots_per_line > 0 && dots % dialect.dots_per_line == 0) {
                dot += "\n";
            }
            box_append(hooks, dot);
        }
    };
    std::optional<double> last_written;
    RowsOutcome outcome;
    // The loop also ends at the first write failure; generate_las learns of it from close().
    for (std::size_t i = 0; i < hole.size() && out.ok(); ++i) {
        outcome.foot_position = static_cast<std::int64_t>(i);
        if (i % STOP_CHECK_FEET == 0 && shutdown_requested()) {
            outcome.cancelled = true;
            break;
        }
        const double this_foot = hole[i].foot;
        // Without sections each entry counts towards the dots, even one outside the range. With
        // sections the count comes after the range test, so skipped feet add none.
        if (!dialect.sections) {
            count_foot();
        }
        if (range && (this_foot < start || this_foot > end)) {
            continue;
        }
        // The last entry takes the following foot as its next one, so no filler rows come after
        // it.
        const double next_foot = i + 1 < hole.size() ? hole[i + 1].foot : this_foot + 1.0;
        // LAS 3.0: a lag entry serves one written foot only, so a foot repeated in a later
        // section takes the next entry of its depth.
        const LasEntry* match = lag.match(this_foot, dialect.sections);
        // With use_lag the gas values come from the matched lag entry. Without it the match only
        // decides whether gas is shown: the values are those of the hole entry itself, and null
        // when the foot has no lag entry.
        const LasEntry* gas = data.use_lag ? match : (match != nullptr ? &hole[i] : nullptr);
        if (dialect.sections) {
            count_foot();
        }
        // A new section before a row that steps back, or that follows more than 200 missing
        // feet, so that no section ever runs backwards and none is left empty.
        if (dialect.sections && last_written &&
            (this_foot <= *last_written || this_foot - *last_written - 1.0 > LAS_SECTION_GAP_FEET)) {
            // After foot 5000, a row at 5201 leaves 200 missing feet, which are filled, and stays
            // in the section; a row at 5202 leaves 201 and opens the next one.
            section_line();
        }
        row(this_foot, &hole[i], gas);
        last_written = this_foot;
        // From 5000 to 5003 two feet are missing, and 5001 and 5002 are written as fillers. A step
        // back makes this negative and the loop below writes nothing.
        const double missing = next_foot - this_foot - 1.0;
        // Without sections a gap of any length is filled, which keeps one row per foot. With
        // sections a long gap is left open, and the next row starts a new section.
        if (!dialect.sections || missing <= LAS_SECTION_GAP_FEET) {
            for (double foot = this_foot + 1.0; foot < next_foot && (!range || foot <= end) && out.ok(); foot += 1.0) {
                row(foot, nullptr, nullptr);
                // Fillers count as written, so the next row is measured from the last filler and
                // not from the last real foot.
                last_written = foot;
            }
        }
    }
    return outcome;
}

// Looks at rows read, not at distinct feet: 150 rows spread over 60 feet pass here and are stopped
// by the feet check in generate_las. Lag rows matter only when use_lag is set.
bool database_row_counts_ok(const LasCollection& data, const LasBoxHooks& hooks) {
    const auto too_few = [&](std::string_view what, std::int64_t rows) {
        print_plain(what);
        box_append(hooks, fmt::format("{}\nAt least 100 rows needed; {} was seen\n", what, rows));
    };
    if (data.hole_rows < LAS_MIN_ROWS) {
        too_few("Not enough data in VLPackets to parse", data.hole_rows);
        return false;
    }
    if (data.use_lag && data.lag_rows < LAS_MIN_ROWS) {
        too_few("Not enough lagged data in VLPackets to parse", data.lag_rows);
        return false;
    }
    return true;
}

std::string failure_details(const std::exception_ptr& failure) {
    return fmt::format("{} {}", exception_type_name(failure), exception_text(failure));
}

// Body of the generation thread. Both branches come to the lines that clear the handle.
void run_las_generate_safe(const LasExportOptions& options, const LasBoxHooks& hooks) {
    if (shutdown_requested()) {
        log_info("LAS generation cancelled before start (shutdown)");
    } else {
        logged("LAS generation thread failed", [&] { generate_las(options, hooks); });
    }
    // regenerate_las_file holds this mutex until it has stored the handle. A run that ends at once
    // therefore waits here and cannot clear the handle before it is set, which would leave a
    // finished thread's handle behind.
    std::lock_guard lock(las_request_mutex);
    G_RegenerateLasThread.set(ThreadHandle{});
}

}  // namespace

// Nothing returned means the generation may go on; otherwise the text is ready for the box. Equal
// depths are accepted, and 8000 to 7000 is refused.
std::optional<std::string> las_only_between_range_refusal(const LasExportOptions& options) {
    if (!options.range()) {
        return std::nullopt;
    }
    const std::optional<double> start = parse_finite(options.start_text);
    const std::optional<double> end = parse_finite(options.end_text);
    if (!start || !end) {
        log_info("LAS generation aborted: invalid only-between depth parse.");
        return fmt::format(
            "LAS not generated: {} is on.\nThe start/end depth fields are not valid numbers.\n"
            "Enter a start depth less than or equal to the end depth.\n",
            RANGE_LABEL);
    }
    if (*start > *end) {
        log_info(fmt::format("LAS generation aborted: only-between start {} > end {}", format_number(*start),
                             format_number(*end)));
        return fmt::format(
            "LAS not generated: {} is checked.\nThe first depth ({}) is greater than the second depth ({}).\n"
            "The start depth must be less than or equal to the end depth.\n",
            RANGE_LABEL, format_number(*start), format_number(*end));
    }
    return std::nullopt;
}

// A first_max_depth above zero decides at once. Otherwise the list is walked until a foot lies
// more than the section gap below the deepest so far, and the entry before it is the stop. With a
// gap of 200 and feet 5000, 5100, 5050, 4700, the deepest is 5100, 4700 is below 4900, and the
// result is 5050.
double las_3r0_log_data1_stop_feet(const std::vector<LasEntry>& hole, double first_max_depth) {
    if (first_max_depth > 0.0) {
        return std::trunc(first_max_depth);
    }
    if (hole.empty()) {
        // Zero stands for no stop; settle_las_depth_range tests for more than zero.
        return 0.0;
    }
    double running = hole.front().foot;
    for (std::size_t i = 1; i < hole.size(); ++i) {
        if (hole[i].foot < running - LAS_SECTION_GAP_FEET) {
            return std::trunc(hole[i - 1].foot);
        }
        running = std::max(running, hole[i].foot);
    }
    return std::trunc(hole.back().foot);
}

LasDepthTexts settle_las_depth_range(const LasDialect& dialect, const LasExportOptions& options,
                                     const std::vector<LasEntry>& hole, double first_max_depth) {
    const auto [first, last] = las_dept_range_from_columns(hole);
    const double stop = dialect.sections ? las_3r0_log_data1_stop_feet(hole, first_max_depth) : 0.0;
    LasDepthTexts out;
    if (stop > 0.0) {
        out.first_section_stop = whole(stop);
    }
    // Without a range the depths come from the data, and a dialect with sections ends at the stop
    // of its first section.
    if (!options.range()) {
        out.start = whole(first);
        out.end = stop > 0.0 ? whole(stop) : whole(last);
        return out;
    }
    // The typed texts are kept as they are unless they reach beyond the data. With data from
    // 5120.5 to 8450, a typed 5000 to 9000 becomes "5120" and "8450", while 6000 to 7000 stays.
    out.start = options.start_text;
    out.end = options.end_text;
    if (parse_finite(out.start).value_or(0.0) < first) {
        out.start = whole(first);
    }
    if (parse_finite(out.end).value_or(0.0) > last) {
        out.end = whole(last);
    }
    // Comes after the limits above, so it judges the end that would really be written.
    if (dialect.sections && parse_finite(out.end).value_or(0.0) <= 0.0 && stop > 0.0) {
        out.end = whole(stop);
    }
    return out;
}

LasGenerationResult generate_las(const LasExportOptions& options, const LasBoxHooks& hooks) {
    const LasDialect& dialect = las_dialect_for(options.header);
    LasGenerationResult result;
    // Cleared before anything can return, and set again only once the primary file has been
    // replaced and checked.
    G_LASLastRegenProducedPrimaryFile.set(false);
    if (shutdown_requested()) {
        log_info(dialect.aborted_log);
        return result;
    }
    // Refused before the database or any file is touched.
    if (const std::optional<std::string> refusal = las_only_between_range_refusal(options)) {
        if (hooks.clear) {
            hooks.clear();
        }
        box_append(hooks, *refusal);
        result.outcome = LasGenerationResult::Outcome::RangeRefused;
        return result;
    }
    const std::filesystem::path primary = primary_las_path(options.file_name);
    std::filesystem::path partial = primary;
    // Written beside the primary file, so that finishing is a replacement within one folder.
    partial += ".partial";
    if (hooks.clear) {
        hooks.clear();
    }
    box_append(hooks, "\n\n\n\nThe new log file is written beside the old one, which stays until it is complete\n");
    std::error_code ec;
    if (!std::filesystem::exists(primary, ec)) {
        print_plain(fmt::format("{} missing", path_to_utf8(primary)));
    }
    box_append(hooks, fmt::format("\nOpening Database and collecting data for {} file generation\n", dialect.name));
    // Read once: the null text of the rows, the header and the void repair all draw on this copy,
    // so a change made during the run cannot leave them with different null values.
    const InfoBlockValues well = las_well_information();
    const std::string null_text = format_number(las_null_value(well));

    // Collection.
    LasCollection data;
    // Tells the outer handler whether the exception came from opening the database or from later.
    bool opened = false;
    // Stays true when collecting throws, so that the run goes on to the feet check with empty
    // lists.
    bool enough = true;
    try {
        Database conn = open_job_database(get_database_path(), LAS_BUSY_TIMEOUT_SEC);
        opened = true;
        box_append(hooks, "Converting to list\n");
        box_append(hooks, "Parse and remove duplicates\n");
        try {
            data = collect_las_columns(
                conn, options.depth_mode(), dialect.sections, hooks,
                [&](std::int64_t hole_rows) {
                    box_append(hooks, "Non lagged data collected\n");
                    // Answers the collector whether the unlagged rows reach the minimum.
                    return hole_rows >= LAS_MIN_ROWS;
                },
                [] { return shutdown_requested(); });
            if (!data.cancelled) {
                enough = database_row_counts_ok(data, hooks);
                if (enough && data.use_lag) {
                    box_append(hooks, "Lagged data collected\n");
                }
            }
        } catch (...) {
            // Reported, and the generation goes on with nothing collected: it ends at the feet check.
            const std::string text =
                fmt::format("Error collecting LAS and Lagged LAS data from the database: {} {}\r\n",
                            "collect_las_columns", failure_details(std::current_exception()));
            print_plain(text);
            log_info(text);
            // Drops whatever was collected before the exception, so that no partial data is
            // written.
            data = LasCollection{};
        }
    } catch (...) {
        if (opened) {
            // Only a failed open is reported here; anything else goes on to the caller.
            throw;
        }
        const std::string text =
            fmt::format("Error opening DB to collect LAS and Lagged LAS data from the database: {} {}\r\n",
                        "open_job_database", failure_details(std::current_exception()));
        print_plain(text);
        log_info(text);
        note_old_file_kept(hooks, primary);
        result.outcome = LasGenerationResult::Outcome::DatabaseFailed;
        return result;
    }
    // Tested before the row count, because a cancelled collection skips that count and leaves
    // enough at true.
    if (data.cancelled) {
        log_info(dialect.aborted_log);
        note_old_file_kept(hooks, primary);
        return result;
    }
    if (!enough) {
        note_old_file_kept(hooks, primary);
        result.outcome = LasGenerationResult::Outcome::TooLittleData;
        return result;
    }
    if (dialect.sections) {
        box_append(hooks, "Database closed\n");
    }

    // Feet check.
    if (data.hole.size() < LAS_MIN_FEET) {
        print_plain("Not enough unique DEPT feet in LAS export after dedupe");
        box_append(hooks, fmt::format("Not enough unique DEPT feet in LAS export after dedupe\nAt least 100 ft needed; "
                                      "{} unique DEPT foot value(s) after dedupe\n",
                                      data.hole.size()));
        try {
            // The first connection ended with its block, so the hint needs one of its own.
            Database conn = open_job_database(get_database_path(), LAS_BUSY_TIMEOUT_SEC);
            const std::string hint = las_zero_dept_export_hint(conn, options.depth_mode());
            if (!hint.empty()) {
                box_append(hooks, hint + "\n");
            }
        } catch (...) {
            // The hint is a courtesy; the report above stands without it.
        }
        note_old_file_kept(hooks, primary);
        result.outcome = LasGenerationResult::Outcome::TooLittleData;
        return result;
    }

    // Writing, into the file beside the primary one.
    box_append(hooks, "Write the collected data to the LAS file\n");
    // Must come before the writing: the header prints these texts and write_rows takes its range
    // from them.
    result.depth = settle_las_depth_range(dialect, options, data.hole, data.first_max_depth);
    if (hooks.depth_range) {
        hooks.depth_range(result.depth.start, result.depth.end);
    }
    RowsOutcome rows;
    std::string write_error;
    {
        // The block ends the writer's life before the repair and the replacement work on the same
        // file.
        LasFileOut out(partial);
        box_append(hooks, "Create header\n");
        if (dialect.header_always || options.header == 2) {
            LasHeaderInput input{result.depth.start,   result.depth.end,       result.depth.first_section_stop, well,
                                 G_SupportPhone.get(), local_civil_time(now())};
            // Goes into the buffer that write_rows continues, so the header has to be added first.
            out.buffer() += create_las_head(dialect, options, input);
        }
        box_append(hooks, std::string(dialect.rows_text));
        rows = write_rows(out, dialect, options, data, result.depth, null_text, hooks);
        // close() stands first so that it runs even after a cancelled run; its error is then
        // ignored, since the partial file is removed anyway.
        if (!out.close() && !rows.cancelled) {
            write_error = out.error();
        }
    }
    if (rows.cancelled) {
        std::filesystem::remove(partial, ec);
        log_info(dialect.aborted_log);
        note_old_file_kept(hooks, primary);
        return result;
    }

    // End steps: repair, then put the complete file in place.
    if (write_error.empty()) {
        // The repair works on the partial file, so readers of the primary one do not see it half
        // done.
        if (options.fix_voids()) {
            std::optional<std::size_t> date_column;
            if (options.date_time == 1) {
                // Counting starts at 1 because depth is the first column. With three curves on
                // before the date curve, the date column is 4.
                std::size_t column = 1;
                for (const LasCurve& curve : LAS_CURVES) {
                    if (curve.form == LasForm::Date) {
                        date_column = column;
                        break;
                    }
                    column += options.curve_on(curve) ? 1 : 0;
                }
            }
            result.repaired = fix_las_void_rows(partial, las_null_value(well), LAS_FIX_VOIDS_LONGEST_RUN, date_column);
        }
        // A failed replacement fills write_error, so the block below handles it together with a
        // failed write.
        platform::replace_file(partial, primary, write_error);
    }
    if (!write_error.empty()) {
        const std::string text =
            fmt::format(fmt::runtime(dialect.write_failure), 0, rows.foot_position, "writing the LAS file",
                        "std::ios_base::failure", write_error, path_to_utf8(partial));
        print_plain(text);
        log_info(text);
        std::filesystem::remove(partial, ec);
        note_old_file_kept(hooks, primary);
        result.outcome = LasGenerationResult::Outcome::WriteFailed;
        return result;
    }
    // An empty file does not count as produced, so the second copy will not take it.
    const bool produced = std::filesystem::is_regular_file(primary, ec) && std::filesystem::file_size(primary, ec) > 0;
    G_LASLastRegenProducedPrimaryFile.set(produced);
    result.outcome = LasGenerationResult::Outcome::Produced;
    if (hooks.show_file) {
        hooks.show_file();
    }
    if (result.repaired > 0) {
        box_append(hooks, fmt::format("\nFix Voids repaired {} LAS line(s)\n", result.repaired));
    }
    if (produced) {
        // Validation comes after the file is in place: its findings are logged and returned, but
        // do not take the file back.
        result.issues = validate_las_file(primary);
        log_las_validation_issues(primary, result.issues, hooks);
    }
    return result;
}

LasRequest regenerate_las_file(const LasExportOptions& options, const LasBoxHooks& hooks) {
    if (shutdown_requested()) {
        log_info("Regenerate_LAS_File skipped: shutdown requested");
        return LasRequest::ShuttingDown;
    }
    // Held from the running test until the new handle is stored, so two requests cannot both find
    // no thread running.
    std::lock_guard lock(las_request_mutex);
    if (G_RegenerateLasThread.get().running()) {
        return LasRequest::AlreadyRunning;
    }
    // Cleared before the thread starts, so a copy worker cannot take a true left by the previous
    // run for this one.
    G_LASLastRegenProducedPrimaryFile.set(false);
    const LasDialect& dialect = las_dialect_for(options.header);
    // The thread outlives this call, so options and hooks are captured by copy.
    G_RegenerateLasThread.set(
        start_thread(std::string(dialect.thread_name), [options, hooks] { run_las_generate_safe(options, hooks); }));
    return LasRequest::Started;
}

void join_active_las_thread(double timeout_sec) {
    logged("join_active_las_thread", [&] {
        const ThreadHandle thread = G_RegenerateLasThread.get();
        // Running out of time is only logged; the thread is not stopped.
        if (thread.running() && !thread.join_for(timeout_sec)) {
            log_warning(fmt::format("LAS generation thread still running after {:.1f}s join", timeout_sec));
        }
    });
    G_RegenerateLasThread.set(ThreadHandle{});
}

bool copy_second_las_after_generation() {
    // A copy of the handle is enough to wait on, even after the thread has cleared the global one.
    const ThreadHandle thread = G_RegenerateLasThread.get();
    for (int i = 0; i < SECOND_COPY_JOINS && thread.running() && !shutdown_requested(); ++i) {
        thread.join_for(SECOND_COPY_JOIN_SEC);
    }
    // The flag is read only once the thread has ended; before that it would still be false for a
    // run that is going well.
    if (shutdown_requested() || thread.running() || !G_LASLastRegenProducedPrimaryFile.get()) {
        return false;
    }
    // The name is read after the wait, so a change made meanwhile applies to this copy.
    const std::optional<std::filesystem::path> second = second_las_path(G_SecondLASFilename.get());
    const std::filesystem::path primary = primary_las_path();
    std::error_code ec;
    if (!second || !std::filesystem::exists(primary, ec)) {
        return false;
    }
    std::string error;
    if (!copy_file_replacing(primary, *second, error)) {
        log_error(
            fmt::format("periodic second LAS copy: {} to {}: {}", path_to_utf8(primary), path_to_utf8(*second), error));
        return false;
    }
    return true;
}

bool SecondLasCopier::try_copy(const LasExportOptions& options, const LasBoxHooks& hooks) {
    // exchange sets the flag and tells its old value in one step, so two calls cannot both go on.
    // From here each way out has to clear it again.
    if (busy_->exchange(true)) {
        return false;
    }
    if (trim(G_SecondLASFilename.get()).empty()) {
        busy_->store(false);
        return false;
    }
    if (!shutdown_requested()) {
        // The answer is not needed: if a generation is already running, the worker below waits for
        // that one and copies its file.
        regenerate_las_file(options, hooks);
    }
    // Captures busy_ itself and not the copier, so the thread does not touch the object. The wait
    // of up to half a minute happens there and not in the caller.
    start_thread("", [busy = busy_] {
        logged("periodic second LAS copy", [] { copy_second_las_after_generation(); });
        // Cleared last, so a new attempt is turned away until this copy has ended.
        busy->store(false);
    });
    // True says that the worker was started, not that a copy was made; a failed copy shows only in
    // the log.
    return true;
}

}  // namespace vl
