/*
 * Paints one frame of the lag chart onto a QImage and holds the value-to-value rules that the
 * painting rests on. draw first settles a waiting anchor click, then fixes the record range and
 * its sampled rows in a Frame; the grid, depth strip and trace helpers all work from it, so their
 * rows line up. The trace helpers return the points they placed, and draw keeps them in
 * last_rop_hit and last_gas_hit, where plot_press looks for a hit, so a press is measured against
 * the latest frame drawn. Later layers cover earlier ones: grids, axes, traces, hints, pick
 * overlay, then buttons, sliders and info bar.
 */
#include "lag/VL_LagChartDraw.h"

#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vl {

namespace {

// Cuts toward zero, so 12.9 gives 12 and -12.9 gives -12. Infinities and huge values are pinned to
// a billion with their sign, and NaN becomes 0.
int trunc_int(double value) {
    // Far outside any canvas, and never a conversion that does not fit.
    if (!(std::abs(value) < 1e9)) {
        // NaN arrives here because the test above is a negation: every comparison with NaN is
        // false, so a plain ">= 1e9" would let it through to the cast, which is undefined for it.
        return std::isnan(value) ? 0 : (value < 0 ? -1'000'000'000 : 1'000'000'000);
    }
    return static_cast<int>(std::trunc(value));
}

void hline(QPainter& p, int x1, int x2, int y) {
    p.drawLine(x1, y, x2, y);
}

/// Everything of the chart below the info bar.
PixelRect plot_rect_of(const LagOutputWindow& c) {
    return {c.chart_rect.x, c.rect.y + INFO_BAR_HEIGHT, c.chart_rect.w, c.rect.h - INFO_BAR_HEIGHT};
}

}  // namespace

// The metrics must belong to the font already set on the painter, since this sets only the pen.
// The pen stays in the text colour afterwards, so a caller that goes on to draw lines has to set
// its own again.
void lag_chart_text_at(QPainter& p, const QFontMetrics& m, int x, int top, QRgb colour, const std::string& text) {
    p.setPen(QColor(colour));
    // drawText places the baseline, not the top of the box, hence the ascent.
    p.drawText(x, top + m.ascent(), to_qstring(text));
}

