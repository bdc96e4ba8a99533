#pragma once
// The lag chart object: its rows, the two view sliders, the state of the operator's picks, the
// layout of the depth strip, the ROP and gas panels and the button column, and the mapping
// between row positions, depths and pixels. Coordinates are whole logical pixels of the
// off-screen canvas, x to the right and y downwards. The drawing is in VL_LagChartDraw.cpp.
//
// Threads: the UI thread only; nothing here locks.

#include "lag/VL_LagChartRows.h"

#include <QFont>
#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class QPainter;

namespace vl {

// --- Layout constants ---------------------------------------------------------------------------

/// The host's canvas before it knows its area.
inline constexpr int SCREEN_WIDTH = 900;
inline constexpr int SCREEN_HEIGHT = 700;
/// Side of the square chart area of a chart made without a host area.
inline constexpr int LAG_WINDOW_SIZE = 700;
inline constexpr int MIN_LAG_EMBED_WIDTH = 320;
inline constexpr int MIN_LAG_EMBED_HEIGHT = 200;
inline constexpr int MIN_LAG_EMBED_CHART_W = 200;
inline constexpr int DEPTH_STRIP_W = 50;
inline constexpr int PANEL_GAP = 2;
inline constexpr int ROP_GAS_CENTER_GAP = 30;
inline constexpr double ROP_PANEL_FRAC = 0.5;
inline constexpr int INFO_BAR_HEIGHT = 22;
/// Pixels, as every font of the off-screen charts.
inline constexpr int INFO_BAR_FONT_SIZE = 10;
/// Room between the info bar and the plot for the value axes.
inline constexpr int CHART_PAD_TOP = 26;
inline constexpr int CHART_PAD_BOTTOM = 8;
inline constexpr int SLIDER_W = 16;
/// 8 + 16 + 12 + 16 + 8: the two sliders with their margins.
inline constexpr int LAG_EMBED_SLIDER_BLOCK_W = 60;
inline constexpr int LAG_EMBED_RIGHT_MARGIN = 8;
inline constexpr int LAG_EMBED_BUTTON_MIN_W = 72;
inline constexpr int LAG_EMBED_BUTTON_MAX_W = 160;
inline constexpr int LAG_EMBED_MIN_TOP_BTN_H = 14;
inline constexpr int LAG_EMBED_MIN_BTN_H = 12;
inline constexpr QRgb SLIDER_TRACK_COLOR = qRgb(80, 80, 80);
inline constexpr QRgb SLIDER_THUMB_COLOR = qRgb(160, 160, 160);
inline constexpr QRgb SLIDER_ACTIVE_COLOR = qRgb(200, 200, 200);
/// Every text of the chart: the first installed family serves.
inline constexpr const char* MONO_FONT_FAMILY = "consolas, courier new, courier, monospace";

/// A monospace font of `MONO_FONT_FAMILY` (Liberation Mono where none is installed), sized in pixels.
QFont lag_chart_font(int pixel_size);

/// Pixel rectangle; contains x..x+w-1 and y..y+h-1.
struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// An input event in canvas coordinates, as the host builds it.
struct LagChartEvent {
    enum class Kind { Press, Release, Motion, Escape };
    Kind kind = Kind::Motion;
    int x = 0;
    int y = 0;
    /// 1 left, 3 right, others as the toolkit numbers them; presses and releases only.
    int button = 1;
    bool has_position() const { return kind != Kind::Escape; }
};

/// A vertical slider: 0.0 at the top of its track, 1.0 at the bottom.
class LagSlider {
public:
    LagSlider(int x, int y, int w, int h, char letter, double value = 0.5);

    PixelRect rect;
    double value = 0.5;
    bool dragging = false;
    /// Side of the square thumb: the slider's width.
    int w = SLIDER_W;
    /// Corner radius of track and thumb.
    int r = SLIDER_W / 2;
    char letter = 'Z';

