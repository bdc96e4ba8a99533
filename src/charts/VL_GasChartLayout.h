#pragma once
// The gas chart's pure geometry: the checkbox grid beside the chart, the zoom slider's mapping to
// rows shown, the wheel's pan factor, dark label colours and the trace colour the host names.
// Everything is in surface pixels. Threads: any; these take values and return values.

#include "charts/VL_GasChartSettings.h"

#include <cstddef>
#include <string_view>

namespace vl {

/// A rectangle in surface pixels; it contains (x, y) when left <= x < right and top <= y < bottom.
struct ChartRect {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool contains(int x, int y) const { return left <= x && x < right() && top <= y && y < bottom(); }
    bool operator==(const ChartRect&) const = default;
};

inline constexpr int TRACE_LEFT_MARGIN = 50;
inline constexpr int MIN_ROWS_VISIBLE_MAX_ZOOM = 200;
inline constexpr int MAX_ROWS_VISIBLE = 30000;
/// Pan change per wheel notch before `mousewheel_pan_step_factor`, that factor's least value, and
/// the zoom change per notch with Shift (the lag chart has steps of its own).
inline constexpr double GAS_CHART_MOUSEWHEEL_PAN_STEP = 0.04;
inline constexpr double GAS_CHART_MOUSEWHEEL_PAN_MIN_FACTOR = 0.015;
inline constexpr double GAS_CHART_MOUSEWHEEL_ZOOM_STEP = 0.055;
inline constexpr int PANEL_WIDTH_SINGLE_COLUMN = 278;
inline constexpr int PANEL_WIDTH_TWO_COLUMN = 390;
inline constexpr double CHECKBOX_LABEL_DARK_LUMINANCE_THRESHOLD = 80.0;
inline constexpr int CHECKBOX_TOP_MARGIN = 40;
inline constexpr int CHECKBOX_ROW_HEIGHT = 16;

inline constexpr Rgb DEPTH_COLOR{50, 100, 220};
/// Colour of a field the colour table does not name and that is no depth field.
inline constexpr Rgb UNLISTED_TRACE_COLOR{200, 200, 200};

/// True when the colour's BT.601 luma (components taken modulo 256) is at most 80.
bool checkbox_label_is_dark(const Rgb& color);

/// 278 px when every item fits one column of the surface's height, else 390.
int gas_chart_panel_width(std::size_t item_count, int surface_height);

struct CheckboxGrid {
    int columns = 1;
    int rows_per_column = 1;
    int column_width = 1;
    bool operator==(const CheckboxGrid&) const = default;
};

CheckboxGrid checkbox_grid_layout(const ChartRect& area, std::size_t item_count, int top_margin = CHECKBOX_TOP_MARGIN,
                                  int row_height = CHECKBOX_ROW_HEIGHT);
/// Places fill each column from the top before the next column starts.
ChartRect checkbox_rect_for_grid_index(const ChartRect& area, std::size_t place, std::size_t item_count,
                                       int top_margin = CHECKBOX_TOP_MARGIN, int row_height = CHECKBOX_ROW_HEIGHT);

/// Rows in view for a zoom value (0 zoomed out to 1 zoomed in) over `row_count` rows.
long long visible_rows_for_zoom(double zoom, long long row_count);
/// The zoom value that shows `rows_wanted` rows, clamped into [0, 1].
double zoom_value_for_visible_rows(long long rows_wanted, long long row_count);

/// Slows the wheel's pan when zoomed in: max(0.015, (1 - zoom)^2).
double mousewheel_pan_step_factor(double zoom);

/// The colour table's entry, else the depth colour for a depth field, else a light grey.
Rgb gas_chart_trace_color_rgb(const NamedTable<Rgb>& colors, std::string_view field);

}  // namespace vl
