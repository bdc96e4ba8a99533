/*
 * Runs the acquisition thread: scan for the unit, read it until the connection ends, close the
 * port and scan again. One Connection object holds what a single connection accumulates. In normal
 * mode the bytes of a read pass through the decoder, the reply filter, the console and the clock
 * sync, and then line by line into the store; in transfer mode they go through the YModem
 * splitter, which shares the same reply filter. The way a connection ends comes back as a
 * ReadOutcome, from which run_main chooses between leaving and rescanning.
 */
#include "core/link/VL_ReadLoop.h"

#include "core/link/VL_CommandQueue.h"
#include "core/link/VL_PacketBuffer.h"
#include "core/link/VL_PacketStore.h"
#include "core/link/VL_SerialWriter.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <utility>

namespace vl {

namespace {

long long whole_seconds(double seconds) {
    return static_cast<long long>(seconds);
}

/// Bytes waiting; a port that cannot tell counts as silent, and is logged once per connection.
std::size_t bytes_waiting_noted(platform::SerialPort& port, bool& noted) {
    try {
        return port.bytes_waiting();
    } catch (const platform::SerialError& e) {
        // The flag belongs to the caller, so a port that fails at every poll writes one warning
        // instead of one per pass.
        if (!noted) {
            noted = true;
            log_warning(fmt::format("Cannot count the bytes waiting on {}: {}", serial_port_label(&port), e.what()));
        }
        // Zero sends the caller into its sleeping branch and leaves the time of the last byte
        // alone, so a port that keeps failing here ends by the idle time-out and not as a serial
        // error.
        return 0;
    }
}

/// The per-connection state, put back however the connection ends.
struct Connection {
    explicit Connection(const SerialPortPtr& p) : port(p), handle(*p), ymodem(filter) {}
    ~Connection() { end(); }
    // Called explicitly when the loop is over and again by the destructor, where the exchange
    // makes it a no-op. The destructor does the work when an exception other than SerialError
    // leaves the loop.
    void end() {
        if (std::exchange(ended, true)) {
            return;
        }
        packets.clear();
        filter.reset();
        settime::reset_sync();
        reset_rx_buffer();
    }
    // A copy's splitter would still refer to the filter of the original, so copying is ruled out.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SerialPortPtr port;
    SerialPortHandle handle;
    VesperlinePacketBuffer packets;
    CommandResponseFilter filter;
    SerialTextDecoder decoder;
    YModemSerialSplitter ymodem;
    std::filesystem::path db;
    double last_byte = 0.0;
    std::uint64_t bytes = 0;
    std::uint64_t stored = 0;
    bool waiting_noted = false;
    bool ended = false;
};

/// Normal mode: one read's text through the reply filter, the clock sync and the store pipeline.
void take_text(Connection& c, const std::string& text) {
    const std::string packet_text = c.filter.feed_serial_text(text, &c.handle);
    if (packet_text.empty()) {
        return;
    }
    write_serial_rx(packet_text);
    settime::feed_serial_text(&c.handle, packet_text);
    for (const std::string& line : c.packets.feed(packet_text)) {
        // The path is moved into c.db only after the message is formatted, because the message
        // needs both the old and the new one.
        if (std::filesystem::path db = get_database_path(); db != c.db) {
            write_debug(fmt::format("Packet store database switched: {} -> {}", path_to_utf8(c.db), path_to_utf8(db)));
            c.db = std::move(db);
        }
        if (parse_and_store_packet(c.db, line, &c.handle)) {
            ++c.stored;
        }
    }
}

// Each pass looks at the stop flag, the transfer mode and the silence in that order, then sends,
// then reads. A SerialError is not caught here; it ends the loop and becomes an outcome in
// run_connected_read_loop.
ReadOutcome run_passes(Connection& c) {
    platform::SerialPort& port = *c.port;
    for (;;) {
        if (shutdown_requested()) {
            return ReadOutcome::ProgramExit;
        }
        if (G_YModemMode.get() == 1) {
            const std::size_t waiting = bytes_waiting_noted(port, c.waiting_noted);
            // Asks for no more than is already waiting, so the read need not wait for further
            // bytes. With nothing waiting the thread sleeps one poll interval, and a stop request
            // cuts that sleep short.
            if (const std::string bytes = waiting > 0 ? port.read(waiting) : std::string(); !bytes.empty()) {
                c.bytes += bytes.size();
                c.ymodem.feed(&c.handle, bytes);
                // The silence check is skipped during a transfer, but the first normal pass
                // afterwards measures from this time.
                c.last_byte = monotonic();
            } else if (!sleep_interruptible(G_READ_POLL_SEC.get())) {
                return ReadOutcome::ProgramExit;
            }
            // Skips the console queue and the clock tick below, so neither sends anything from
            // this loop during a transfer.
            continue;
        }
        // Silence is measured from the last read, so a pass that spent long in the pipeline or the
        // writer must not count as silence while the unit's bytes wait to be read.
        if (const double idle = G_CONNECT_IDLE_TIMEOUT_SEC.get();
            monotonic() - c.last_byte >= idle && bytes_waiting_noted(port, c.waiting_noted) == 0) {
            // With a time-out of 120 s and the last byte at 1000.0, this is reached from 1120.0
            // on, and only if the port then reports nothing waiting.
            write("warning", fmt::format("No data received for {} seconds.", whole_seconds(idle)));
            log_warning(fmt::format("No data received for {} s on {}; idle timeout", whole_seconds(idle),
                                    serial_port_label(&port)));
            return ReadOutcome::IdleTimeout;
        }
        send_pending_console_input(port);
        settime::tick(&c.handle);
        const std::size_t waiting = bytes_waiting_noted(port, c.waiting_noted);
        if (const std::string bytes = waiting > 0 ? port.read(waiting) : std::string(); !bytes.empty()) {
            c.bytes += bytes.size();
            c.last_byte = monotonic();
            // A read may decode to no text. The byte count and the time were updated above, so it
            // still counts as activity.
            if (const std::string text = c.decoder.feed(bytes); !text.empty()) {
                take_text(c, text);
            }
        } else if (!sleep_interruptible(G_READ_POLL_SEC.get())) {
            return ReadOutcome::ProgramExit;
        }
    }
}

}  // namespace

std::string_view read_outcome_name(ReadOutcome outcome) {
    switch (outcome) {
        case ReadOutcome::ProgramExit:
            return "program_exit";
        case ReadOutcome::IdleTimeout:
            return "idle_timeout";
        case ReadOutcome::SerialError:
            return "serial_error";
    }
    return "unknown";
}

std::size_t serial_bytes_waiting(platform::SerialPort* port) {
    if (port == nullptr) {
        return 0;
    }
    bool noted = true;  // no record: the caller asks again soon
    return bytes_waiting_noted(*port, noted);
}

// The bytes 'A', 'B', 0x06, 'D' give the text "AB", then 0x06 for the mailbox, then the text "D"
// at the end of the chunk.
void YModemSerialSplitter::feed(PortHandle* port, std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_ymodem_control_byte(byte)) {
            // Flushing first passes on the text that came before the control byte. Nothing needs
            // holding back: control bytes lie below 0x80 and so can't continue a UTF-8 character.
            flush_text(port, true);
            G_YModemRec.offer(byte);  // dropped while the firmware thread has not taken the last one
        } else {
            pending_ += c;
        }
    }
    flush_text(port, false);
}

