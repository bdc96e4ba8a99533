/*
 * Turns the stored sample text of one chromatograph row into volts, derives baseline, peaks and
 * slopes, and writes them out as tagged text lines or a trace image. load_position is the one path
 * that fills the view: it counts the rows, reads one, parses its block and publishes position and
 * cycle number through the globals. The argument-free functions near the end hand that state to
 * the pure functions above them, so a load has to come first; without one they yield the "Not
 * enough data" forms or nothing. The state is one unlocked static, which ties all of this to a
 * single thread.
 */
#include "charts/VL_Chromat.h"

#include "charts/VL_ChromatographStore.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// --- Numbers as the view writes them --------------------------------------------------------------

/// Rounded to `decimals`, halves to even on the exact binary value.
double round_to(double value, int decimals) {
    // NaN and infinities have no decimal form to round, so they pass through unchanged.
    if (!std::isfinite(value)) {
        return value;
    }
    // Rounding goes through decimal text and back: 12.345 with one decimal becomes "12.3", then
    // 12.3. If the text does not parse, the unrounded value stands.
    return parse_double(format_fixed(value, decimals)).value_or(value);
}

// A missing and a non-finite field both read as 0, so one bad column cannot turn the gas sum and
// the shares into NaN.
double value_or_zero(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? *v : 0.0;
}

// Cuts toward zero (12.9 gives 12, -12.9 gives -12); a value that checked_int does not accept
// becomes 0.
std::int64_t whole(double v) {
    return checked_int(std::trunc(v)).value_or(0);
}

std::int64_t whole(const std::optional<double>& v) {
    return whole(value_or_zero(v));
}

std::int64_t whole(const std::optional<std::int64_t>& v) {
    return v.value_or(0);
}

std::int64_t rounded(double v) {
    return round_half_even_int(v).value_or(0);
}

/// " C1  rest": a blank, the name in three columns, a blank, the rest.
std::string component_line(std::string_view name, std::string_view rest) {
    // The width pads but does not cut, so names must stay within three characters for the columns
    // to line up. An empty name gives five blanks, which indents untitled lines such as the
    // baseline to the same column.
    return fmt::format(" {:<3} {}", name, rest);
}

/// " Methane : rest": a blank and the gas name in eight columns, then the rest.
std::string gas_line(std::string_view name, std::string_view rest) {
    // "IPentane" and "NPentane" fill all eight columns, and shorter names are padded, so the colon
    // that starts the rest lines up in every row.
    return fmt::format(" {:<8}{}", name, rest);
}

std::optional<double> token_value(std::string_view token) {
    return parse_finite(token);
}

// The order is that of CG_COMPONENT_TAGS, CG_COMPONENT_LABELS and CG_GAS_NAMES, which are indexed
// with the same k; changing it here alone would put values under the wrong gas.
std::array<std::optional<double>, 7> component_gas_units(const ChromatographRecord& r) {
    return {r.C1_GU, r.C2_GU, r.C3_GU, r.IC4_GU, r.NC4_GU, r.IC5_GU, r.NC5_GU};
}

std::array<std::optional<double>, 7> component_peak_times(const ChromatographRecord& r) {
    return {r.C1PeakTime, r.C2PeakTime, r.C3PeakTime, r.IC4PeakTime, r.NC4PeakTime, r.IC5PeakTime, r.NC5PeakTime};
}

// The number is read as two digits each of year, month, day, hour, minute and second. Padding to
// twelve restores leading zeros: 50102030405 becomes "050102030405" and then "2005/01/02
// 03:04:05".
std::optional<std::string> injection_time_text(const std::optional<std::int64_t>& value) {
    if (!value) {
        return std::nullopt;
    }
    const std::string digits = fmt::format("{:012d}", *value);
    // After padding the text can only be too long, never too short; a longer number has no known
    // split and is shown as plain digits.
    if (digits.size() != 12) {
        return digits;
    }
    return fmt::format("20{}/{}/{} {}:{}:{}", digits.substr(0, 2), digits.substr(2, 2), digits.substr(4, 2),
                       digits.substr(6, 2), digits.substr(8, 2), digits.substr(10, 2));
}

// --- Drawing -----------------------------------------------------------------------------------

