/*
 * Repairs and checks a LAS file that is already on disk. The repair pass reads the whole file,
 * cuts it into line spans, notes which data rows hold only NULL values, rebuilds short runs of
 * them from the rows on both sides and replaces the file only when a row changed. The rules check
 * reads the file again, compares the header's depths with the data rows and returns messages,
 * which the logging function passes to the log and the box. The depth queries at the end share no
 * state with these and only choose the operator's hint text.
 */
#include "las/VL_LasRules.h"

#include "las/VL_LasBuild.h"

#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Sqlite.h"
#include "platform/VL_ErrorText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace vl {

namespace {

// Used both to recognise a void row and to reject a neighbour's value, so the two tests agree on
// what counts as NULL. With a null value of -999.25 the token "-999.2500" matches.
constexpr double NULL_TOLERANCE = 0.000001;
constexpr std::size_t REPORTED_ISSUES_MAX = 20;

/// One line of the file: where its text begins, its length without the line end, and the
/// length of the line end.
struct LineSpan {
    std::size_t begin;
    std::size_t length;
    std::size_t end_length;
};

// The spans cover the input without gaps, so copying each text and its line end gives back the
// same bytes. "a\r\nb" yields {0, 1, 2} and {3, 1, 0}; an end length of 0 occurs only on a last
// line without a line feed. Mixed line ends survive because each line keeps its own.
std::vector<LineSpan> split_lines(std::string_view bytes) {
    std::vector<LineSpan> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back({start, bytes.size() - start, 0});
            break;
        }
        // The test of lf against start keeps the look back at the previous byte inside this line
        // when the line is empty.
        const std::size_t text_end = lf > start && bytes[lf - 1] == '\r' ? lf - 1 : lf;
        lines.push_back({start, text_end - start, lf + 1 - text_end});
        start = lf + 1;
    }
    return lines;
}

/// A data row of the file, without its tokens (they are read again where a run needs them).
struct DataRow {
    // Index into the line spans, not a byte offset.
    std::size_t line;
    std::size_t tokens;
    bool is_void;
};

// The delimiter is found anew for each line, a tab before a comma before blanks, and handed back
// so that a rebuilt row can be joined the same way. With a tab or comma, empty fields count: "100
// ,5,,7" gives "100", "5", "", "7". With blanks, any stretch of white space is one separator and
// no token is empty.
std::vector<std::string> split_tokens(std::string_view text, char& delimiter) {
    std::vector<std::string> tokens;
    const char sep = text.find('\t') != std::string_view::npos  ? '\t'
                     : text.find(',') != std::string_view::npos ? ','
                                                                : '\0';
    if (sep != '\0') {
        delimiter = sep;
        std::size_t start = 0;
        while (true) {
            const std::size_t at = text.find(sep, start);
            tokens.emplace_back(
                trim(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
            // The last field is stored before the loop ends, so a separator at the end of the line
            // still yields a final empty token.
            if (at == std::string_view::npos) {
                break;
            }
            start = at + 1;
        }
        return tokens;
    }
    delimiter = ' ';
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
            ++i;
        }
        if (i > start) {
            tokens.emplace_back(text.substr(start, i - start));
        }
    }
    return tokens;
}

// Header lines not listed here also reach the tokenizer; the caller drops them because their first
// token is not a number.
bool skipped_line(std::string_view text) {
    return trim(text).empty() || text.starts_with("~") || text.starts_with("#") || text.starts_with("STRT.") ||
           text.starts_with("STOP.") || text.starts_with("STEP.") || text.starts_with("NULL.");
}

// A token that is no number is not NULL, so one text or empty field is enough to keep a row from
// counting as void.
bool is_null_token(std::string_view token, double null_value) {
    const std::optional<double> v = parse_las_float(token);
    return v && std::fabs(*v - null_value) <= NULL_TOLERANCE;
}

/// The neighbour's number, unless it has none or holds the null value.
std::optional<double> usable_neighbour(std::string_view token, double null_value) {
    const std::optional<double> v = parse_las_float(token);
    // Without this the null value would enter the average: 10 and -999.25 would give -494.625.
    if (v && std::fabs(*v - null_value) <= NULL_TOLERANCE) {
        return std::nullopt;
    }
    return v;
}

