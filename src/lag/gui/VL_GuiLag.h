#pragma once
// The "Lag Chart" tab: on the left the calibration form (TIME BASED LAG, STROKES BASED LAG,
// EXTRAS) in a scrolling column, on the right the lag chart in its host. UI thread only.

class QTabWidget;
class QWidget;

namespace vl {

/// Least width of the form's pane, and where the divider is put once the tab is laid out, px.
inline constexpr int LAG_FORM_MIN_WIDTH = 300;
inline constexpr int LAG_FORM_SASH_X = 320;

/// Builds the tab into the notebook's page `frame` (which has no layout yet): the form, the chart
/// host (`G_LagChartEmbed`), then the controls with their 10 s refresh.
void build_lag_chart_tab(QWidget* frame, QTabWidget* notebook);

}  // namespace vl