    void place(int x, int y, int width, int height);
    void draw(QPainter& painter, const QFont& font) const;
    /// True when the slider used the event: a press inside it, or motion while dragging.
    bool handle_event(const LagChartEvent& event);
    /// The value a pointer at `y` gives: over the whole track height, clamped to 0..1.
    double value_from_y(int y) const;
};

/// Zoom: at the top the widest view, at the bottom the narrowest.
class LagZoomSlider : public LagSlider {
public:
    LagZoomSlider(int x, int y, int w, int h) : LagSlider(x, y, w, h, 'Z', INITIAL_ZOOM_SLIDER_VALUE) {}
};

/// Pan: at the top the oldest rows, at the bottom the newest.
class LagUpDownSlider : public LagSlider {
public:
    LagUpDownSlider(int x, int y, int w, int h) : LagSlider(x, y, w, h, 'P', 0.5) {}
};

enum class LagDisplayMode { Depth, StrokeLag, TimeLag };
enum class LagPickPhase { Idle, Rubber };

/// The eleven buttons in layout order.
enum class LagButton {
    ShowDepth,
    ShowStrokeLag,
    ShowTimeLag,
    BottomsUpStrokes,
    BottomsUpMinutes,
    Commit,
    RecalcLag,
    RecalcAll,
    Undo,
    UndoAll,
    ReloadChart,
};
inline constexpr int LAG_BUTTON_COUNT = 11;

/// A drawn trace point: row position and where it was drawn.
struct TracePoint {
    std::int64_t row = 0;
    int x = 0;
    int y = 0;
};

/// The embedded column's arrangement for a host-area width of at least 320.
struct ButtonColumnLayout {
    int chart_w = 0;
    int column_x = 0;
    int button_w = 0;
};
ButtonColumnLayout embed_button_column_layout(int total_w);

/// What a button layout gives the drawing.
struct ButtonLayoutResult {
    QFont font;
    int button_w = 0;
    PixelRect cache_rect;
};

/// Six x values: depth strip, ROP panel and gas panel, left and right of each.
struct PanelBounds {
    int depth_left = 0, depth_right = 0, rop_left = 0, rop_right = 0, gas_left = 0, gas_right = 0;
};

class LagOutputWindow {
public:
    explicit LagOutputWindow(int x = 0, int y = 0, int size = LAG_WINDOW_SIZE);

    // --- Layout and geometry ---

    /// Lays chart, sliders and button column out for a host area (at least 320 x 200); false
    /// when that clamped size is the one last given.
    bool resize_embed(int total_w, int total_h);
    void set_depth_display_mode(LagDisplayMode mode);
    /// (first, end) of the visible row positions, from the sliders.
    std::pair<std::int64_t, std::int64_t> get_view_record_range() const;
    std::vector<std::int64_t> visible_indices_for_record_range(std::int64_t first, std::int64_t end) const;
    PanelBounds panel_x_bounds() const;
    int pktnum_position_to_screen_y(std::int64_t position, std::int64_t first, std::int64_t end) const;
    std::optional<std::int64_t> screen_y_to_row_index(int y, std::int64_t first, std::int64_t end) const;
    std::pair<double, double> hole_depth_range(std::int64_t first, std::int64_t end) const;
    /// The y of a gas point lifted by its lag distance over the visible depth span.
    int gas_lag_offset_screen_y(std::int64_t position, std::int64_t first, std::int64_t end,
                                std::optional<double> LagChartRow::*lag_field,
                                std::optional<std::pair<double, double>> depth_span = std::nullopt,
                                bool clamp = true) const;
    int gas_trace_screen_y(std::int64_t position, std::int64_t first, std::int64_t end,
                           std::optional<std::pair<double, double>> depth_span = std::nullopt, bool clamp = true) const;
    ButtonLayoutResult layout_embed_button_rects(int surface_w, int surface_h);
    ButtonLayoutResult layout_standalone_button_rects(int surface_w, int surface_h);
    std::optional<std::int64_t> first_gas_row() const;
    std::optional<std::int64_t> last_gas_row() const;

    // --- Rows and the first view (the interaction's side, which the drawing relies on) ---

    /// Takes the rows, keeps their loaded gas, sets the end anchors and forgets any pick.
    void set_data(LagChartRows rows, bool post_reload_throttle = true);
    /// Pan to the newest rows and zoom to show `depth_ft` rows.
    void set_initial_view_to_bottom_last_ft(double depth_ft);
    void toggle_gas_anchor(std::int64_t row);
    void remove_closest_anchor_at_screen(int x, int y);
    void clear_pending_anchor_toggle();
    bool button_animation_active() const;
    bool bottoms_up_pulse_highlight_on() const;
    bool recalc_all_pulse_highlight_on() const;

    // --- Input (VL_LagChartInput.cpp) ---

    /// One event of the host, in canvas coordinates; true when the chart used it.
    bool handle_event(const LagChartEvent& event);
    /// Smoothed wheel steps of the host: slider value + delta, clamped to 0..1.
    void pan_by(double delta);
    /// As `pan_by`; the new zoom also becomes `G_LagChartZoom`.
    void zoom_by(double delta);
    void request_recalc_all_flash();
    void clear_recalc_all_flash();
    /// Picked values, pick, pending click and anchors back to their state after a load.
    void do_undo_all();
    /// Drops the cached button column so the next frame draws it anew.
    void invalidate_button_cache();
    /// Picked values gone, pick cancelled, pending click forgotten, bottoms-up pulse stopped.
    void reset_bottoms_up_display();
    /// USE NEW LAG VALUES.
    void commit_use_new_lag_values();
    /// RECALCULATE LAG FROM BOTTOM UP TO ANCHOR: the message of a failure, empty on success.
    std::string try_recalc_lag_from_bottom_up_to_anchor();

