#include "las/VL_LasRules.h"

#include "las/VL_LasBuild.h"

#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace vl {

namespace {

constexpr double NULL_TOLERANCE = 0.000001;
constexpr std::size_t REPORTED_ISSUES_MAX = 20;

/// One line of the file: its text without the line end, and the line end.
struct Line {
    std::string text;
    std::string end;
};

std::vector<Line> split_lines(const std::string& bytes) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back({bytes.substr(start), ""});
            break;
        }
        std::size_t text_end = lf;
        if (text_end > start && bytes[text_end - 1] == '\r') {
            --text_end;
        }
        lines.push_back({bytes.substr(start, text_end - start), bytes.substr(text_end, lf + 1 - text_end)});
        start = lf + 1;
    }
    return lines;
}

struct DataRow {
    std::size_t line;
    std::vector<std::string> tokens;
    std::string delimiter;
};

std::vector<std::string> split_tokens(std::string_view text, std::string& delimiter) {
    std::vector<std::string> tokens;
    const char sep = text.find('\t') != std::string_view::npos  ? '\t'
                     : text.find(',') != std::string_view::npos ? ','
                                                                : '\0';
    if (sep != '\0') {
        delimiter = std::string(1, sep);
        std::size_t start = 0;
        while (true) {
            const std::size_t at = text.find(sep, start);
            tokens.emplace_back(
                trim(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
            if (at == std::string_view::npos) {
                break;
            }
            start = at + 1;
        }
        return tokens;
    }
    delimiter = " ";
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

bool skipped_line(std::string_view text) {
    return trim(text).empty() || text.starts_with("~") || text.starts_with("#") || text.starts_with("STRT.") ||
           text.starts_with("STOP.") || text.starts_with("STEP.") || text.starts_with("NULL.");
}

bool is_null_token(std::string_view token, double null_value) {
    const std::optional<double> v = parse_las_float(token);
    return v && std::fabs(*v - null_value) <= NULL_TOLERANCE;
}

bool usable_neighbour(std::string_view token, double null_value) {
    return parse_las_float(token) && !is_null_token(token, null_value);
}

bool is_void_row(const std::vector<std::string>& tokens, double null_value) {
    if (tokens.size() < 2 || !parse_las_float(tokens[0])) {
        return false;
    }
    return std::all_of(tokens.begin() + 1, tokens.end(),
                       [&](const std::string& token) { return is_null_token(token, null_value); });
}

/// The average of two neighbouring tokens in the manner of the more precise of them.
std::string format_las_numeric_like(double average, std::string_view above, std::string_view below) {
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
        if (t.size() != 6 || t.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        return parse_int(t);
    };
    const std::optional<std::int64_t> d = six(date), t = six(time);
    if (!d || !t) {
        return std::nullopt;
    }
    const CivilTime c{2000 + static_cast<int>(*d / 10000), static_cast<int>(*d / 100 % 100),
                      static_cast<int>(*d % 100),          static_cast<int>(*t / 10000),
                      static_cast<int>(*t / 100 % 100),    static_cast<int>(*t % 100)};
    if (!is_valid(c)) {
        return std::nullopt;
    }
    return civil_seconds(c);
}

std::string format_las_row(const std::vector<std::string>& tokens, std::string_view delimiter) {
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
    for (std::size_t j = 1; j < tokens.size(); ++j) {
        if (date_column && j == *date_column && j + 1 < tokens.size()) {
            const std::optional<std::int64_t> a = date_time_seconds(above[j], above[j + 1]);
            const std::optional<std::int64_t> b = date_time_seconds(below[j], below[j + 1]);
            if (a && b) {
                const CivilTime mid = civil_from_seconds(*a + floor_div(*b - *a, 2));
                tokens[j] = fmt::format("{:02}{:02}{:02}", mid.year % 100, mid.month, mid.day);
                tokens[j + 1] = fmt::format("{:02}{:02}{:02}", mid.hour, mid.minute, mid.second);
                changed = true;
            }
            ++j;
            continue;
        }
        if (usable_neighbour(above[j], null_value) && usable_neighbour(below[j], null_value)) {
            const double average = (*parse_las_float(above[j]) + *parse_las_float(below[j])) / 2.0;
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
        std::string_view rest = line.substr(mnemonic.size());
        const std::size_t blank = rest.find(' ');
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank);
        const std::size_t colon = rest.find(':');
        return parse_finite(trim(rest.substr(0, colon)));
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parse_las_float(std::string_view token) {
    return parse_finite(trim(token));
}

int las_decimal_places(std::string_view token) {
    const std::size_t dot = token.find('.');
    return dot == std::string_view::npos ? 0 : static_cast<int>(token.size() - dot - 1);
}

int fix_las_void_rows(const std::filesystem::path& path, double null_value, int longest_run,
                      std::optional<std::size_t> date_column) {
    std::string bytes;
    if (!read_file_bytes(path, bytes)) {
        return 0;
    }
    std::vector<Line> lines = split_lines(bytes);
    std::vector<DataRow> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (skipped_line(lines[i].text)) {
            continue;
        }
        DataRow row{i, {}, {}};
        row.tokens = split_tokens(lines[i].text, row.delimiter);
        if (row.tokens.size() >= 2 && parse_las_float(row.tokens[0])) {
            rows.push_back(std::move(row));
        }
    }
    int repaired = 0;
    std::size_t r = 0;
    while (r < rows.size()) {
        if (!is_void_row(rows[r].tokens, null_value)) {
            ++r;
            continue;
        }
        std::size_t end = r;
        while (end + 1 < rows.size() && is_void_row(rows[end + 1].tokens, null_value)) {
            ++end;
        }
        const std::size_t length = end - r + 1;
        if (length <= static_cast<std::size_t>(longest_run) && r > 0 && end + 1 < rows.size() &&
            rows[r - 1].tokens.size() == rows[end + 1].tokens.size()) {
            const std::vector<std::string>& above = rows[r - 1].tokens;
            const std::vector<std::string>& below = rows[end + 1].tokens;
            for (std::size_t k = r; k <= end; ++k) {
                DataRow& row = rows[k];
                if (row.tokens.size() == above.size() &&
                    repair_row(row.tokens, above, below, null_value, date_column)) {
                    Line& line = lines[row.line];
                    line.text = format_las_row(row.tokens, row.delimiter);
                    if (line.end.empty()) {
                        line.end = "\r\n";
                    }
                    ++repaired;
                }
            }
        }
        r = end + 1;
    }
    if (repaired == 0) {
        return 0;
    }
    std::string out;
    out.reserve(bytes.size());
    for (const Line& line : lines) {
        out += line.text;
        out += line.end;
    }
    std::string error;
    if (!write_file_replacing(path, out, &error)) {
        log_warning(fmt::format("Fix Voids could not rewrite {}: {}", path_to_utf8(path), error));
        return 0;
    }
    return repaired;
}

std::vector<std::string> validate_las_file(const std::filesystem::path& path) {
    std::string bytes;
    errno = 0;
    if (!read_file_bytes(path, bytes)) {
        return {fmt::format("Could not read LAS file: {}", errno != 0 ? std::strerror(errno) : "read failed")};
    }
    if (bytes.empty()) {
        return {"LAS file is empty."};
    }
    const std::string text = repair_utf8(bytes);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t lf = text.find('\n', start);
        lines.push_back(std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) {
            break;
        }
        start = lf + 1;
    }
    const std::optional<double> strt = read_param_float(lines, "STRT.");
    const std::optional<double> stop = read_param_float(lines, "STOP.");
    const std::optional<double> step = read_param_float(lines, "STEP.");
    const std::optional<double> null = read_param_float(lines, "NULL.");

    std::optional<double> first, last;
    bool in_data = false;
    for (const std::string_view raw : lines) {
        const std::string_view line = trim(raw);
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
        const std::optional<double> depth = parse_las_float(line.substr(0, line.find_first_of(" \t")));
        if (depth) {
            if (!first) {
                first = depth;
            }
            last = depth;
        }
    }
    if (!first) {
        return {"No numeric DEPT rows found in data section."};
    }
    std::vector<std::string> issues;
    if (strt && std::fabs(*strt - *first) > 0.001) {
        issues.push_back(fmt::format("STRT ({}) does not match first DEPT ({}) [LAS 3.0 ~Well].", format_number(*strt),
                                     format_number(*first)));
    }
    if (stop && std::fabs(*stop - *last) > 0.001) {
        issues.push_back(fmt::format("STOP ({}) does not match last DEPT ({}) [LAS 3.0 ~Well].", format_number(*stop),
                                     format_number(*last)));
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
    for (const std::string& issue : issues) {
        log_warning(fmt::format("LAS rules: {}", issue));
    }
    if (hooks.append) {
        std::string report = fmt::format("\nLAS rules check ({} issue(s)):\n", issues.size());
        for (std::size_t i = 0; i < issues.size() && i < REPORTED_ISSUES_MAX; ++i) {
            report += fmt::format("  - {}\n", issues[i]);
        }
        hooks.append(report);
    }
}

double max_abs_depth_column(Database& conn, std::string_view column) {
    if (column != "DrillDepth" && column != "TimeLagDepth" && column != "StrokeLagDepth") {
        return 0.0;
    }
    try {
        return conn.query_double(fmt::format("SELECT MAX(ABS({})) FROM VLPackets", column)).value_or(0.0);
    } catch (const SqliteError&) {
        return 0.0;
    }
}

std::string las_zero_dept_export_hint(Database& conn, int depth_mode) {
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
    return "All LAS DEPT values were zero after filtering and dedupe.";
}

}  // namespace vl
