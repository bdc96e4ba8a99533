#pragma once
// The store pipeline: every framed packet line goes through `parse_and_store_packet`, which picks
// its pipeline by the first character. The gas pipeline is one fixed sequence of steps: parse,
// packet-number gate, reset and roll-back check, LAGDEPTH, running stroke total, completion from
// the live drilling values, live store, insert, then after the insert the unit serial and job
// number, the unit clock, the chromatograph cycle, the alarms, the number sync, the lag
// recalculation and the upload. The steps of other features are hooks (VL_PipelineHooks.h) called
// at their fixed places, each failure contained at its step.
//
// Threads: the acquisition thread, one line at a time.

#include "core/link/VL_PortHandle.h"
#include "core/runtime/VL_Global.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_Sensors.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vl {

/// A copy of the last stored sensor row; written by the sensor pipeline only.
inline Global<SensorPacketRow> G_LatestSensorRow{SensorPacketRow{}};

/// Stores one packet line in the job database `db`: a `*` gas packet, a `&` sensor packet or a
/// `^` WITS line. The stored row's `PktKey` (a sensor or WITS row is filed under the newest gas
/// key), or nothing when the line was refused, is of no known kind or could not be stored.
/// `port` is the unit's connection, or null when there is none (nothing is then sent).
std::optional<std::int64_t> parse_and_store_packet(const std::filesystem::path& db, std::string_view line,
                                                   PortHandle* port);

/// Pump strokes in one gas-packet interval: SPM / 60 × `G_STAR_PACKET_INTERVAL_SEC` (no
/// fallback for the interval, no lower clamp). An SPM above 3600 is a bad reading and counts as
/// 1500; a value that is not finite counts as 0. The lag engine's renumbering uses the same rule.
double strokes_increment_from_spm(double spm);
/// The same rule for a given packet interval (the setting as it is).
double strokes_increment_from_spm(double spm, double packet_interval_sec);

/// Adds one packet's strokes at `G_TotalSPM` to `G_TotalStrokes`; returns the increment.
double accumulate_g_total_strokes_for_star_packet();

}  // namespace vl
