/*
 * Finds the port whose device answers a probe with an identity word, and takes ports down again.
 * The scan hands each listed device to the probe, which opens it, writes the probe and listens; a
 * match comes back still open, while an opened port without one goes through close_serial_port.
 * Two further paths build on that close: one after a lost connection, which clears the released
 * flag for the next one, and one at program exit, which tests and sets it. A single mutex guards
 * both the close and that test, and it isn't held during the settling pauses.
 */
#include "core/link/VL_SerialLink.h"

#include "core/link/VL_CommandParse.h"
#include "core/link/VL_PacketParse.h"
#include "core/link/VL_ReadLoop.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace vl {

namespace {

/// Serialises the close sequence and the test-and-set of `G_serial_released`.
std::mutex g_port_close_lock;

std::string upper(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned because std::toupper is undefined for the negative values a signed
    // char gives for bytes from 0x80 up.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::vector<std::string> extra_serial_ports() {
    std::vector<std::string> out;
    // Kept in a named string for the whole loop, because rest and item are views into it.
    const std::string setting = G_ExtraSerialPorts.get();
    std::string_view rest = setting;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // Without a comma the count is npos, which takes all that remains. The setting "COM7,
        // ,COM9" gives COM7 and COM9; the blank entry is trimmed to nothing and skipped.
        const std::string_view item = trim(rest.substr(0, comma));
        if (!item.empty()) {
            out.emplace_back(item);
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return out;
}

/// Whole seconds for the operator's lines ("rescanning in 1 s").
long long whole_seconds(double seconds) {
    // Cuts the fraction off, so 1.9 shows as 1; the pause itself uses the full value.
    return static_cast<long long>(seconds);
}

void write_scan_banner() {
    write("banner", fmt::format("VESPERLINE \u2014 scanning serial ports at {} baud.", G_VESPERLINE_BAUD.get()));
    write("info", fmt::format("Probe: {}  IDs: {} / {}  Scan time per port: {} s", quoted_for_log(G_VESPERLINE_PROBE),
                              G_VESPERLINE_ID1, G_VESPERLINE_ID2, format_shortest(G_SCAN_PORT_SEC.get())));
    write("info", fmt::format("Log file: {}", path_to_utf8(get_log_file_path())));
    write("info",
          "Console colors: green=* packets  purple=& KTX  blue=^ WITS  bright yellow=<< command response  "
          "cyan=SETTIME/VESPERLINE  white=serial  magenta=TX");
    write("info", "Press Ctrl+C to exit.");
    write("info", "");
    log_info(fmt::format("Starting Vesperline port scan: baud={} probe={} scan_sec={}", G_VESPERLINE_BAUD.get(),
                         quoted_for_log(G_VESPERLINE_PROBE), format_shortest(G_SCAN_PORT_SEC.get())));
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        out += out.empty() ? item : std::string(separator) + item;
    }
    return out;
}

/// Listens for the identity until the window after the probe has passed; true when found.
bool listen_for_identity(platform::SerialPort& port, std::string& reply) {
    // The window is tested between reads, so listening can run past it by a read or a poll
    // interval.
    const double deadline = monotonic() + G_SCAN_PORT_SEC.get();
    SerialTextDecoder decoder;
    while (monotonic() < deadline) {
        if (shutdown_requested()) {
            // Looks to the probe like an unanswered port, so the port is closed; the scan then
            // sees the stop flag before it opens another device.
            return false;
        }
        // A port that cannot tell counts as silent: listen on.
        if (const std::size_t waiting = serial_bytes_waiting(&port); waiting > 0) {
            // The reply accumulates and is searched as a whole after every read, so an identity
            // that arrives as "VESPER" and then "LINE" is still found.
            reply += decoder.feed(port.read(waiting));
            if (probe_response_is_vesperline(reply)) {
                return true;
            }
        } else if (!sleep_interruptible(G_READ_POLL_SEC.get())) {
            return false;
        }
    }
    return false;
}

}  // namespace

SerialPortPtr fresh_serial_instance() {
    return std::make_shared<platform::SerialPort>();
}

