/*
 * Builds and sends the command that sets a component's peak time, and reports the unit's
 * confirmation. send_writeetime returns once the command is written, without waiting for an
 * answer; the confirmation reaches process_response_line on the acquisition thread, which hands it
 * to the UI thread. No state links the two.
 */
#include "charts/VL_WriteETime.h"

#include "charts/VL_ChromatographHooks.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

#include <cmath>

namespace vl {

int cg_peak_token_index(std::string_view token) {
    for (std::size_t i = 0; i < CG_PEAK_TOKENS.size(); ++i) {
        if (CG_PEAK_TOKENS[i] == token) {
            // Shifted by one so that 0 stays free for "not found": "IC4" sits at position 3 and
            // gives 4.
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

std::string peak_token_from_button_label(std::string_view label) {
    label = trim(label);
    for (const auto token : CG_PEAK_TOKENS) {
        if (label == fmt::format("{} Peak", token)) {
            return std::string(token);
        }
    }
    return {};
}

std::string build_writeetime_command(std::string_view token, double seconds) {
    // Fractions are cut, not rounded: 45.9 is sent as 45. A negative or non-finite time becomes 0,
    // as does one that checked_int gives no value for.
    const double whole = std::isfinite(seconds) ? std::max(0.0, std::trunc(seconds)) : 0.0;
    return fmt::format("WRITEETIME {} {}", trim(token), checked_int(whole).value_or(0));
}

bool send_writeetime(std::string_view token, double seconds) {
    token = trim(token);
    if (token.empty()) {
        write("warning", "WRITEETIME: unknown peak component.");
        return false;
    }
    const std::string command = build_writeetime_command(token, seconds);
    const auto& serial_port = chromatograph_hooks().serial_port;
    PortHandle* port = serial_port ? serial_port() : nullptr;
    if (port == nullptr || !port->is_open()) {
        write("warning", "Vesperline not connected — WRITEETIME not sent.");
        return false;
    }
    bool written = false;
    try {
        written = port->send_command(command, "tx");
    } catch (...) {
        log_exception(fmt::format("send_writeetime failed for '{}'", command));
        return false;
    }
    if (written) {
        log_info(fmt::format("WRITEETIME sent: {}", command));
    }
    return written;
}

namespace writeetime {

void process_response_line(PortHandle* /*port*/, std::string_view line) {
    constexpr std::string_view marker = "[TIMING SET]";
    if (line.find(marker) == std::string_view::npos) {
        return;
    }
    log_info(fmt::format("Vesperline WRITEETIME acknowledged: {}", marker));
    write("success", "Chromatograph timing confirmed by instrument.");
    try {
        // The hook is looked up when the lambda runs on the UI thread, not here on the acquisition
        // thread.
        post_chromatograph_ui([] {
            if (const auto& confirm = chromatograph_hooks().show_timing_set_confirmation) {
                confirm();
            }
        });
    } catch (...) {
        log_exception("WRITEETIME timing-set UI schedule failed");
    }
}

}  // namespace writeetime

}  // namespace vl
