#pragma once
// The acquisition thread `vl-serial-worker`: it finds the unit, reads what the unit sends,
// separates replies from packets, stores the packets in arrival order and sends the queued
// command lines, connection after connection, until the stop flag is set.
//
// A connection ends by the stop flag, by 120 s without a byte (a vanished USB adapter reports no
// bytes rather than an error), or by a failed read; the last two close the port and scan again,
// so the unit unplugged and plugged back in is found again without the operator's help.
//
// During a firmware transfer (`G_YModemMode` 1) the loop stores nothing and has no idle time-out:
// it hands each YModem control byte to the firmware thread through `G_YModemRec` and shows the
// text between them.

#include "core/link/VL_CommandParse.h"
#include "core/link/VL_PortHandle.h"
#include "core/link/VL_SerialLink.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vl {

enum class ReadOutcome {
    ProgramExit,  ///< the stop flag was seen
    IdleTimeout,  ///< no byte for `G_CONNECT_IDLE_TIMEOUT_SEC`
    SerialError,  ///< a read of the port failed
};

/// "program_exit", "idle_timeout", "serial_error".
std::string_view read_outcome_name(ReadOutcome outcome);

/// Bytes waiting on `port`; 0 when there is no port, it is closed, or the system cannot tell.
std::size_t serial_bytes_waiting(platform::SerialPort* port);

/// The firmware-transfer splitter: control bytes go to the mailbox when it is empty (otherwise
/// they are dropped); the text between them goes through the reply filter, and packet text it
/// returns is shown, not stored.
class YModemSerialSplitter {
public:
    explicit YModemSerialSplitter(CommandResponseFilter& filter) : filter_(filter) {}

    void feed(PortHandle* port, std::string_view bytes);
    void reset() { pending_.clear(); }

private:
    void flush_text(PortHandle* port, bool at_control_byte);

    CommandResponseFilter& filter_;
    std::string pending_;
};

/// One connection on the open `port`: reads and stores until the stop flag, the idle time-out or a
/// failed read. Packets go to `db`, or to `get_database_path()` when it is empty; the path is
/// looked up again for every packet line, so a database switch is followed at the next line.
ReadOutcome run_connected_read_loop(const SerialPortPtr& port, const std::filesystem::path& db);

/// The acquisition thread's body: scan, read, close and scan again until the stop flag; then the
/// port is released, the settings saved and the log's shutdown note written. The exit code: 0, or
/// 1 when a failure escaped (reported with every thread's stack).
int run_main();

}  // namespace vl
