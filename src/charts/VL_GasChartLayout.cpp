/*
 * Works out where the checkboxes stand beside the chart, how wide their panel is, and how zoom and
 * wheel positions turn into row counts and pan steps. Each checkbox rectangle is cut from a grid
 * recomputed on the spot, so callers must pass the same area, item count and margins for every
 * place or the boxes will not line up. The two zoom functions are inverses up to rounding, so a
 * change to one needs its match in the other. Nothing is kept between calls.
 */
#include "charts/VL_GasChartLayout.h"

#include "charts/VL_GasChart.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// A C++ remainder keeps the sign of its dividend; the added 256 turns -1 into 255 instead of
// leaving it negative.
int mod256(int v) {
    return ((v % 256) + 256) % 256;
}

long long ceil_div(long long a, long long b) {
    return (a + b - 1) / b;
}

}  // namespace

bool checkbox_label_is_dark(const Rgb& color) {
    const double luma = 0.299 * mod256(color.r) + 0.587 * mod256(color.g) + 0.114 * mod256(color.b);
    return luma <= CHECKBOX_LABEL_DARK_LUMINANCE_THRESHOLD;
}

// A height of 840 gives (840 - 40) / 16 = 50 rows, so 50 items get the narrow panel and 51 the
// wide one.
int gas_chart_panel_width(std::size_t item_count, int surface_height) {
    const long long rows = std::max(1, (surface_height - CHECKBOX_TOP_MARGIN) / CHECKBOX_ROW_HEIGHT);
    return static_cast<long long>(item_count) <= rows ? PANEL_WIDTH_SINGLE_COLUMN : PANEL_WIDTH_TWO_COLUMN;
}

CheckboxGrid checkbox_grid_layout(const ChartRect& area, std::size_t item_count, int top_margin, int row_height) {
    const int inner_width = std::max(40, area.width - 20);
    const long long rows_available = std::max(1, (area.height - top_margin) / std::max(1, row_height));
    const auto count = static_cast<long long>(item_count);
    CheckboxGrid grid;
    if (count <= rows_available) {
        grid.columns = 1;
        grid.rows_per_column = static_cast<int>(std::max(1LL, count));
    } else {
        // With 50 rows available, 120 items need 3 columns and are then spread evenly, 40 to a
        // column.
        grid.columns = static_cast<int>(std::max(2LL, ceil_div(count, rows_available)));
        grid.rows_per_column = static_cast<int>(std::max(1LL, ceil_div(count, grid.columns)));
    }
    grid.column_width = std::max(1, inner_width / grid.columns);
    return grid;
}

ChartRect checkbox_rect_for_grid_index(const ChartRect& area, std::size_t place, std::size_t item_count, int top_margin,
                                       int row_height) {
    const CheckboxGrid grid = checkbox_grid_layout(area, item_count, top_margin, row_height);
    const auto p = static_cast<long long>(place);
    const auto column = static_cast<int>(std::min<long long>(p / grid.rows_per_column, grid.columns - 1));
    const auto row = static_cast<int>(p % grid.rows_per_column);
    return ChartRect{area.left + 10 + column * grid.column_width, area.top + top_margin + row * row_height,
                     std::max(20, grid.column_width - 4), row_height};
}

// At zoom 0.5, 10200 rows show 200 + 0.5 * 10000 = 5200; a model of 200 rows or fewer is shown
// whole whatever the zoom.
long long visible_rows_for_zoom(double zoom, long long row_count) {
    if (row_count <= MIN_ROWS_VISIBLE_MAX_ZOOM) {
        return std::max(0LL, row_count);
    }
    const long long m = std::min<long long>(row_count, MAX_ROWS_VISIBLE);
    const double z = std::isfinite(zoom) ? zoom : 0.0;
    const double rows = MIN_ROWS_VISIBLE_MAX_ZOOM + (1.0 - z) * static_cast<double>(m - MIN_ROWS_VISIBLE_MAX_ZOOM);
    const double clamped = std::clamp(rows, static_cast<double>(MIN_ROWS_VISIBLE_MAX_ZOOM), static_cast<double>(m));
    return static_cast<long long>(clamped);
}

double zoom_value_for_visible_rows(long long rows_wanted, long long row_count) {
    const long long m = std::min<long long>(row_count, MAX_ROWS_VISIBLE);
    // Leaving here keeps the divisor below above zero and the clamp's bounds in order.
    if (m <= MIN_ROWS_VISIBLE_MAX_ZOOM) {
        return 1.0;
    }
    const long long r = std::clamp<long long>(rows_wanted, MIN_ROWS_VISIBLE_MAX_ZOOM, m);
    const double z =
        1.0 - static_cast<double>(r - MIN_ROWS_VISIBLE_MAX_ZOOM) / static_cast<double>(m - MIN_ROWS_VISIBLE_MAX_ZOOM);
    return std::clamp(z, 0.0, 1.0);
}

double mousewheel_pan_step_factor(double zoom) {
    const double z = std::isfinite(zoom) ? std::clamp(zoom, 0.0, 1.0) : 0.0;
    // Zoom 0.5 gives 0.25; at 0.9 the square is only 0.01, so the floor of 0.015 applies.
    return std::max(GAS_CHART_MOUSEWHEEL_PAN_MIN_FACTOR, (1.0 - z) * (1.0 - z));
}

Rgb gas_chart_trace_color_rgb(const NamedTable<Rgb>& colors, std::string_view field) {
    if (const Rgb* c = colors.find(field)) {
        return *c;
    }
    if (std::find(SPECIAL_DEPTH_FIELDS.begin(), SPECIAL_DEPTH_FIELDS.end(), field) != SPECIAL_DEPTH_FIELDS.end()) {
        return DEPTH_COLOR;
    }
    return UNLISTED_TRACE_COLOR;
}

}  // namespace vl