std::string serial_port_label(const platform::SerialPort* port) {
    std::string name = port != nullptr ? port->name() : std::string();
    return name.empty() ? std::string("(none)") : name;
}

platform::SerialSettings vesperline_serial_settings() {
    platform::SerialSettings settings;
    settings.baud = static_cast<int>(G_VESPERLINE_BAUD.get());
    settings.read_timeout_sec = G_READ_POLL_SEC.get();
    settings.write_timeout_sec = 1.0;
    return settings;
}

std::vector<std::string> list_serial_ports() {
    // A failed listing leaves an empty list and not an exception, so the configured extra devices
    // are still offered to the scan.
    std::vector<std::string> ports =
        logged_or("list_serial_ports failed", std::vector<std::string>{}, [] { return platform::list_serial_ports(); });
    for (auto& extra : extra_serial_ports()) {
        // The comparison is exact, so names that differ in case both stay. Because the search
        // covers entries already appended, a device named twice in the setting is added once.
        if (std::find(ports.begin(), ports.end(), extra) == ports.end()) {
            ports.push_back(std::move(extra));
        }
    }
    return ports;
}

bool probe_response_is_vesperline(std::string_view reply) {
    // Only the reply is converted, so the identity words must themselves be in upper case. They
    // may stand anywhere in the reply.
    const std::string text = upper(reply);
    return std::any_of(G_VESPERLINE_PROBE_IDS.begin(), G_VESPERLINE_PROBE_IDS.end(),
                       [&](std::string_view id) { return text.find(id) != std::string::npos; });
}

SerialPortPtr probe_port_for_vesperline(const std::string& device) {
    SerialPortPtr port = fresh_serial_instance();
    try {
        port->open(device, vesperline_serial_settings());
    } catch (const platform::SerialError& e) {
        write("error", fmt::format("  Could not open {}: {}", device, e.what()));
        log_warning(fmt::format("Could not open {} for probe: {}", device, e.what()));
        return nullptr;
    }

    std::string reply;
    bool found = false;
    // Everything that can fail on the open port runs inside this wrapper, so a failure is logged
    // and control still reaches the close below.
    const bool probed = logged(fmt::format("probe_port_for_vesperline failed on {}", device), [&] {
        // Input left from before the probe could be taken for its answer. The inner wrapper lets
        // the probe go on when discarding fails.
        logged("Discarding the input before the probe failed", [&] { port->reset_input(); });
        port->write(G_VESPERLINE_PROBE);
        log_info(fmt::format("Probing {} with {}", device,
                             quoted_for_log(G_VESPERLINE_PROBE.substr(0, G_VESPERLINE_PROBE.size() - 1))));
        found = listen_for_identity(*port, reply);
        if (!found) {
            // Leaves only the lambda. The probe itself counts as having run, so the "no response"
            // lines below are written.
            return;
        }
        write("success", fmt::format("  Vesperline found on {}.", device));
        if (!trim(reply).empty()) {
            write("info", "  Response:");
            // The receive display is given a finished line: a reply "KTX" is passed on as "KTX\r".
            write_serial_rx(reply.ends_with('\r') ? reply : reply + '\r');
        }
        log_info(fmt::format("Vesperline found on {}; probe response: {}", device, log_excerpt(trim(reply), 500)));
    });
    // Both are needed: found is set before the success messages, so a failure while writing them
    // leaves it true with probed false, and the port is then closed.
    if (probed && found) {
        return port;
    }
    if (probed) {
        write("scan", fmt::format("  No Vesperline response on {}.", device));
        log_info(
            fmt::format("No Vesperline response on {} within {} s", device, format_shortest(G_SCAN_PORT_SEC.get())));
    }
    close_serial_port(port.get(), G_PORT_CLOSE_SETTLE_SEC.get());
    return nullptr;
}

