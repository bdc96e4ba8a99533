#pragma once
// The Gas Chart tab's host: it shows the chart object's surface scaled to the tab, turns pointer
// and wheel input into chart events, ticks the chart at a rate that follows the operator's
// activity, loads the first window on a worker thread with a progress display, keeps the nine
// gas-trace switches in the checkbox bank and the zoom in the settings, and shows the values
// under the pointer in the toolbar. Its navigation (day steps, SHOW NOW, RELOAD CHART, the jump
// slider), the four-minute reload with its count-down, the database switch, the field settings
// pop-up and PRINT PDF are in VL_GuiGasChartNav.cpp; its pointer and wheel input in
// VL_GuiGasChartInput.cpp; its tick, with the bank, zoom and readout that follow a frame, in
// VL_GuiGasChartTick.cpp; the widgets and workers it is built from in VL_GuiGasChartParts.h.
//
// Threads: the UI thread owns the host, its chart and every widget. The loading and reload
// threads only call the loader and post their result; the image worker only scales pixels while
// data is loading and posts the display.

#include "charts/VL_GasChartNav.h"
#include "charts/gui/VL_GasChartEmbed.h"
#include "charts/gui/VL_GuiGas.h"
#include "ui/kit/VL_DrawnCanvas.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTimer;
class QWidget;

namespace vl {

class ChartImageView;
class ThrottledMainThreadProgress;

inline constexpr int GAS_TAB_INDEX = 4;
inline constexpr int TICK_MS_VISIBLE = 16;
inline constexpr int TICK_MS_IDLE = 64;
inline constexpr int TICK_MS_LOAD_BUSY = 250;
inline constexpr int TICK_MS_HIDDEN = 500;
inline constexpr int LOAD_PROGRESS_THROTTLE_MS = 400;
/// A release this close to its press (both directions) is a click.
inline constexpr int GAS_CHART_CLICK_SLOP_PX = 4;
/// Seconds after the last input during which the chart counts as moving.
inline constexpr double GAS_CHART_MOVING_SEC = 0.25;
/// Share of the pan and zoom still to spend that each tick spends.
inline constexpr double GAS_CHART_SPEND_SHARE = 0.28;

inline constexpr const char* GAS_CHART_LOADING_TEXT = "Loading Gas Chart...";
inline constexpr const char* GAS_CHART_FAILED_TEXT = "Gas Chart failed to load.";

class GasChartHost final : public QObject {
public:
    /// `page` is the page of `notebook` that selects the tab (no notebook: the tab counts as
    /// selected while shown). The host is made before the page's widgets, so that it is destroyed
    /// before them.
    GasChartHost(QWidget* page, QTabWidget* notebook);
    /// Builds into `parent` (the chart area, no layout yet) and `toolbar` (none: the toolbar
    /// widgets go above the chart in `parent`) and starts the first load.
    void build(QWidget* parent, QWidget* toolbar);
    ~GasChartHost() override;

    /// The chart once the first load has finished; none before and after a failed one.
    GasChartEmbed* embed() const { return embed_.get(); }
    bool loading() const { return loading_; }
    bool reload_running() const { return reload_running_; }
    const GasChartWindowState& window_state() const { return window_; }
    const GasChartReloadSchedule& reload_schedule() const { return schedule_; }

    // --- Navigation (VL_GuiGasChartNav.cpp) --------------------------------------------------------
    void previous_day() { day_step(-1); }
    void next_day() { day_step(+1); }
    void day_step(std::int64_t days);
    void show_now();
    void reload_chart();
    void print_pdf();
    /// A database switch: posts the switch reload.
    void reload_after_database_switch();
    void switch_reload();
    void jump_preview(std::int64_t key);
    void jump_commit(std::int64_t key);
    void periodic_reload();
    void toggle_reload_pause();
    void update_countdown();
    /// Restarts the four minutes, unless paused or still loading.
    void note_user_navigation();
    void tab_changed();
    /// The field settings pop-up of a trace switch (right click).
    void open_field_popup(const std::string& field);

    // --- Display -----------------------------------------------------------------------------------
    /// One frame drawn and shown at once (tests and the report).
    void draw_and_show();
    /// The chart as it stands drawn into an image of `size` logical pixels (the chart's own
    /// smallest size when larger, then resampled to `size`); the chart is laid out for the tab
    /// again afterwards. Null without a chart.
    QImage render_image(QSize size);
    /// The rows, times and traces on show; none without a chart.
    std::optional<GasChartShown> shown() const;
    /// The toolbar's readout as it stands (plain text).
    std::string info_bar_text() const;
    bool tab_selected() const;

