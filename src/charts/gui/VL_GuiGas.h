#pragma once
// The Gas Chart tab as the rest of the program sees it: the builder of the page, the hooks the
// app fills, the database-switch notice, the settings save before an update, and what the gas
// chart report takes from the chart. The tab itself is `GasChartHost` (VL_GuiGasChart.h).
//
// Threads: the UI thread, all of it.

#include "core/runtime/VL_Dates.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTabWidget;
class QWidget;

namespace vl {

/// What the host needs from modules above it; the app fills it before the main window is built.
struct GasChartHostHooks {
    /// Writes and opens the one-page gas chart report; false when it could not.
    std::function<bool()> print_report;
    /// True while the legacy import writes a new job database (reloads wait meanwhile).
    std::function<bool()> import_in_progress;
};
void set_gas_chart_host_hooks(GasChartHostHooks hooks);
const GasChartHostHooks& gas_chart_host_hooks();

/// Builds the tab into the notebook page `page` (the toolbar above, the chart below) and starts
/// its first load. `notebook` none: the one the page was added to.
void build_gas_chart_tab(QWidget* page, QTabWidget* notebook);

/// The database-switch notice; nothing while the tab does not exist.
void gas_chart_reload_after_database_switch();
/// Before the program replaces itself: the chart's settings file; false without a chart.
bool save_gas_chart_settings_if_built();

/// What the chart shows now, for a report of it.
struct GasChartShown {
    std::int64_t first_pkt_key = 0;
    std::int64_t last_pkt_key = 0;
    std::optional<CivilTime> first_time;
    std::optional<CivilTime> last_time;
    /// The ticked traces (depth fields and flags included), by their labels, in panel order.
    std::vector<std::string> trace_labels;
};

/// The chart as it stands drawn into an image of `size` pixels (laid out for that size, then
/// laid out for the tab again), or of the chart's own size when `size` is left out; a null image
/// while there is no chart.
QImage render_gas_chart_image(QSize size = {});
/// The rows, times and traces on show; none while there is no chart.
std::optional<GasChartShown> gas_chart_shown();

}  // namespace vl
