#pragma once
// The unit's service commands behind the Instrument tab that need no widget: the test of the
// port, the send through the paced writer, the module set-up sequence on its own thread, the free
// command line, and the unit serial as the tab shows it. The tab (service/gui/VL_GuiInstrument)
// reads its entries, asks its questions and calls these; the remote commands call the module
// set-up without asking.
//
// Threads: the senders run on the UI thread (the writer may keep it up to 0.35 s for its pacing);
// the set-up sequence runs on `vl-oem-setup` and touches no widget. At most one set-up runs.

#include "core/runtime/VL_Thread.h"

#include <functional>
#include <string>
#include <string_view>

namespace vl {

inline constexpr std::string_view OEM_SETUP_THREAD_NAME = "vl-oem-setup";
inline constexpr std::string_view INSTRUMENT_NOT_CONNECTED_TEXT = "Vesperline not connected — command not sent.";

/// How the commands reach the unit. The app leaves it empty (the port in `G_serial_handle` and
/// the paced writer); tests put a recorder in. A member left empty takes that default.
struct InstrumentLinkHooks {
    /// True while the unit's port is open.
    std::function<bool()> port_open;
    /// Sends one text command (`send_to_vesperline` in style "tx"); true when the writer took it.
    std::function<bool(std::string_view command, bool echo)> send_command;
};

/// Installs the hooks; an empty struct restores the defaults.
void set_instrument_link_hooks(InstrumentLinkHooks hooks);

/// True when the unit's port is open; otherwise the console says "Vesperline not connected —
/// command not sent." and the result is false.
bool require_instrument_port();

/// One command through the paced writer; true when written.
bool send_instrument_command(std::string_view command, bool echo = true);

/// The serial as the Instrument tab shows it: the last four digits, padded with zeros; empty for
/// no serial, "0" or "0000"; a text without digits as it stands.
std::string known_unit_serial_display(std::string_view serial);

/// The pauses of the module set-up, seconds: after "link ktx" and after "oemsetup".
struct OemSetupTimings {
    double after_link_sec = 3.0;
    double after_oemsetup_sec = 2.0;
};

/// Starts the module set-up ("link ktx", "oemsetup", "exit") on `vl-oem-setup`, unless one runs
/// ("OEM SETUP already in progress."). The thread, or none.
ThreadHandle start_oem_setup(const OemSetupTimings& timings = {});
bool oem_setup_busy();

/// The Command entry's line and the UPDATE SOFTWARE button: an UPLOAD typo gets the hint and an
/// UPDATE SOFTWARE starts the update, neither reaching the unit; an empty line sends a lone CR
/// without echo; any other goes as typed. True when taken or written.
bool send_command_line(std::string_view line);

}  // namespace vl
