#pragma once
// The lag chart's drawing rules that take values and return values: the palette, the sampling of
// a frame's rows, the thinning of depth labels, the axis and info bar texts, the hit test of a
// trace point. `LagOutputWindow::draw` (VL_LagChartDraw.cpp) paints with them.

#include "lag/VL_LagChartLayout.h"

#include <QColor>
#include <QPen>

class QFontMetrics;

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl {

inline constexpr int CHART_PAD_LR = 4;
inline constexpr int DEPTH_LABEL_X = 3;
inline constexpr int DEPTH_GRID_START_X = 40;
inline constexpr int ROP_LINE_WIDTH = 2;
inline constexpr int GAS_LINE_WIDTH = 2;
inline constexpr int ANCHOR_RADIUS = 7;
inline constexpr int PICK_ANCHOR_RADIUS = 5;
/// Reach of a press to a drawn trace point, pixels.
inline constexpr int PICK_HIT_PX = 22;
/// A single click on the plot acts this long after its press, so a double click can replace it.
inline constexpr int DOUBLE_CLICK_MS = 200;
inline constexpr int INFO_BAR_ITEM_GAP = 4;
inline constexpr int BOTTOMS_UP_PULSE_HALF_PERIOD_MS = 500;

inline constexpr QRgb REST_BG = qRgb(0, 0, 0);
inline constexpr QRgb CHART_BG = qRgb(242, 241, 237);
inline constexpr QRgb CHART_GRID_MAJOR = qRgb(154, 165, 177);
inline constexpr QRgb CHART_GRID_MINOR = qRgb(197, 205, 214);
inline constexpr QRgb CHART_AXIS_TEXT = qRgb(55, 71, 79);
inline constexpr QRgb DEPTH_LABEL_COLOR = CHART_AXIS_TEXT;
inline constexpr QRgb CHART_DEPTH_HGRID = qRgb(212, 218, 226);
inline constexpr QRgb CHART_DEPTH_HGRID_10FT = qRgb(228, 231, 235);
inline constexpr QRgb CHART_ROP_STROKE = qRgb(13, 71, 161);
inline constexpr QRgb CHART_GAS_STROKE = qRgb(183, 28, 28);
inline constexpr QRgb GAS_TRACE_RGB = CHART_GAS_STROKE;
inline constexpr QRgb STROKE_LAG_LABEL_COLOR = qRgb(111, 66, 193);
inline constexpr QRgb TIME_LAG_LABEL_COLOR = qRgb(31, 122, 31);
inline constexpr QRgb ANCHOR_COLOR = qRgb(255, 255, 0);
inline constexpr QRgb PICK_RUBBER_COLOR = qRgb(255, 152, 0);
inline constexpr QRgb PICK_ANCHOR_COLOR = qRgb(255, 235, 59);
inline constexpr QRgb INFO_BAR_BG = qRgb(0, 0, 0);
inline constexpr QRgb INFO_BAR_LABEL_COLOR = qRgb(176, 190, 197);
inline constexpr QRgb INFO_BAR_VALUE_DEFAULT = qRgb(255, 255, 255);
inline constexpr QRgb INFO_BAR_DEP_COLOR = qRgb(255, 235, 59);
inline constexpr QRgb INFO_BAR_ROP_COLOR = qRgb(100, 181, 246);
inline constexpr QRgb BOTTOMS_UP_PULSE_FILL = qRgb(255, 236, 120);
inline constexpr QRgb BOTTOMS_UP_PULSE_OUTLINE = qRgb(255, 193, 7);
inline constexpr QRgb BUTTON_FILL = qRgb(180, 180, 180);
inline constexpr QRgb BUTTON_PRESSED_FILL = qRgb(90, 130, 200);
inline constexpr QRgb BUTTON_TEXT = qRgb(0, 0, 0);
/// A BOTTOM UP button's text while it holds a value.
inline constexpr QRgb BUTTON_VALUE_TEXT = qRgb(0, 128, 0);

/// Text in a colour with its box's top-left corner at (x, top).
void lag_chart_text_at(QPainter& p, const QFontMetrics& m, int x, int top, QRgb colour, const std::string& text);
/// A pen of the chart's lines: square ends and mitred corners, `width` logical pixels.
QPen lag_chart_pen(QRgb colour, int width);

/// The rows a frame draws: all when within the cap, else every step-th from the first (step =
/// count / cap, at least 1) with the last appended when it was not taken.
std::vector<std::int64_t> sample_vis_indices(const std::vector<std::int64_t>& visible, int cap);

/// Which of the sampled rows, given by their y, get a depth label: at least max(line height + 2,
/// 14) px apart, within a budget of plot height / gap labels, the last row added when it fits.
std::vector<std::size_t> depth_strip_label_positions(const std::vector<int>& ys, int plot_height, int line_height);

/// "1234" from 100 up, "12.5" from 10 up, "1.25" below.
std::string format_axis_value(double value);

/// A tick of a top value axis; the label is missing on the last tick when that is asked for.
struct AxisTick {
    double value = 0.0;
    std::optional<std::string> label;
};
/// The ticks from the first multiple of `value_tick_step` at or above `low` up to `high` (and a
/// hundredth of a step more), the step added up rather than recomputed.
std::vector<AxisTick> top_value_axis_ticks(double low, double high, bool skip_last_label);

/// An info bar value: "--" when missing, else one decimal.
std::string info_bar_value_text(const std::optional<double>& value);
/// An info bar date: "--" when missing or empty; 12 digits as "YYMMDD hhmmss"; else trimmed text.
std::string info_bar_date_text(const std::optional<std::string>& value);

/// The row of the point nearest to (x, y) within `reach` px; the later point wins a tie.
std::optional<std::int64_t> closest_polyline_hit(int x, int y, const std::vector<TracePoint>& points, int reach);

/// Words joined while a line's width stays within `max_width`; a wider word stands alone.
template <class Measure>
std::vector<std::string> wrap_label_words(const std::string& text, int max_width, Measure width_of) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t stop = text.find(' ', start);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        const std::string word = text.substr(start, stop - start);
        start = stop + 1;
        if (word.empty()) {
            continue;
        }
        std::string joined = line;
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += word;
        if (line.empty() || width_of(joined) <= max_width) {
            line = joined;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vl