bool is_void_row(const std::vector<std::string>& tokens, double null_value) {
    // At least one value after the depth is required, since the test below would hold for an empty
    // range and mark a row with only a depth as void.
    if (tokens.size() < 2 || !parse_las_float(tokens[0])) {
        return false;
    }
    return std::all_of(tokens.begin() + 1, tokens.end(),
                       [&](const std::string& token) { return is_null_token(token, null_value); });
}

/// The average of two neighbouring tokens in the manner of the more precise of them.
std::string format_las_numeric_like(double average, std::string_view above, std::string_view below) {
    // The average carries at most four decimals, whatever the neighbours show. For "2.0" and
    // "2.50" it is 2.25, the larger decimal count is 2, and the result is "2.25"; for "12" and
    // "14" it is "13".
    const double rounded = las_round(average, 4);
    const int decimals = std::max(las_decimal_places(above), las_decimal_places(below));
    if (decimals > 0) {
        return format_fixed(rounded, decimals);
    }
    return fmt::format("{}", round_half_even_int(rounded).value_or(0));
}

/// A six-digit YYMMDD and HHMMSS pair as a moment; none when either is not a real date and time.
std::optional<std::int64_t> date_time_seconds(std::string_view date, std::string_view time) {
    const auto six = [](std::string_view t) -> std::optional<std::int64_t> {
        t = trim(t);
        // Checking for exactly six digits refuses signs and points, and makes the divisions below
        // cut at fixed places.
        if (t.size() != 6 || t.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        return parse_int(t);
    };
    const std::optional<std::int64_t> d = six(date), t = six(time);
    if (!d || !t) {
        return std::nullopt;
    }
    // Years count from 2000. 240229 splits into 2024, 2 and 29, and 133045 into 13, 30 and 45.
    const CivilTime c{2000 + static_cast<int>(*d / 10000), static_cast<int>(*d / 100 % 100),
                      static_cast<int>(*d % 100),          static_cast<int>(*t / 10000),
                      static_cast<int>(*t / 100 % 100),    static_cast<int>(*t % 100)};
    if (!is_valid(c)) {
        return std::nullopt;
    }
    return civil_seconds(c);
}

// Pads every token to eight characters, the last one too, and never cuts a longer one. The list
// must not be empty, because the first token is read without a test.
std::string format_las_row(const std::vector<std::string>& tokens, char delimiter) {
    std::string out = fmt::format("{:<8}", tokens[0]);
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        out += delimiter;
        out += fmt::format("{:<8}", tokens[i]);
    }
    return out;
}

/// Repairs one row of a run from its neighbours; true when a column changed.
bool repair_row(std::vector<std::string>& tokens, const std::vector<std::string>& above,
                const std::vector<std::string>& below, double null_value, std::optional<std::size_t> date_column) {
    bool changed = false;
    // Starts at 1 so that the row keeps its own depth. Indexing the neighbours with the same j
    // relies on the caller having checked that all three rows have equally many tokens.
    for (std::size_t j = 1; j < tokens.size(); ++j) {
        if (date_column && j == *date_column && j + 1 < tokens.size()) {
            const std::optional<std::int64_t> a = date_time_seconds(above[j], above[j + 1]);
            const std::optional<std::int64_t> b = date_time_seconds(below[j], below[j + 1]);
            if (a && b) {
                // Date and time are joined into one moment so that midnight is crossed correctly:
                // 240131 235950 and 240201 000010 lie 20 seconds apart, and the middle is 240201
                // 000000. Averaging the two columns separately would not give a real moment.
                const CivilTime mid = civil_from_seconds(*a + floor_div(*b - *a, 2));
                tokens[j] = fmt::format("{:02}{:02}{:02}", mid.year % 100, mid.month, mid.day);
                tokens[j + 1] = fmt::format("{:02}{:02}{:02}", mid.hour, mid.minute, mid.second);
                changed = true;
            }
            // Steps over TIME even when no moment could be formed, so neither column is averaged
            // as a plain number.
            ++j;
            continue;
        }
        const std::optional<double> up = usable_neighbour(above[j], null_value);
        const std::optional<double> down = usable_neighbour(below[j], null_value);
        // Both neighbours must be usable; a value on one side alone is not copied into the gap.
        if (up && down) {
            const double average = (*up + *down) / 2.0;
            tokens[j] = format_las_numeric_like(average, above[j], below[j]);
            changed = true;
        }
    }
    return changed;
}

