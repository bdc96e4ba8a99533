#pragma once
// The gas chart as one object: a loaded window, the surface it paints, the jump (J), zoom (Z)
// and pan (P) sliders, one switch per offered trace plus the three inch-per-hour boxes, and the
// colour and range tables of ChartSettings.txt. It turns pointer events in surface pixels into
// slider, switch and jump actions and paints the whole surface in `tick`. It has no window of its
// own and never reads the database; the host of the Gas Chart tab feeds it.
//
// Threads: the UI thread only.

#include "charts/VL_GasChartDraw.h"
#include "charts/VL_GasChartLoad.h"
#include "charts/VL_GasChartNav.h"
#include "charts/VL_GasChartSettings.h"
#include "charts/VL_GasChartWidgets.h"
#include "charts/gui/VL_GuiGas.h"

#include <QFont>
#include <QImage>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl {

inline constexpr int WINDOW_WIDTH = 1190;
inline constexpr int WINDOW_HEIGHT = 700;
inline constexpr int MIN_OUTPUT_WIDTH = 400;
inline constexpr int MIN_SURFACE_HEIGHT = 400;
inline constexpr int JUMP_SLIDER_LEFT_MARGIN = 6;
inline constexpr int JUMP_SLIDER_WIDTH = 20;
inline constexpr int JUMP_SLIDER_GAP = 4;
inline constexpr int JUMP_SLIDER_BLOCK_WIDTH = 30;
inline constexpr int PANEL_SLIDER_BLOCK_WIDTH = 58;
inline constexpr int PANEL_CHECKBOX_LEFT_INSET = 68;
inline constexpr int PIXELS_PER_INCH = 96;
inline constexpr int CG_VOLTS_TRACE_HIT_TOLERANCE_PX = 30;
/// Rows the inch-per-hour zoom keeps in view at least.
inline constexpr long long INCH_ZOOM_MIN_ROWS = 600;
/// Frames drawn with the 500-row limit after new data arrive, so the first images come quickly.
inline constexpr int LIGHT_FRAMES_AFTER_RELOAD = 6;
inline constexpr int LIGHT_FRAME_ROW_LIMIT = 500;

class GasChartEmbed {
public:
    /// A label for a field, or empty text for the chart's own (`gas_chart_display_label`).
    using DisplayLabel = std::function<std::string(std::string_view field)>;
    using JumpCallback = std::function<void(std::int64_t window_end_key)>;

    GasChartEmbed(std::filesystem::path settings_path, DisplayLabel display_label, DataModel model,
                  double rows_per_hour);

    std::filesystem::path settings_path;
    DataModel model;
    double rows_per_hour_avg = 0.0;
    int width = WINDOW_WIDTH;
    int height = WINDOW_HEIGHT;
    ChartRect output_rect;
    ChartRect panel_rect;
    ChartRect checkbox_area_rect;
    QFont font;
    QFont small_font;
    QFont checkbox_font;
    Slider jump_slider;
    Slider zoom_slider;
    Slider updown_slider;
    std::vector<Checkbox> checkboxes;
    Checkbox zoom_1_cb;
    Checkbox zoom_2_cb;
    Checkbox zoom_4_cb;
    NamedTable<Rgb> field_colors_override;
    NamedTable<TraceRange> field_range_settings;
    JumpCallback on_jump_preview;
    JumpCallback on_jump_commit;
    std::int64_t jump_db_min_pkt_key = 0;
    std::int64_t jump_db_max_pkt_key = 0;
    std::int64_t jump_window_end_pkt_key = 0;

    /// Pixels of the surface per logical pixel (1.5 or 2 on a scaled display). Takes effect at
    /// the next frame; every coordinate stays logical.
    void set_device_pixel_ratio(double ratio);

    /// Z from `G_GasChartZoom`, P at the newest rows, the inch-per-hour boxes unticked.
    void apply_startup_view();
    void sync_jump_slider_state(std::int64_t oldest, std::int64_t newest, std::int64_t window_end);
    std::int64_t end_pkt_key_from_jump_slider() const;
    void set_jump_preview(std::string depth, std::string datetime);
    void clear_jump_preview();
    const std::string& preview_depth() const { return preview_depth_; }

    /// Handles the events, then paints the surface when `draw` is set.
    void tick(const std::vector<ChartPointerEvent>& events, bool draw);
    const QImage& get_surface() const { return surface_; }
    /// Lays the chart out for the area; true when the layout changed.
    bool resize(int width, int height);

    /// The field of the trace switch at the point; none for the inch-per-hour boxes and elsewhere.
    std::optional<std::string> get_field_checkbox_at(int x, int y) const;
    /// The `PktKey` of the row under a click on the CG Volts trace, within `tolerance` pixels.
    std::optional<std::int64_t> pkt_key_at_cg_volts_trace_click(int x, int y,
                                                                int tolerance = CG_VOLTS_TRACE_HIT_TOLERANCE_PX) const;
    GasChartReadout get_depth_at_position(int x, int y) const;
    void set_hover_y(std::optional<int> y) { hover_y_ = y; }
    void clear_chart_hover_line() { hover_y_.reset(); }
    std::optional<int> hover_y() const { return hover_y_; }

    void set_field_color(const std::string& name, Rgb color);
    void set_field_range(const std::string& name, bool automatic, double min, double max);
    /// Writes ChartSettings.txt; false when it could not (logged and shown by the writer).
    bool save_settings() const;

    void scroll_updown_slider(double delta);
    void scroll_zoom_slider(double delta);
    /// Takes a newly loaded window.
    void apply_reloaded_data(DataModel new_model, double rows_per_hour);
    /// Sets Z for `inches` per hour of data; nothing without an average or with few rows.
    void apply_inch_per_hour_zoom(int inches);

    /// The offered fields: the model's less the hidden names.
    const std::vector<std::string>& offered_fields() const { return offered_; }
    /// Labels of the ticked trace switches, in panel order.
    std::vector<std::string> ticked_fields() const;
    /// The label the chart shows for a field.
    std::string display_label(std::string_view field) const;
    GasChartShown shown() const;
    int light_frames_pending() const { return light_frames_; }
    /// Frames painted so far (each is a full pass over the window's rows).
    int frames_drawn() const { return frames_drawn_; }

private:
    struct PanelState {
        std::vector<std::pair<std::string, bool>> traces;
        std::array<bool, 3> inch_boxes{};
        double zoom = 0.0;
        double pan = 1.0;
    };

    void compute_offered();
    void layout();
    void rebuild_panel(const PanelState& state);
    PanelState panel_state() const;
    void apply_trace_checkbox_states();
    void ensure_depth_ticked();
    void draw();
    void draw_jump_banner(QPainter& p);
    GasChartView view() const;
    std::optional<std::size_t> row_at(int y) const;

    DisplayLabel display_label_;
    std::vector<std::string> offered_;
    int panel_width_ = PANEL_WIDTH_TWO_COLUMN;
    double correction_ = INCHES_PER_HOUR_DISPLAY_CORRECTION;
    double dpr_ = 1.0;
    QImage surface_;
    std::optional<int> hover_y_;
    std::optional<std::int64_t> last_preview_key_;
    std::string preview_depth_;
    std::string preview_datetime_;
    int light_frames_ = 0;
    int frames_drawn_ = 0;
};

}  // namespace vl
