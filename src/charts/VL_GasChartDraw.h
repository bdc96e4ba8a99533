#pragma once
// The gas chart's painting: the chart area with its grid, time lines, depth labels, flag tics,
// traces and scale labels, and the sliders and checkboxes that stand on the same surface. These
// paint onto any QPainter (an off-screen QImage, a PDF page) from the layout and the model and
// know nothing of widgets. Every size is in logical pixels, fonts included, so a surface with a
// device pixel ratio of 1.5 or 2 is drawn sharp at that scale.
//
// Threads: whichever thread owns the painter (the UI thread for the tab and the report).

#include "charts/VL_GasChartLayout.h"
#include "charts/VL_GasChartLoad.h"
#include "charts/VL_GasChartWidgets.h"

#include <QColor>
#include <QFont>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace vl {

// --- Palette --------------------------------------------------------------------------------------

inline constexpr Rgb SCREEN_BG_COLOR{15, 15, 25};
inline constexpr Rgb PANEL_BG_COLOR{0, 0, 0};
inline constexpr Rgb BACKGROUND_COLOR{240, 240, 240};
inline constexpr Rgb TRACE_LEFT_EDGE_COLOR{50, 50, 60};
inline constexpr Rgb HOUR_LINE_COLOR{120, 60, 60};
inline constexpr Rgb TEN_MIN_LINE_COLOR{190, 190, 190};
inline constexpr Rgb TEXT_COLOR{220, 220, 220};
inline constexpr Rgb CHART_MOUSE_LINE_COLOR{128, 128, 128};
inline constexpr Rgb CHECKBOX_LABEL_COLOR{220, 220, 220};
inline constexpr Rgb SLIDER_BG_COLOR{30, 30, 40};
inline constexpr Rgb SLIDER_FG_COLOR{90, 170, 250};
inline constexpr Rgb SLIDER_BORDER_COLOR{180, 180, 200};
inline constexpr Rgb CHECKBOX_OUTLINE_COLOR{200, 200, 220};
inline constexpr Rgb CHECKBOX_FILL_COLOR{80, 160, 80};
inline constexpr Rgb CHECKBOX_LABEL_DARK_BG_COLOR{220, 220, 225};
inline constexpr Rgb JUMP_BANNER_TEXT_COLOR{255, 255, 120};
inline constexpr Rgb JUMP_BANNER_FILL_COLOR{20, 20, 40};
inline constexpr Rgb CHECKBOX_AREA_OUTLINE_COLOR{40, 40, 70};

/// Colour of a ticked field without one of its own, by its place among the ticked fields.
inline constexpr std::array<Rgb, 7> TRACE_PALETTE{
    {{200, 80, 80}, {80, 200, 120}, {80, 150, 220}, {220, 200, 80}, {200, 120, 220}, {80, 200, 200}, {220, 140, 100}}};

/// Most rows a frame draws; a smaller drawing limit (the light frames after a reload) wins.
inline constexpr int GAS_CHART_FRAME_SAMPLE_LIMIT = 4000;
/// Every text of the surface is in a monospace font of this size in pixels (the slider letters
/// excepted).
inline constexpr int GAS_CHART_SMALL_FONT_PX = 12;
inline constexpr int GAS_CHART_LARGE_FONT_PX = 14;

QColor to_qcolor(const Rgb& c);
/// Consolas, else Courier New, else Liberation Mono, sized in pixels.
QFont gas_chart_font(int pixel_size);

// --- Rows in view -----------------------------------------------------------------------------------

/// The rows a frame shows: `visible` rows from row `first` of the model.
struct GasChartView {
    long long visible = 0;
    long long first = 0;
    bool operator==(const GasChartView&) const = default;
};
/// The zoom gives the rows shown; the pan (0 oldest, 1 newest) where they start.
GasChartView gas_chart_view(double zoom, double pan, long long row_count);

/// The offsets into the view that a frame draws: every step-th row (step = visible / limit when
/// the view holds more than the limit), and the view's last row.
std::vector<long long> gas_chart_frame_offsets(long long visible, std::optional<int> drawing_limit);

/// The scale a trace is drawn on: a fixed range (its ends in order) or the data range of the
/// rows drawn; none when it has neither.
std::optional<std::pair<double, double>> effective_trace_range(const TraceRange* setting,
                                                               std::optional<std::pair<double, double>> data_range);

/// Where a value stands across a scale, 0 ... 1 (the middle when the scale has no width).
double trace_place(double value, double min, double max);

/// Ticked fields split by how they are drawn, each keeping its order.
struct TickedFieldKinds {
    std::vector<std::string> traces;
    std::vector<std::string> depths;
    std::vector<std::string> flags;
};
TickedFieldKinds split_ticked_fields(const std::vector<std::string>& ticked);

bool is_depth_field(std::string_view field);
bool is_flag_field(std::string_view field);

/// "YYMMDDHH0000" of an hour line.
std::string gas_chart_hour_label(const CivilTime& t);

/// Which of the nine scale places (1 to 9, at tenths of the grid width) get their label: from the
/// left, each whose label starts at least `gap` pixels past the end of the one drawn before it. A
/// wide chart labels all nine; a narrow one every second or third, where the labels would run together.
std::vector<int> gas_chart_scale_label_places(int grid_width, const std::array<int, 9>& label_widths, int gap);

// --- Painting ----------------------------------------------------------------------------------------

/// The chart area: background, grid, time lines, depth labels, flag tics, traces and scale labels
/// of the rows the zoom and pan choose. `ticked` are the ticked fields in panel order.
void draw_output_window(QPainter& p, const DataModel& model, const ChartRect& chart, double zoom, double pan,
                        const std::vector<std::string>& ticked, const QFont& small_font, const NamedTable<Rgb>* colors,
                        const NamedTable<TraceRange>* ranges, std::optional<int> drawing_limit = std::nullopt);

void draw_slider(QPainter& p, const Slider& slider, const QFont& font);
/// `label_colour` none: the default label colour; `display_label` empty: the checkbox's label.
void draw_checkbox(QPainter& p, const Checkbox& box, const QFont& font, std::optional<Rgb> label_colour,
                   std::string_view display_label = {});

}  // namespace vl