/// The value of a header line "MNEM.UNIT value : description".
std::optional<double> read_param_float(const std::vector<std::string_view>& lines, std::string_view mnemonic) {
    for (const std::string_view raw : lines) {
        const std::string_view line = trim(raw);
        if (!line.starts_with(mnemonic)) {
            continue;
        }
        // What follows the mnemonic up to the first blank is the unit. From "STRT.F   1000.0 :
        // START" the unit "F" is dropped, the text from the colon on is cut, and "1000.0" is
        // parsed.
        std::string_view rest = line.substr(mnemonic.size());
        const std::size_t blank = rest.find(' ');
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank);
        const std::size_t colon = rest.find(':');
        // The first line with the mnemonic decides; if its value is unreadable the result is empty
        // and later lines are not tried.
        return parse_finite(trim(rest.substr(0, colon)));
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parse_las_float(std::string_view token) {
    return parse_finite(trim(token));
}

int las_decimal_places(std::string_view token) {
    // For "12.50" the size is 5 and the stop is at 2, which leaves 2.
    const std::size_t dot = token.find('.');
    return dot == std::string_view::npos ? 0 : static_cast<int>(token.size() - dot - 1);
}

// Works in three steps: classify the data rows, rebuild the void runs into a list, then write the
// file out with the listed lines exchanged. Neighbours are read from the original bytes, so a
// repaired row never feeds the repair of the next one.
int fix_las_void_rows(const std::filesystem::path& path, double null_value, int longest_run,
                      std::optional<std::size_t> date_column) {
    std::string bytes;
    if (!read_file_bytes(path, bytes)) {
        return 0;
    }
    const std::vector<LineSpan> lines = split_lines(bytes);
    const auto text_of = [&](std::size_t line) {
        return std::string_view(bytes).substr(lines[line].begin, lines[line].length);
    };
    const auto tokens_of = [&](std::size_t line, char& delimiter) { return split_tokens(text_of(line), delimiter); };
    std::vector<DataRow> rows;
    char delimiter = ' ';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (skipped_line(text_of(i))) {
            continue;
        }
        const std::vector<std::string> tokens = tokens_of(i, delimiter);
        // The column-name line and the remaining header lines fall out here, which leaves the rows
        // in file order.
        if (tokens.size() >= 2 && parse_las_float(tokens[0])) {
            rows.push_back({i, tokens.size(), is_void_row(tokens, null_value)});
        }
    }
    std::vector<std::pair<std::size_t, std::string>> rebuilt;
    std::size_t r = 0;
    while (r < rows.size()) {
        if (!rows[r].is_void) {
            ++r;
            continue;
        }
        std::size_t end = r;
        // Takes the run to its full length, so the rows just before and after it are never void
        // themselves, and a run that is too long is left whole instead of being partly filled.
        while (end + 1 < rows.size() && rows[end + 1].is_void) {
            ++end;
        }
        const std::size_t length = end - r + 1;
        // A run at the very start or end of the data has a neighbour on one side only and stays as
        // it is. The equal token counts keep the column indexes valid in both neighbours.
        if (length <= static_cast<std::size_t>(longest_run) && r > 0 && end + 1 < rows.size() &&
            rows[r - 1].tokens == rows[end + 1].tokens) {
            const std::vector<std::string> above = tokens_of(rows[r - 1].line, delimiter);
            const std::vector<std::string> below = tokens_of(rows[end + 1].line, delimiter);
            // Every row of the run gets the same midpoint, not a slope: between 10 and 20, three
            // void rows all become 15.
            for (std::size_t k = r; k <= end; ++k) {
                // Reading the row itself last leaves its own delimiter in the variable, which is
                // the one the rebuilt line is joined with.
                std::vector<std::string> tokens = tokens_of(rows[k].line, delimiter);
                if (tokens.size() == above.size() && repair_row(tokens, above, below, null_value, date_column)) {
                    rebuilt.emplace_back(rows[k].line, format_las_row(tokens, delimiter));
                }
            }
        }
        r = end + 1;
    }
    // Without a repaired row the file is not written at all.
    if (rebuilt.empty()) {
        return 0;
    }
    std::string out;
    out.reserve(bytes.size() + rebuilt.size() * 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineSpan& line = lines[i];
        // The rebuilt lines were added in ascending line order, so a single index that moves
        // forward finds each of them. All other lines are copied byte for byte.
        if (next < rebuilt.size() && rebuilt[next].first == i) {
            const std::string& text = rebuilt[next++].second;
            out.append(text.data(), text.size());
            if (line.end_length == 0) {
                out.append("\r\n", 2);
                continue;
            }
        } else {
            out.append(bytes.data() + line.begin, line.length);
        }
        out.append(bytes.data() + line.begin + line.length, line.end_length);
    }
    // Releases the original before the write, so that two copies of a large file are not held
    // during it. The lambdas above view these bytes and must not be called after this.
    bytes.clear();
    bytes.shrink_to_fit();
    std::string error;
    if (!write_file_replacing(path, out, &error)) {
        log_warning(fmt::format("Fix Voids could not rewrite {}: {}", path_to_utf8(path), error));
        return 0;
    }
    return static_cast<int>(rebuilt.size());
}

