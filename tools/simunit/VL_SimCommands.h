#pragma once
// The commands the simulated unit obeys, as one table: a word and its handler. A handler changes
// the unit's state and leaves its reply lines in the context. Teaching the unit a command is one
// more row.

#include "simunit/VL_SimWell.h"
#include "simunit/VL_SimWire.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl::sim {

/// What the unit remembers between commands.
struct UnitState {
    int serial = 5123;
    Identity identity = Identity::Vesperline;
    /// Number the next gas packet carries.
    std::int64_t next_packet_number = 1;
    /// Seconds the unit's clock stands ahead of the well's time.
    std::int64_t clock_offset_sec = 0;
    /// The last lag depth the program told it; sent back in the enhanced packet's lag field.
    std::optional<double> lag_depth;
    /// While set, every command but the probe is answered "BUSY" and not carried out.
    bool refusing = false;
    /// The chromatograph's calibration factor per component, C1 ... NC5 (READCF reports them).
    std::array<double, 7> cg_cal_factor{1.0, 1.0382, 1.0764, 1.1146, 1.1528, 1.191, 1.2292};
    /// The job that follows the serial in every gas packet ("5123_JOB1"); SETJOBNUM changes it.
    std::string job;
    /// The unit's registers; one never set reads 0.
    std::map<std::int64_t, std::int64_t> registers;
    /// The depth last set by SETDEPTH, as typed.
    std::string depth;
    /// Calibrations carried out, by what: "VAC", "FLOW", "CG".
    std::map<std::string, int> calibrations;
    bool shut_down = false;
    /// The link to the KTX module is open (LINK KTX until EXIT); OEMSETUP needs it.
    bool ktx_linked = false;
    int oem_setups = 0;
};

/// The firmware version the unit reports.
inline constexpr std::string_view SIM_FIRMWARE_VERSION = "4.21";

struct CommandContext {
    UnitState& unit;
    WellGenerator& well;
    /// The well's time now, seconds since its first packet.
    double well_seconds = 0;
    /// The command line split at blanks; words[0] is the command word as received.
    std::vector<std::string_view> words;
    std::vector<std::string>& replies;
};

using CommandHandler = void (*)(CommandContext&);

struct UnitCommand {
    std::string_view word;  ///< matched without regard to case
    std::string_view usage;
    CommandHandler handler;
};

/// Every command the unit knows.
std::span<const UnitCommand> unit_commands();

/// Carries out one received line (without its line end) and gives the reply lines. Reply texts
/// never hold "*", "&" or "^", which would make the program take them for packet text.
std::vector<std::string> run_command_line(UnitState& unit, WellGenerator& well, double well_seconds,
                                          std::string_view line);

/// The unit's clock at a moment of the well's time.
CivilTime unit_clock(const UnitState& unit, const WellConfig& well, double well_seconds);

/// "Current time is: Fri 2024 Mar 15 10:05:12".
std::string current_time_line(const CivilTime& t);

}  // namespace vl::sim
