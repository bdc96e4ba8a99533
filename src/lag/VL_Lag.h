#pragma once
// The lag-depth engine: for every stored gas row the depth at which the gas now at surface was
// cut, once by the bottoms-up time (TBL, `TimeLagDepth`) and once by the bottoms-up pump strokes
// (SBL, `StrokeLagDepth`), both over a held drilling depth that ignores trips and within one hole
// section. After every stored packet a partial run rewrites the newest 50 rows; a full run
// renumbers the stroke totals, rewrites the pump and on-bottom flags and every row's lag. The
// newest results are published in the shared state, and the lag depth chosen for the unit goes
// back to it as "LAGDEPTH {:.1f}" before the next packet is stored.
//
// Threads: no thread of its own; runs on its caller's (the acquisition thread and the UI thread
// for partial runs, the Lag tab's and the import's workers for full runs) on connections of its
// own, waiting up to 120 s for the database. A partial run is turned away, changing nothing,
// while a full run waits or runs; a full run waits until no other run is in progress. The
// published numbers are atomics; the two status texts are replaced and read whole.

#include "core/link/VL_PortHandle.h"
#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Progress.h"
#include "lag/VL_LagAdmission.h"
#include "lag/VL_LagMath.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vl {

/// Why the last run computed no lag; empty after a run that saved.
inline Global<std::string> G_LagUnavailableReason{""};
/// Set by a partial run limited to the current hole section; cleared by one that is not, and when
/// a full recalculation starts.
inline Global<std::string> G_LagSectionPullbackNotice{""};

/// Which lag depth LAGDEPTH carries, as a label ("TBL" or "SBL") that follows `G_LagWitsDepthMode`.
inline Global<std::string> G_WITS139LagMode{"SBL"};

/// Every read and write of a run waits this long for the database, seconds.
inline constexpr double LAG_BUSY_TIMEOUT_SEC = 120.0;
inline constexpr double LAG_STROKE_SOURCE_BUSY_TIMEOUT_SEC = 30.0;
/// Rows between two progress reports of the renumbering and the flag rewrite.
inline constexpr std::int64_t LAG_PROGRESS_ROWS = 50000;

inline constexpr std::string_view LAG_REASON_RATE_NOT_SET = "Lag calibration G_Supplied_LagFtPerMin is not set.";
inline constexpr std::string_view LAG_REASON_TOO_FEW_FOR_FULL = "Lag needs at least {} packet rows (found {}).";
inline constexpr std::string_view LAG_REASON_TOO_FEW = "Not enough packet rows for lag.";
inline constexpr std::string_view LAG_REASON_FAILED = "Lag calculation failed — see vesperline.log.";
inline constexpr std::string_view LAG_PULLBACK_NOTICE = "Partial lag: current section only (pullback > {:.0f} ft).";
/// What a caller may tell the operator of a partial run turned away.
inline constexpr std::string_view LAG_SKIPPED_TEXT =
    "A full lag recalculation is in progress; the lag was not recalculated. Try again when it has finished.";

enum class LagRunResult {
    /// Lag depths written and published.
    Saved,
    /// A partial run turned away because a full run waits or runs: nothing read, written or changed.
    Skipped,
    /// Lag could not be computed (no lag rate, too few rows): `G_LagUnavailableReason` says why.
    Unavailable,
    /// A database failure, logged: `G_LagUnavailableReason` says so.
    Failed,
};

/// One run. `records_back` above 0 makes a partial run over the newest max(records_back, 50) rows
/// (plus the walk-back buffer) that rewrites at most the newest 50; 0 or less (or not a number)
/// a full run. Never throws: the outcome is the result and `G_LagUnavailableReason`.
LagRunResult calculate_and_save_lag(const std::filesystem::path& db,
                                    double records_back = G_LAG_DEFAULT_PARTIAL_RECORDS,
                                    const ProgressCallback& progress = {});

/// Clears the pull-back notice, then runs a full recalculation of the whole job (the Lag tab's
/// RECALCULATE ALL LAG, and after a legacy import), reporting through `progress` by its percent.
LagRunResult calculate_all_lag(const std::filesystem::path& db, const ProgressCallback& progress = {});

/// The store pipeline's step after each stored gas packet, on the acquisition thread: a partial
/// run over the newest rows, then the lag depth to send to the unit before the next packet is
/// stored ("LAGDEPTH {:.1f}"). Never throws.
double lag_after_stored_packet(const std::filesystem::path& db);

/// Stroke-based lag has a source: a WITS feed has been seen, or a stored row holds a positive
/// stroke total or pump rate. The answer is remembered for one database, so that only the rows
/// stored since are looked at, for as long as the newest row looked at is still the same row: a
/// job made anew under the same name is looked at whole. A full run replaces the answer with what
/// it wrote. A failure is logged and counts as no source.
bool stroke_lag_source_available(const std::filesystem::path& db);
/// Forgets what `stroke_lag_source_available` remembers: after a database switch the next answer
/// is read from the database.
void forget_stroke_source_cache();

/// The Lag tab's status line: the reason lag is unavailable, else the pull-back notice, trimmed.
std::string lag_status_label_text();

/// SBL when `G_LagWitsDepthMode` is 2, else TBL.
double active_lag_depth_for_instrument();

/// "LAGDEPTH 812.4".
std::string lagdepth_command(double depth);

/// Sends the lag depth of the last run to the unit ("LAGDEPTH 812.4") through the port's paced
/// writer; nothing without a port or while a firmware transfer runs. True when it was written.
/// The store pipeline's step before each accepted gas row is built.
bool send_lagdepth_to_instrument(PortHandle* port);

/// The run admission (tests watch it).
LagRunAdmission& lag_run_admission();

}  // namespace vl