namespace {

// These are first and last in file order, not smallest and largest: depths 100, 101, 99 give 100
// and 99.
struct DepthSpan {
    double first = 0.0;
    double last = 0.0;
};

/// The first and last numeric DEPT of the data section; nothing when it holds none.
std::optional<DepthSpan> data_depth_span(const std::vector<std::string_view>& lines) {
    std::optional<DepthSpan> span;
    bool in_data = false;
    for (const std::string_view raw : lines) {
        const std::string_view line = trim(raw);
        // Any other section line ends the data, and a later data section resumes it, so with
        // several sections the span runs from the first row of the first to the last row of the
        // last.
        if (line.starts_with("~Log_Data") || line.starts_with("~A")) {
            in_data = true;
            continue;
        }
        if (line.starts_with("~")) {
            in_data = false;
            continue;
        }
        if (!in_data || line.empty() || line.starts_with("#")) {
            continue;
        }
        // Only the first column is parsed; a line whose first column is no number is passed over.
        if (const std::optional<double> depth = parse_las_float(line.substr(0, line.find_first_of(" \t")))) {
            if (span) {
                span->last = *depth;
            } else {
                span = DepthSpan{*depth, *depth};
            }
        }
    }
    return span;
}

}  // namespace

std::vector<std::string> validate_las_file(const std::filesystem::path& path) {
    std::string bytes;
    // Cleared first so that an error code left by an earlier call is not reported as the cause of
    // this failure.
    errno = 0;
    if (!read_file_bytes(path, bytes)) {
        return {fmt::format("Could not read LAS file: {}", errno != 0 ? platform::errno_text(errno) : "read failed")};
    }
    if (bytes.empty()) {
        return {"LAS file is empty."};
    }
    // Every check reads ASCII marks and numbers, which bytes that are not UTF-8 cannot form, so the
    // bytes are read as they are.
    std::vector<std::string_view> lines;
    // The views point into the byte buffer, which must stay unchanged until the checks are done.
    for (const LineSpan& span : split_lines(bytes)) {
        lines.push_back(std::string_view(bytes).substr(span.begin, span.length));
    }
    const std::optional<double> strt = read_param_float(lines, "STRT.");
    const std::optional<double> stop = read_param_float(lines, "STOP.");
    const std::optional<double> step = read_param_float(lines, "STEP.");
    const std::optional<double> null = read_param_float(lines, "NULL.");

    const std::optional<DepthSpan> depths = data_depth_span(lines);
    // Returns this issue alone, because the STRT and STOP comparisons need a depth to compare
    // with.
    if (!depths) {
        return {"No numeric DEPT rows found in data section."};
    }
    std::vector<std::string> issues;
    // A missing or unreadable STRT, STOP or STEP skips its comparison; only NULL is reported for
    // being absent. The tolerance of 0.001 ft absorbs rounding in the written text.
    if (strt && std::fabs(*strt - depths->first) > 0.001) {
        issues.push_back(fmt::format("STRT ({}) does not match first DEPT ({}) [LAS 3.0 ~Well].", format_number(*strt),
                                     format_number(depths->first)));
    }
    if (stop && std::fabs(*stop - depths->last) > 0.001) {
        issues.push_back(fmt::format("STOP ({}) does not match last DEPT ({}) [LAS 3.0 ~Well].", format_number(*stop),
                                     format_number(depths->last)));
    }
    if (step && std::fabs(*step - LAS_STEP_FEET) > 0.001) {
        issues.push_back(fmt::format("STEP ({}) must be {} for Vesperline LAS export.", format_number(*step),
                                     format_number(LAS_STEP_FEET)));
    }
    if (!null) {
        issues.emplace_back("NULL. value missing or unreadable in ~Well section.");
    }
    return issues;
}

