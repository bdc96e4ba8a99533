#pragma once
// Chromatograph cycles cut out of the stored gas packets. Every gas packet carries the number of
// the running cycle (`CG_cycle_num`, 0 while none runs) and one detector sample (`CG_Vout`); a
// finished cycle becomes one `VLChromatograph` record keyed by the `PktKey` of its last packet.
//
// Three users: the store pipeline's hook after every stored gas packet (live cut, upload, tab
// notice), start-up and every database switch (the open cycle seeded from the newest packets),
// and the legacy import (backfill of every finished cycle the table lacks).
//
// Threads: the live hook runs on the acquisition thread, seeding on the main thread at start-up
// and on whichever thread switches the database, the backfill on the import worker. The open
// cycle is read and replaced as a whole under its own lock, which is never held while the
// database, the console or the UI is reached.

#include "core/runtime/VL_Progress.h"
#include "core/store/VL_Chromatograph.h"
#include "core/store/VL_Packets.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class Database;

/// One run of packets of one cycle: the first and last `PktKey` of the run.
struct CycleSegment {
    double cycle_num = 0;
    std::int64_t start_pkt_key = 0;
    std::int64_t end_pkt_key = 0;

    bool operator==(const CycleSegment&) const = default;
};

/// The cycle of the newest stored packet and the keys of its run; zeros for none.
struct OpenCgCycle {
    double cycle_num = 0;
    std::int64_t start_pkt_key = 0;
    std::int64_t end_pkt_key = 0;

    bool operator==(const OpenCgCycle&) const = default;
};

/// A copy of the open cycle, taken under its lock.
OpenCgCycle open_cg_cycle();
/// Replaces the open cycle as a whole; `G_LastCGCycleNum` (the settings key) follows.
void set_open_cg_cycle(const OpenCgCycle& cycle);

// --- Samples ----------------------------------------------------------------------------------
// A `CG_Vout` sample: the detector volts in its first 7 characters, then the peak counter digit
// (components detected so far in the cycle, 1 to 7 for C1 ... NC5) and the detection-window digit
// (the component whose window the sample lies in, 0 for none).

/// The peak counter digit (8th character); 0 when the sample is shorter or the character no digit.
int cg_vout_peak_digit(std::string_view sample);
/// The detection-window digit (9th character); 0 likewise.
int cg_vout_window_digit(std::string_view sample);

// --- Records (pure) ---------------------------------------------------------------------------

/// One packet of a cycle as the record is built from it. Numbers that were missing, empty or no
/// number read 0.
struct CyclePacket {
    std::int64_t pkt_key = 0;
    std::string SerNumJobNum, PacketDate, PacketTime, CG_Vout;
    double GasUnits = 0, Oxygen = 0, CO2 = 0, CG_cycle_num = 0, CGPrs_mmhg = 0, CG_Prs_Temp = 0;
    /// C1_GU ... NC5_GU.
    std::array<double, 7> gas_units{};
};

/// The serial number of a record from the first packet's `SerNumJobNum` ("5123_JOB7" gives
/// 5123), falling back to the unit serial; 0 when it is no number.
std::int64_t serial_number_from_field(std::string_view ser_num_job_num, std::string_view unit_serial);

/// The peak times (seconds after injection, clamped to the cycle's duration) and `PeakCount` of
/// a cycle's packets, written into `record`. `interval_sec` is the nominal packet interval. A
/// cycle that crosses midnight counts on past it, and a setting of the unit's clock during the
/// cycle, of any size, moves no peak.
void peak_fields_from_cycle(std::span<const CyclePacket> packets, double interval_sec, ChromatographRecord& record);

/// The record of a cycle: `packets` in key order (at least one), `component_gas` the packet whose
/// component gases belong to the cycle (the one after it, or its last).
ChromatographRecord build_chromatograph_record(std::span<const CyclePacket> packets, const CyclePacket& component_gas,
                                               double cycle_num, double interval_sec, std::string_view unit_serial);

/// Every run of equal cycle numbers above 0, in key order; packets of cycle 0 or without a
/// number are passed over, so a number that comes back after them continues its run. Reads the
/// whole table: import and tests only.
std::vector<CycleSegment> enumerate_cycle_segments(Database& conn);

/// The last such run, found from the newest packets backwards without reading the whole table.
std::optional<CycleSegment> last_cycle_segment(Database& conn);

// --- Store ------------------------------------------------------------------------------------

/// Builds and stores the record of one finished cycle; true when a record was inserted. Without
/// `conn` it opens and commits a connection of its own; with one, its owner commits. Live mode
/// (not `bulk_backfill`) refuses a cycle already stored, logs, uploads and notifies the tab.
bool save_completed_cycle_segment(const std::filesystem::path& db, double cycle_num, std::int64_t first_key,
                                  std::int64_t last_key, Database* conn = nullptr, bool bulk_backfill = false);

/// The pipeline's hook after every stored gas packet: closes the open cycle when the packet's
/// cycle number differs from it, and moves the open cycle on. Never throws.
void on_star_packet_after_insert(const std::filesystem::path& db, const StarPacketRow& row, std::int64_t key);

/// Seeds the open cycle from the newest run of the job (zeros when there is none). Never throws.
void load_last_cg_cycle_num_on_boot(const std::filesystem::path& db);

/// The database switch's one call: the open cycle is taken from the new job, so that the old
/// job's key range is never cut out of the new one. Any thread; never throws.
void reseed_cg_cycle_after_database_switch(const std::filesystem::path& db);

/// Stores every finished cycle the table lacks (the newest run counts as open and is left), in
/// one transaction, reporting counts through `progress`; stops early, keeping what it stored,
/// on the import's cancel or the stop flag. Returns the number of records inserted.
std::int64_t backfill_vl_chromatograph_from_packets(const std::filesystem::path& db,
                                                    const ProgressCallback& progress = {});

}  // namespace vl
