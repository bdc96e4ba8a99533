#pragma once
// What the packet pipeline and the clock synchronisation need from modules above or beside them:
// the live-values store, the lag engine, the chromatograph cycles, the alarms, the
// uploads and the WITS tab. The app fills the struct before the acquisition thread starts; a hook
// left empty is skipped, so the pipeline runs before the features that attach to it exist.
//
// Threads: every hook is called on the acquisition thread, one packet line at a time, with no lock
// of the pipeline held. A hook must not wait for the UI thread.

#include "core/link/VL_PortHandle.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_Sensors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vl {

struct PipelineHooks {
    // --- Live-values store -----------------------------------------------------------------
    /// The newest gas row: before the insert, and again after it with `PktKey` set.
    std::function<void(const StarPacketRow& row)> update_from_star_packet;
    /// The newest stored sensor row.
    std::function<void(const SensorPacketRow& row)> update_from_sensor_packet;
    /// The channel text of every valid WITS line.
    std::function<void(std::string_view witsdata)> update_wits_channels;

    // --- Lag engine ------------------------------------------------------------------------
    /// Sends the last computed lag depth ("LAGDEPTH {:.1f}") before an accepted gas row is built.
    std::function<bool(PortHandle& port)> send_lagdepth_to_instrument;
    /// Partial lag recalculation of the newest rows after a gas row is stored.
    std::function<void(const std::filesystem::path& db)> calculate_and_save_lag;

    // --- Chromatograph ---------------------------------------------------------------------
    /// Closes a finished chromatograph cycle after every stored gas row. Catches its own
    /// failures; one that escapes ends the packet's remaining steps.
    std::function<void(const std::filesystem::path& db, const StarPacketRow& row, std::int64_t key)>
        on_star_packet_after_insert;

    // --- Alarms and uploads ----------------------------------------------------------------
    /// Evaluates the packet-row alarm conditions on the merged live row.
    std::function<void()> check_on_star_packet;
    /// Queues the gas record and its companion records; `packet_number` is the unit's number.
    std::function<void(const StarPacketRow& row, std::optional<std::int64_t> packet_number)> upload_after_star_packet;
    /// Sets the WITS record values of the uploads from a WITS line's channel text.
    std::function<void(std::string_view witsdata)> update_record_globals_from_witsdata;

    // --- WITS tab --------------------------------------------------------------------------
    /// Marks the WITS tab for redrawing after a WITS line; only sets a flag.
    std::function<void()> notify_wits_packet;
};

/// Installs the hooks (app start-up before the acquisition thread runs; tests). An empty struct
/// removes them.
void set_pipeline_hooks(PipelineHooks hooks);

/// The hooks in force.
const PipelineHooks& pipeline_hooks();

}  // namespace vl