QPen lag_chart_pen(QRgb colour, int width) {
    QPen pen{QColor(colour)};
    pen.setWidth(width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// --- Pure pieces ----------------------------------------------------------------------------------

std::vector<std::int64_t> sample_vis_indices(const std::vector<std::int64_t>& visible, int cap) {
    // A cap of zero or less means no limit, not an empty frame.
    if (cap <= 0 || visible.size() <= static_cast<std::size_t>(cap)) {
        return visible;
    }
    // The division rounds down, so the cap is a target and not a strict bound: 250 rows with a cap
    // of 100 give step 2, which takes 125 rows, and the last row makes 126. Below twice the cap
    // the step is 1 and every row stays.
    const std::size_t step = std::max<std::size_t>(1, visible.size() / static_cast<std::size_t>(cap));
    std::vector<std::int64_t> out;
    out.reserve(visible.size() / step + 2);
    for (std::size_t i = 0; i < visible.size(); i += step) {
        out.push_back(visible[i]);
    }
    // More than cap rows are present here, so neither list is empty and back() is valid. Keeping
    // the last row lets the traces reach the end of the visible range.
    if (out.back() != visible.back()) {
        out.push_back(visible.back());
    }
    return out;
}

std::vector<std::size_t> depth_strip_label_positions(const std::vector<int>& ys, int plot_height, int line_height) {
    std::vector<std::size_t> taken;
    if (ys.empty()) {
        return taken;
    }
    const int gap = std::max(line_height + 2, 14);
    // The budget is at least 4 labels even in a very low plot. With a height of 600 and a line
    // height of 15 the gap is 17 and the budget 35, so 100 rows are tried at step 100 / 35 = 2.
    const std::size_t budget = static_cast<std::size_t>(std::max(4, plot_height / gap));
    const std::size_t step = ys.size() <= budget ? 1 : std::max<std::size_t>(1, ys.size() / budget);
    std::optional<int> last_y;
    for (std::size_t i = 0; i < ys.size(); i += step) {
        // The difference is signed, so ys has to run down the screen in ascending order. A row at
        // or above the last labelled one counts as too close and is passed over.
        if (last_y && ys[i] - *last_y < gap) {
            continue;
        }
        taken.push_back(i);
        last_y = ys[i];
    }
    const std::size_t final_pos = ys.size() - 1;
    // last_y is tested first because taken.back() needs an entry, and the two are filled together.
    // The last row can be missed by the step or by the gap; it is added only when the gap allows
    // it.
    if (last_y && taken.back() != final_pos && ys[final_pos] - *last_y >= gap) {
        taken.push_back(final_pos);
    }
    return taken;
}

std::string format_axis_value(double value) {
    // The precision follows the magnitude before rounding, so 99.96 is still formatted with one
    // decimal, and negative values follow the same bounds.
    if (std::abs(value) >= 100.0) {
        return fmt::format("{}", round_half_even_int(value).value_or(0));
    }
    return format_fixed(value, std::abs(value) >= 10.0 ? 1 : 2);
}

std::vector<AxisTick> top_value_axis_ticks(double low, double high, bool skip_last_label) {
    const double step = value_tick_step(low, high);
    // With low 0.3 and step 0.25, ceil(1.2) is 2 and the first tick stands at 0.5, so ticks fall
    // on multiples of the step and not on low itself.
    const double first = step > 0.0 ? step * std::ceil(low / step) : low;
    // The extra hundredth absorbs the error of repeated addition: 0.1 added three times gives
    // slightly more than 0.3, and without the margin the tick at a high of 0.3 would be lost.
    const double limit = high + step / 100.0;
    std::vector<AxisTick> ticks;
    for (double v = first; v <= limit; v += step) {
        // This is the loop's own end condition looked at one step ahead, so it is true exactly for
        // the tick after which the loop stops.
        const bool last = v + step > limit;
        ticks.push_back({v, last && skip_last_label ? std::nullopt : std::optional(format_axis_value(v))});
    }
    return ticks;
}

std::string info_bar_value_text(const std::optional<double>& value) {
    return value ? format_fixed(*value, 1) : "--";
}

std::string info_bar_date_text(const std::optional<std::string>& value) {
    if (!value) {
        return "--";
    }
    std::string text(trim(*value));
    if (text.empty()) {
        return "--";
    }
    // Only a run of exactly 12 digits is split, "123456789012" into "123456 789012"; other text is
    // shown as it came, without its outer blanks. The cast to unsigned char is needed because
    // isdigit is undefined for negative char values.
    if (text.size() == 12 &&
        std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return text.substr(0, 6) + " " + text.substr(6);
    }
    return text;
}

std::optional<std::int64_t> closest_polyline_hit(int x, int y, const std::vector<TracePoint>& points, int reach) {
    // Starting from the squared reach makes the limit a circle: with a reach of 22 the bound is
    // 484, so a point 22 px straight across is hit, while one 16 px away on both axes (512) is
    // not.
    std::int64_t best = std::int64_t{reach} * reach;
    std::optional<std::int64_t> row;
    for (const TracePoint& p : points) {
        // Trace points may lie up to a billion pixels out, where trunc_int pins them. Their
        // squares need 64 bits, and the sum of two such squares still fits.
        const std::int64_t dx = p.x - x;
        const std::int64_t dy = p.y - y;
        const std::int64_t d2 = dx * dx + dy * dy;
        // The equal sign counts the rim of the circle as a hit and lets a later point replace an
        // equally near one.
        if (d2 <= best) {
            best = d2;
            row = p.row;
        }
    }
    return row;
}

// --- Chart texts ----------------------------------------------------------------------------------

QRgb LagOutputWindow::gas_trace_stroke_color() const {
    switch (depth_display_mode) {
        case LagDisplayMode::StrokeLag:
            return STROKE_LAG_LABEL_COLOR;
        case LagDisplayMode::TimeLag:
            return TIME_LAG_LABEL_COLOR;
        case LagDisplayMode::Depth:
            break;
    }
    return CHART_GAS_STROKE;
}

// Serves two callers: draw_pointer_hints passes the row under the pointer and shows all lines,
// while draw_info_bar passes no row and shows only the first. Outside Depth mode the list is
// empty, so callers must test for that before they take a line.
std::vector<std::string> LagOutputWindow::chart_hover_hint_lines(std::optional<std::int64_t> row) const {
    std::vector<std::string> lines;
    if (depth_display_mode != LagDisplayMode::Depth) {
        return lines;
    }
    if (pick_phase == LagPickPhase::Rubber) {
        lines.emplace_back("Dbl Click On ROP");
        const auto count = static_cast<std::int64_t>(data.size());
        // Both indices are checked against the current data before the casts below, since a
        // negative index would turn into a huge one.
        if (row && *row >= 0 && *row < count && pick_gas_row && *pick_gas_row >= 0 && *pick_gas_row < count) {
            const LagChartRow& g = data[static_cast<std::size_t>(*pick_gas_row)];
            const LagChartRow& r = data[static_cast<std::size_t>(*row)];
            const double gs = g.TotalStrokes.value_or(0.0);
            const double rs = r.TotalStrokes.value_or(0.0);
            // A missing stroke count is taken as 0, and a gas row that is not above the ROP row
            // shows 0 instead of a negative count. Counts of 5200 and 4000 give 1200.
            const std::int64_t st = gs > rs ? round_half_even_int(gs - rs).value_or(0) : 0;
            std::int64_t mn = 0;
            const auto gt = parse_pktdatetime(g.PktDateTime);
            const auto rt = parse_pktdatetime(r.PktDateTime);
            if (gt && rt && civil_seconds(*gt) > civil_seconds(*rt)) {
                // Halves go to the even number: 90 seconds are 1.5 and show 2, while 150 seconds
                // are 2.5 and also show 2.
                mn = round_half_even_int(static_cast<double>(civil_seconds(*gt) - civil_seconds(*rt)) / 60.0)
                         .value_or(0);
            }
            lines.push_back(fmt::format("Strokes: {}  Minutes: {}", st, mn));
        }
    } else {
        lines.emplace_back("Dbl-click on the gas peak");
    }
    lines.emplace_back("Click to add anchor");
    return lines;
}

// --- The frame --------------------------------------------------------------------------------------

namespace {

// What the drawing helpers share about one frame. The records run from first up to but not
// including end; sampled holds the record indices that are actually drawn, which may be fewer.
struct Frame {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::vector<std::int64_t> sampled;
};

void draw_horizontal_depth_grids(QPainter& p, const LagOutputWindow& c, const PanelBounds& b, const Frame& f) {
    const std::int64_t n = f.end - f.first;
    if (n <= 0) {
        return;
    }
    // The lines are spaced by record count, not by depth value: 500 records give a light line
    // every 20 and a stronger one every 83. The lower bound of 1 keeps the loops moving when few
    // records are in view.
    const std::int64_t minor = std::max<std::int64_t>(1, n / 25);
    const std::int64_t major = std::max(minor, n / 6);
    auto line = [&](int y) {
        hline(p, b.depth_right, b.rop_right, y);
        hline(p, b.rop_left, b.rop_right, y);
        hline(p, b.gas_left, b.gas_right, y);
    };
    p.setPen(lag_chart_pen(CHART_DEPTH_HGRID_10FT, 1));
    for (std::int64_t i = f.first; i < f.end; i += minor) {
        line(c.pktnum_position_to_screen_y(i, f.first, f.end));
    }
    // The stronger lines come second so that they cover a light line at the same height.
    p.setPen(lag_chart_pen(CHART_DEPTH_HGRID, 1));
    std::optional<int> last;
    for (std::int64_t i = f.first; i < f.end; i += major) {
        const int y = c.pktnum_position_to_screen_y(i, f.first, f.end);
        // Neighbouring records can share a pixel row, which is then drawn once. For the first
        // record last is still empty, compares unequal to any y, and the line is drawn.
        if (y != last) {
            line(y);
        }
        last = y;
    }
}

void draw_top_value_axis(QPainter& p, const LagOutputWindow& c, const QFont& font, int left, int right, double low,
                         double high, QRgb colour, bool skip_last_label) {
    p.setPen(lag_chart_pen(CHART_GRID_MAJOR, 1));
    hline(p, left, right, c.plot_top);
    const QFontMetrics m(font);
    p.setFont(font);
    const int width = right - left;
    // In a narrow chart the labels of neighbouring ticks would run together ("0.000.50"): a label
    // that would come closer than this to the one drawn before it is left out; its tick stays.
    constexpr int kMinLabelGap = 6;
    std::optional<int> last_label_right;
    for (const AxisTick& tick : top_value_axis_ticks(low, high, skip_last_label)) {
        // The inset by CHART_PAD_LR on both sides must stay the same as in the traces, or a tick
        // would no longer stand above the values it names.
        const int x = trunc_int(x_for_value(tick.value, low, high, left + CHART_PAD_LR, width - 2 * CHART_PAD_LR));
        // Set again for each tick, because drawing a label leaves the painter's pen in the label
        // colour.
        p.setPen(lag_chart_pen(CHART_GRID_MINOR, 1));
        p.drawLine(x, c.plot_top - 6, x, c.plot_top);
        if (tick.label) {
            const int label_w = m.horizontalAdvance(to_qstring(*tick.label));
            const int label_x = x - label_w / 2;
            // A 30 px label centred on x 100 spans 85 to 115, so the next label has to start at
            // 121 or later.
            if (last_label_right && label_x < *last_label_right + kMinLabelGap) {
                continue;
            }
            lag_chart_text_at(p, m, label_x, c.plot_top - 4 - m.height(), colour, *tick.label);
            last_label_right = label_x + label_w;
        }
    }
}

void draw_depth_strip(QPainter& p, const LagOutputWindow& c, const QFont& font, const PanelBounds& b, const Frame& f) {
    const QFontMetrics m(font);
    const int line_h = m.height();
    std::vector<int> ys;
    ys.reserve(f.sampled.size());
    for (const std::int64_t i : f.sampled) {
        // ys runs parallel to f.sampled, so a position returned for one is valid in the other.
        ys.push_back(c.row_screen_y(i, f.first, f.end));
    }
    p.setFont(font);
    for (const std::size_t k : depth_strip_label_positions(ys, c.plot_height, line_h)) {
        const auto& depth = c.data[static_cast<std::size_t>(f.sampled[k])].HoleDepth;
        // Positions are chosen before the depth is looked at, so a row without a depth leaves its
        // place empty and does not hand it to a neighbour.
        if (!depth) {
            continue;
        }
        const std::string text = fmt::format("{}", round_half_even_int(*depth).value_or(0));
        lag_chart_text_at(p, m, b.depth_left + DEPTH_LABEL_X, ys[k] - line_h / 2, CHART_AXIS_TEXT, text);
        p.setPen(lag_chart_pen(CHART_DEPTH_HGRID, 1));
        hline(p, b.depth_left + DEPTH_GRID_START_X, b.depth_right, ys[k]);
    }
}

std::vector<TracePoint> draw_rop_trace(QPainter& p, const LagOutputWindow& c, const PanelBounds& b, const Frame& f,
                                       double low, double high) {
    std::vector<TracePoint> points;
    points.reserve(f.sampled.size());
    const int width = b.rop_right - b.rop_left;
    for (const std::int64_t i : f.sampled) {
        const auto& rop = c.data[static_cast<std::size_t>(i)].ROP_Min_Ft;
        // A row without a rate is left out and the trace runs on across it, unlike the gas trace,
        // which breaks there.
        if (!rop) {
            continue;
        }
        const int x = trunc_int(x_for_value(*rop, low, high, b.rop_left + CHART_PAD_LR, width - 2 * CHART_PAD_LR));
        points.push_back({i, x, c.row_screen_y(i, f.first, f.end)});
    }
    // One point makes no line, but it is still returned so that a press can hit it.
    if (points.size() < 2) {
        return points;
    }
    QPolygon path;
    path.reserve(static_cast<int>(points.size() * 2));
    path << QPoint(points[0].x, points[0].y);
    for (std::size_t j = 1; j < points.size(); ++j) {
        // Each new point adds a corner at the old x and the new y, which makes the trace a
        // staircase: from (10, 100) to (30, 120) it goes down to (10, 120) and then across.
        path << QPoint(points[j - 1].x, points[j].y) << QPoint(points[j].x, points[j].y);
    }
    p.setPen(lag_chart_pen(CHART_ROP_STROKE, ROP_LINE_WIDTH));
    p.drawPolyline(path);
    return points;
}

std::vector<TracePoint> draw_gas_trace(QPainter& p, const LagOutputWindow& c, const PanelBounds& b, const Frame& f,
                                       double low, double high) {
    std::vector<TracePoint> points;
    points.reserve(f.sampled.size());
    const auto span = c.hole_depth_range(f.first, f.end);
    const bool depth_mode = c.depth_display_mode == LagDisplayMode::Depth;
    const int width = b.gas_right - b.gas_left;
    std::vector<QPolygon> segments;
    QPolygon open;
    // Ends the current run of points. A run of one point is dropped as a line, yet it stays in
    // points, so it can still be hit and can carry an anchor dot.
    auto close = [&] {
        if (open.size() >= 2) {
            segments.push_back(open);
        }
        open.clear();
    };
    for (const std::int64_t i : f.sampled) {
        const LagChartRow& row = c.data[static_cast<std::size_t>(i)];
        // Depth mode plots GasUnits at the row's own height; the two lag modes plot loaded_gas()
        // at the height from gas_trace_screen_y. The scale that draw passes in is chosen by the
        // same split.
        const std::optional<double> gas = depth_mode ? row.GasUnits : row.loaded_gas();
        if (!row_has_gas(row) || !gas) {
            // A row without gas breaks the line, so no stroke bridges a stretch that has no
            // reading.
            close();
            continue;
        }
        const int x = trunc_int(x_for_value(*gas, low, high, b.gas_left + CHART_PAD_LR, width - 2 * CHART_PAD_LR));
        const int y = depth_mode ? c.row_screen_y(i, f.first, f.end) : c.gas_trace_screen_y(i, f.first, f.end, span);
        open << QPoint(x, y);
        points.push_back({i, x, y});
    }
    close();
    p.setPen(lag_chart_pen(c.gas_trace_stroke_color(), GAS_LINE_WIDTH));
    for (const QPolygon& segment : segments) {
        p.drawPolyline(segment);
    }
    if (depth_mode && !c.gas_anchors.empty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(ANCHOR_COLOR));
        for (const TracePoint& pt : points) {
            // Dots follow the points drawn in this frame, so an anchor shows only when its row was
            // sampled and has gas.
            if (c.gas_anchors.contains(pt.row)) {
                p.drawEllipse(QPointF(pt.x, pt.y), ANCHOR_RADIUS, ANCHOR_RADIUS);
            }
        }
        // The painter is shared with the later steps, and a brush left set would fill their
        // shapes.
        p.setBrush(Qt::NoBrush);
    }
    return points;
}

void draw_pointer_hints(QPainter& p, const LagOutputWindow& c, const QFont& font, const Frame& f) {
    const PixelRect plot = plot_rect_of(c);
    if (!c.last_mouse_pos || !plot.contains(c.last_mouse_pos->first, c.last_mouse_pos->second)) {
        return;
    }
    const auto [px, py] = *c.last_mouse_pos;
    // With nothing sampled there is no row to look up; the general hints still appear, only
    // without the stroke and minute line.
    const std::optional<std::int64_t> row =
        f.sampled.empty() ? std::nullopt : c.screen_y_to_row_index(py, f.first, f.end);
    const std::vector<std::string> lines = c.chart_hover_hint_lines(row);
    if (lines.empty()) {
        return;
    }
    const QFontMetrics m(font);
    p.setFont(font);
    const int line_step = m.height() + 2;
    const int block_h = static_cast<int>(lines.size()) * line_step;
    // The block goes 8 px above the pointer: at y 300 with two lines of 16 px it starts at 260. It
    // is then pushed below the plot's top edge and last above its bottom edge, so the bottom limit
    // wins if the block is taller than the plot.
    int top = std::max(py - block_h - 8, plot.y + 2);
    top = std::min(top, plot.y + plot.h - block_h - 2);
    // The hints float over the traces: each line stands on a veil of the plot colour, so that it
    // stays readable where it crosses the ROP steps or the gas line.
    QColor veil(CHART_BG);
    veil.setAlpha(220);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int text_w = m.horizontalAdvance(to_qstring(lines[i]));
        int x = std::max(plot.x + 4, px + 12);
        x = std::min(x, plot.x + plot.w - text_w - 4);
        const int line_top = top + static_cast<int>(i) * line_step;
        p.fillRect(QRect(x - 2, line_top - 1, text_w + 4, line_step), veil);
        lag_chart_text_at(p, m, x, line_top, CHART_AXIS_TEXT, lines[i]);
    }
}

void draw_pick_overlay(QPainter& p, const LagOutputWindow& c, std::optional<std::pair<int, int>> pointer) {
    // The overlay belongs to the time between the picked gas peak and its ROP point, and it needs
    // the pixel position stored when the peak was picked.
    if (c.pick_phase != LagPickPhase::Rubber || !c.pick_gas_xy) {
        return;
    }
    const QPointF at(c.pick_gas_xy->first, c.pick_gas_xy->second);
    // draw passes no pointer when it is outside the plot area; the dot then stays and only the
    // line to the pointer is left out.
    if (pointer) {
        p.setPen(lag_chart_pen(PICK_RUBBER_COLOR, 2));
        p.drawLine(at, QPointF(pointer->first, pointer->second));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(PICK_ANCHOR_COLOR));
    p.drawEllipse(at, PICK_ANCHOR_RADIUS, PICK_ANCHOR_RADIUS);
    p.setBrush(Qt::NoBrush);
    p.setPen(lag_chart_pen(CHART_AXIS_TEXT, 1));
    p.drawEllipse(at, PICK_ANCHOR_RADIUS, PICK_ANCHOR_RADIUS);
}

struct InfoItem {
    const char* label;
    QRgb label_colour;
    QRgb value_colour;
    std::string value;
};

// The order here is the order on screen, and the blank at the end of each label is the space
// before its value. Gas comes from loaded_gas() whatever the display mode.
std::vector<InfoItem> info_items_of(const LagChartRow& r) {
    return {
        {"Dt ", INFO_BAR_LABEL_COLOR, INFO_BAR_VALUE_DEFAULT, info_bar_date_text(r.PktDateTime)},
        {"Dep ", INFO_BAR_DEP_COLOR, INFO_BAR_DEP_COLOR, info_bar_value_text(r.HoleDepth)},
        {"ROP ", INFO_BAR_ROP_COLOR, INFO_BAR_ROP_COLOR, info_bar_value_text(r.ROP_Min_Ft)},
        {"Stk ", INFO_BAR_LABEL_COLOR, STROKE_LAG_LABEL_COLOR, info_bar_value_text(r.StrokeLagDepth)},
        {"Tim ", INFO_BAR_LABEL_COLOR, TIME_LAG_LABEL_COLOR, info_bar_value_text(r.TimeLagDepth)},
        {"Str ", INFO_BAR_LABEL_COLOR, INFO_BAR_VALUE_DEFAULT, info_bar_value_text(r.TotalStrokes)},
        {"Gas ", INFO_BAR_LABEL_COLOR, GAS_TRACE_RGB, info_bar_value_text(r.loaded_gas())},
    };
}

void draw_info_bar(QPainter& p, const LagOutputWindow& c, const std::optional<std::vector<InfoItem>>& items) {
    p.fillRect(QRect(c.rect.x, c.rect.y, c.rect.w, INFO_BAR_HEIGHT), QColor(INFO_BAR_BG));
    const QFontMetrics m(c.info_bar_font);
    p.setFont(c.info_bar_font);
    const int top = c.rect.y + (INFO_BAR_HEIGHT - m.height()) / 2;
    if (items) {
        int x = c.rect.x + 6;
        for (const InfoItem& item : *items) {
            lag_chart_text_at(p, m, x, top, item.label_colour, item.label);
            // The label is measured after it is drawn, to find where the value starts; x thus runs
            // on through label, value and gap for each item.
            x += m.horizontalAdvance(QString::fromLatin1(item.label));
            lag_chart_text_at(p, m, x, top, item.value_colour, item.value);
            x += m.horizontalAdvance(to_qstring(item.value)) + INFO_BAR_ITEM_GAP;
        }
        return;
    }
    // Without a row to describe, the bar shows the first hint, and only while no pick is under
    // way; in the lag modes the hint list is empty and the bar stays blank.
    if (c.pick_phase == LagPickPhase::Idle) {
        const std::vector<std::string> lines = c.chart_hover_hint_lines(std::nullopt);
        if (!lines.empty()) {
            lag_chart_text_at(p, m, c.rect.x + 8, top, INFO_BAR_LABEL_COLOR, lines.front());
        }
    }
}

}  // namespace

