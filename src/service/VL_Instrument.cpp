/*
 * Sends service commands to the unit, either one line at a time or as a timed three-step set-up on
 * its own thread. Both routes test the port first and then go through send_instrument_command,
 * where an installed hook takes the place of the serial writer. The hooks sit behind a guard
 * because both threads read them, and an atomic flag admits one set-up at a time.
 */
#include "service/VL_Instrument.h"

#include "core/link/VL_SerialLink.h"
#include "core/link/VL_SerialWriter.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Shutdown.h"
#include "service/VL_AppUpdate.h"
#include "service/VL_UserControl.h"

#include <fmt/format.h>

#include <atomic>

namespace vl {

namespace {

Guarded<InstrumentLinkHooks> g_hooks{InstrumentLinkHooks{}};
std::atomic<bool> g_oem_busy{false};

bool port_open() {
    // The local copy keeps the tested hook and the called hook the same, even if new hooks are
    // installed in between.
    const InstrumentLinkHooks hooks = g_hooks.get();
    if (hooks.port_open) {
        return hooks.port_open();
    }
    const SerialPortPtr port = G_serial_handle.get();
    return port && port->is_open();
}

/// One step of the set-up: the port, the note, the command; false ends the sequence.
bool oem_setup_step(std::string_view command) {
    // Tested again before each command, since the port can close during the pause before it.
    if (!require_instrument_port()) {
        return false;
    }
    write_debug(fmt::format("OEM SETUP: sending {}", command));
    if (!send_instrument_command(command)) {
        write("warning", fmt::format("OEM SETUP aborted — {} failed.", command));
        return false;
    }
    return true;
}

void oem_setup_sequence(const OemSetupTimings& timings) {
    // The short circuit starts the pause only after the command went out. A failed send or a sleep
    // that returns false leaves the later commands unsent. With the default timings "exit" follows
    // "link ktx" by at least 5 seconds.
    if (!oem_setup_step("link ktx") || !sleep_interruptible(timings.after_link_sec)) {
        return;
    }
    if (!oem_setup_step("oemsetup") || !sleep_interruptible(timings.after_oemsetup_sec)) {
        return;
    }
    if (oem_setup_step("exit")) {
        log_info("Instrument OEM SETUP sequence complete");
    }
}

}  // namespace

void set_instrument_link_hooks(InstrumentLinkHooks hooks) {
    g_hooks.set(std::move(hooks));
}

bool require_instrument_port() {
    if (port_open()) {
        return true;
    }
    write("warning", INSTRUMENT_NOT_CONNECTED_TEXT);
    return false;
}

bool send_instrument_command(std::string_view command, bool echo) {
    const InstrumentLinkHooks hooks = g_hooks.get();
    if (hooks.send_command) {
        return hooks.send_command(command, echo);
    }
    return send_to_vesperline(command, "tx", echo);
}

std::string known_unit_serial_display(std::string_view serial) {
    const std::string_view text = trim(serial);
    if (text.empty() || text == "0" || text == "0000") {
        return {};
    }
    const std::string digits = user_control_digits(text);
    if (digits.empty()) {
        return std::string(text);
    }
    const std::string last4 = digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
    // last4 holds one to four digits here, so the count of zeros cannot drop below 0: 12 becomes
    // 0012 and 123456 becomes 3456.
    return std::string(4 - last4.size(), '0') + last4;
}

ThreadHandle start_oem_setup(const OemSetupTimings& timings) {
    bool idle = false;
    // Test and claim are one atomic step, so of two callers at once one gets the flag and the
    // other the warning.
    if (!g_oem_busy.compare_exchange_strong(idle, true)) {
        write("warning", "OEM SETUP already in progress.");
        return {};
    }
    // The timings are captured by value because the default argument is a temporary that is gone
    // once the caller's statement ends.
    return start_thread(std::string(OEM_SETUP_THREAD_NAME), [timings] {
        logged("OEM SETUP sequence failed", [&] { oem_setup_sequence(timings); });
        // Reached also when the sequence stopped early, so the next start is not refused.
        g_oem_busy.store(false);
    });
}

bool oem_setup_busy() {
    return g_oem_busy.load();
}

bool send_command_line(std::string_view line) {
    const std::string_view command = trim(line);
    // Checked before the port, so these commands work with no unit connected. An empty line skips
    // both checks and goes on to the lone CR.
    if (!command.empty() && (try_reject_upload_typo(command) || try_handle_command(command))) {
        return true;
    }
    if (!require_instrument_port()) {
        return false;
    }
    if (command.empty()) {
        const bool sent = send_instrument_command("", false);
        if (sent) {
            log_info("Instrument command sent: <CR>");
        }
        return sent;
    }
    const bool sent = send_instrument_command(command);
    if (sent) {
        log_info(fmt::format("Instrument command sent: {}", mask_user_control_codes_in_text(command)));
    }
    return sent;
}

}  // namespace vl