    /// The chart's tick (normally run by its timer).
    void tick();
    /// Passes of the tick so far, and frames the chart has painted (each a pass over its rows).
    int ticks() const { return ticks_; }
    int frames_drawn() const { return embed_ ? embed_->frames_drawn() : 0; }
    /// Something the shown frame does not show yet will be drawn by a coming tick: the chart is
    /// moving, input waits, or its picture changed since the last frame.
    bool frame_owed() const;
    /// Writes the bank slots of the linked switches that changed.
    void copy_switches_to_bank();
    void apply_bank_defaults();
    QWidget* chart_box() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class GasChartHostEvents;

    void build_widgets(QWidget* parent, QWidget* toolbar);
    /// One tick's work; the interval until the next.
    int tick_once();
    /// Pan or zoom is left to spend, input is recent or the jump slider is dragged.
    bool moving() const;
    /// The chart's own state asks for another frame whatever the host saw change.
    bool frame_can_differ() const;
    /// Sizes the chart for the box and paints a frame after handing it `events`.
    void draw_frame(const std::vector<ChartPointerEvent>& events = {});
    void start_first_load();
    void finish_first_load(GasChartWindowLoad load);
    void make_chart(GasChartWindowLoad load);
    void finish_chart_ui();
    void full_reload(bool overlay, bool reset_view);
    void apply_reload(std::optional<GasChartWindowLoad> load, bool reset_view, std::uint64_t generation);
    void finish_reload(std::uint64_t generation);
    void set_reload_timer(int delay_ms = -1);
    void update_window_controls();
    void show_overlay(bool shown);
    void update_overlay_text();
    void blit(std::function<void()> completion = {});
    void match_chart_size();
    QSize target_size() const;
    void remember_switch_states();
    void copy_zoom_to_settings();
    void note_slider_movement();
    void update_readout();
    void set_info_bar(const std::vector<InfoBarPiece>& pieces);
    void schedule_tick(int ms);
    void queue_event(ChartPointerEvent event);
    void update_tooltip(QPoint global);
    void hide_tooltip();
    std::pair<int, int> surface_pos(QPoint box_pos) const;

    // Mouse input from the chart box (the event filter; VL_GuiGasChartInput.cpp).
    void mouse_press(QPoint pos, Qt::MouseButton button);
    void mouse_release(QPoint pos, Qt::MouseButton button);
    void mouse_move(QPoint pos, QPoint global);
    void mouse_leave();
    void wheel(QPoint pos, int delta, bool shift);

    QPointer<QWidget> page_;
    QPointer<QTabWidget> notebook_;
    QPointer<QFrame> chart_box_;
    QPointer<ChartImageView> image_;
    QPointer<QLabel> overlay_;
    QPointer<QTextEdit> info_bar_;
    QPointer<QLabel> reload_label_;
    QPointer<QLabel> window_label_;
    QPointer<QPushButton> previous_button_;
    QPointer<QPushButton> next_button_;
    QPointer<QLabel> tooltip_;
    QPointer<QTimer> tick_timer_;
    QPointer<QTimer> load_percent_timer_;
    QPointer<QTimer> reload_timer_;
    QPointer<QTimer> countdown_timer_;
    QPointer<QTimer> overlay_timer_;
    std::shared_ptr<ThrottledMainThreadProgress> progress_;
    std::shared_ptr<ThrottledMainThreadProgress> reload_progress_;

    std::unique_ptr<GasChartEmbed> embed_;
    bool loading_ = true;
    bool failed_ = false;
    double load_percent_ = 0.0;
    double update_percent_ = 0.0;
    bool reload_running_ = false;
    std::uint64_t reload_generation_ = 0;
    bool overlay_shown_ = false;
    GasChartWindowState window_;
    GasChartReloadSchedule schedule_;
    bool jump_preview_ = false;
    bool was_selected_ = false;

    std::vector<ChartPointerEvent> events_;
    double last_input_ = -1e9;
    double scroll_remaining_ = 0.0;
    double zoom_remaining_ = 0.0;
    int idle_counter_ = 0;
    int ticks_ = 0;
    /// Something shown in the chart may have changed since the last frame: only then does an
    /// idle tick draw.
    bool picture_stale_ = true;
    bool was_shown_ = false;
    /// The box size and pixel ratio the last frame was painted for.
    DrawnCanvas drawn_canvas_;
    std::optional<std::pair<int, int>> pointer_;
    std::optional<QPoint> pointer_global_;
    std::optional<std::pair<int, int>> press_pos_;
    std::vector<std::pair<std::string, bool>> switch_states_;
    double last_saved_zoom_ = -1.0;
    double last_z_ = -1.0, last_p_ = -1.0, last_j_ = -1.0;
    bool focus_back_after_colour_ = false;
    /// A database switch came before the first load had shown its chart.
    bool switch_pending_ = false;
};

/// The host once built (UI thread; other threads only test it).
inline std::atomic<GasChartHost*> G_GasChartHost{nullptr};

}  // namespace vl