    // --- Drawing (VL_LagChartDraw.cpp) ---

    /// Paints the whole chart, buttons and sliders included. `large` is the sliders' letter font,
    /// `small` that of the axis labels, depth labels and pointer hints.
    void draw(QImage& canvas, const QFont& large, const QFont& small);
    /// The button column of a frame, rendered into its cache when its state or size changed and
    /// copied onto the canvas (VL_LagChartButtons.cpp).
    void draw_button_column(QPainter& painter, const QImage& canvas);
    std::vector<std::string> chart_hover_hint_lines(std::optional<std::int64_t> row) const;
    QRgb gas_trace_stroke_color() const;
    int row_screen_y(std::int64_t position, std::int64_t first, std::int64_t end) const {
        return pktnum_position_to_screen_y(position, first, end);
    }

    // --- Fields ---

    PixelRect rect;
    PixelRect chart_rect;
    LagZoomSlider lag_zoom_slider;
    LagUpDownSlider lag_up_down_slider;
    LagChartRows data;
    int depth_strip_w = DEPTH_STRIP_W;
    int rop_panel_w = 0;
    int gas_panel_w = 0;
    int info_bar_height = INFO_BAR_HEIGHT;
    int padding_top = CHART_PAD_TOP;
    int padding_bottom = CHART_PAD_BOTTOM;
    int plot_top = 0;
    int plot_height = 0;
    QFont info_bar_font;
    std::set<std::int64_t> gas_anchors;

    std::optional<std::int64_t> pending_anchor_row;
    /// Milliseconds on the program's monotonic clock.
    double pending_anchor_time = 0.0;
    bool pending_anchor_remove_closest = false;
    std::optional<std::pair<int, int>> pending_anchor_click_xy;

    LagDisplayMode depth_display_mode = LagDisplayMode::Depth;
    LagPickPhase pick_phase = LagPickPhase::Idle;
    std::optional<std::int64_t> pick_gas_row;
    std::optional<std::pair<int, int>> pick_gas_xy;
    std::optional<std::int64_t> bottoms_up_strokes_value;
    std::optional<std::int64_t> bottoms_up_minutes_value;
    bool bottoms_up_pulse_active = false;
    bool recalc_all_pulse_active = false;

    std::vector<TracePoint> last_rop_hit;
    std::vector<TracePoint> last_gas_hit;
    std::optional<std::pair<int, int>> last_mouse_pos;
    std::optional<LagButton> pressed_button;
    /// Set by the layouts of the last frame; none before the first.
    std::array<std::optional<PixelRect>, LAG_BUTTON_COUNT> button_rects;

    bool buttons_dirty = true;
    std::optional<QImage> button_cache_surface;
    /// Mode, strokes, minutes, pressed button, pulse phase, cache size and button width.
    using ButtonCacheState = std::tuple<LagDisplayMode, std::optional<std::int64_t>, std::optional<std::int64_t>,
                                        std::optional<LagButton>, bool, int, int, int>;
    std::optional<ButtonCacheState> button_cache_state;

    int post_reload_light_draw_frames = 0;
    int embed_total_w = -1;
    int embed_total_h = -1;
    int embed_button_x = 0;
    int embed_button_w = LAG_EMBED_BUTTON_MAX_W;

    std::function<void()> on_recalc_all_lag;
    std::function<void()> on_reload_chart_requested;
    std::function<void(const std::string&)> on_recalc_lag_to_anchor_failed;
    std::function<void()> on_use_new_lag_values_committed;
    /// The Lag tab's calibration takes the picked minutes and strokes (either may be absent).
    std::function<void(std::optional<std::int64_t> minutes, std::optional<std::int64_t> strokes)>
        apply_bottoms_up_commit;

    /// Double-click memory: the last press that was tested.
    double last_click_time = 0.0;
    std::optional<std::pair<int, int>> last_click_pos;
    enum class ClickTarget { None, Gas, Rop };
    ClickTarget last_click_target = ClickTarget::None;

private:
    void layout_panels();
    std::optional<std::int64_t> anchor_end(bool last) const;
    void reset_end_anchors();
    bool plot_press(int x, int y);
    bool is_double_click(ClickTarget target, int x, int y);
    void measure(std::int64_t gas_row, std::int64_t rop_row);
    void press_button(LagButton button);
};

/// Milliseconds on the program's monotonic clock: the double-click test, the pending single click
/// and the pulse phase all read it.
double lag_chart_tick_ms();

}  // namespace vl