void YModemSerialSplitter::flush_text(PortHandle* port, bool at_control_byte) {
    // At the end of a chunk the first bytes of a character cut by the read wait for the rest.
    const std::size_t n = at_control_byte ? pending_.size() : complete_utf8_prefix(pending_);
    // The text is a string of its own, so the erase below can't disturb it. The erase takes n
    // bytes rather than the length of the text, which also removes the invalid bytes dropped here.
    const std::string text = drop_invalid_utf8(std::string_view(pending_).substr(0, n));
    pending_.erase(0, n);
    if (text.empty()) {
        return;
    }
    if (const std::string packets = filter_.feed_serial_text(text, port); !packets.empty()) {
        write_serial_rx(packets);  // shown, never stored during a transfer
    }
}

// The port goes into the slot and the released flag is cleared before anything is sent, so that
// other features reach this port and a release at exit acts on it.
ReadOutcome run_connected_read_loop(const SerialPortPtr& port, const std::filesystem::path& db) {
    G_serial_handle.set(port);
    G_serial_released.set(false);
    Connection c(port);
    c.db = db.empty() ? get_database_path() : db;
    const std::string label = serial_port_label(port.get());
    const long long idle = whole_seconds(G_CONNECT_IDLE_TIMEOUT_SEC.get());

    write("success",
          fmt::format("Connected to Vesperline on {} at {} baud. Reading data...", label, G_VESPERLINE_BAUD.get()));
    write("info", fmt::format("Idle timeout: {} s with no data. Press Ctrl+C to stop.", idle));
    write("info", "Type a command and press Enter to send it to the Vesperline.");
    write("info", "");
    log_info(fmt::format("Connected to Vesperline on {} at {} baud; idle timeout {} s; db={}", label,
                         G_VESPERLINE_BAUD.get(), idle, path_to_utf8(c.db)));

    // Starts the silence clock; measured from the initial 0.0, the first pass could already look
    // like a long silence.
    c.last_byte = monotonic();
    ensure_stdin_reader_thread();
    send_pending_console_input(*port);  // lines typed while no unit was connected
    settime::reset_sync();
    reset_rx_buffer();

    ReadOutcome outcome = ReadOutcome::ProgramExit;
    try {
        // Only SerialError becomes an outcome. Anything else passes through the destructor of the
        // connection to the handler in run_main.
        outcome = run_passes(c);
    } catch (const platform::SerialError& e) {
        write("error", fmt::format("Serial error: {}", e.what()));
        log_exception(fmt::format("Serial error on {} during read loop", label));
        outcome = ReadOutcome::SerialError;
    }
    c.end();
    log_info(fmt::format("Read loop ended on {}: outcome={} bytes={} packets_stored={}", label,
                         read_outcome_name(outcome), c.bytes, c.stored));
    write("summary", fmt::format("Read {} bytes total. Stored {} packet(s).", c.bytes, c.stored));
    return outcome;
}