QColor digit_colour(int digit) {
    // Serves both the window digit of a trace segment and the peak digit of a marker, so a
    // component has one colour in both. Digit 0, meaning outside a window, falls to the default
    // blue.
    switch (digit) {
        case 1:
            return QColor(0xff, 0x8c, 0x00);  // darkorange
        case 3:
            return QColor(0xff, 0x00, 0xff);  // fuchsia
        case 4:
        case 6:
            return QColor(0, 0, 0);
        case 5:
        case 7:
            return QColor(0, 0x80, 0);  // green
        default:
            return QColor(0, 0, 0xff);  // blue
    }
}

QFont trace_font() {
    // The size is set in pixels, so labels keep their height in the fixed-size image whatever the
    // resolution of the device.
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// `y` is the top of the text, not its baseline; the placing of the lowest scale label in
// render_trace counts on this.
void draw_label(QPainter& p, int x, int y, const std::string& text, const QColor& colour) {
    p.setPen(colour);
    p.drawText(QRect(x, y, TRACE_WIDTH, 20), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
}

void draw_line(QPainter& p, double x0, double y0, double x1, double y1, const QColor& colour, int width) {
    // Both ends are cut to whole pixels, so grid, trace and markers share one rule for where a
    // fractional coordinate lands.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawLine(QPointF(std::trunc(x0), std::trunc(y0)), QPointF(std::trunc(x1), std::trunc(y1)));
}

// --- The viewed cycle ------------------------------------------------------------------------------

struct CgView {
    // Empty means no cycle is loaded. The three fields belong to the same row: load_position
    // replaces them together and clear_cg_view resets them together.
    std::optional<ChromatographRecord> record;
    CycleSamples samples;
    double cycle_num = 0;
};

CgView& view() {
    static CgView state;
    return state;
}

std::filesystem::path active_db() {
    // Resolved anew for each connection, so a change of G_DataBaseFile takes effect with the next
    // query.
    return resolve_db_path(G_DataBaseFile.get());
}

Database open_active_db() {
    return open_job_database(active_db(), VL_STORE_BUSY_TIMEOUT_SEC);
}

}  // namespace

// Tokens keep their text beside the volts because the window and peak digits are read from the
// text later. Both vectors end up equally long. "[0.5, 9.9, x, 0.6]" gives the tokens 0.5, 0.5,
// 0.5, 0.6: 9.9 is over range and x is unreadable, so each repeats its predecessor.
CycleSamples parse_block_data(std::string_view block_data) {
    CycleSamples out;
    std::string cleaned;
    cleaned.reserve(block_data.size());
    for (const char c : block_data) {
        if (c != '[' && c != ']' && c != ' ') {
            cleaned += c;
        }
    }
    std::size_t pos = 0;
    while (pos <= cleaned.size()) {
        // With no further comma the token runs to the end of the text, and `pos` then becomes size
        // + 1, which ends the loop.
        const std::size_t comma = std::min(cleaned.find(',', pos), cleaned.size());
        std::string token = cleaned.substr(pos, comma - pos);
        pos = comma + 1;
        if (token.empty()) {
            continue;
        }
        // The first token has no predecessor and is kept as it is. A repair copies the whole text,
        // digits included, so a bad sample does not look like a change of window or peak.
        if (!out.tokens.empty()) {
            const auto v = token_value(token);
            if (!v || *v > 4.8) {
                token = out.tokens.back();
            }
        }
        out.tokens.push_back(std::move(token));
    }
    out.volts.reserve(out.tokens.size());
    for (const auto& token : out.tokens) {
        const auto v = token_value(token);
        // Later unreadable tokens copy their predecessor, so they can remain only as a run from
        // the very start; that run counts as 0 volts.
        out.volts.push_back(v ? *v : (out.volts.empty() ? 0.0 : out.volts.back()));
    }
    return out;
}

CycleAnalysis analyse_cycle(const CycleSamples& samples, double interval_sec) {
    CycleAnalysis a;
    const std::size_t n = samples.size();
    a.baseline = n >= 3 ? round_to(samples.volts[2], 5) : 0.0;
    // `n` stands for "no peak seen"; the slope loop below then has nothing to run over.
    std::size_t first_peak = n;
    for (std::size_t i = 1; i < n; ++i) {
        if (cg_vout_peak_digit(samples.tokens[i]) >= 1) {
            first_peak = i;
            break;
        }
    }
    // A component whose peak never appears keeps the baseline as its peak volts and an offset of
    // 0.
    a.peak_volts.fill(a.baseline);
    int remembered = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const int d = cg_vout_peak_digit(samples.tokens[i]);
        // Only a change of digit marks a peak, so a run of equal digits takes its first sample.
        // Zeros are passed over without being remembered: for 1, 1, 0, 1, 2 the peaks are the
        // first 1 and the 2.
        if (d == 0 || d == remembered) {
            continue;
        }
        remembered = d;
        if (d >= 1 && d <= 7) {
            a.peak_volts[static_cast<std::size_t>(d - 1)] = samples.volts[i];
            a.offset[static_cast<std::size_t>(d - 1)] = samples.volts[i] - a.baseline;
        }
    }
    // The interval is the divisor of the slope and each slope needs two samples; otherwise all
    // slopes stay 0.
    if (interval_sec > 0 && n >= 2) {
        for (std::size_t i = std::max<std::size_t>(1, first_peak); i < n; ++i) {
            // A slope belongs to the window of the sample it starts from, not the one it ends at.
            // Slopes before the first peak digit are left out altogether.
            const int w = cg_vout_window_digit(samples.tokens[i - 1]);
            if (w < 1 || w > 7) {
                continue;
            }
            const double slope = (samples.volts[i] - samples.volts[i - 1]) / interval_sec;
            double& best = a.slope_max[static_cast<std::size_t>(w - 1)];
            // Sizes are compared but the sign is kept: 0.2, -0.5, 0.3 yields -0.5.
            if (std::abs(slope) > std::abs(best)) {
                best = slope;
            }
        }
    }
    // Counts the gaps between samples: 121 samples at 2 seconds last 240 seconds.
    a.duration_sec = n > 1 ? static_cast<double>(n - 1) * interval_sec : 0.0;
    return a;
}

