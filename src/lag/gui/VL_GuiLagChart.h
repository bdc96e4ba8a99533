#pragma once
// The lag chart's host in the Lag Chart tab. The chart object (`LagOutputWindow`) draws itself
// onto an off-screen image and takes abstract events; the host gives it a frame of the tab, shows
// each drawn frame in an image label, turns mouse and key input into chart events, smooths the
// wheel, paces the redraws on a UI-thread tick, loads the chart rows on worker threads (at start,
// every 240 s, on request, after a database switch and after a full lag recalculation), resets an
// idle view to the newest depths, shows the loading and recalculation overlays and saves the
// chart's zoom as a setting. Its mouse, key and wheel input is in VL_GuiLagChartInput.cpp, its
// loads in VL_GuiLagChartLoads.cpp.
//
// Loads run one at a time (`LagLoadGate`): a database switch while a load or a recalculation runs
// owes a full reload that runs as soon as the chart is free, and rows read from the earlier
// database are dropped, never merged into the new job.
//
// Everything here runs on the UI thread, except the loaders (unnamed workers that only read the
// database and post their rows back) and the two `..._lag_chart_...` functions at the bottom,
// which any thread may call: they only post.

#include "lag/VL_LagChartLayout.h"
#include "lag/VL_LagChartLoads.h"
#include "ui/kit/VL_DrawnCanvas.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QTabWidget;
class QTimer;
class QWidget;

namespace vl {

/// Notebook index of the Lag Chart tab.
inline constexpr int LAG_TAB_INDEX = 3;
/// Tick period while the tab is shown and no recalculation is busy, and otherwise.
inline constexpr int LAG_TICK_MS_VISIBLE = 16;
inline constexpr int LAG_TICK_MS_HIDDEN = 500;
/// Tick period while the tab is shown and the chart rests: nothing moves, pulses or waits to be
/// drawn. Input brings the next tick forward to LAG_TICK_MS_VISIBLE.
inline constexpr int LAG_TICK_MS_RESTING = 64;
/// A periodic reload that finds the chart busy tries again this much later, ms.
inline constexpr int LAG_RELOAD_RETRY_MS = 2000;
/// Without activity this long a load resets the view to the newest rows, and the tick does, s.
inline constexpr double LAG_IDLE_RESET_ON_LOAD_SEC = 300.0;
inline constexpr double LAG_IDLE_RESET_SEC = 600.0;
/// Mouse or wheel input this recent keeps the chart drawing at the interactive rate, s.
inline constexpr double LAG_RECENT_INPUT_SEC = 0.25;

inline constexpr const char* LAG_CHART_BG = "#f2f1ed";
inline constexpr const char* LAG_LOADING_TEXT = "Loading Lag Chart...";
inline constexpr const char* LAG_UPDATING_TEXT = "Updating Lag Chart\u2026";
inline constexpr const char* LAG_REFRESHING_TEXT = "Refreshing lag chart from database\u2026";

/// What the host needs of features it may not include (the app fills it).
struct LagChartHooks {
    /// A legacy import is converting a job: the periodic reload waits.
    std::function<bool()> import_in_progress;
};
void set_lag_chart_hooks(LagChartHooks hooks);

class LagChartEmbed final : public QObject {
public:
    /// Builds the chart box into `chart_area` (which has no layout yet) and starts the first load.
    /// `notebook` tells whether the Lag Chart tab is shown; `root` is the window saves are made for.
    LagChartEmbed(QWidget* chart_area, QWidget* root, QTabWidget* notebook);
    ~LagChartEmbed() override;
    LagChartEmbed(const LagChartEmbed&) = delete;
    LagChartEmbed& operator=(const LagChartEmbed&) = delete;

    /// The active database changed: a full reload now, or as soon as the running load or
    /// recalculation has ended.
    void reload_after_database_switch();
    /// The periodic reload (its timer fires it every 240 s): the rows past the newest key held,
    /// joined to them; everything when none is held. Waits 2 s while busy or importing.
    void reload_from_database();
    /// RELOAD CHART: every row again; ignored while a load or a recalculation runs.
    void manual_reload_chart();
    /// A full recalculation starts (no reloads, RECALCULATE ALL LAG pulses) or has ended.
    void set_recalc_busy(bool busy);
    /// The full reload after a full recalculation; waits for a load still running.
    void refresh_after_full_lag_recalc();
    /// Draws one frame now; nothing while the first load has not been applied.
    void redraw_now();
    /// The notebook shows the Lag Chart tab.
    bool notebook_lag_tab_selected() const;

    /// The recalculation overlay over the chart: shown centred with `text`, hidden when empty.
    void show_recalc_overlay(const std::string& text);

