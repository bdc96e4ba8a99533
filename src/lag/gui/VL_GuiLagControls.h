#pragma once
// The Lag tab's calibration controls: the five rate and bottoms-up entries kept consistent (the
// rules are `VL_LagCalibration`), the read-only lag values, the choice of the lag depth sent to
// the unit, the stroke-based controls disabled while stroke lag has no source, the 10 s refresh,
// RECALCULATE ALL LAG on a worker with its progress over the chart, and the bottoms-up values
// taken from the chart's pick or from the remote service.
//
// UI thread, except `lag_recalc_in_progress` (any thread) and the recalculation worker, which
// only runs the engine, posts its progress and clears the running mark.

#include "lag/VL_LagCalibration.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// Form refresh period, ms.
inline constexpr int LAG_POLL_MS = 10000;
inline constexpr std::string_view LAG_WITS_FEED_NOTE =
    "Note: With a WITS feed, you may use time-based or stroke-based lag. Without WITS data, only time-based lag is "
    "available.";
/// Slot of G_GCkBx behind "Override wits gamma lag" (kept with the settings only).
inline constexpr int GC_LAG_GAMMA_OVERRIDE = 71;

/// The form's widgets the controls refresh (filled by the tab's builder).
struct LagFormWidgets {
    /// The five calibration entries in `LagEntry` order, and the gamma value.
    std::array<QPointer<QLineEdit>, LAG_ENTRY_COUNT> entries;
    QPointer<QLineEdit> gamma_entry;
    QPointer<QLabel> tbl_depth;
    QPointer<QLabel> sbl_depth;
    QPointer<QLabel> sbl_spm;
    QPointer<QLabel> total_spm;
    QPointer<QLabel> total_strokes;
    QPointer<QLabel> sbl_minutes_label;
    QPointer<QRadioButton> tbl_radio;
    QPointer<QRadioButton> sbl_radio;
    QPointer<QCheckBox> sync_mirror;
    QPointer<QLabel> wits_feed_note;
    QPointer<QLabel> unavailable_reason;

    QLineEdit* entry(LagEntry e) const { return entries[static_cast<std::size_t>(e)]; }
};

/// The widgets of the one Lag tab (UI thread).
LagFormWidgets& lag_form_widgets();

/// Remembers the root, sets the note, wires the entries and the two bank slots, applies the
/// stroke-source gating, refreshes the form and starts the 10 s refresh.
void attach_lag_chart_controls(QWidget* root);

/// The whole form from the globals and the engine: read-only values, derived values, the
/// stroke-section minutes' visibility and the stroke-source gating. The gating writes the WITS-139
/// slot each time, so every refresh is followed by a settings save.
void refresh_lag_panel();

/// Derives the other values from the entry just left (none: the refresh) and shows them.
void refresh_derived_entry_values(std::optional<LagEntry> source);

/// True while the RECALCULATE ALL LAG worker runs. Any thread.
bool lag_recalc_in_progress();
/// The chart's RECALCULATE ALL LAG: `start_recalculate_all_lag` with the remembered root.
void trigger_recalculate_all_lag();
/// Starts the full recalculation on a worker; nothing while one runs or before a root is known.
void start_recalculate_all_lag(QWidget* root = nullptr);

/// "Writing lag depths — 95.00% complete"; a percent below 0 keeps the last one shown.
std::string format_recalc_progress_overlay(std::string_view message, double percent);
/// The progress over the chart: shown with a message, hidden without.
void set_recalc_progress_overlay(std::optional<std::string> message, double percent);

/// The remote service's bottoms-up values (SETLG), minutes then strokes, either absent: stored,
/// shown as decimals ("45.0"), the rates derived from the hole depth, the settings saved.
/// UI thread: the caller posts it there.
void apply_bottoms_up_commit_from_chart(std::optional<double> minutes, std::optional<double> strokes);
/// The same for the chart's USE NEW LAG VALUES, whose picks are whole numbers and show as such.
void apply_bottoms_up_commit_from_picks(std::optional<std::int64_t> minutes, std::optional<std::int64_t> strokes);

/// Forgets the widgets, the root, the refresh timer and the remembered percentage (tests).
void reset_lag_controls();

}  // namespace vl
