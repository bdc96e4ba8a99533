#pragma once
// The chromatograph cycle being looked at: loaded from `VLChromatograph` by position or by gas
// packet key, analysed (baseline, peak volts, slope maxima), written as the tagged lines of the
// "Cycle data" view and drawn as a 497 x 700 trace image. The Chromatograph tab and the
// chromatograph report are its users.
//
// The analysis, the lines and the drawing are pure functions of a record and its samples; the
// view state around them and the position globals belong to the UI thread.

#include "core/runtime/VL_Global.h"
#include "core/store/VL_Chromatograph.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// --- Shared values (UI thread) -----------------------------------------------------------------

/// Records counted at the last count; position (from 1) of the viewed record, 0 for none; its cycle.
inline Global<std::int64_t> G_CGRecordCount{0};
inline Global<std::int64_t> G_CurrentCGRecordIndex{0};
inline Global<double> G_CGViewCycleNum{0.0};
/// Per component, index 0 helium and 1 ... 7 C1 ... NC5: the unit's calibration factor and the
/// second of the cycle at which it expects the peak. Zeros until a READCF reply; not saved.
inline Global<std::array<double, 8>> G_CGCalFactor{{}};
inline Global<std::array<double, 8>> G_CGExpectedPeakSec{{}};

inline constexpr int TRACE_WIDTH = 497;
inline constexpr int TRACE_HEIGHT = 700;
/// The graph area across the image: 488 pixels.
inline constexpr int TRACE_GRAPH_LEFT = 6;
inline constexpr int TRACE_GRAPH_RIGHT = 494;
/// A cycle needs more samples than this to be drawn and analysed.
inline constexpr std::size_t CG_MIN_GRAPH_SAMPLES = 10;
/// Fewest samples on which a peak time may be set.
inline constexpr std::size_t CG_MIN_WRITEETIME_SAMPLES = 15;

inline constexpr std::array<std::string_view, 7> CG_COMPONENT_TAGS{"c1", "c2", "c3", "ic4", "nc4", "ic5", "nc5"};
inline constexpr std::array<std::string_view, 7> CG_COMPONENT_LABELS{"C1", "C2", "C3", "IC4", "NC4", "IC5", "NC5"};
inline constexpr std::array<std::string_view, 7> CG_GAS_NAMES{"Methane", "Ethane",   "Propane", "IButane",
                                                              "NButane", "IPentane", "NPentane"};

// --- Samples and analysis (pure) ------------------------------------------------------------------

/// A cycle's samples: each token as stored after repair, and its volts.
struct CycleSamples {
    std::vector<std::string> tokens;
    std::vector<double> volts;

    std::size_t size() const { return tokens.size(); }
};

/// The samples of a record's `BlockData`. A corrupt or over-range (above 4.8 V) token after the
/// first is replaced by the one before it, so a bad sample neither drops out nor reaches the scale.
CycleSamples parse_block_data(std::string_view block_data);

struct CycleAnalysis {
    /// Volts of the third sample, to 5 decimals; 0 with fewer than three samples.
    double baseline = 0;
    /// Per component C1 ... NC5.
    std::array<double, 7> peak_volts{};
    std::array<double, 7> offset{};
    /// Signed slope of largest size in the component's window, volts per second.
    std::array<double, 7> slope_max{};
    /// (samples - 1) x interval, seconds; 0 for fewer than two samples.
    double duration_sec = 0;
};

CycleAnalysis analyse_cycle(const CycleSamples& samples, double interval_sec);

/// Seconds into the cycle under image column `x` of the trace.
double seconds_at_trace_x(double x, double duration_sec);

/// One line of the "Cycle data" view and the tag that colours it.
struct CycleDataLine {
    std::string text;
    std::string_view tag;

    bool operator==(const CycleDataLine&) const = default;
};

/// The left column: injection time, identity, column, gases with their shares, calibration factors.
std::vector<CycleDataLine> summary_lines(const ChromatographRecord* record, const CycleSamples& samples,
                                         double view_cycle_num, const std::array<double, 8>& cal_factor);

/// The right column: baseline, peak volts, expected and measured peak seconds, peak count, slopes.
std::vector<CycleDataLine> analysis_lines(const ChromatographRecord* record, const CycleSamples& samples,
                                          const CycleAnalysis& analysis, const std::array<double, 8>& expected_sec);

/// The trace of a cycle, white with a black frame, TRACE_WIDTH x TRACE_HEIGHT, RGB.
QImage render_trace(const CycleSamples& samples, double cycle_num);

// --- The viewed cycle (UI thread) ----------------------------------------------------------------

/// Counts the records into `G_CGRecordCount` (0 when the table cannot be read) and returns it.
std::int64_t fetch_cg_record_count();

/// Position of the cycle holding a gas packet (the first record at or after the key, else the
/// newest); 0 for a key below 1, an empty table or a failure.
std::int64_t find_cg_record_index_for_pkt_key(std::int64_t pkt_key);

/// Loads the newest record ("last") or the one at a position (held to 1 ... count); true when loaded.
bool load_cg_record(std::string_view where);
bool load_cg_record(std::int64_t position);

/// The viewed record; nullptr when none is loaded.
const ChromatographRecord* loaded_cg_record();

std::vector<CycleDataLine> cycle_data_summary_lines();
std::vector<CycleDataLine> cycle_data_analysis_lines();
QImage render_trace_image();
double cycle_duration_seconds();
double seconds_at_trace_x(double x);

/// Why a peak button may not be armed now; empty when it may.
std::string writeetime_block_reason();

/// Empties the view state (tests, and a failed load).
void clear_cg_view();

}  // namespace vl