// --- draw --------------------------------------------------------------------------------------------

void LagOutputWindow::draw(QImage& canvas, const QFont& large, const QFont& small) {
    // A single click on the plot acts once a double click can no longer replace it.
    if (depth_display_mode == LagDisplayMode::Depth && (pending_anchor_remove_closest || pending_anchor_row) &&
        lag_chart_tick_ms() - pending_anchor_time > DOUBLE_CLICK_MS) {
        // plot_press sets one of the two cases: a click position when no gas point was hit, or
        // else the row that was hit. This runs before anything is painted, so the frame already
        // shows the changed anchors.
        if (pending_anchor_remove_closest && pending_anchor_click_xy) {
            remove_closest_anchor_at_screen(pending_anchor_click_xy->first, pending_anchor_click_xy->second);
        } else if (pending_anchor_row) {
            toggle_gas_anchor(*pending_anchor_row);
        }
        // Without this the same click would act again in every following frame.
        clear_pending_anchor_toggle();
    }

    QPainter p(&canvas);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRect(rect.x, rect.y, rect.w, rect.h), QColor(REST_BG));

    Frame f;
    std::tie(f.first, f.end) = get_view_record_range();
    const std::vector<std::int64_t> visible = visible_indices_for_record_range(f.first, f.end);
    // For a number of frames after a reload a fixed cap applies instead of the one worked out from
    // the row count; the counter goes down by one at the end of each frame.
    const int cap = post_reload_light_draw_frames > 0
                        ? POST_RELOAD_MAX_DRAW_ROWS
                        : effective_max_sample_rows(static_cast<std::int64_t>(visible.size()));
    f.sampled = sample_vis_indices(visible, cap);

    // Before any pointer event the pointer counts as outside the chart.
    const std::optional<std::pair<int, int>> pointer = last_mouse_pos;
    const PixelRect content = plot_rect_of(*this);
    const bool pointer_in_content = pointer && content.contains(pointer->first, pointer->second);
    std::optional<std::vector<InfoItem>> items;
    if (pointer_in_content && !visible.empty()) {
        const auto row = screen_y_to_row_index(pointer->second, f.first, f.end);
        if (row && *row >= 0 && *row < static_cast<std::int64_t>(data.size())) {
            items = info_items_of(data[static_cast<std::size_t>(*row)]);
        }
    }

    // Plot area, grids, axes, depth labels, traces, hints.
    const PanelBounds b = panel_x_bounds();
    p.fillRect(QRect(content.x, content.y, content.w, content.h), QColor(CHART_BG));
    p.setRenderHint(QPainter::Antialiasing, false);
    draw_horizontal_depth_grids(p, *this, b, f);
    // The floors of 2 here and 250 for gas keep both scales from collapsing when the values are
    // small or missing.
    const double rop_high = std::max(2.0, get_rop_range(data, f.sampled).second);
    double gas_high = 0.0;
    if (depth_display_mode == LagDisplayMode::Depth) {
        gas_high = get_gas_range(data, f.sampled).second;
    } else {
        // An empty sample falls back to the range of all the data.
        gas_high =
            f.sampled.empty() ? get_gas_range_from_db(data).second : get_gas_range_from_db(data, f.sampled).second;
    }
    gas_high = std::max(250.0, gas_high);
    draw_top_value_axis(p, *this, small, b.rop_left, b.rop_right, 0.0, rop_high, CHART_ROP_STROKE, false);
    draw_top_value_axis(p, *this, small, b.gas_left, b.gas_right, 0.0, gas_high, gas_trace_stroke_color(), true);
    draw_depth_strip(p, *this, small, b, f);
    p.setPen(lag_chart_pen(CHART_GRID_MINOR, 1));
    for (const auto& [left, right] : {std::pair{b.rop_left, b.rop_right}, std::pair{b.gas_left, b.gas_right}}) {
        for (int k = 1; k <= 4; ++k) {
            // Four lines split the padded width into fifths: a panel 208 px wide has 200 usable,
            // so they stand 40, 80, 120 and 160 px past the pad. They mark the panel's width and
            // need not meet the axis ticks.
            const int x = left + CHART_PAD_LR + trunc_int(k / 5.0 * (right - left - 2 * CHART_PAD_LR));
            p.drawLine(x, plot_top, x, plot_top + plot_height);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    // The same 0 to high range as for the axes above; a different one here would put the traces
    // off their ticks.
    last_rop_hit = draw_rop_trace(p, *this, b, f, 0.0, rop_high);
    last_gas_hit = draw_gas_trace(p, *this, b, f, 0.0, gas_high);
    draw_pointer_hints(p, *this, small, f);
    draw_pick_overlay(p, *this, pointer_in_content ? pointer : std::nullopt);
    p.setRenderHint(QPainter::Antialiasing, false);

    draw_button_column(p, canvas);

    lag_zoom_slider.draw(p, large);
    lag_up_down_slider.draw(p, large);
    draw_info_bar(p, *this, items);
    if (post_reload_light_draw_frames > 0) {
        --post_reload_light_draw_frames;
    }
}

}  // namespace vl