void log_las_validation_issues(const std::filesystem::path& path, const std::vector<std::string>& issues,
                               const LasBoxHooks& hooks) {
    if (issues.empty()) {
        log_info(fmt::format("LAS rules check passed: {}", path_to_utf8(path)));
        return;
    }
    log_warning(fmt::format("LAS rules check found {} issue(s) in {}", issues.size(), path_to_utf8(path)));
    // The log receives every issue; the limit applies only to the box, whose heading still states
    // the full count.
    for (const std::string& issue : issues) {
        log_warning(fmt::format("LAS rules: {}", issue));
    }
    // Calling an empty std::function would throw, so the report is not even built without a hook.
    if (hooks.append) {
        std::string report = fmt::format("\nLAS rules check ({} issue(s)):\n", issues.size());
        for (std::size_t i = 0; i < issues.size() && i < REPORTED_ISSUES_MAX; ++i) {
            report += fmt::format("  - {}\n", issues[i]);
        }
        hooks.append(report);
    }
}

double max_abs_depth_column(Database& conn, std::string_view column) {
    // SQL cannot bind a column name as a parameter, so the name becomes part of the query text,
    // and only these three get that far.
    if (column != "DrillDepth" && column != "TimeLagDepth" && column != "StrokeLagDepth") {
        return 0.0;
    }
    try {
        // MAX gives NULL when there are no rows or only NULL values, which becomes 0 here.
        return conn.query_double(fmt::format("SELECT MAX(ABS({})) FROM VLPackets", column)).value_or(0.0);
    } catch (const SqliteError&) {
        return 0.0;
    }
}

std::string las_zero_dept_export_hint(Database& conn, int depth_mode) {
    // The helper returns exactly 0.0 for an empty column and for a failed query, so the comparison
    // needs no tolerance, and a failed query leads to the same hint as an empty column.
    if (depth_mode == LAS_DEPTH_MODE_STROKE && max_abs_depth_column(conn, "StrokeLagDepth") == 0.0) {
        if (max_abs_depth_column(conn, "TimeLagDepth") > 0.0) {
            return "Stroke lag DEPT is empty. Run RECALCULATE ALL LAG, or choose Time Lag on the Files LAS tab "
                   "(imported MDB rows include TimeLagDepth from LAG_GU).";
        }
        return "Stroke lag DEPT is empty and no TimeLagDepth was found. Run RECALCULATE ALL LAG or choose Hole depth "
               "on the Files LAS tab.";
    }
    if (depth_mode == LAS_DEPTH_MODE_TIME && max_abs_depth_column(conn, "TimeLagDepth") == 0.0) {
        return "Time lag DEPT is empty. Run RECALCULATE ALL LAG or choose Hole depth on the Files LAS tab.";
    }
    // Reached for hole depth, and for a lag mode whose column does hold a depth other than zero.
    return "All LAS DEPT values were zero after filtering and dedupe.";
}

}  // namespace vl