double seconds_at_trace_x(double x, double duration_sec) {
    if (duration_sec == 0) {
        return 0.0;
    }
    // Columns left or right of the graph are held to the start or end of the cycle. For a 240
    // second cycle, x = 250 gives (250 - 6) / 488 = 0.5, hence 120 seconds.
    const double fraction =
        std::clamp((x - TRACE_GRAPH_LEFT) / static_cast<double>(TRACE_GRAPH_RIGHT - TRACE_GRAPH_LEFT), 0.0, 1.0);
    return fraction * duration_sec;
}

std::vector<CycleDataLine> summary_lines(const ChromatographRecord* record, const CycleSamples& samples,
                                         double view_cycle_num, const std::array<double, 8>& cal_factor) {
    std::vector<CycleDataLine> lines;
    // Both conditions guard what follows: the record is dereferenced below. The message takes its
    // cycle number from the argument because there may be no record to ask.
    if (record == nullptr || samples.size() <= CG_MIN_GRAPH_SAMPLES) {
        lines.push_back({fmt::format("Not enough data from CG cycle {} to graph", whole(view_cycle_num)), "default"});
        lines.push_back({fmt::format("Total Data Points Seen: {}", samples.size()), "default"});
        return lines;
    }
    const ChromatographRecord& r = *record;
    if (auto injection = injection_time_text(r.PktDateTime)) {
        lines.push_back({"Injection Time: " + *injection, "default"});
    }
    lines.push_back({fmt::format("Ser Num: {}", whole(r.SerNo)), "default"});
    lines.push_back({fmt::format("Packet #: {}", whole(r.PktNum)), "default"});
    lines.push_back({fmt::format("Cycle #: {}", whole(r.CG_Cycle_Counter)), "default"});
    lines.push_back({fmt::format("Col Temp: {}F", format_number(round_to(value_or_zero(r.CG_Temp_f), 1))), "default"});
    lines.push_back(
        {fmt::format("Col Prs: {} mmHg", format_number(round_to(value_or_zero(r.CG_Prs_mmHg), 1))), "default"});
    lines.push_back({"", "default"});
    const double gas_units = value_or_zero(r.Gas_Units);
    // One gas unit is written as 100 ppm. The ppm figure comes from the unrounded value, so 12.34
    // shows as 12.3 units and 1234ppm.
    lines.push_back(
        {fmt::format("Gas Units:{} - {}ppm", format_number(round_to(gas_units, 1)), rounded(gas_units * 100)),
         "gas_units"});
    lines.push_back({fmt::format("Oxygen%: {}%", format_number(round_to(value_or_zero(r.O2_Percent), 3))), "o2"});
    lines.push_back({fmt::format("CO2%: {}", format_number(round_to(value_or_zero(r.CO2_Percent), 3))), "co2"});
    lines.push_back({"", "default"});
    std::array<double, 7> gu{};
    double sum = 0;
    const auto gases = component_gas_units(r);
    for (std::size_t k = 0; k < 7; ++k) {
        gu[k] = value_or_zero(gases[k]);
        sum += gu[k];
    }
    std::array<double, 7> share{};
    // Without a positive sum there is nothing to divide by, and all shares stay 0.0.
    if (sum > 0) {
        double first_six = 0;
        for (std::size_t k = 0; k < 6; ++k) {
            share[k] = round_to(gu[k] / sum * 100.0, 1);
            first_six += share[k];
        }
        // The last component takes what the six rounded shares leave, so the column adds up to
        // 100.0. Seven equal gases give six times 14.3 (85.8) and then 14.2.
        share[6] = round_to(100.0 - first_six, 1);
    }
    for (std::size_t k = 0; k < 7; ++k) {
        lines.push_back(
            {gas_line(CG_GAS_NAMES[k], fmt::format(": {}GU - {}ppm - {}%", format_number(round_to(gu[k], 1)),
                                                   rounded(gu[k] * 100), format_fixed(share[k], 1))),
             CG_COMPONENT_TAGS[k]});
    }
    lines.push_back({"", "default"});
    for (std::size_t k = 0; k < 7; ++k) {
        // `k + 1` steps over helium, which holds index 0 of the unit's arrays but has no line
        // here.
        lines.push_back({component_line(CG_COMPONENT_LABELS[k], "Cal Factor: " + format_fixed(cal_factor[k + 1], 5)),
                         CG_COMPONENT_TAGS[k]});
    }
    return lines;
}