    LagOutputWindow& chart() { return chart_; }
    QFrame* box() const { return box_; }
    QLabel* image_label() const { return label_; }
    QLabel* recalc_overlay() const { return recalc_label_; }
    /// True until the first load result has been applied.
    bool loading() const { return loading_; }
    /// A load runs, or one is owed.
    bool load_pending() const;
    /// Frames drawn so far.
    int frames_drawn() const { return frames_drawn_; }
    /// Passes of the tick so far.
    int ticks() const { return ticks_; }
    /// The period the next tick was scheduled with.
    int tick_period() const;
    /// Something the shown frame does not show yet will be drawn by a coming tick. A running pulse
    /// owes a frame only when its phase has turned.
    bool frame_owed() const;
    /// Canvas pixel of a point of the label (clamped into the canvas).
    std::pair<int, int> canvas_point(double x, double y) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void schedule_tick(int ms);
    /// Brings a resting tick forward, so that input is taken at the interactive rate.
    void hurry_tick();
    bool busy() const;
    bool draining() const;
    void mark_activity();
    double idle_seconds() const;
    void queue_event(const LagChartEvent& e);
    void wheel(std::optional<double> delta, bool shift);
    void sync_zoom_to_param();
    std::pair<bool, bool> pulse_phases() const;
    /// The chart's own state asks for another frame whatever the host saw change.
    bool frame_can_differ() const;
    void sync_embed_size();
    void blit_surface();
    void place_overlay(QLabel* label);
    void show_loading_overlay(bool shown);
    void schedule_reload(int ms);
    void disarm_reload();
    void run_owed_reload();
    void apply_deferred();
    void apply_loaded(LagChartRows rows, bool initial, bool shown, std::uint64_t database);
    void install_rows(LagChartRows rows, bool throttle, std::uint64_t database);
    /// Shows the rows of a whole reload (the manual one, the one after a full recalculation).
    void show_full_load(std::optional<LagChartRows> rows, std::uint64_t database);
    void begin_load(LagLoadKind kind, std::function<std::optional<LagChartRows>(const std::filesystem::path&)> work,
                    std::function<void(std::optional<LagChartRows>, bool current, const LagLoadTicket&)> done);

    LagOutputWindow chart_;
    QPointer<QWidget> root_;
    QPointer<QTabWidget> notebook_;
    QPointer<QFrame> box_;
    QPointer<QLabel> label_;
    QPointer<QLabel> loading_label_;
    QPointer<QLabel> recalc_label_;
    QPointer<QTimer> tick_timer_;
    QPointer<QTimer> reload_timer_;
    QFont large_font_;
    QFont small_font_;
    QImage canvas_;

    LagLoadGate gate_;
    /// The rows held: the chart's (which it copies), and the base that the periodic reload's worker
    /// reads without a copy of its own.
    std::shared_ptr<const LagChartRows> chart_data_ = std::make_shared<const LagChartRows>();
    /// The database (the gate's count of switches) that `chart_data_` was read from.
    std::uint64_t rows_database_ = 0;
    bool chart_data_stale_ = false;
    bool loading_ = true;
    bool recalc_busy_ = false;
    /// The reload after a recalculation was asked for while another load ran.
    bool after_recalc_owed_ = false;
    bool draw_pending_ = false;
    int idle_draw_count_ = 0;
    int frames_drawn_ = 0;
    int ticks_ = 0;
    /// Something shown in the chart may have changed since the last frame: only then does an
    /// idle tick draw.
    bool picture_stale_ = true;
    bool was_shown_ = false;
    /// The box size and pixel ratio the canvas was last made for.
    DrawnCanvas synced_canvas_;
    /// The pulse phases of the last frame (bottoms-up, recalculate all).
    std::pair<bool, bool> drawn_pulse_phases_{false, false};
    double last_activity_ = 0.0;
    double last_pan_zoom_ = -1e9;
    double scroll_remaining_ = 0.0;
    double zoom_remaining_ = 0.0;
    double last_saved_lag_zoom_ = -1.0;
    std::vector<LagChartEvent> pending_events_;
};

/// The host once built (UI thread dereferences it; others only test it).
inline std::atomic<LagChartEmbed*> G_LagChartEmbed{nullptr};

/// Creates the host in the chart area of the Lag tab and registers it in `G_LagChartEmbed`.
LagChartEmbed* build_lag_chart_embed(QWidget* chart_area, QWidget* root, QTabWidget* notebook);

/// Any thread: the database switch's notice; posts the reload to the UI thread.
void reload_lag_chart_after_database_switch();

}  // namespace vl