SerialPortPtr scan_until_vesperline_found() {
    write_scan_banner();
    for (;;) {
        if (shutdown_requested()) {
            log_info("Port scan stopped: program shutdown requested");
            return nullptr;
        }
        // Listed afresh in every round, so an adapter plugged in during the pause is seen in the
        // next one.
        const std::vector<std::string> ports = list_serial_ports();
        if (ports.empty()) {
            write("warning", "No serial ports detected; waiting to rescan...");
            log_warning("No serial ports detected; waiting to rescan...");
            if (!sleep_interruptible(G_RESCAN_PAUSE_SEC.get())) {
                return nullptr;
            }
            continue;
        }
        write("scan", fmt::format("Scanning {} port(s): {}", ports.size(), joined(ports, ", ")));
        log_info(fmt::format("Scanning port(s): {}", joined(ports, ", ")));
        for (const auto& device : ports) {
            // Tested before each device, because one probe can last the full listening window and
            // a round up to that window times the number of ports.
            if (shutdown_requested()) {
                log_info("Port scan stopped during probe: program shutdown requested");
                return nullptr;
            }
            write("scan", fmt::format("Probing {}...", device));
            // The first device that answers ends the scan; those after it in the list are not
            // opened.
            if (SerialPortPtr port = probe_port_for_vesperline(device)) {
                return port;
            }
        }
        const double pause = G_RESCAN_PAUSE_SEC.get();
        write("warning", fmt::format("Vesperline not found; rescanning in {} s...", whole_seconds(pause)));
        write("info", "");
        log_info(fmt::format("Vesperline not found on any port; rescanning in {} s", whole_seconds(pause)));
        if (!sleep_interruptible(pause)) {
            return nullptr;
        }
    }
}

void close_serial_port(platform::SerialPort* port, double settle_sec) {
    {
        // The open test is made under the lock, so a thread that waited here while another closed
        // the port finds it closed and returns, skipping the settling pause too.
        std::lock_guard lock(g_port_close_lock);
        if (port == nullptr || !port->is_open()) {
            return;
        }
        // The platform's close is the whole sequence: it wakes a waiting read or write, purges
        // both buffers, drops DTR and RTS and closes the handle (on Windows also cancelling any
        // I/O still pending on it), so nothing of the port stays open.
        port->close();
        log_info(fmt::format("Closed serial port {}", serial_port_label(port)));
    }
    // Sleeps after the lock is let go, so closing another port doesn't have to wait for this one
    // to settle.
    if (settle_sec > 0) {
        sleep(settle_sec);
    }
}

void close_connected_port(const SerialPortPtr& port) {
    const std::string label = serial_port_label(port.get());
    write("status", fmt::format("--- Closing {} ---", label));
    log_info(fmt::format("Closing port {} for rescan", label));
    close_serial_port(port.get(), G_PORT_CLOSE_SETTLE_SEC.get());
    // Replaces the closed port with an unopened one, so code that reads the slot between
    // connections still gets an object and sees it as not open.
    G_serial_handle.set(fresh_serial_instance());
    G_serial_released.set(false);
    sleep(G_PORT_RELEASE_SETTLE_SEC.get());
    flush_logging();
}

void release_serial_port() {
    {
        // Test and set form one step under the lock, so of several threads arriving together one
        // goes on and the rest return. The lock must be let go before close_serial_port, which
        // takes the same non-recursive mutex; holding it across that call would deadlock.
        std::lock_guard lock(g_port_close_lock);
        if (G_serial_released.get()) {
            return;
        }
        G_serial_released.set(true);
    }
    const SerialPortPtr port = G_serial_handle.get();
    write("status", fmt::format("--- Releasing {} ---", serial_port_label(port.get())));
    log_info(fmt::format("Releasing serial port {} on program exit", serial_port_label(port.get())));
    close_serial_port(port.get(), G_PORT_CLOSE_SETTLE_SEC.get());
    G_serial_handle.set(fresh_serial_instance());
    // Applies even when the slot held an unopened port, for which the close above returns at once
    // without its own pause.
    sleep(G_PORT_RELEASE_SETTLE_SEC.get());
    write("status", "--- Release complete ---");
    flush_logging();
}

}  // namespace vl
