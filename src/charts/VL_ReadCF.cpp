/*
 * Runs one request for the unit's calibration factors and peak times, from the command to the last
 * component line or the time-out. send_readcf opens the exchange and starts its timer;
 * process_response_line parses each reply line on the acquisition thread and posts the values to
 * the UI thread, where apply_readcf_line stores them and marks the component as received.
 * Completion, a failed write, a time-out and a new request all close the exchange through
 * end_exchange. The exchange has no lock, so it must be touched on the UI thread only.
 */
#include "charts/VL_ReadCF.h"

#include "charts/VL_Chromat.h"
#include "charts/VL_ChromatographHooks.h"
#include "charts/VL_WriteETime.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/store/VL_Packets.h"

#include <fmt/format.h>

#include <bitset>
#include <cctype>
#include <cmath>

namespace vl {

namespace {

/// The exchange; UI thread only.
struct Exchange {
    bool pending = false;
    // Bit n stands for component n, 1 to 7, and bit 0 stays clear. A component that answers twice
    // sets the same bit again and so counts once.
    std::bitset<8> received;
    /// Bumped by every start and end, so that a time-out of an earlier request does nothing.
    unsigned generation = 0;
};

Exchange& exchange() {
    static Exchange state;
    return state;
}

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view s, std::size_t i) {
    while (i < s.size() && is_digit(s[i])) {
        ++i;
    }
    return i;
}

/// Length of the number at the start of `s`: sign, digits with a point only when a digit follows
/// it ("5", "5.25", ".25"; not "5."), optional exponent. 0 when none.
std::size_t number_length(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    const std::size_t int_end = skip_digits(s, i);
    std::size_t end = int_end;
    if (end < s.size() && s[end] == '.') {
        const std::size_t frac_end = skip_digits(s, end + 1);
        if (frac_end == end + 1) {
            return 0;
        }
        end = frac_end;
    } else if (int_end == i) {
        return 0;
    }
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) {
            ++e;
        }
        const std::size_t exp_end = skip_digits(s, e);
        // An "e" without digits after it does not belong to the number: "5e" has length 1, and the
        // "e" left behind then makes the caller's whitespace check fail.
        if (exp_end > e) {
            end = exp_end;
        }
    }
    return end;
}

/// Splits off a run of whitespace of at least one character; false when there is none.
bool take_space(std::string_view& s) {
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i])) {
        ++i;
    }
    s.remove_prefix(i);
    return i > 0;
}

// Cuts the number off the front of `s` and returns its value; when `s` starts with no number it is
// left as it was.
std::optional<double> take_number(std::string_view& s) {
    const std::size_t n = number_length(s);
    if (n == 0) {
        return std::nullopt;
    }
    const auto value = parse_double(s.substr(0, n));
    s.remove_prefix(n);
    return value;
}

// Safe to call with no exchange open: the flags are already clear, and the higher generation
// merely makes older timers void.
void end_exchange() {
    Exchange& x = exchange();
    x.pending = false;
    x.received.reset();
    ++x.generation;
}

void refresh_cycle_data() {
    if (const auto& refresh = chromatograph_hooks().refresh_cycle_data) {
        refresh();
    }
}

void on_timeout(unsigned generation) {
    Exchange& x = exchange();
    if (!x.pending || x.generation != generation) {
        return;
    }
    // Both counts are taken before end_exchange clears the bits.
    const auto received = static_cast<int>(x.received.count());
    const int expected = expected_readcf_components();
    end_exchange();
    // A partial answer gets the warning and a refresh; when no component line came at all, the
    // exchange closes silently.
    if (received >= 1 && received < expected) {
        write("warning", fmt::format("READCF timed out — received {}/{} component line(s).", received, expected));
        refresh_cycle_data();
    }
}

}  // namespace

