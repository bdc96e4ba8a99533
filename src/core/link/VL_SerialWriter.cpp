/*
 * Puts bytes on the serial port under one transmit lock. Text commands are refused during a
 * transfer; otherwise they are trimmed, reduced to ASCII, ended with a CR, echoed with codes
 * masked and spaced from the previous command. YModem bytes use the same locked write without echo
 * or pacing. The mailbox at the end carries single received control bytes the other way, from the
 * read loop to the firmware thread.
 */
#include "core/link/VL_SerialWriter.h"

#include "core/link/VL_CommandParse.h"
#include "core/link/VL_SerialLink.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_UserControlText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>

namespace vl {

namespace {

// The length test must come first, because std::equal reads seven characters from the text. Only
// the prefix counts: "settime 12" and "SETTIMER" both match.
bool starts_with_settime(std::string_view text) {
    constexpr std::string_view word = "SETTIME";
    return text.size() >= word.size() && std::equal(word.begin(), word.end(), text.begin(), [](char w, char c) {
               return w == std::toupper(static_cast<unsigned char>(c));
           });
}

std::string port_name_or_unknown(const platform::SerialPort& port) {
    std::string name = port.name();
    return name.empty() ? std::string("unknown") : name;
}

/// Writes and drains under the transmit lock; the port's failure, or null. `before_write` runs
/// under the lock just before the write (the pacing), `after_write` once the bytes have left.
template <class BeforeWrite, class AfterWrite>
std::exception_ptr locked_write(platform::SerialPort& port, std::string_view bytes, bool& open,
                                BeforeWrite before_write, AfterWrite after_write) {
    std::lock_guard lock(G_serial_tx_lock);
    // Reported through the reference because a null result also stands for "not open"; callers
    // therefore test open before they look at the failure.
    open = port.is_open();
    if (!open) {
        return nullptr;
    }
    try {
        before_write();
        port.write(bytes);
        port.drain();
        // Skipped when the write or the drain throws, so a failed command leaves the pacing time
        // as it was.
        after_write();
    } catch (const platform::SerialError&) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

std::string vesperline_command_bytes(std::string_view command) {
    const std::string_view text = trim(command);
    std::string bytes;
    bytes.reserve(text.size() + 1);
    // Bytes from 0x80 up are dropped after the trimming, so "A °" becomes "A \r" with its inner
    // space kept. An empty command gives a lone CR.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) {
            bytes += c;
        }
    }
    bytes += '\r';
    return bytes;
}

bool send_to_vesperline(platform::SerialPort& port, std::string_view command, std::string_view style, bool echo) {
    if (G_YModemMode.get() != 0) {
        write("warning", "Serial command blocked \u2014 YModem transfer active.");
        return false;
    }
    const std::string_view text = trim(command);
    const std::string bytes = vesperline_command_bytes(text);
    // The unit gets the command as it stands; the echo and the log record never show a USER
    // CONTROL code, whoever wrote the command.
    if (echo && !text.empty()) {
        // The echo comes before the port is tried, so a failure message follows the command it
        // concerns. Only the style "tx" is swapped for SETTIME; a caller's other style stays.
        const std::string_view shown = style == "tx" && starts_with_settime(text) ? "tx_settime" : style;
        write(shown, fmt::format(">> {}", mask_user_control_codes_in_text(text)));
    }

    bool open = false;
    const auto failure = locked_write(
        port, bytes, open,
        [] {
            // Read under the transmit lock, so a second thread sees the time left by the first.
            // 0.0 means nothing was sent yet and needs no wait. With an interval of 0.5 s and the
            // last command 0.2 s ago, the wait is 0.3 s.
            const double last = G_LastVesperlineTxMonotonic.get();
            if (G_VESPERLINE_TX_MIN_INTERVAL_SEC > 0 && last > 0.0) {
                const double wait = G_VESPERLINE_TX_MIN_INTERVAL_SEC - (monotonic() - last);
                if (wait > 0) {
                    sleep(wait);
                }
            }
        },
        [] { G_LastVesperlineTxMonotonic.set(monotonic()); });
    if (!open) {
        write("error", "(Serial port not open \u2014 command not sent)");
        return false;
    }
    if (failure) {
        write("error", fmt::format("(Serial write failed: {})", exception_text(failure)));
        log_exception(fmt::format("TX to Vesperline failed on {}", port_name_or_unknown(port)), failure);
        return false;
    }
    log_info(fmt::format("TX to Vesperline on {}: {}", port_name_or_unknown(port),
                         quoted_for_log(mask_user_control_codes_in_text(bytes))));
    return true;
}

bool send_to_vesperline(std::string_view command, std::string_view style, bool echo) {
    // This reference keeps the port object alive during the send even if the slot is refilled
    // meanwhile. The slot must not hold null, since the port is dereferenced unchecked.
    const std::shared_ptr<platform::SerialPort> port = G_serial_handle.get();
    return send_to_vesperline(*port, command, style, echo);
}

bool send_ymodem_bytes(platform::SerialPort& port, std::string_view bytes) {
    bool open = false;
    // The empty steps mean no pacing before the bytes and no new time after them, so transfer
    // traffic doesn't delay the next command.
    const auto failure = locked_write(
        port, bytes, open, [] {}, [] {});
    if (!open) {
        return false;
    }
    if (failure) {
        write("error", fmt::format("(YModem serial write failed: {})", exception_text(failure)));
        log_exception(fmt::format("YModem TX failed on {}", port_name_or_unknown(port)), failure);
        return false;
    }
    return true;
}

bool send_ymodem_bytes(platform::SerialPort& port, int value) {
    // Keeps the low eight bits: 0x106 is sent as 0x06, and -1 as 0xFF.
    const char byte = static_cast<char>(static_cast<unsigned char>(value & 0xFF));
    return send_ymodem_bytes(port, std::string_view(&byte, 1));
}

bool send_ymodem_bytes(std::string_view bytes) {
    const std::shared_ptr<platform::SerialPort> port = G_serial_handle.get();
    return send_ymodem_bytes(*port, bytes);
}

bool is_ymodem_control_byte(unsigned char byte) {
    switch (byte) {
        case 0x01:  // SOH
        case 0x02:  // STX
        case 0x04:  // EOT
        case 0x06:  // ACK
        case 0x15:  // NAK
        case 0x18:  // CAN
        case 0x1B:  // ESC
        case 0x43:  // 'C': the receiver asks for CRC blocks
            return true;
        default:
            return false;
    }
}

YModemMailbox::YModemMailbox(Shared) {
    // The callback keeps this pointer, so the mailbox must live as long as a global reset can run.
    detail::register_global_reset([this] { clear(); });
}

bool YModemMailbox::offer(unsigned char byte) {
    int empty = -1;
    // Stores only over -1, which no byte value equals, so 0x00 can be carried too. If 0x06 is
    // still waiting when 0x15 is offered, 0x06 stays and the result is false.
    return slot_.compare_exchange_strong(empty, byte);
}

std::optional<unsigned char> YModemMailbox::take() {
    // Reads and empties in one atomic step, so a byte can't be taken twice or wiped by a later
    // clearing.
    const int byte = slot_.exchange(-1);
    if (byte < 0) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(byte);
}

}  // namespace vl