std::vector<CycleDataLine> analysis_lines(const ChromatographRecord* record, const CycleSamples& samples,
                                          const CycleAnalysis& a, const std::array<double, 8>& expected_sec) {
    std::vector<CycleDataLine> lines;
    // Returns nothing rather than a message, since summary_lines already says why there is no
    // data.
    if (record == nullptr || samples.size() <= CG_MIN_GRAPH_SAMPLES) {
        return lines;
    }
    lines.push_back({"", "default"});
    lines.push_back({component_line("", "Baseline Volts: " + format_number(a.baseline)), "default"});
    lines.push_back({"", "default"});
    for (std::size_t k = 0; k < 7; ++k) {
        lines.push_back({component_line(CG_COMPONENT_LABELS[k],
                                        fmt::format("Peak Volts: {} Offset: {}", format_fixed(a.peak_volts[k], 4),
                                                    format_fixed(a.offset[k], 7))),
                         CG_COMPONENT_TAGS[k]});
    }
    lines.push_back({"", "default"});
    const auto measured = component_peak_times(*record);
    for (std::size_t k = 0; k < 7; ++k) {
        // Expected and measured seconds are both cut to whole seconds and placed in adjacent lines
        // for comparison.
        lines.push_back({component_line(CG_COMPONENT_LABELS[k],
                                        fmt::format("Expected Peak Seconds: {}", whole(expected_sec[k + 1]))),
                         CG_COMPONENT_TAGS[k]});
        lines.push_back(
            {component_line(CG_COMPONENT_LABELS[k], fmt::format("Measured Peak Seconds: {}", whole(measured[k]))),
             CG_COMPONENT_TAGS[k]});
    }
    lines.push_back({"", "default"});
    lines.push_back({component_line("", fmt::format("Good Peak Count: {}", whole(record->PeakCount))), "default"});
    lines.push_back({"", "default"});
    for (std::size_t k = 0; k < 7; ++k) {
        lines.push_back({component_line(CG_COMPONENT_LABELS[k], "Slope Max: " + format_fixed(a.slope_max[k], 6)),
                         CG_COMPONENT_TAGS[k]});
    }
    return lines;
}

