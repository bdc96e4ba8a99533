#pragma once
// The gas chart tab's navigation rules, as values in and values out: where PREVIOUS DAY, NEXT DAY
// and a jump move the window's end, when the four-minute reload runs and what its count-down
// reads, and the pieces of the readout under the pointer. The host (charts/gui/VL_GuiGasChart)
// holds the state and the widgets around them.
//
// Threads: any; the host calls them on the UI thread.

#include "charts/VL_GasChart.h"
#include "charts/VL_GasChartSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl {

/// The window and key bounds the host shows.
struct GasChartWindowState {
    std::int64_t window_start = 0;
    std::int64_t window_end = 0;
    std::int64_t oldest = 0;
    std::int64_t newest = 0;
    double rows_per_day = 0.0;
};

/// The new window end for a step of `days` (-1 PREVIOUS DAY, +1 NEXT DAY); none when the step
/// would not move the window.
std::optional<std::int64_t> gas_chart_day_step_target(const GasChartWindowState& w, std::int64_t days);

/// The new window end for a jump slider released at `key`; none when the key is not above 0 or
/// lands (after the bounds) on the current end.
std::optional<std::int64_t> gas_chart_jump_target(const GasChartWindowState& w, std::int64_t key);

// --- The periodic reload ---------------------------------------------------------------------------

inline constexpr int GAS_CHART_RELOAD_RETRY_MS = 2000;
inline constexpr int GAS_CHART_SWITCH_RETRY_MS = 500;
inline constexpr int GAS_CHART_COUNTDOWN_MS = 1000;

/// When the next reload is due and whether the operator has paused it. Times are seconds of the
/// monotonic clock.
class GasChartReloadSchedule {
public:
    /// Arms the reload `delay_ms` from `now`; nothing (and a pending one dropped) while paused.
    /// True when armed.
    bool arm(double now, int delay_ms);
    void cancel() { due_.reset(); }
    /// Pauses or resumes; a resume arms the full interval. True when now paused.
    bool toggle_pause(double now, int full_interval_ms);
    bool paused() const { return paused_; }
    std::optional<double> due() const { return due_; }
    /// Whole seconds left, never below 0; 0 before anything was armed.
    long long seconds_left(double now) const;
    /// "Reload Paused", or "Reload In: 12s".
    std::string label_text(double now) const;

private:
    std::optional<double> due_;
    /// Set once anything was armed, so the count-down shows 0 after it ran out.
    std::optional<double> last_due_;
    bool paused_ = false;
};

/// What the reload timer does when it fires.
enum class PeriodicReload {
    RearmFull,  ///< nothing now; again after the full interval
    RetrySoon,  ///< again after GAS_CHART_RELOAD_RETRY_MS
    Nothing,    ///< paused: nothing armed
    ShowNow,    ///< reload the newest window (the tab is selected)
};

struct PeriodicReloadInputs {
    bool stop_requested = false;
    bool import_running = false;
    bool paused = false;
    bool chart_ready = false;  ///< a chart exists and the first load is over
    bool reload_running = false;
    bool tab_selected = false;
};
PeriodicReload decide_periodic_reload(const PeriodicReloadInputs& in);

// --- Readout under the pointer ---------------------------------------------------------------------

/// What the row under the pointer holds; each none or empty where nothing applies.
struct GasChartReadout {
    std::optional<std::string> depth;
    std::optional<std::string> depth_field;
    std::optional<std::string> gas_units;
    std::vector<std::pair<std::string, std::string>> values;
    std::optional<std::string> datetime;
};

/// One coloured piece of the info bar ("#rrggbb").
struct InfoBarPiece {
    std::string text;
    std::string colour;
    bool operator==(const InfoBarPiece&) const = default;
};

/// "#rrggbb", lower case, each channel held to 0 ... 255.
std::string hex_colour(const Rgb& c);

/// The readout as the info bar shows it: the time (muted), the depth, the gas units and the other
/// traces in their trace colours, each followed by two blanks.
std::vector<InfoBarPiece> gas_chart_readout_pieces(const GasChartReadout& readout, const NamedTable<Rgb>& colors,
                                                   std::string_view muted_colour);

/// The info bar while the jump slider is dragged: the landing time (muted), then "Jump to Hole
/// Depth: {} ft" or "Jump to selected database position" in the banner colour.
std::vector<InfoBarPiece> gas_chart_jump_preview_pieces(const std::string& depth, const std::string& datetime,
                                                        std::string_view muted_colour);

}  // namespace vl