std::optional<ReadCfLine> parse_readcf_line(std::string_view line) {
    line = trim(line);
    if (line.starts_with("<<")) {
        line = trim(line.substr(2));
    }
    if (line.empty()) {
        return std::nullopt;
    }
    std::string_view rest = line;
    std::size_t token_end = 0;
    while (token_end < rest.size() && !is_space(rest[token_end])) {
        ++token_end;
    }
    ReadCfLine out;
    out.token = std::string(rest.substr(0, token_end));
    out.index = cg_peak_token_index(out.token);
    if (out.index == 0) {
        return std::nullopt;  // the "CG CORRECTION FACTOR" header among them
    }
    rest.remove_prefix(token_end);
    if (!take_space(rest)) {
        return std::nullopt;
    }
    const auto factor = take_number(rest);
    if (!factor || !take_space(rest)) {
        return std::nullopt;
    }
    const auto seconds = take_number(rest);
    take_space(rest);
    // Whatever is left after the seconds fails the line: "C1 1.00000 45 x" is rejected, while "C1
    // 1.00000 45" gives index 1, factor 1.0 and 45 seconds.
    if (!seconds || !rest.empty() || !std::isfinite(*factor) || !std::isfinite(*seconds)) {
        return std::nullopt;
    }
    out.cal_factor = *factor;
    out.expected_peak_sec = *seconds;
    return out;
}

int expected_readcf_components() {
    // A serial number that does not parse counts as 0, which lies outside the enhanced range, so
    // five components are expected.
    const auto serial = parse_int(G_UnitSerialNum.get()).value_or(0);
    return is_enhanced_vesperline_serial(serial) ? 7 : 5;
}

bool send_readcf() {
    const auto& serial_port = chromatograph_hooks().serial_port;
    PortHandle* port = serial_port ? serial_port() : nullptr;
    if (port == nullptr || !port->is_open()) {
        write("warning", "Vesperline not connected — READCF not sent.");
        return false;
    }
    // Drops what an unfinished request has received and voids its timer. The generation for the
    // new timer must be read after this, or that timer would never match.
    end_exchange();
    Exchange& x = exchange();
    x.pending = true;
    const unsigned generation = x.generation;
    // The timer starts before the write. If the write fails, end_exchange raises the generation,
    // so the timer still fires but finds nothing to do.
    start_chromatograph_ui_timer(READCF_TIMEOUT_MS,
                                 [generation] { logged("READCF time-out failed", [&] { on_timeout(generation); }); });
    bool written = false;
    try {
        written = port->send_command("READCF", "tx");
    } catch (...) {
        log_exception("send_readcf failed");
        written = false;
    }
    if (!written) {
        end_exchange();
        return false;
    }
    log_info(fmt::format("READCF sent — expecting {} component line(s)", expected_readcf_components()));
    return true;
}

void apply_readcf_line(const ReadCfLine& line) {
    // The index picks both an array slot and a bit of `received`, so it must be checked before
    // either is used.
    if (line.index < 1 || line.index > 7) {
        return;
    }
    const auto at = static_cast<std::size_t>(line.index);
    G_CGCalFactor.with([&](auto& values) { values[at] = line.cal_factor; });
    G_CGExpectedPeakSec.with([&](auto& values) { values[at] = line.expected_peak_sec; });
    Exchange& x = exchange();
    // The values above are stored with or without a request; only the bookkeeping depends on one.
    // With five expected, the fifth different component closes the exchange, and a later line is
    // just stored.
    if (x.pending) {
        x.received.set(at);
        if (static_cast<int>(x.received.count()) >= expected_readcf_components()) {
            end_exchange();
            log_info("READCF: calibration factors and expected peak seconds updated");
            write("success", "READCF: calibration factors loaded from instrument.");
        }
    }
    // Runs for each applied line, so the display follows a partial answer without waiting for the
    // exchange to finish.
    refresh_cycle_data();
}

bool readcf_pending() {
    return exchange().pending;
}

void reset_readcf_exchange() {
    exchange() = Exchange{};
}

namespace readcf {

void process_response_line(PortHandle* /*port*/, std::string_view line) {
    try {
        const auto parsed = parse_readcf_line(line);
        if (!parsed) {
            return;
        }
        write_debug(fmt::format("READCF {} cal={:.5f} expected_sec={:.0f}", parsed->token, parsed->cal_factor,
                                parsed->expected_peak_sec));
        // The lambda holds its own copy of the values, because it may run after this call and its
        // locals are gone.
        post_chromatograph_ui(
            [values = *parsed] { logged("READCF apply on the UI thread failed", [&] { apply_readcf_line(values); }); });
    } catch (...) {
        log_exception(fmt::format("READCF process_response_line failed for '{}'", line));
    }
}

}  // namespace readcf

}  // namespace vl
