#pragma once
// The generation of the primary LAS file and its periodic second copy.
//
// A request on the UI thread copies the options (`LasExportOptions`) and starts one short-lived
// thread, "vl-las-2r0" or "vl-las-3r0". The generation collects the per-foot entries
// (VL_LasBuild), settles the depth range, writes the header (VL_LasFiles), the column names and
// one row per foot into a new file beside the primary one, runs Fix Voids on it, and only then
// puts it in place of the primary file in one step; the rules check (VL_LasRules) reads the
// result back. A generation that is refused, fails or is cut short by the exit leaves the earlier
// file as it was. What the AutoLog box shows goes out through `LasBoxHooks`.

#include "las/VL_LasBuild.h"
#include "las/VL_LasParam.h"
#include "las/VL_LasVars.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

/// The texts of the depth range a generation used.
struct LasDepthTexts {
    std::string start;
    std::string end;
    /// LAS 3.0: the stop of the first data section in whole feet, or empty.
    std::string first_section_stop;
};

/// How one generation ended.
struct LasGenerationResult {
    enum class Outcome {
        Produced,        ///< the new file is in place
        ShutDown,        ///< the stop flag was seen; nothing replaced
        RangeRefused,    ///< the depth range option stopped it before anything was read
        TooLittleData,   ///< fewer than 100 rows or feet
        DatabaseFailed,  ///< the job database could not be opened
        WriteFailed,     ///< the new file could not be written or put in place
    };
    Outcome outcome = Outcome::ShutDown;
    /// Rows repaired by Fix Voids.
    int repaired = 0;
    std::vector<std::string> issues;
    LasDepthTexts depth;
};

/// The least rows and feet a LAS file is made from.
inline constexpr std::int64_t LAS_MIN_ROWS = 100;
inline constexpr std::size_t LAS_MIN_FEET = 100;

/// The range option's refusal, or none: the box lines of a start or end that is no number, or of
/// a start above the end.
std::optional<std::string> las_only_between_range_refusal(const LasExportOptions& options);

/// The first-section stop of a LAS 3.0 hole list: the recorded deepest foot before the first
/// pull-back when above 0; otherwise the last foot before the first foot more than 200 ft below the
/// running maximum, or the last foot; 0 for an empty list.
double las_3r0_log_data1_stop_feet(const std::vector<LasEntry>& hole, double first_max_depth);

/// The start, end and first-section stop texts of a generation from the hole list.
LasDepthTexts settle_las_depth_range(const LasDialect& dialect, const LasExportOptions& options,
                                     const std::vector<LasEntry>& hole, double first_max_depth);

/// One generation on the calling thread (the generation thread's work; tests call it directly).
LasGenerationResult generate_las(const LasExportOptions& options, const LasBoxHooks& hooks);

enum class LasRequest { Started, AlreadyRunning, ShuttingDown };

/// Starts a generation with these options and returns at once (UI thread). While one runs, or once
/// the program is stopping, nothing starts.
LasRequest regenerate_las_file(const LasExportOptions& options, const LasBoxHooks& hooks);

/// At exit, on the main thread: waits at most `timeout_sec` for a running generation.
void join_active_las_thread(double timeout_sec = 5.0);

// --- Periodic second copy ---------------------------------------------------------------------

/// The copy worker's work: waits for the running generation (at most 30 s, in joins of 0.5 s, less
/// once the program stops), then, when that generation produced the primary file, copies it over
/// the second file in one step. True when it copied.
bool copy_second_las_after_generation();

/// Starts the periodic copies, one at a time (UI thread).
class SecondLasCopier {
public:
    /// Regenerates the primary file and starts the copy worker. False, doing nothing, while the
    /// previous copy is under way or when no second file is named.
    bool try_copy(const LasExportOptions& options, const LasBoxHooks& hooks);
    /// A copy is under way.
    bool busy() const { return busy_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vl
