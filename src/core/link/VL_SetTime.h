#pragma once
// Clock synchronisation of the unit. Every stored gas packet carries the unit's date and time;
// when they are more than 300 s away from the computer's local clock, the unit's clock is set
// field by field (YEAR, MONTH, DATE, HOURS, MINUTES; never the seconds) with SETTIME commands.
// Each command waits for the unit's "Current time is:" reply, is retried up to three times, and a
// field that fails three times is given up until the serial connection is made anew.
//
// All time goes through the program clock: local time from `now()`, the reply time-out from
// `monotonic()`.
//
// Threads: the acquisition thread only (the pipeline, the read loop's pass and the reply
// dispatch all run there), so the state needs no lock.

#include "core/link/VL_PortHandle.h"
#include "core/runtime/VL_Dates.h"
#include "core/store/VL_Packets.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// A difference of more than this many seconds starts a synchronisation.
inline constexpr double SETTIME_TRIGGER_DELTA_SEC = 300.0;
inline constexpr int MAX_SETTIME_ATTEMPTS = 3;
inline constexpr double SETTIME_RESPONSE_TIMEOUT_SEC = 15.0;
/// Marks the unit's reply line; compared without regard to case.
inline constexpr std::string_view SETTIME_RESPONSE_PREFIX = "Current time is:";
/// The receive buffer of the packet-text scan keeps its last 2048 characters once it holds more
/// than 4096 without a CR.
inline constexpr std::size_t SETTIME_BUFFER_MAX = 4096;
inline constexpr std::size_t SETTIME_BUFFER_KEEP = 2048;

/// The clock fields, in the order they are set.
enum class SetTimeField { Year, Month, Date, Hours, Minutes };
inline constexpr std::array SETTIME_PARAM_ORDER{SetTimeField::Year, SetTimeField::Month, SetTimeField::Date,
                                                SetTimeField::Hours, SetTimeField::Minutes};

/// "YEAR", "MONTH", "DATE", "HOURS", "MINUTES".
std::string_view settime_field_name(SetTimeField field);

/// "SETTIME YEAR {:02d}" (year modulo 100), "SETTIME MONTH {:02d}", "SETTIME DATE {:02d}" (day of
/// the month), "SETTIME HOURS {:02d}", "SETTIME MINUTES {:02d}", from `local`.
std::string build_settime_command(SetTimeField field, const CivilTime& local);

/// The fields in which the two times differ, in setting order.
std::vector<SetTimeField> params_needing_settime(const CivilTime& packet, const CivilTime& local);

/// The unit's time in a reply holding "Current time is: [Www ]YYYY Mon D H:M:SS" anywhere (any
/// case; what follows is ignored). Nothing for an unknown month or a date that does not exist.
std::optional<CivilTime> parse_settime_response_line(std::string_view line);

/// A packet's date and time: both present and not blank, joined by one blank; the first 19
/// characters as "Y/M/D H:M:S", else the first 16 as "Y/M/D H:M" (seconds 0). The year has four
/// digits, the other parts one or two. Nothing when neither reads as a real date and time. More
/// lenient than `parse_packet_date_time`: used for the unit's own clock, chromatograph cycles and
/// the per-row lag rules.
std::optional<CivilTime> parse_packet_datetime(std::string_view date, std::string_view time);

class VesperlineSetTimeSync {
public:
    /// Back to idle: nothing pending, nothing awaited, no failed field, empty buffer.
    void reset();

    /// After a stored gas packet: starts a synchronisation when idle and the packet's clock is
    /// more than 300 s off.
    void check_packet_datetime(PortHandle* port, const StarPacketRow& row);

    /// A reply line of the unit; handled when it holds the reply prefix.
    void process_response_line(PortHandle* port, std::string_view line);

    /// Packet text of the read loop: every CR-ended line holding the reply prefix is handled.
    void feed_serial_text(PortHandle* port, std::string_view text);

    /// The reply time-out; nothing while a firmware transfer runs.
    void tick(PortHandle* port);

    // Observers (the Instrument views and tests).
    const std::vector<SetTimeField>& pending() const { return pending_; }
    const std::set<SetTimeField>& failed() const { return failed_; }
    bool idle() const { return pending_.empty() && !awaiting_; }

private:
    void send_next_field(PortHandle* port);
    void issue_command(PortHandle* port, SetTimeField field);
    void handle_response(PortHandle* port, std::string_view line);
    void on_attempt_failed(PortHandle* port, bool timed_out);
    void drop_current_field();

    std::vector<SetTimeField> pending_;
    bool awaiting_ = false;
    std::optional<SetTimeField> current_;
    int attempts_ = 0;
    std::set<SetTimeField> failed_;
    double sent_at_ = 0.0;
    std::string receive_buffer_;
};

/// The one synchronisation of the program and the read loop's and pipeline's ways to it; each
/// logs its own failures.
namespace settime {
VesperlineSetTimeSync& active_sync();
/// A connection starts or ends.
void reset_sync();
void check_packet_datetime(PortHandle* port, const StarPacketRow& row);
void process_response_line(PortHandle* port, std::string_view line);
void feed_serial_text(PortHandle* port, std::string_view text);
/// Every pass of the read loop.
void tick(PortHandle* port);
}  // namespace settime

}  // namespace vl