QImage render_trace(const CycleSamples& samples, double cycle_num) {
    QImage image(TRACE_WIDTH, TRACE_HEIGHT, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(trace_font());
    const QColor black(0, 0, 0);
    const QColor grey(0x80, 0x80, 0x80);
    {
        const QPolygon frame(
            QList<QPoint>{{0, 0}, {496, 0}, {494, 0}, {494, 699}, {496, 698}, {0, 698}, {0, 698}, {0, 0}});
        p.setPen(QPen(black, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawPolyline(frame);
    }
    const std::size_t n = samples.size();
    const std::string count_label = fmt::format("{} Records", n);
    if (n <= CG_MIN_GRAPH_SAMPLES) {
        draw_label(p, 10, 8, count_label, black);
        draw_label(p, 12, 28, fmt::format("Not enough data from CG cycle {} to graph", whole(cycle_num)), black);
        return image;
    }
    // Only the baseline is used, and it does not depend on the interval, so 1.0 serves as any
    // value.
    const double baseline = analyse_cycle(samples, 1.0).baseline;
    double highest = 0.0;
    double lowest = 100.0;
    std::vector<std::optional<double>> values;
    values.reserve(n);
    // The range is taken from the tokens and not from `volts`, so an unreadable first sample,
    // which counts as 0 volts there, does not pull the scale down.
    for (const auto& token : samples.tokens) {
        values.push_back(token_value(token));
        if (values.back()) {
            highest = std::max(highest, *values.back());
            lowest = std::min(lowest, *values.back());
        }
    }
    double hi = highest + 0.01;
    double lo = std::max(0.0, lowest - 0.01);
    // Solves baseline = lo + 0.05 * (hi - lo) for lo. With hi 2.0, lo 0.99 and baseline 1.0, (1.0
    // - 0.1) / 0.95 lowers lo to about 0.947. The floor of 0 wins over this margin when the
    // baseline is close to zero.
    if (hi > lo) {
        // The baseline sits at least 5 % of the span above the bottom.
        lo = std::max(0.0, std::min(lo, (baseline - 0.05 * hi) / 0.95));
    }
    // A span of at least 0.05 volts keeps the divisor of y_of above zero and stops a flat trace
    // from being blown up to full height. It also restores hi above lo when no token was readable.
    if (hi - lo < 0.05) {
        hi = lo + 0.05;
    }
    // Image rows grow downward, so lo maps to 700 and hi to 0.
    auto y_of = [&](double v) { return TRACE_HEIGHT - TRACE_HEIGHT * (v - lo) / (hi - lo); };

    double label = round_to(lo, 4);
    // The lowest label would hang below the frame: it is lifted to stand whole on it.
    const int lowest_label_top = TRACE_HEIGHT - 5 - QFontMetrics(p.font()).height();
    // Ten grid lines, 70 pixels and a tenth of the span apart, from the bottom up; hi itself has
    // no label. Each label adds to the previous rounded one: lo 1 and hi 2 give 1, 1.1 and so on
    // up to 1.9.
    for (int k = 0; k < 10; ++k) {
        const int y = TRACE_HEIGHT - 70 * k;
        draw_line(p, TRACE_GRAPH_LEFT, y, TRACE_GRAPH_RIGHT, y, grey, 1);
        if (k > 0) {
            label = round_to(label + (hi - lo) / 10.0, 4);
        }
        draw_label(p, 445, std::min(692 - 70 * k, lowest_label_top), format_number(label), grey);
    }
    draw_line(p, TRACE_GRAPH_LEFT, y_of(baseline), TRACE_GRAPH_RIGHT, y_of(baseline), QColor(0, 0, 0xff), 1);

    const double span = TRACE_GRAPH_RIGHT - TRACE_GRAPH_LEFT;
    // The first sample lies on the left edge and the last on the right; 245 samples are 2 pixels
    // apart. The early return for short cycles keeps n - 1 above zero.
    auto x_of = [&](std::size_t i) { return TRACE_GRAPH_LEFT + static_cast<double>(i) * span / double(n - 1); };
    // An unreadable sample is drawn at the bottom of the scale, so the line stays unbroken.
    auto point_y = [&](std::size_t i) { return y_of(values[i].value_or(lo)); };
    for (std::size_t i = 1; i < n; ++i) {
        // From the second segment on, the colour follows the window digit of the sample where the
        // segment starts, as the slopes do. Segments inside a window are drawn twice as thick.
        const int w = cg_vout_window_digit(i == 1 ? samples.tokens[n - 1] : samples.tokens[i - 1]);
        draw_line(p, x_of(i - 1), point_y(i - 1), x_of(i), point_y(i), digit_colour(w), w > 0 ? 2 : 1);
    }
    // The peak digit of the last sample is taken as the number of peaks in the cycle: peaks
    // numbered above it get no marker, and 0 means no markers.
    const int peak_count = cg_vout_peak_digit(samples.tokens[n - 1]);
    // Markers reach 50 pixels below the baseline but stop at 694, clear of the bottom frame.
    const double mark_bottom = std::min(std::trunc(y_of(baseline)) + 50, 694.0);
    int remembered = 0;
    for (std::size_t i = 1; i < n; ++i) {
        // A shorter token is passed over before its digit is read and leaves `remembered` as it
        // was.
        if (samples.tokens[i].size() < 8) {
            continue;
        }
        const int d = cg_vout_peak_digit(samples.tokens[i]);
        if (d == remembered) {
            continue;
        }
        // Zeros are remembered here, so a digit that returns after a 0 is marked again.
        remembered = d;
        if (d >= 1 && d <= peak_count && d <= 7) {
            // The marker starts at the highest of this sample and the two before it: for i = 20,
            // samples 18 to 20. The test keeps the unsigned subtraction from wrapping at i = 1.
            const std::size_t from = i >= 2 ? i - 2 : 0;
            const double top_volts = *std::max_element(samples.volts.begin() + static_cast<std::ptrdiff_t>(from),
                                                       samples.volts.begin() + static_cast<std::ptrdiff_t>(i + 1));
            const double top = std::clamp(y_of(top_volts), 6.0, 694.0);
            draw_line(p, x_of(i), top, x_of(i), mark_bottom, digit_colour(d), 2);
        }
    }
    draw_label(p, 10, 8, count_label, black);
    return image;
}

// --- The viewed cycle ----------------------------------------------------------------------------

void clear_cg_view() {
    // Resets record, samples and cycle number only; the position and cycle globals are left to the
    // caller.
    view() = CgView{};
}

std::int64_t fetch_cg_record_count() {
    std::int64_t count = 0;
    try {
        Database conn = open_active_db();
        if (conn.table_exists(VL_CHROMATOGRAPH_TABLE)) {
            count = conn.query_int("SELECT COUNT(*) FROM VLChromatograph").value_or(0);
        }
    } catch (...) {
        log_exception("fetch_cg_record_count failed");
        // A failed read counts like an empty table, so load_position clears the view in both
        // cases; only the log tells them apart.
        count = 0;
    }
    G_CGRecordCount.set(count);
    return count;
}

std::int64_t find_cg_record_index_for_pkt_key(std::int64_t pkt_key) {
    if (pkt_key < 1) {
        return 0;
    }
    try {
        Database conn = open_active_db();
        if (!conn.table_exists(VL_CHROMATOGRAPH_TABLE)) {
            return 0;
        }
        std::optional<std::int64_t> pkt_num;
        {
            // Finds the first cycle at or after the key, then turns its packet number into a rank.
            // With cycles at 100, 200 and 300, key 150 picks 200 and returns 2; key 350 finds
            // none, falls back to the maximum 300 and returns 3.
            Statement st = conn.prepare("SELECT PktNum FROM VLChromatograph WHERE PktNum >= ? ORDER BY PktNum LIMIT 1");
            st.bind(1, pkt_key);
            if (st.step()) {
                pkt_num = st.column_int(0);
            }
        }
        if (!pkt_num) {
            pkt_num = conn.query_int("SELECT MAX(PktNum) FROM VLChromatograph");
        }
        if (!pkt_num) {
            return 0;
        }
        // The count of rows up to this number is the 1-based position that load_position uses,
        // because it sorts by PktNum as well. Rows sharing the number are all counted, giving the
        // last of them.
        Statement st = conn.prepare("SELECT COUNT(*) FROM VLChromatograph WHERE PktNum <= ?");
        st.bind(1, *pkt_num);
        return st.step() ? st.column_int(0) : 0;
    } catch (...) {
        log_exception(fmt::format("find_cg_record_index_for_pkt_key failed for PktKey {}", pkt_key));
        return 0;
    }
}

namespace {

bool load_position(std::int64_t position, bool newest, std::string_view context) {
    try {
        // Counted afresh at every load, so the clamp and "newest" work with the rows present now.
        const std::int64_t count = fetch_cg_record_count();
        if (count == 0) {
            clear_cg_view();
            G_CurrentCGRecordIndex.set(0);
            G_CGViewCycleNum.set(0.0);
            return false;
        }
        position = newest ? count : std::clamp<std::int64_t>(position, 1, count);
        Database conn = open_active_db();
        Statement st = conn.prepare("SELECT * FROM VLChromatograph ORDER BY PktNum LIMIT 1 OFFSET ?");
        // Positions start at 1, the SQL offset at 0.
        st.bind(1, position - 1);
        // Fields are read by column index from SELECT *, so count, names and order must all match
        // the definitions; otherwise values would land in the wrong members. A row that is absent
        // or does not match clears the view.
        bool complete = st.step() && st.column_count() == static_cast<int>(VL_CHROMATOGRAPH_FIELD_DEFS.size());
        for (int c = 0; complete && c < st.column_count(); ++c) {
            complete = st.column_name(c) == VL_CHROMATOGRAPH_DATA_COLUMNS[static_cast<std::size_t>(c)];
        }
        if (!complete) {
            clear_cg_view();
            return false;
        }
        ChromatographRecord record;
        read_fields<ChromatographRecord>(st, 0, VL_CHROMATOGRAPH_FIELD_DEFS, record);
        CgView& v = view();
        // A row without block data becomes the single token "None": one sample of 0 volts, too few
        // to draw. Samples and cycle number must be taken before the record is moved into the
        // view.
        v.samples = parse_block_data(record.BlockData.value_or("None"));
        v.cycle_num = value_or_zero(record.CG_Cycle_Counter);
        v.record = std::move(record);
        // Published last, once the view is complete, so a read that throws leaves the earlier
        // position and view standing.
        G_CurrentCGRecordIndex.set(position);
        G_CGViewCycleNum.set(v.cycle_num);
        return true;
    } catch (...) {
        log_exception(fmt::format("load_cg_record failed for {}", context));
        return false;
    }
}

}  // namespace

bool load_cg_record(std::string_view where) {
    if (where == "last") {
        return load_position(0, true, "'last'");
    }
    const auto number = parse_finite(where);
    // Text that is not a number becomes 0, which load_position raises to 1, the oldest record;
    // "7.9" gives 7.
    const std::int64_t position = number ? whole(*number) : 0;
    return load_position(position, false, fmt::format("'{}'", where));
}

bool load_cg_record(std::int64_t position) {
    return load_position(position, false, fmt::format("{}", position));
}

const ChromatographRecord* loaded_cg_record() {
    const auto& record = view().record;
    // Points into the view state: the next load overwrites the record and clear_cg_view ends it,
    // so callers should not keep the pointer across either.
    return record ? &*record : nullptr;
}

std::vector<CycleDataLine> cycle_data_summary_lines() {
    return summary_lines(loaded_cg_record(), view().samples, view().cycle_num, G_CGCalFactor.get());
}

std::vector<CycleDataLine> cycle_data_analysis_lines() {
    // The analysis is computed anew on each call, so a changed packet interval or new expected
    // peak times show without reloading the cycle.
    return analysis_lines(loaded_cg_record(), view().samples,
                          analyse_cycle(view().samples, G_STAR_PACKET_INTERVAL_SEC.get()), G_CGExpectedPeakSec.get());
}

QImage render_trace_image() {
    return render_trace(view().samples, view().cycle_num);
}

double cycle_duration_seconds() {
    const std::size_t n = view().samples.size();
    // The same formula as the duration in analyse_cycle, without running the whole analysis.
    return n > 1 ? static_cast<double>(n - 1) * G_STAR_PACKET_INTERVAL_SEC.get() : 0.0;
}

double seconds_at_trace_x(double x) {
    return seconds_at_trace_x(x, cycle_duration_seconds());
}

std::string writeetime_block_reason() {
    if (G_CGRecordCount.get() < 1) {
        return "No chromatograph records loaded.";
    }
    // The newest record has position equal to the count. Both figures date from the last count and
    // load; nothing is counted again here.
    if (G_CurrentCGRecordIndex.get() >= G_CGRecordCount.get()) {
        return "WRITEETIME is not available on the current (latest) cycle — select an older record.";
    }
    // Also catches the case of records existing but none being viewed, since an empty view has no
    // samples.
    if (view().samples.size() < CG_MIN_WRITEETIME_SAMPLES) {
        return "WRITEETIME is not available — cycle trace has insufficient data.";
    }
    return {};
}

}  // namespace vl