int run_main() {
    int exit_code = 0;
    std::string reason = "normal exit";
    try {
        // Started before the first scan, so lines typed while no unit is connected are collected
        // for the first connection.
        ensure_stdin_reader_thread();
        for (;;) {
            if (shutdown_requested()) {
                mark_clean_shutdown();
                reason = "program shutdown requested";
                break;
            }
            SerialPortPtr port = scan_until_vesperline_found();
            if (!port) {
                mark_clean_shutdown();
                reason = "stopped by user";
                break;
            }
            const ReadOutcome outcome = run_connected_read_loop(port, get_database_path());
            if (outcome == ReadOutcome::ProgramExit) {
                mark_clean_shutdown();
                // Drops this thread's reference first; the slot still holds the port, and
                // release_serial_port closes it from there.
                port.reset();
                release_serial_port();
                write("status", "Shutting down.");
                log_info(fmt::format("Program stopped: outcome={}", read_outcome_name(outcome)));
                reason = "program shutdown requested";
                break;
            }
            close_connected_port(port);
            port.reset();  // nothing of the old port stays open
            if (outcome == ReadOutcome::IdleTimeout) {
                write("scan", "Rescanning for Vesperline...");
                log_info("Rescanning after idle timeout");
            } else {
                write("warning", "Connection lost; rescanning for Vesperline...");
                log_warning("Rescanning after serial error");
            }
            write("info", "");
        }
    } catch (...) {
        // Captured once, so the log record and the exit report describe the same exception.
        const std::exception_ptr failure = std::current_exception();
        log_exception("run_main uncaught exception", failure);
        log_shutdown_note(1, "uncaught exception in run_main");
        verbose_exit_log("run_main uncaught exception", 1, failure, true);
        // Wrapped so that a failure while releasing is logged and doesn't leave the handler, which
        // would skip the saving of the settings below.
        logged("release_serial_port failed", [] { release_serial_port(); });
        exit_code = 1;
        reason = "uncaught exception in run_main";
    }
    save_param();
    log_shutdown_note(exit_code, reason);
    return exit_code;
}

}  // namespace vl
